#pragma once
// "plugin:autostart|...": the start-at-login registration of the current user.

#include "host/ipc.h"

namespace vocaria::plugins {

class AutostartPlugin : public host::Plugin {
  public:
    bool handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                const host::Responder& responder) override;
};

}  // namespace vocaria::plugins
