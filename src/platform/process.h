#pragma once

#include <string>
#include <vector>

#include "host/result.h"

namespace vocaria::platform {

class Process {
  public:
    virtual ~Process() = default;
    // Path of the running executable.
    virtual Result<std::string> current_exe() = 0;
    // Starts the program with the arguments; it inherits the environment, working directory and standard
    // handles. Nobody waits for it.
    virtual Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) = 0;
};

}  // namespace vocaria::platform
