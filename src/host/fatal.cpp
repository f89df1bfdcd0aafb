/*
 * Logs the message, writes it to standard error, flushes, then exits.
 */
#include "host/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "host/log.h"

namespace vocaria::host {

void fatal(const std::string& message) {
    log::error(log::kShell, "{}", message);
    std::fprintf(stderr, "fatal: %s\n", message.c_str());
    std::fflush(nullptr);
    // `_Exit` runs no atexit handlers, hence the flush before it.
    std::_Exit(101);
}

}  // namespace vocaria::host
