#pragma once
// The framework's services and plugins, added to the builder in start-up order: global shortcuts,
// clipboard, URL opener, deep links, start at login, then (by run_app) single instance.

#include "host/desktop.h"

namespace vocaria {

void register_builtin_plugins(host::AppBuilder& builder);

}  // namespace vocaria
