// The plugin commands' argument readers (text, optional text, list of texts, channel).
// Holds for every input: each reader answers the same in both modes of the JSON reader; a text that
// reads also reads as an optional text; a channel reads only from "__CHANNEL__:<decimal id>".

#include <fmt/format.h>

#include <charconv>
#include <set>

#include "fuzz_support.h"
#include "host/plugins/plugin_args.h"

using namespace vocaria;

namespace {

template <typename T>
std::string shown(const Result<T>& r, auto&& show) {
    return r ? "ok: " + show(r.value()) : "error: " + r.error();
}

std::string read_all(const json::Value& args, const std::set<std::string>& keys) {
    host::InvokeRequest request;
    request.command = "plugin:fuzz|read";
    request.args = args;
    plugins::PluginArgs reader("read", request);
    std::string out;
    for (const std::string& key : keys) {
        auto text = reader.text(key);
        auto optional = reader.optional_text(key);
        auto list = reader.text_list(key);
        auto channel = reader.channel(key);
        if (text) {
            FUZZ_CHECK(optional && optional.value() && *optional.value() == text.value());
        }
        if (channel) {
            FUZZ_CHECK(text && text.value().starts_with("__CHANNEL__:"));
            std::uint64_t id = 0;
            const std::string& t = text.value();
            auto [end, ec] = std::from_chars(t.data() + 12, t.data() + t.size(), id);
            FUZZ_CHECK(ec == std::errc() && end == t.data() + t.size() && id == channel.value());
        }
        out += key + "\n";
        out += shown(text, [](const std::string& s) { return json::quote(s); }) + "\n";
        out += shown(optional,
                     [](const std::optional<std::string>& s) {
                         return s ? json::quote(*s) : std::string("none");
                     }) +
               "\n";
        out +=
            shown(list, [](const std::vector<std::string>& v) { return json::write(json::Json(v)); }) + "\n";
        out += shown(channel, [](std::uint64_t id) { return std::to_string(id); }) + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto plain = json::parse(text);
    auto binary = json::parse(text, {.bytes_as_binary = true});
    FUZZ_CHECK(plain.ok() == binary.ok());
    if (!plain) return 0;
    // The keys the plugins read, and every key the request has.
    std::set<std::string> keys = {"url",   "with",  "path",    "shortcut", "shortcuts", "text",
                                  "label", "event", "handler", "onEvent",  "target",    "payload"};
    if (plain.value().is_object())
        for (const json::MemberView member : plain.value().members()) keys.insert(std::string(member.key));
    FUZZ_CHECK(read_all(plain.value(), keys) == read_all(binary.value(), keys));
    return 0;
}
