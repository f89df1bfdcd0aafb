#pragma once
// The desktop clipboard through GTK. Needs an initialised GTK with a display; the event loop must keep
// running for other programs to read what was written.

#include "platform/clipboard.h"

namespace vocaria::linux_backend {

class GtkTextClipboard : public platform::Clipboard {
  public:
    Result<void> write_text(const std::string& text) override;
};

}  // namespace vocaria::linux_backend
