#pragma once
// A page's request as the webview hands it over, made into an InvokeRequest without any window or engine:
// the backend reads the message's texts out of the engine's values and says which window sent it and
// what page that window shows; everything else (the transport's format, the refusals and their texts)
// is decided here.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.h"
#include "host/result.h"

namespace vocaria::host {

// A request is its JSON text, or an array of that text and the byte vectors it carries: each the name
// "@<name>" of bytes the page posted ahead of the request, or their base64 text.
struct PageMessage {
    std::optional<std::string> head;  // the request's text; nullopt when it was no text
    std::vector<std::optional<std::string>>
        parts;  // the byte vectors' texts; nullopt for one that was no text
};

// The bytes a page posted ahead under a name (the name without its "@"), taken once; nullopt when the
// page posted none under it.
using PostedBytesLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

// The request's command, arguments and byte vectors, for the window `window`; the text of the
// rejection the page gets when the message is no request. Posted bytes are taken in the order the
// message names them, up to the first part that fails.
Result<InvokeRequest> decode_page_request(const PageMessage& message, const PostedBytesLookup& posted,
                                          std::string_view window);

// Only the application's own pages, in the windows allowed to send requests, reach the native side.
// Sets the request's origin when it is admitted; otherwise answers the rejection's text.
Result<void> admit_page_request(InvokeRequest& request, std::optional<std::string_view> page_url,
                                std::span<const std::string> allowed_windows);

}  // namespace vocaria::host
