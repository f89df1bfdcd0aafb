#pragma once
// The Linux services of the platform: whatever this backend has a real implementation for.

#include "platform/platform.h"

namespace vocaria::linux_backend {

void fill_linux_platform(platform::Platform& platform);

}  // namespace vocaria::linux_backend
