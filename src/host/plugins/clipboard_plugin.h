#pragma once
// "plugin:clipboard-manager|write_text": puts a text on the desktop's clipboard.

#include "host/ipc.h"

namespace vocaria::plugins {

class ClipboardPlugin : public host::Plugin {
  public:
    bool handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                const host::Responder& responder) override;
};

}  // namespace vocaria::plugins
