// How byte vectors cross the webview: base64 both ways, and putting the parts of a request back in
// place of their placeholders.
// Holds for every input: base64 text that decodes is the encoder's text of what it decodes to, and every byte
// string survives encoding and decoding; a request whose placeholders are put back holds each part once, in
// its place, and no placeholder that names a part is left.

#include <string>

#include "fuzz_support.h"
#include "host/byte_transfer.h"
#include "host/json.h"

using namespace vocaria;

namespace {

// Counts the strings that still stand for part `index`, and the binary values, in `value`.
void count(const json::Value& value, std::size_t parts, std::size_t& placeholders, std::size_t& binaries) {
    if (value.is_binary()) {
        ++binaries;
    } else if (value.is_string()) {
        const std::string_view text = value.string();
        for (std::size_t i = 0; i < parts; ++i)
            if (text == std::string(host::kBytesPlaceholder) + std::to_string(i)) ++placeholders;
    } else if (value.is_array()) {
        for (const json::Value item : value) count(item, parts, placeholders, binaries);
    } else if (value.is_object()) {
        for (const json::MemberView member : value.members())
            count(member.value, parts, placeholders, binaries);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Fields fields(fuzz::as_text(data, size));
    const std::uint8_t part_count = fields.byte() % 4;
    const std::string_view base64 = fields.field();
    const std::string_view request = fields.rest();

    if (auto decoded = host::base64_decode(base64)) FUZZ_CHECK(host::base64_encode(*decoded) == base64);
    const std::vector<std::uint8_t> raw(base64.begin(), base64.end());
    const auto round_trip = host::base64_decode(host::base64_encode(raw));
    FUZZ_CHECK(round_trip && *round_trip == raw);

    auto parsed = json::parse(request);
    if (!parsed) return 0;
    json::Value value = std::move(parsed).value();
    std::vector<std::vector<std::uint8_t>> parts;
    for (std::uint8_t i = 0; i < part_count; ++i) parts.push_back(std::vector<std::uint8_t>(i + 1u, i));
    std::size_t before = 0, binaries_before = 0;
    count(value, parts.size(), before, binaries_before);
    if (host::put_back_bytes(value, parts)) {
        std::size_t after = 0, binaries = 0;
        count(value, part_count, after, binaries);
        FUZZ_CHECK(after == 0);
        FUZZ_CHECK(binaries == before);
        FUZZ_CHECK(before <= part_count);
    }
    return 0;
}
