#pragma once
// What every part of the reader agrees on about JSON text: inside the JSON folder only.

namespace vocaria::json {

// The four bytes JSON allows between tokens.
inline bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace vocaria::json
