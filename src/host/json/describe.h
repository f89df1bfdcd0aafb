#pragma once
// The texts that name a fault in what was read: where it is, and how a value of the wrong type or range
// is told. Typed readers (command arguments, stream events) build their errors from these.

#include <string>
#include <string_view>

#include "host/json/reader.h"
#include "host/json/value.h"

namespace vocaria::json {

// "<message> at line L column C"
std::string at(std::string_view message, Position position);

// How the reader names a value in a type mismatch: string "x", integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Value& value);

// "invalid type: <describe(value)>, expected <expected>"
std::string invalid_type(const Value& value, std::string_view expected);

// "invalid value: <describe(value)>, expected <expected>"
std::string invalid_value(const Value& value, std::string_view expected);

// The same texts for a value built in code: it is described as the tree it makes.
inline std::string describe(const Json& value) {
    return describe(Value(value));
}
inline std::string invalid_type(const Json& value, std::string_view expected) {
    return invalid_type(Value(value), expected);
}
inline std::string invalid_value(const Json& value, std::string_view expected) {
    return invalid_value(Value(value), expected);
}

}  // namespace vocaria::json
