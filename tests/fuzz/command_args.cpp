// Argument reading for every command of the command table, from the JSON object of one request.
// Holds for every input: each command reads the same arguments, or refuses with the same text, whether
// the request was read with byte arrays kept as binary values or as plain arrays; a bytes payload is
// refused by every command that takes an argument from the page.

#include <fmt/format.h>

#include "fuzz_support.h"
#include "main/app_state.h"
#include "main/commands.h"
#include "platform/fake/fake_app.h"

using namespace vocaria;

namespace {

fake::FakeApp& app() {
    static fake::FakeApp* instance = [] {
        auto* a = new fake::FakeApp();
        a->state().manage(std::make_shared<AppState>());
        return a;
    }();
    return *instance;
}

// The arguments as text, so two readings can be compared.
std::string describe(const CommandSpec& spec, const Args& args) {
    std::string out;
    FUZZ_CHECK(args.size() == spec.args.size());
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
        const ArgSpec& arg = spec.args[i];
        const ArgValue& value = args[i];
        out += arg.key;
        out += '=';
        switch (arg.kind) {
            case ArgKind::App:
            case ArgKind::State:
                FUZZ_CHECK(std::holds_alternative<std::monostate>(value));
                break;
            case ArgKind::Text:
                out += json::quote(std::get<std::string>(value));
                break;
            case ArgKind::OptionalText: {
                const auto& text = std::get<std::optional<std::string>>(value);
                out += text ? json::quote(*text) : "none";
                break;
            }
            case ArgKind::Number:
                out += fmt::format("{}", std::get<double>(value));
                break;
            case ArgKind::Boolean:
                out += std::get<bool>(value) ? "true" : "false";
                break;
            case ArgKind::Int32:
                out += std::to_string(std::get<std::int32_t>(value));
                break;
            case ArgKind::Bytes:
                out += json::write_byte_array(std::get<ByteArg>(value).bytes());
                break;
        }
        out += ';';
    }
    return out;
}

std::string read(const CommandSpec& spec, const json::Value& args, bool bytes_payload) {
    host::InvokeRequest request;
    request.command = std::string(spec.name);
    request.args = args;
    request.bytes_payload = bytes_payload;
    std::shared_ptr<AppState> state;
    auto read = read_args(spec, app(), request, state);
    if (!read) {
        FUZZ_CHECK(!read.error().empty());
        return "error: " + read.error();
    }
    return "ok: " + describe(spec, read.value());
}

bool takes_page_argument(const CommandSpec& spec) {
    for (const ArgSpec& arg : spec.args)
        if (arg.kind != ArgKind::App && arg.kind != ArgKind::State) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto plain = json::parse(text);
    auto binary = json::parse(text, {.bytes_as_binary = true});
    FUZZ_CHECK(plain.ok() == binary.ok());
    if (!plain) return 0;
    for (const CommandSpec& spec : command_table()) {
        FUZZ_CHECK(read(spec, plain.value(), false) == read(spec, binary.value(), false));
        if (takes_page_argument(spec)) FUZZ_CHECK(read(spec, plain.value(), true).starts_with("error: "));
    }
    return 0;
}
