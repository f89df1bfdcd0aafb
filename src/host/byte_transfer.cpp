#include "host/byte_transfer.h"

#include <array>
#include <charconv>

namespace vocaria::host {

std::optional<std::vector<std::uint8_t>> byte_array_of(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 1;
    while (true) {
        // One element: 1-3 digits, no leading zero unless it is the zero itself.
        unsigned value = 0;
        const char* start = p;
        while (p < end && *p >= '0' && *p <= '9' && p - start < 3) value = value * 10 + unsigned(*p++ - '0');
        const auto digits = p - start;
        if (digits == 0 || value > 255 || (digits > 1 && *start == '0')) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (p == end) return bytes;
        if (*p != ',') return std::nullopt;
        ++p;
    }
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decoding_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecoding = decoding_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const unsigned v = unsigned(bytes[i]) << 16 | (rest == 2 ? unsigned(bytes[i + 1]) << 8 : 0u);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t full = text.size() - (padding > 0 ? 4 : 0);
    for (std::size_t i = 0; i < full; i += 4) {
        const int a = kDecoding[p[i]], b = kDecoding[p[i + 1]], c = kDecoding[p[i + 2]],
                  d = kDecoding[p[i + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (padding > 0) {
        const std::size_t i = full;
        const int a = kDecoding[p[i]], b = kDecoding[p[i + 1]];
        const int c = padding == 1 ? kDecoding[p[i + 2]] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        // The bits the padding drops must be zero, so every byte string has exactly one text.
        if ((padding == 2 && (v & 0xFFFF) != 0) || (padding == 1 && (v & 0xFF) != 0)) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (padding == 1) out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

bool put_back_bytes(json::Value& value, std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<bool> used(parts.size(), false);
    auto replaced =
        json::replace_strings(value, [&](std::string_view text) -> Result<const std::vector<std::uint8_t>*> {
            if (!text.starts_with(kBytesPlaceholder)) return nullptr;
            const std::string_view digits = text.substr(kBytesPlaceholder.size());
            std::size_t index = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // Only the form the page writes names a part; "__BYTES__:01" and the like make the request
            // malformed.
            if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || error != std::errc() ||
                end != digits.data() + digits.size() || index >= parts.size() || used[index])
                return make_error("malformed byte vector placeholder");
            used[index] = true;
            return &parts[index];
        });
    if (!replaced) return false;
    value = std::move(replaced).value();
    // The tree holds its own copy of each part used.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (used[i]) std::vector<std::uint8_t>().swap(parts[i]);
    return true;
}

}  // namespace vocaria::host
