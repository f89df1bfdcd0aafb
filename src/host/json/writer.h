#pragma once
// The JSON writer: compact text, objects with their keys in ascending byte order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/json/value.h"

namespace vocaria::json {

// Compact text of a value, written as nlohmann writes the value to_json() gives: binary values as arrays
// of numbers, an object's keys in ascending byte order and a repeated key once, with its last value.
// Invalid UTF-8 in strings becomes U+FFFD rather than failing.
std::string write(const Value& value);
// The same text for a value built in code, written from the tree it makes.
inline std::string write(const Json& value) {
    return write(Value(value));
}

// [1,2,3] with no spaces: the IPC form of a byte vector.
std::string write_byte_array(std::span<const std::uint8_t> bytes);

// A JSON string literal for the text.
std::string quote(std::string_view text);

}  // namespace vocaria::json
