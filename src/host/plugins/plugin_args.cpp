#include "host/plugins/plugin_args.h"

#include <fmt/format.h>

#include <charconv>

namespace vocaria::plugins {

std::optional<json::Value> PluginArgs::find(std::string_view key) const {
    return request_.args.find(key);
}

Error PluginArgs::reject(std::string_view key, std::string_view reason) const {
    return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

Result<std::string> PluginArgs::text(std::string_view key) const {
    const std::optional<json::Value> v = find(key);
    if (!v) return reject(key, fmt::format("command {} missing required key {}", command_, key));
    if (!v->is_string()) return reject(key, json::invalid_type(*v, "a string"));
    return v->get<std::string>();
}

Result<std::optional<std::string>> PluginArgs::optional_text(std::string_view key) const {
    const std::optional<json::Value> v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return reject(key, json::invalid_type(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::vector<std::string>> PluginArgs::text_list(std::string_view key) const {
    const std::optional<json::Value> v = find(key);
    if (!v) return reject(key, fmt::format("command {} missing required key {}", command_, key));
    if (v->is_binary()) {
        // Requests are read with byte arrays kept as binary values: such a list was written as integers
        // (or empty), and is refused (or read) as that array would be.
        const auto bytes = v->binary();
        if (bytes.empty()) return std::vector<std::string>();
        return reject(key, json::invalid_type(json::Json(bytes.front()), "a string"));
    }
    if (!v->is_array()) return reject(key, json::invalid_type(*v, "a sequence"));
    std::vector<std::string> out;
    for (const json::Value element : *v) {
        if (!element.is_string()) return reject(key, json::invalid_type(element, "a string"));
        out.push_back(element.get<std::string>());
    }
    return out;
}

Result<std::uint32_t> PluginArgs::u32(std::string_view key) const {
    const std::optional<json::Value> v = find(key);
    if (!v) return reject(key, fmt::format("command {} missing required key {}", command_, key));
    if (!v->is_number_integer()) return reject(key, json::invalid_type(*v, "u32"));
    if (v->is_number_unsigned() ? v->get<std::uint64_t>() > 0xFFFFFFFFu : v->get<std::int64_t>() < 0)
        return reject(key, json::invalid_value(*v, "u32"));
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

Result<std::uint64_t> PluginArgs::channel(std::string_view key) const {
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    const std::optional<json::Value> v = find(key);
    if (!v) return reject(key, fmt::format("command {} missing required key {}", command_, key));
    if (!v->is_string()) return reject(key, json::invalid_type(*v, "a channel"));
    const std::string s = v->get<std::string>();
    std::uint64_t id = 0;
    if (s.starts_with(kPrefix)) {
        const char* first = s.data() + kPrefix.size();
        const char* last = s.data() + s.size();
        auto [end, ec] = std::from_chars(first, last, id);
        if (ec == std::errc() && end == last && first != last) return id;
    }
    return reject(key, fmt::format("invalid value: string {}, expected a channel", json::quote(s)));
}

}  // namespace vocaria::plugins
