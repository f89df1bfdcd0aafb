#pragma once

#include <string>

#include "host/result.h"

namespace vocaria::platform {

// Opens a URL or reveals a file with the user's default handlers; never through a shell.
class Opener {
  public:
    virtual ~Opener() = default;
    virtual Result<void> open_url(const std::string& url) = 0;
    virtual Result<void> reveal_item_in_dir(const std::string& path) = 0;
};

}  // namespace vocaria::platform
