#pragma once
// "plugin:opener|...": opens URLs of the opener's scope in the user's default handler and shows files in
// the file manager.

#include "host/ipc.h"

namespace vocaria::plugins {

class OpenerPlugin : public host::Plugin {
  public:
    bool handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                const host::Responder& responder) override;
};

}  // namespace vocaria::plugins
