#pragma once

#include "platform/process.h"

namespace vocaria::linux_backend {

class LinuxProcess : public platform::Process {
  public:
    Result<std::string> current_exe() override;
    Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace vocaria::linux_backend
