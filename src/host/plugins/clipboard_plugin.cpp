#include "host/plugins/clipboard_plugin.h"

#include "host/app.h"
#include "host/plugins/plugin_args.h"
#include "platform/clipboard.h"
#include "platform/platform.h"

namespace vocaria::plugins {

bool ClipboardPlugin::handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                             const host::Responder& responder) {
    if (command != "write_text") return false;
    auto text = PluginArgs("write_text", request).text("text");
    if (!text) {
        responder.reject(text.error());
        return true;
    }
    // The clipboard is owned by the event-loop thread, which also answers other programs' paste requests.
    app.run_on_main_thread([&app, text = std::move(text).value(), responder] {
        auto clipboard = app.platform().clipboard;
        if (!clipboard) return responder.reject("the clipboard is not available on this system");
        auto written = clipboard->write_text(text);
        if (!written) return responder.reject(written.error());
        responder.resolve(json::Json());
    });
    return true;
}

}  // namespace vocaria::plugins
