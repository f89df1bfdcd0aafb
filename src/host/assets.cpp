/*
 * Finds asset entries by key, inflates their brotli streams into fresh strings, picks media types
 * by extension, and maps app-origin URLs to asset keys; asset_key_for_url checks the origin first,
 * so a foreign URL yields an empty key.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "host/text.h"

namespace vocaria::host {

const AssetEntry* AssetTable::find(std::string_view key) const {
    // A linear scan; with duplicate keys the first entry wins.
    for (const auto& entry : entries_)
        if (entry.key == key) return &entry;
    return nullptr;
}

Result<std::string> AssetTable::load(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) return asset_not_found(key);
    return brotli_decompress({entry->data, entry->size});
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    // The decoder state is freed by the deleter on every return path, including errors.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return make_error("brotli: out of memory");
    std::string out;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    for (;;) {
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = buffer.size();
        const auto status =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Whatever the decoder wrote into the 64 KiB buffer is kept before the status is checked,
        // so output from the final call is never lost.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
        switch (status) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes left after a complete stream make the entry invalid rather than being
                // ignored.
                if (avail_in != 0) return make_error("brotli: data after the end of the stream");
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The buffer filled up; the next pass reuses it, since its contents are already
                // appended.
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return make_error("brotli: truncated stream");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return make_error(std::string("brotli: ") +
                                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

std::string_view content_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/a.b/file" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string ext = text::ascii_lower(path.substr(dot + 1));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "png") return "image/png";
    if (ext == "woff" || ext == "woff2") return "application/font-woff";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "json") return "application/json";
    if (ext == "ico") return "image/x-icon";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

std::string app_url(std::string_view page) {
    std::string url(kAppOrigin);
    if (!page.starts_with('/')) url += '/';
    url += page;
    return url;
}

bool is_app_origin_url(std::string_view url) {
    const std::string prefix = std::string(kAppScheme) + "://" + std::string(kAppHost);
    if (!url.starts_with(prefix)) return false;
    const std::string_view rest = url.substr(prefix.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string asset_key_for_url(std::string_view url) {
    if (!is_app_origin_url(url)) return {};
    std::string_view path = url.substr(kAppOrigin.size());
    // Cuts at the first of '?' or '#'; when neither occurs both finds give npos and the whole path
    // stays, so "/a.js?v=1#top" becomes "/a.js".
    path = path.substr(0, std::min(path.find('?'), path.find('#')));
    if (path.empty() || path == "/") return "/index.html";
    return std::string(path);
}

}  // namespace vocaria::host
