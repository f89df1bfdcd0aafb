#pragma once
// Byte vectors between the pages and the native side without a JSON array of numbers.
//
// The webview's script messages carry strings, numbers, arrays and objects (a typed array arrives as
// an object of numbered keys), so a byte-vector answer goes to the page as base64 text of its bytes (the
// page module gives its code an array view over them), and a request may carry such arrays beside its
// JSON text, standing in the text as the strings "__BYTES__:<index>": sent ahead as request bodies of
// their own where the webview can, else as base64 text. The JSON text stays the contract of every
// command; this is only how one of its shapes travels.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"

namespace vocaria::host {

inline constexpr std::string_view kBytesPlaceholder = "__BYTES__:";

// Standard base64 with padding, after `prefix`.
std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view prefix = {});

// The bytes of standard padded base64 text; nullopt for anything else (a wrong length, a character
// outside the alphabet, padding other than at the end, bits set that the padding drops).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Replaces each string "__BYTES__:<i>" in `value` by part i as a binary value (the parts used are
// emptied). False, with `value` unchanged, when a placeholder names a part that does not exist or a
// part is used twice: the request is malformed.
bool put_back_bytes(json::Value& value, std::vector<std::vector<std::uint8_t>>& parts);

}  // namespace vocaria::host
