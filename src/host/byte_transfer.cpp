#include "host/byte_transfer.h"

#include <array>
#include <charconv>
#include <cstring>

#include "host/memory.h"

namespace vocaria::host {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for every twelve bits, so three bytes take two lookups.
struct PairTable {
    std::array<char, 2 * 4096> chars{};
};

constexpr PairTable make_pair_table() {
    PairTable t;
    for (std::size_t i = 0; i < 4096; ++i) {
        t.chars[2 * i] = kAlphabet[i >> 6];
        t.chars[2 * i + 1] = kAlphabet[i & 63];
    }
    return t;
}

constexpr PairTable kPairs = make_pair_table();

// Each character's six bits already in their place among a group's 24, one table per place; a character
// outside the alphabet sets bit 24, so one test refuses a group of four.
constexpr std::uint32_t kInvalid = 1u << 24;

struct DecodingTables {
    std::array<std::array<std::uint32_t, 256>, 4> place{};
};

constexpr DecodingTables make_decoding_tables() {
    DecodingTables t;
    for (auto& table : t.place)
        for (auto& v : table) v = kInvalid;
    for (std::uint32_t i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(kAlphabet[i]);
        t.place[0][c] = i << 18;
        t.place[1][c] = i << 12;
        t.place[2][c] = i << 6;
        t.place[3][c] = i;
    }
    return t;
}

constexpr DecodingTables kDecoding = make_decoding_tables();

std::uint32_t group_of(const unsigned char* p) {
    return kDecoding.place[0][p[0]] | kDecoding.place[1][p[1]] | kDecoding.place[2][p[2]] |
           kDecoding.place[3][p[3]];
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    std::string out;
    resize_prefaulted(out, prefix.size() + (bytes.size() + 2) / 3 * 4);
    if (!prefix.empty()) std::memcpy(out.data(), prefix.data(), prefix.size());
    char* o = out.data() + prefix.size();
    const std::uint8_t* in = bytes.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, o += 4) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(o, &kPairs.chars[2 * (v >> 12)], 2);
        std::memcpy(o + 2, &kPairs.chars[2 * (v & 0xFFF)], 2);
    }
    if (const std::size_t rest = bytes.size() - whole; rest > 0) {
        const unsigned v = unsigned(in[whole]) << 16 | (rest == 2 ? unsigned(in[whole + 1]) << 8 : 0u);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t full = text.size() - (padding > 0 ? 4 : 0);
    std::vector<std::uint8_t> out;
    resize_prefaulted(out, text.size() / 4 * 3 - padding);
    std::uint8_t* o = out.data();
    std::uint32_t faults = 0;
    for (std::size_t i = 0; i < full; i += 4, o += 3) {
        const std::uint32_t v = group_of(p + i);
        faults |= v;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    if ((faults & kInvalid) != 0) return std::nullopt;
    if (padding > 0) {
        // The padded group: '=' decodes as zero bits here, and must stand only where the padding is.
        const unsigned char* q = p + full;
        const std::uint32_t v = kDecoding.place[0][q[0]] | kDecoding.place[1][q[1]] |
                                (padding == 1 ? kDecoding.place[2][q[2]] : 0u);
        if ((v & kInvalid) != 0) return std::nullopt;
        // The bits the padding drops must be zero, so every byte string has exactly one text.
        if ((padding == 2 && (v & 0xFFFF) != 0) || (padding == 1 && (v & 0xFF) != 0)) return std::nullopt;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        if (padding == 1) o[1] = static_cast<std::uint8_t>(v >> 8);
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
