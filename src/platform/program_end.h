#pragma once
// Work that a backend must do before the program ends, for what it borrowed from the system outside the
// process (key codes lent to characters). The program ends with _Exit, which runs no destructors, so it
// calls run_program_end() first.

#include <functional>

namespace vocaria::platform {

// Adds a step to run once at the end of the program; steps run in the reverse order of their adding.
void at_program_end(std::function<void()> step);

// Runs every step once; a second call does nothing.
void run_program_end();

}  // namespace vocaria::platform
