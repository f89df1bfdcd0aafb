#pragma once
// Text helpers that do not depend on the process locale. The toolkit sets the locale from the
// environment when it starts, after which <cctype>'s case mapping and class tests and the C library's
// number reading follow the user's language: Turkish upper-cases 'i' to itself, and German reads "0.5"
// as 0. Key names, header names, file extensions and numbers on the wire are ASCII and C-formatted
// whatever the user's language, so they go through these.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vocaria::text {

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_ascii_alpha(char c) {
    return is_ascii_upper(c) || is_ascii_lower(c);
}
// The C locale's white space: space, \t, \n, \v, \f, \r.
constexpr bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr char ascii_lower(char c) {
    return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c) {
    return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Lower-cases A-Z only; every other byte (UTF-8 included) is kept.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The whole text as a number in the C form ("0.5", "-1e-3"); nullopt when any of it is not part of one.
template <typename Number>
std::optional<Number> read_number(std::string_view s) {
    Number value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace vocaria::text
