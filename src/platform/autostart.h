#pragma once

#include "host/result.h"

namespace vocaria::platform {

// Starting the application when the current user logs in.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;  // success also when it was not enabled
    virtual Result<bool> is_enabled() = 0;
};

}  // namespace vocaria::platform
