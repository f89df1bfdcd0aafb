#pragma once
// The one way the process ends on a fault it cannot go on from (a broken build, a thread that cannot
// be started, a restart that cannot be spawned): the message goes to the log and to standard error,
// then the process ends with the status 101, as a failed start does.

#include <string>

namespace vocaria::host {

[[noreturn]] void fatal(const std::string& message);

}  // namespace vocaria::host
