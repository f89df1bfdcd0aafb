// The JSON reader in both modes, and the writer on what it read.
// Holds for every input: both modes accept and refuse the same texts with the same error text; a
// binary value is written as the array it was read from; what the writer makes reads back as the same
// value; the tree matches what nlohmann's own reader makes of the text; any text quoted by the writer
// reads back as a string; the lenient member reader agrees with find on every object that reads.

#include "fuzz_support.h"
#include "host/json.h"

using namespace vocaria;

namespace {

// Every element and member found by iterating the tree, and by find, against nlohmann's value.
void walk(const json::Value& value, const json::Json& oracle, int depth = 0) {
    FUZZ_CHECK(value.is_number_unsigned() == oracle.is_number_unsigned());
    FUZZ_CHECK(value.is_number_integer() == oracle.is_number_integer());
    FUZZ_CHECK(value.is_string() == oracle.is_string());
    if (depth > 8) return;  // deep enough: the whole value was already compared above
    if (value.is_array()) {
        FUZZ_CHECK(oracle.is_array());
        std::size_t i = 0;
        for (const json::Value element : value) {
            FUZZ_CHECK(i < oracle.size());
            walk(element, oracle[i++], depth + 1);
        }
        FUZZ_CHECK(i == oracle.size());
    } else if (value.is_object()) {
        FUZZ_CHECK(oracle.is_object());
        for (const json::MemberView member : value.members()) {
            const auto found = value.find(member.key);
            FUZZ_CHECK(found.has_value());
            const auto it = oracle.find(std::string(member.key));
            FUZZ_CHECK(it != oracle.end());
            walk(*found, *it, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto plain = json::parse(text);
    auto binary = json::parse(text, {.bytes_as_binary = true});
    FUZZ_CHECK(plain.ok() == binary.ok());
    if (!plain) {
        FUZZ_CHECK(plain.error() == binary.error());
        FUZZ_CHECK(!plain.error().empty());
    } else {
        const std::string written = json::write(plain.value());
        FUZZ_CHECK(json::write(binary.value()) == written);
        auto again = json::parse(written);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again.value() == plain.value());
        FUZZ_CHECK(json::write(again.value()) == written);
        // The tree against nlohmann's own reader of the same text: the same value, numbers of the same
        // kind, and the same objects once repeated keys collapse.
        const json::Json oracle = json::Json::parse(text, nullptr, false);
        FUZZ_CHECK(!oracle.is_discarded());
        const json::Json materialised = plain.value().to_json();
        FUZZ_CHECK(materialised == oracle);
        FUZZ_CHECK(json::write(oracle) == written);
        FUZZ_CHECK(plain.value().size() == oracle.size());
        FUZZ_CHECK(json::describe(plain.value()) == json::describe(oracle));
        // A value built from nlohmann's is the same tree again.
        FUZZ_CHECK(json::write(json::Value(oracle)) == written);
        walk(plain.value(), oracle);
    }

    // The id of a request read leniently: for a text that reads as an object, what find gives; for any
    // other text that reads, nothing.
    const auto lenient = json::leading_member(text, "id");
    if (plain && plain.value().is_object()) {
        const auto id = plain.value().find("id");
        FUZZ_CHECK(lenient.has_value() == id.has_value());
        if (id) FUZZ_CHECK(json::write(*lenient) == json::write(*id));
    } else if (plain) {
        FUZZ_CHECK(!lenient.has_value());
    }

    auto quoted = json::parse(json::quote(text));
    FUZZ_CHECK(quoted.ok() && quoted.value().is_string());
    if (fuzz::decode_utf8(text)) FUZZ_CHECK(quoted.value().get<std::string>() == text);
    return 0;
}
