#include "main/command_bodies.h"

namespace vocaria::commands {

Result<std::string> start_recording(CommandContext&) {
    return make_error("start_recording is not available in this build");
}

Result<std::string> stop_recording(CommandContext&) {
    return make_error("stop_recording is not available in this build");
}

}  // namespace vocaria::commands
