#include "host/plugins/app_plugin.h"

namespace vocaria::host {

bool AppPlugin::handle(App&, std::string_view command, InvokeRequest&, const Responder& responder) {
    if (command == "name")
        responder.resolve(info_.name);
    else if (command == "version")
        responder.resolve(info_.version);
    else if (command == "identifier")
        responder.resolve(info_.identifier);
    else if (command == "framework_version")
        responder.resolve(std::string(kFrameworkVersion));
    // Not installed from a package format this host knows about.
    else if (command == "bundle_type")
        responder.resolve(json::Json());
    else
        return false;
    return true;
}

}  // namespace vocaria::host
