#pragma once
// Writing and reading the few parts of a desktop entry (.desktop file) that start a program: the Exec
// value with its argument quoting, string values, and the program an entry's Exec names. Pure functions,
// inline so the unit tests and fuzz target use them without a desktop.

#include <optional>
#include <string>
#include <string_view>

#include "host/result.h"

namespace vocaria::linux_backend {

// Characters that make an Exec argument need quotes: blanks and the shell's special characters.
inline bool exec_needs_quotes(std::string_view argument) {
    return argument.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// A string value as written in the file: backslashes doubled. Control characters cannot be kept on one
// line and are refused.
inline Result<std::string> desktop_string_value(std::string_view text) {
    std::string value;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return make_error("the text contains a control character");
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// The Exec value that runs `program` with no arguments. The path is quoted only when it has a blank or a
// special character, since some openers (xdg-open's own fallback among them) take the first word of
// Exec as it stands; inside quotes '"', '`', '$' and '\' get a backslash. '%' is doubled everywhere, as
// it would start a field code.
inline Result<std::string> desktop_exec_value(std::string_view program) {
    if (program.empty()) return make_error("the program path is empty");
    const bool quote = exec_needs_quotes(program);
    std::string argument = quote ? "\"" : "";
    for (const char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return make_error("the program path contains a control character and cannot be started");
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    if (quote) argument += '"';
    // The key's value is a string, whose own escaping doubles every backslash on top of the quoting.
    return desktop_string_value(argument);
}

// A string value read back: \s, \n, \t, \r and \\ stand for their characters; any other backslash stays.
inline std::string desktop_string_text(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:
                text += '\\';
                text += value[i];
        }
    }
    return text;
}

// The program an Exec value (as written in the file) starts: its first argument, unquoted, with "%%"
// read as '%'. nullopt for an empty value, an unclosed quote or a field code in the program.
inline std::optional<std::string> exec_program(std::string_view value) {
    const std::string text = desktop_string_text(value);
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    std::string program;
    bool closed = false;
    if (text[i] == '"') {
        for (++i; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (c == '\\' && i + 1 < text.size() &&
                std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos)
                program += text[++i];
            else
                program += c;
        }
        if (!closed || (i < text.size() && text[i] != ' ')) return std::nullopt;
    } else {
        for (; i < text.size() && text[i] != ' '; ++i) program += text[i];
    }
    std::string literal;
    for (std::size_t k = 0; k < program.size(); ++k) {
        if (program[k] != '%') {
            literal += program[k];
        } else if (k + 1 < program.size() && program[k + 1] == '%') {
            literal += '%';
            ++k;
        } else {
            return std::nullopt;
        }
    }
    if (literal.empty()) return std::nullopt;
    return literal;
}

// The raw value of `key` in the [Desktop Entry] group, the first time it is given; nullopt when absent.
inline std::optional<std::string> desktop_entry_value(std::string_view entry, std::string_view key) {
    bool in_main_group = false;
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos) end = entry.size();
        std::string_view line = entry.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name != key) continue;
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
    }
    return std::nullopt;
}

// The program an entry starts: its Exec's first argument; nullopt when the entry has no usable Exec or
// is marked Hidden (deleted, in the entry's own terms).
inline std::optional<std::string> entry_program(std::string_view entry) {
    if (desktop_entry_value(entry, "Hidden") == "true") return std::nullopt;
    const auto exec = desktop_entry_value(entry, "Exec");
    if (!exec) return std::nullopt;
    return exec_program(*exec);
}

}  // namespace vocaria::linux_backend
