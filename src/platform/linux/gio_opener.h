#pragma once
// Opens URLs with the user's default handler through GIO (the handler is started directly, never through
// a shell), and shows files in the file manager.

#include "platform/opener.h"

namespace vocaria::linux_backend {

class GioOpener : public platform::Opener {
  public:
    Result<void> open_url(const std::string& url) override;
    // Asks the file manager over D-Bus (org.freedesktop.FileManager1) to show the item selected; without
    // one on the bus, opens the folder that holds it with the default handler for folders.
    Result<void> reveal_item_in_dir(const std::string& path) override;
};

}  // namespace vocaria::linux_backend
