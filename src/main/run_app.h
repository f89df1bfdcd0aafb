#pragma once

namespace vocaria {

// The program's entry: logging, the framework's services, AppState, the handlers, the application
// context, then the event loop on the main thread. Returns the process's exit code.
int run_app(int argc, char** argv);

}  // namespace vocaria
