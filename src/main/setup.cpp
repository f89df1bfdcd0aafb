#include "main/setup.h"

#include "main/app_state.h"
#include "main/deep_link.h"
#include "main/overlay.h"
#include "main/recording.h"
#include "main/token_store.h"
#include "platform/platform.h"
#include "tray/tray.h"

namespace vocaria {

void hide_on_close(host::Window& window, host::WindowEvent& event) {
    if (event.kind != host::WindowEvent::Kind::CloseRequested) return;
    (void)window.hide();
    event.prevent_close = true;
}

Result<void> setup_app(host::App& app) {
    VOCARIA_TRY(tray::build_tray_menu(app));

    if (auto deep_links = app.state().try_get<DeepLinkService>())
        deep_links->on_open_url(
            app, [](host::App& a, const std::vector<ParsedUrl>& urls) { handle_deep_link(a, urls); });

    create_overlay_window(app);
    app.on_page_process_ended(
        [&app](std::string_view window_label) { end_recording_of_ended_page(app, window_label); });

    // The restore waits for the keyring on the credential queue's thread, so a slow or stalled keyring
    // keeps neither the set-up step nor the event loop waiting.
    auto state = app.state().try_get<AppState>();
    if (state && app.platform().credentials) CredentialQueue::of(app)->start_restore(state);
    return ok();
}

}  // namespace vocaria
