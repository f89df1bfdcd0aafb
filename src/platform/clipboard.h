#pragma once

#include <string>

#include "host/result.h"

namespace vocaria::platform {

// The desktop's clipboard.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Puts the text on the clipboard; other applications can paste it, also after this process has moved on
    // to other work. Called on the event-loop thread.
    virtual Result<void> write_text(const std::string& text) = 0;
};

}  // namespace vocaria::platform
