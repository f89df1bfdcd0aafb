// leading_member: a lenient pre-reader that steps over the outermost object's members by their strings
// and brackets alone, and leaves each member's key and value to the strict reader.

#include <string_view>

#include "host/json/reader.h"
#include "host/json/syntax.h"

namespace vocaria::json {
namespace {

std::size_t skip_whitespace(std::string_view text, std::size_t p) {
    while (p < text.size() && is_whitespace(text[p])) ++p;
    return p;
}

// Just past the string whose opening quote is at `p`; npos when the text ends first.
std::size_t string_end(std::string_view text, std::size_t p) {
    for (++p; p < text.size(); ++p) {
        if (text[p] == '\\')
            ++p;
        else if (text[p] == '"')
            return p + 1;
    }
    return std::string_view::npos;
}

// Just past the value that starts at `p`, judged only by its strings and brackets (the reader checks
// what lies between); npos when the text ends first.
std::size_t value_end(std::string_view text, std::size_t p) {
    if (p >= text.size()) return std::string_view::npos;
    if (text[p] == '"') return string_end(text, p);
    if (text[p] == '{' || text[p] == '[') {
        std::size_t depth = 0;
        while (p < text.size()) {
            const char c = text[p];
            if (c == '"') {
                p = string_end(text, p);
                if (p == std::string_view::npos) return p;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return p + 1;
            }
            ++p;
        }
        return std::string_view::npos;
    }
    while (p < text.size() && text[p] != ',' && text[p] != '}' && text[p] != ']' && !is_whitespace(text[p]))
        ++p;
    return p;
}

}  // namespace

std::optional<Value> leading_member(std::string_view text, std::string_view key) {
    constexpr auto npos = std::string_view::npos;
    std::size_t p = skip_whitespace(text, 0);
    if (p >= text.size() || text[p] != '{') return std::nullopt;
    p = skip_whitespace(text, p + 1);
    std::optional<Value> found;
    while (p < text.size() && text[p] == '"') {
        const std::size_t name_end = string_end(text, p);
        if (name_end == npos) break;
        auto name = parse(text.substr(p, name_end - p));
        if (!name) break;
        p = skip_whitespace(text, name_end);
        if (p >= text.size() || text[p] != ':') break;
        p = skip_whitespace(text, p + 1);
        const std::size_t end = value_end(text, p);
        if (end == npos || end == p) break;
        auto value = parse(text.substr(p, end - p), {.bytes_as_binary = true});
        if (!value) break;
        if (name->string() == key) found = std::move(value).value();
        p = skip_whitespace(text, end);
        if (p >= text.size() || text[p] != ',') break;
        p = skip_whitespace(text, p + 1);
    }
    return found;
}

}  // namespace vocaria::json
