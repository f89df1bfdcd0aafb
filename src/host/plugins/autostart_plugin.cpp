#include "host/plugins/autostart_plugin.h"

#include "host/app.h"
#include "platform/autostart.h"
#include "platform/platform.h"

namespace vocaria::plugins {

bool AutostartPlugin::handle(host::App& app, std::string_view command, host::InvokeRequest&,
                             const host::Responder& responder) {
    enum class Op { Enable, Disable, IsEnabled } op;
    if (command == "enable")
        op = Op::Enable;
    else if (command == "disable")
        op = Op::Disable;
    else if (command == "is_enabled")
        op = Op::IsEnabled;
    else
        return false;

    auto autostart = app.platform().autostart;
    if (!autostart) {
        responder.reject("start at login is not available on this system");
        return true;
    }
    switch (op) {
        case Op::Enable:
            if (auto r = autostart->enable(); !r)
                responder.reject(r.error());
            else
                responder.resolve(json::Json());
            break;
        case Op::Disable:
            if (auto r = autostart->disable(); !r)
                responder.reject(r.error());
            else
                responder.resolve(json::Json());
            break;
        case Op::IsEnabled:
            if (auto r = autostart->is_enabled(); !r)
                responder.reject(r.error());
            else
                responder.resolve(json::Json(r.value()));
            break;
    }
    return true;
}

}  // namespace vocaria::plugins
