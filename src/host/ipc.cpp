/*
 * Routes a request by its command name. Names starting with "plugin:" pass the optional permission
 * check and then go to the plugin named before '|'. Any other name goes to the application
 * handler. Anything left unclaimed is rejected as not found.
 */
#include "host/ipc.h"

#include <fmt/format.h>

namespace vocaria::host {

void IpcRouter::invoke(App& app, InvokeRequest request, const Responder& responder) {
    constexpr std::string_view kPluginPrefix = "plugin:";
    const std::string& name = request.command;
    if (name.starts_with(kPluginPrefix)) {
        if (permission_check_) {
            if (auto refusal = permission_check_(request)) {
                responder.reject(*refusal);
                return;
            }
        }
        const std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
        // "plugin:fs|read" gives plugin "fs" and command "read". A name with no '|' reaches no
        // plugin and ends in the rejection below.
        const auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
            auto it = plugins_.find(rest.substr(0, bar));
            if (it != plugins_.end() && it->second->handle(app, rest.substr(bar + 1), request, responder))
                return;
        }
    } else if (commands_ && commands_(app, request, responder)) {
        return;
    }
    responder.reject(fmt::format("Command {} not found", name));
}

}  // namespace vocaria::host
