#include "main/command_bodies.h"

namespace vocaria::commands {

Result<std::string> transcribe(CommandContext&) {
    return make_error("transcribe is not available in this build");
}

Result<std::string> transcribe_stream(CommandContext&) {
    return make_error("transcribe_stream is not available in this build");
}

}  // namespace vocaria::commands
