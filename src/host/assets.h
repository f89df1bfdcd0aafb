#pragma once
// The embedded asset table and the application's own origin.
//
// Every file of the page build is stored in the executable as one brotli stream under its path from the
// origin's root ("/index.html", "/assets/index-....js"); an entry is decompressed each time it is served,
// so no uncompressed copy is kept. The tables are generated at build time by tools/asset-pack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/result.h"

namespace vocaria::host {

struct AssetEntry {
    std::string_view key;  // begins with "/"
    const std::uint8_t* data;
    std::size_t size;
};

class AssetTable {
  public:
    constexpr AssetTable() = default;
    constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

    std::span<const AssetEntry> entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    const AssetEntry* find(std::string_view key) const;

    // The decompressed file, or why it cannot be had: asset_not_found(key), or a corrupt stream.
    Result<std::string> load(std::string_view key) const;

  private:
    std::span<const AssetEntry> entries_;
};

// The error for a key no file answers to ("asset not found: /x", of the kind NotFound): what the
// scheme server answers 404 without a log line, where any other failure is logged.
inline Error asset_not_found(std::string_view key) {
    return make_error("asset not found: " + std::string(key), ErrorKind::NotFound);
}

// Decompresses one complete brotli stream.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// The media type an asset is served with, chosen by its extension.
std::string_view content_type_for(std::string_view path);

// The pages' origin. Its scheme is served by the host from the asset table; it is not the deep-link
// scheme, and it must stay the same across versions because the pages' local storage belongs to it.
inline constexpr std::string_view kAppScheme = "vocaria-app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "vocaria-app://localhost";

// "index.html" or "/index.html" -> "vocaria-app://localhost/index.html".
std::string app_url(std::string_view page);

// True when the URL belongs to the pages' origin (exact scheme and host, no port, no user info).
bool is_app_origin_url(std::string_view url);

// The asset key a request URL of the app origin asks for: its path without query or fragment, with
// "/" meaning "/index.html". Empty when the URL is not of the app origin.
std::string asset_key_for_url(std::string_view url);

// The tables compiled into the executable: the page build, and the scripts the host itself injects.
const AssetTable& embedded_assets();
const AssetTable& host_scripts();
// The window icon ("/icon.png", 32x32) and the tray glyph ("/tray-icon.png", 64x64), as PNG files.
const AssetTable& embedded_icons();

}  // namespace vocaria::host
