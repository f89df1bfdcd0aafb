// Rows that do not match their body's struct; each REJECT_ case must fail to compile with the binding's
// own text (tests/CMakeLists.txt compiles this file once per case), and with no case it compiles.

#include "main/command_binding.h"

namespace vocaria {
namespace {

using namespace binding;

struct UrlArgs {
    std::string url;
    bool open = false;
};
struct OtherArgs {
    std::string url;
};
struct FloatArgs {
    float width = 0;
};

Result<std::string> open_url(CommandContext&, const UrlArgs&) {
    return std::string("null");
}
Result<std::string> resize(CommandContext&, const FloatArgs&) {
    return std::string("null");
}

[[maybe_unused]] CommandSpec row() {
#if defined(REJECT_WRONG_STRUCT)
    return command<open_url>("open_url", field<&OtherArgs::url>("url"), field<&UrlArgs::open>("open"));
#elif defined(REJECT_MEMBER_LEFT_OUT)
    return command<open_url>("open_url", field<&UrlArgs::url>("url"));
#elif defined(REJECT_READ_TWICE)
    return command<open_url>("open_url", field<&UrlArgs::url>("url"), field<&UrlArgs::url>("link"));
#elif defined(REJECT_NO_KIND)
    return command<resize>("resize", field<&FloatArgs::width>("width"));
#else
    (void)resize;
    return command<open_url>("open_url", with_app, field<&UrlArgs::url>("url"),
                             field<&UrlArgs::open>("open"));
#endif
}

}  // namespace
}  // namespace vocaria
