/*
 * Tests the table of Brotli-compressed assets that serves the app's pages, plus the helpers around
 * it. load finds an entry by exact path and decompresses it, reporting a missing key as NotFound
 * and a broken stream as Other. brotli_decompress refuses truncated streams and trailing bytes
 * rather than returning part of a file. Other tests cover content types by extension, which URLs
 * belong to the app origin, and how app URLs map back to asset keys.
 */
#include "host/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace vocaria::host {
namespace {

// Compresses at quality 11 with a 22-bit window; the buffer starts at the encoder's worst-case
// size plus slack, and size is overwritten with the bytes written before the resize.
std::vector<std::uint8_t> compress(const std::string& text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Covers a short page, a generated file large enough to need more than one output buffer, an empty
// file whose compressed form still decodes to nothing, and a missing key.
TEST(AssetTable, LooksUpAndDecompressesEntries) {
    const std::string html = "<!doctype html><title>Vocaria</title>";
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) % 251);  // > one buffer
    const auto a = compress(html);
    const auto b = compress(big);
    const auto empty = compress("");
    const AssetEntry entries[] = {{"/index.html", a.data(), a.size()},
                                  {"/fonts/x.woff2", b.data(), b.size()},
                                  {"/empty.txt", empty.data(), empty.size()}};
    const AssetTable table{std::span<const AssetEntry>(entries)};

    EXPECT_EQ(table.load("/index.html").value(), html);
    EXPECT_EQ(table.load("/fonts/x.woff2").value(), big);
    EXPECT_EQ(table.load("/empty.txt").value(), "");
    auto missing = table.load("/missing.js");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "asset not found: /missing.js");
    EXPECT_EQ(missing.error_kind(), ErrorKind::NotFound);
    EXPECT_FALSE(table.load("index.html")) << "keys are exact paths from the root";
}

// A damaged entry under a present key fails as Other, so callers can answer a missing asset
// differently from a broken one; asset_not_found builds the NotFound error with the path in its
// message.
TEST(AssetTable, OnlyAMissingKeyIsNotFoundACorruptEntryIsAnotherFailure) {
    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    const AssetEntry entries[] = {{"/broken.js", garbage.data(), garbage.size()}};
    const AssetTable table{std::span<const AssetEntry>(entries)};
    const auto broken = table.load("/broken.js");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error_kind(), ErrorKind::Other) << broken.error();
    const auto missing = table.load("/other.js");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error_kind(), ErrorKind::NotFound);
    EXPECT_EQ(asset_not_found("/x").message, "asset not found: /x");
    EXPECT_EQ(asset_not_found("/x").kind, ErrorKind::NotFound);
}

// Half of a valid stream gives the truncated-stream error, garbage gives some brotli: message, and
// one byte after a complete stream is also refused.
TEST(AssetTable, CorruptOrTruncatedStreamsAreErrorsNotPartialFiles) {
    const auto good = compress(std::string(5000, 'x') + "tail");
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    auto cut = brotli_decompress(truncated);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "brotli: truncated stream");

    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    auto bad = brotli_decompress(garbage);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("brotli: ")) << bad.error();

    auto trailing = good;
    trailing.push_back(0x42);
    EXPECT_FALSE(brotli_decompress(trailing));
}

// A default-constructed table is empty, and find reports absence with a null pointer.
TEST(AssetTable, EmptyTableFindsNothing) {
    const AssetTable table;
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find("/index.html"), nullptr);
}

// The type follows the extension of the last path segment, ignoring case; woff and woff2 share a
// type, and a dot only in a directory name leaves application/octet-stream.
TEST(ContentTypes, ByExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/overlay.html", "text/html"},
        {"/assets/index-DqZaWxIP.js", "text/javascript"},
        {"/assets/index-DBg9rsC3.css", "text/css"},
        {"/images/vocaria-logo.png", "image/png"},
        {"/IMAGES/LOGO.PNG", "image/png"},
        {"/fonts/ClashDisplay-Variable.woff2", "application/font-woff"},
        {"/fonts/ClashDisplay-Variable.woff", "application/font-woff"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// The origin must be the exact scheme and host followed by the end, a slash or a query, so a
// longer host, a port, another host or scheme, and an empty string are refused.
TEST(AppOrigin, OnlyTheExactSchemeAndHostBelong) {
    const std::pair<std::string_view, bool> cases[] = {
        {"vocaria-app://localhost/index.html", true},
        {"vocaria-app://localhost", true},
        {"vocaria-app://localhost/", true},
        {"vocaria-app://localhost?x=1", true},
        {"vocaria-app://localhost.evil.com/index.html", false},
        {"vocaria-app://localhost:8080/index.html", false},
        {"vocaria-app://other/index.html", false},
        {"vocaria://localhost/index.html", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(is_app_origin_url(url), expected) << url;
}

// app_url adds the scheme and host plus a slash if missing; asset_key_for_url drops query and
// fragment, maps the bare root to /index.html and gives an empty key for another host.
TEST(AppOrigin, RequestUrlsMapToAssetKeys) {
    EXPECT_EQ(app_url("index.html"), "vocaria-app://localhost/index.html");
    EXPECT_EQ(app_url("/overlay.html"), "vocaria-app://localhost/overlay.html");
    EXPECT_EQ(asset_key_for_url("vocaria-app://localhost/overlay.html"), "/overlay.html");
    EXPECT_EQ(asset_key_for_url("vocaria-app://localhost/assets/a.js?v=2#top"), "/assets/a.js");
    EXPECT_EQ(asset_key_for_url("vocaria-app://localhost/"), "/index.html");
    EXPECT_EQ(asset_key_for_url("vocaria-app://localhost"), "/index.html");
    EXPECT_EQ(asset_key_for_url("vocaria-app://elsewhere/index.html"), "");
}

}  // namespace
}  // namespace vocaria::host
