#include "host/json/writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "host/json/tree.h"
#include "host/memory.h"

namespace vocaria::json {
namespace {

void append_byte_array(std::span<const std::uint8_t> bytes, std::string& out) {
    // Each byte is written from a table of its decimal digits with the comma after them: one four-byte
    // store per byte (the spare bytes of short ones are overwritten by the next), its length beside.
    struct Entry {
        std::array<char, 4> text;
        std::uint32_t length;
    };
    static const auto table = [] {
        std::array<Entry, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const auto s = std::to_string(i) + ",";
            auto& entry = t[static_cast<std::size_t>(i)];
            std::memcpy(entry.text.data(), s.data(), s.size());
            entry.length = static_cast<std::uint32_t>(s.size());
        }
        return t;
    }();
    const std::size_t before = out.size();
    host::resize_prefaulted(out, before + 2 + bytes.size() * 4);
    char* p = out.data() + before;
    *p++ = '[';
    for (const std::uint8_t byte : bytes) {
        const Entry& entry = table[byte];
        std::memcpy(p, entry.text.data(), 4);
        p += entry.length;
    }
    if (!bytes.empty()) --p;  // the last comma
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// Objects are written as nlohmann writes its own: keys in ascending byte order, a repeated key once,
// with its last value. Only the members' offsets are sorted, so this takes 4 bytes per member.
void write_into(const Value& value, std::string& out) {
    switch (value.kind()) {
        case Kind::Binary:
            append_byte_array(value.binary(), out);
            return;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value element : value) {
                if (!first) out.push_back(',');
                first = false;
                write_into(element, out);
            }
            out.push_back(']');
            return;
        }
        case Kind::Object: {
            const auto& tree = TreeAccess::tree(value);
            const std::uint8_t* base = tree->data();
            std::vector<std::uint32_t> keys;
            const auto members = value.members();
            for (auto it = members.begin(); it != members.end(); ++it) {
                const MemberView member = *it;
                keys.push_back(static_cast<std::uint32_t>(
                    reinterpret_cast<const std::uint8_t*>(member.key.data()) - kHeader - base));
            }
            std::stable_sort(keys.begin(), keys.end(), [base](std::uint32_t a, std::uint32_t b) {
                return text_at(base + a) < text_at(base + b);
            });
            out.push_back('{');
            bool first = true;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const std::string_view key = text_at(base + keys[i]);
                if (i + 1 < keys.size() && text_at(base + keys[i + 1]) == key) continue;  // not the last
                if (!first) out.push_back(',');
                first = false;
                out += quote(key);
                out.push_back(':');
                const auto at = keys[i] + static_cast<std::uint32_t>(entry_size(base + keys[i]));
                write_into(TreeAccess::make(tree, at), out);
            }
            out.push_back('}');
            return;
        }
        default:
            out += value.to_json().dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

}  // namespace

std::string write(const Value& value) {
    // Compact text takes about as many bytes as the tree, and seldom twice as many: room reserved
    // for that is only mapped in as it is written, and a large payload is not copied as it grows.
    std::string out;
    out.reserve(2 * entry_size(TreeAccess::at(value)) + 16);
    write_into(value, out);
    return out;
}

std::string write_byte_array(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_byte_array(bytes, out);
    return out;
}

std::string quote(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vocaria::json
