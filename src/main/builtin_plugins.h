#pragma once
// The framework's modules (event, app) and services, added to the builder in start-up order: global
// shortcuts, clipboard, URL opener, deep links, start at login; run_app adds the single instance last.

#include "host/desktop.h"

namespace vocaria {

void register_builtin_plugins(host::AppBuilder& builder);

}  // namespace vocaria
