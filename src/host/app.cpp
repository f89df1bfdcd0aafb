#include "host/app.h"

namespace vocaria::host {

void activate_main_window(App& app) {
    auto main = app.window("main");
    if (!main) return;
    (void)main->show();
    (void)main->set_focus();
}

}  // namespace vocaria::host
