/*
 * Builds the error texts that typed readers use. `at` adds a line and column to a message, and
 * `describe` names a value by its kind for a type mismatch. invalid_type and invalid_value wrap
 * that name with what was expected, and floats go through format_float so that a whole number
 * keeps its ".0".
 */
#include "host/json/describe.h"

#include <fmt/format.h>

#include <cmath>

#include "host/json/writer.h"

namespace vocaria::json {
namespace {

// A float as the reader's texts show it: a whole number with ".0", any other in its shortest form.
std::string format_float(double d) {
    // A whole number below 1e16 in magnitude prints with one decimal, so 3 becomes "3.0". Any
    // other value, including infinity and NaN, takes fmt's default shortest form, so 1.5 becomes
    // "1.5".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

}  // namespace

std::string at(std::string_view message, Position position) {
    return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

std::string describe(const Value& value) {
    switch (value.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return fmt::format("boolean `{}`", value.boolean());
        case Kind::String:
            return fmt::format("string {}", quote(value.string()));
        case Kind::Integer:
            return fmt::format("integer `{}`", value.as_integer());
        case Kind::Unsigned:
            return fmt::format("integer `{}`", value.as_unsigned());
        case Kind::Float:
            return fmt::format("floating point `{}`", format_float(value.as_double()));
        case Kind::Array:
        // A byte array kept as binary is named as the sequence it was written as, the same as any
        // array.
        case Kind::Binary:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    // Reached only for a kind outside the cases above, which keeps every path returning a text.
    return "value";
}

std::string invalid_type(const Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

}  // namespace vocaria::json
