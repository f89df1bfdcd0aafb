#include "main/command_line.h"

#include <fmt/format.h>

#include "config/app_config.h"

namespace vocaria {

LaunchRequest read_launch_arguments(const std::vector<std::string>& args) {
    bool help = false;
    bool version = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;  // what follows is the user's, whatever it looks like
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else {
            // Shown on a terminal: a control character in the argument is written as an escape.
            std::string shown;
            for (unsigned char c : arg)
                shown += c < 0x20 || c == 0x7F ? fmt::format("\\x{:02x}", c) : std::string(1, char(c));
            return {LaunchRequest::Kind::Refused,
                    fmt::format("vocaria: unknown option '{}'\nTry 'vocaria --help' for more information.\n",
                                shown)};
        }
    }
    if (help) return {LaunchRequest::Kind::Help, usage_text()};
    if (version) return {LaunchRequest::Kind::Version, version_text()};
    return {};
}

std::string usage_text() {
    return "usage: vocaria [--help | --version] [--] [URL]\n"
           "\n"
           "Voice dictation for the X11 desktop: a tray icon, an indicator, and text typed where you work.\n"
           "Only one instance runs per session. Starting vocaria again hands its arguments to the running\n"
           "instance, which brings its main window forward; a vocaria: URL as the only argument is handed\n"
           "over as a link. Arguments after \"--\" are handed over as they are.\n"
           "\n"
           "  -h, --help     show this text and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Exit status: 0 when the app ran or the hand-over succeeded, 1 when the running instance did not\n"
           "answer the hand-over in time, 2 for an unknown option.\n";
}

std::string version_text() {
    return fmt::format("{} {}\n", config::kProductName, config::kVersion);
}

}  // namespace vocaria
