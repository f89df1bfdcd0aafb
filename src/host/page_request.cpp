#include "host/page_request.h"

#include <fmt/format.h>

#include <algorithm>

#include "host/assets.h"
#include "host/byte_transfer.h"
#include "host/json.h"

namespace vocaria::host {

Result<InvokeRequest> decode_page_request(const PageMessage& message, const PostedBytesLookup& posted,
                                          std::string_view window) {
    std::vector<std::vector<std::uint8_t>> parts;
    parts.reserve(message.parts.size());
    for (const auto& encoded : message.parts) {
        std::optional<std::vector<std::uint8_t>> bytes;
        if (encoded && encoded->starts_with('@'))
            bytes = posted ? posted(std::string_view(*encoded).substr(1)) : std::nullopt;
        else if (encoded)
            bytes = base64_decode(*encoded);
        if (!bytes)
            return make_error("an IPC request carries byte vectors as base64 text or as bytes sent ahead");
        parts.push_back(std::move(*bytes));
    }
    auto parsed = json::parse(message.head.value_or(""), {.bytes_as_binary = true});
    if (!parsed) return make_error(parsed.error());
    if (!parsed->is_object() || !(*parsed)["cmd"].is_string())
        return make_error("an IPC request is an object with a text \"cmd\"");
    if (!parts.empty() && !put_back_bytes(*parsed, parts))
        return make_error("an IPC request names a byte vector it does not carry");
    InvokeRequest request;
    request.command = (*parsed)["cmd"].get<std::string>();
    request.window = std::string(window);
    // The arguments share the request's tree: nothing is copied.
    if (auto args = parsed->find("args"); args && !args->is_null()) request.args = std::move(*args);
    return request;
}

Result<void> admit_page_request(InvokeRequest& request, std::optional<std::string_view> page_url,
                                std::span<const std::string> allowed_windows) {
    const bool allowed_window =
        std::find(allowed_windows.begin(), allowed_windows.end(), request.window) != allowed_windows.end();
    if (!page_url || !is_app_origin_url(*page_url) || !allowed_window)
        return make_error(request.command.starts_with("plugin:")
                              ? fmt::format("Command {} not allowed by ACL", request.command)
                              : fmt::format("Command {} not allowed from this page", request.command));
    request.origin = std::string(kAppOrigin);
    return ok();
}

}  // namespace vocaria::host
