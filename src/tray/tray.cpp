#include "tray/tray.h"

namespace vocaria::tray {

Result<void> build_tray_menu(host::App&) { return ok(); }

}  // namespace vocaria::tray
