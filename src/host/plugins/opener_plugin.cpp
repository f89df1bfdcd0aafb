#include "host/plugins/opener_plugin.h"

#include "config/permissions.h"
#include "host/app.h"
#include "host/plugins/plugin_args.h"
#include "platform/opener.h"
#include "platform/platform.h"

namespace vocaria::plugins {

namespace {
constexpr const char* kUnavailable = "no URL opener is available on this system";
}

bool OpenerPlugin::handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                          const host::Responder& responder) {
    if (command == "open_url") {
        PluginArgs args("open_url", request);
        auto url = args.text("url");
        if (!url) return responder.reject(url.error()), true;
        auto with = args.optional_text("with");
        if (!with) return responder.reject(with.error()), true;
        // Only the user's default handler opens URLs here: a page cannot pick the program that runs.
        if (with.value())
            return responder.reject("opening a URL with a named application is not supported"), true;
        if (auto allowed = config::check_opener_url(url.value()); !allowed)
            return responder.reject(allowed.error()), true;
        // Launching a handler may wait on the desktop's services: keep it off the event-loop thread.
        app.runtime().spawn([&app, url = std::move(url).value(), responder] {
            auto opener = app.platform().opener;
            if (!opener) return responder.reject(kUnavailable);
            auto opened = opener->open_url(url);
            if (!opened) return responder.reject(opened.error());
            responder.resolve(json::Json());
        });
        return true;
    }
    if (command == "reveal_item_in_dir") {
        auto path = PluginArgs("reveal_item_in_dir", request).text("path");
        if (!path) return responder.reject(path.error()), true;
        app.runtime().spawn([&app, path = std::move(path).value(), responder] {
            auto opener = app.platform().opener;
            if (!opener) return responder.reject(kUnavailable);
            auto shown = opener->reveal_item_in_dir(path);
            if (!shown) return responder.reject(shown.error());
            responder.resolve(json::Json());
        });
        return true;
    }
    return false;
}

}  // namespace vocaria::plugins
