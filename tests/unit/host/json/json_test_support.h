#pragma once
// Helpers the JSON reader's tests share.

#include <string>
#include <string_view>

namespace vocaria::json {

// `unit` written `times` times over.
inline std::string repeat(std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

}  // namespace vocaria::json
