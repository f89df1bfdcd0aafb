#pragma once
// The program's own command line: `vocaria [--help | --version] [--] [URL]`. It is read before anything
// starts, so a question about the program is answered on the terminal and never starts the app or
// reaches a running instance. Every other argument is left for the hand-over as it was given.

#include <string>
#include <string_view>
#include <vector>

namespace vocaria {

struct LaunchRequest {
    enum class Kind {
        Run,      // start, or hand the command line to the running instance
        Help,     // usage on standard output, exit 0
        Version,  // the version on standard output, exit 0
        Refused,  // `message` on standard error, exit 2
    };
    Kind kind = Kind::Run;
    std::string message;
};

inline constexpr int kExitUsage = 2;

// `args` is the whole command line, the program path first. Options are the arguments before a "--"
// that begin with "-" (a lone "-" is none); an unknown one refuses the whole line, naming it. Help wins
// over the version.
LaunchRequest read_launch_arguments(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace vocaria
