// The program's command line, read before anything starts. Holds for every input: help or the version
// exactly when every option before "--" is one of -h, --help, --version and one of them is there; a
// refusal names the first other option, with no control character of it raw on the terminal; a run
// otherwise.

#include "fuzz_support.h"
#include "main/command_line.h"

using namespace vocaria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Fields fields(fuzz::as_text(data, size));
    const std::uint8_t count = fields.byte() % 6;
    std::vector<std::string> args = {"vocaria"};
    for (std::uint8_t i = 0; i < count; ++i) args.emplace_back(fields.field());

    bool help = false, version = false;
    const std::string* unknown = nullptr;
    for (std::size_t i = 1; i < args.size() && !unknown; ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        if (a == "-h" || a == "--help")
            help = true;
        else if (a == "--version")
            version = true;
        else
            unknown = &a;
    }
    const LaunchRequest request = read_launch_arguments(args);
    using Kind = LaunchRequest::Kind;
    if (unknown) {
        FUZZ_CHECK(request.kind == Kind::Refused);
        FUZZ_CHECK(request.message.starts_with("vocaria: unknown option '"));
        // The message's own two line ends are its only control characters.
        std::size_t controls = 0;
        for (char ch : request.message) controls += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
        FUZZ_CHECK(controls == 2);
    } else if (help) {
        FUZZ_CHECK(request.kind == Kind::Help && request.message == usage_text());
    } else if (version) {
        FUZZ_CHECK(request.kind == Kind::Version && request.message == version_text());
    } else {
        FUZZ_CHECK(request.kind == Kind::Run && request.message.empty());
    }
    return 0;
}
