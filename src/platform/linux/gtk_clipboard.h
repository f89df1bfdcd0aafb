#pragma once
// The desktop clipboard through GTK. Needs an initialised GTK with a display; the event loop must keep
// running for other programs to read what was written.

#include <memory>

#include "platform/clipboard.h"

namespace vocaria::linux_backend {

class GtkTextClipboard : public platform::Clipboard {
  public:
    Result<void> write_text(const std::string& text) override;

  private:
    // One hand-over to the clipboard manager at a time; shared with the queued idle callback.
    std::shared_ptr<bool> store_pending_ = std::make_shared<bool>(false);
};

}  // namespace vocaria::linux_backend
