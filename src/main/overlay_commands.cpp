#include "main/command_bodies.h"

namespace vocaria::commands {

Result<std::string> reposition_overlay(CommandContext&) {
    return make_error("reposition_overlay is not available in this build");
}

Result<std::string> resize_overlay(CommandContext&) {
    return make_error("resize_overlay is not available in this build");
}

Result<std::string> show_overlay(CommandContext&) {
    return make_error("show_overlay is not available in this build");
}

Result<std::string> set_overlay_clickthrough(CommandContext&) {
    return make_error("set_overlay_clickthrough is not available in this build");
}

Result<std::string> open_overlay_url(CommandContext&) {
    return make_error("open_overlay_url is not available in this build");
}

}  // namespace vocaria::commands
