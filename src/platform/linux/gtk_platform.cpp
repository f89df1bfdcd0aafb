#include "platform/linux/gtk_platform.h"

#include "platform/linux/process_linux.h"

namespace vocaria::linux_backend {

void fill_linux_platform(platform::Platform& platform) {
    platform.process = std::make_shared<LinuxProcess>();
}

}  // namespace vocaria::linux_backend
