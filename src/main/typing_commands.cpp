#include "main/command_bodies.h"

namespace vocaria::commands {

Result<std::string> type_text(CommandContext&) {
    return make_error("type_text is not available in this build");
}

}  // namespace vocaria::commands
