#pragma once
// The JSON reader and writer of the native side.
//
// The reader is strict RFC 8259 with a nesting limit of 128 and only whitespace after the value. Its
// error texts name what went wrong and where, in the form the pages and logs rely on:
//   "EOF while parsing a value at line 1 column 0", "trailing characters at line 1 column 3",
//   "recursion limit exceeded at line 1 column 129", "missing field `type` at line 1 column 2".
// Values are nlohmann::json, whose objects keep their keys in ascending byte order.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace vocaria::json {

using Json = nlohmann::json;

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct ParseOptions {
    // IPC arguments carry recordings as long arrays of bytes. With this set, an array whose elements are
    // all integers from 0 to 255 is kept as one binary value instead of a million JSON numbers; readers
    // treat such a value as the array it was written as.
    bool bytes_as_binary = false;
};

Result<Json> parse(std::string_view text, const ParseOptions& options = {});

// One member of the outermost object, with where its key and value ended; typed readers use the
// positions to place their own errors (a duplicate field, a value of the wrong type).
struct Member {
    std::string key;
    Json value;
    Position key_end;
    Position value_end;
};

struct Document {
    Json value;                   // the whole value; for an object also split into members below
    std::vector<Member> members;  // in the order they were written, duplicates included
    Position end;                 // just after the value
};

Result<Document> parse_document(std::string_view text);

// "<message> at line L column C"
std::string at(std::string_view message, Position position);

// How the reader names a value in a type mismatch: string "x", integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Json& value);

// "invalid type: <describe(value)>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);

// "invalid value: <describe(value)>, expected <expected>"
std::string invalid_value(const Json& value, std::string_view expected);

// Compact text of a value; binary values are written as arrays of numbers. Invalid UTF-8 in strings
// becomes U+FFFD rather than failing.
std::string write(const Json& value);

// [1,2,3] with no spaces: the IPC form of a byte vector.
std::string write_byte_array(std::span<const std::uint8_t> bytes);

// A JSON string literal for the text.
std::string quote(std::string_view text);

}  // namespace vocaria::json
