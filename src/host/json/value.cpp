/*
 * Builds, reads and copies the compact trees behind Value. A TreeWriter writes a tree depth-first,
 * each container's header first and its extent patched in once its elements are written, and
 * Tape::finish hands the buffer to a Tree. A Value is then a shared_ptr to that Tree plus the
 * offset of its tag. Readers branch on the tag byte and step over siblings with entry_size, so
 * they never walk into a nested container. replace_strings walks a finished Value and writes a new
 * tree, swapping value strings for binary values.
 */
#include "host/json/value.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include "host/json/tree.h"
#include "host/json/writer.h"

namespace vocaria::json {
namespace {

// The null every default value is, and the empty object of a request without arguments: one shared
// tree each, so that making them costs no allocation.
const std::shared_ptr<const Tree>& null_tree() {
    // The lambda runs once, on the first call, as a function-local static. Every default Value
    // shares this one-byte tree, so making one only copies a shared_ptr.
    static const std::shared_ptr<const Tree> tree = [] {
        Tape tape;
        *tape.grow(1) = kNull;
        return tape.finish();
    }();
    return tree;
}

const std::shared_ptr<const Tree>& empty_object_tree() {
    static const std::shared_ptr<const Tree> tree = [] {
        Tape tape;
        *tape.grow(kHeader) = kObject;
        // An object's extent runs from its tag to its end, so an empty object's extent is just its
        // 5-byte header. members() then starts and ends at offset 5, which gives no members.
        tape.store32(0, kHeader);
        return tape.finish();
    }();
    return tree;
}

[[noreturn]] void wrong_kind(const char* asked) {
    throw std::logic_error(std::string("json value is not ") + asked);
}

// Writes values in the order the tree's readers step through them. A discarded value becomes null,
// and the recursion goes as deep as the value is nested.
void build(const Json& json, TreeWriter& out) {
    switch (json.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out.tag(kNull);
            return;
        case Json::value_t::boolean:
            out.tag(json.get<bool>() ? kTrue : kFalse);
            return;
        case Json::value_t::number_unsigned:
            out.unsigned_integer(json.get<std::uint64_t>());
            return;
        case Json::value_t::number_integer:
            out.signed_integer(json.get<std::int64_t>());
            return;
        case Json::value_t::number_float:
            out.floating(json.get<double>());
            return;
        case Json::value_t::string: {
            const auto& text = json.get_ref<const std::string&>();
            out.text(kString, text.data(), text.size());
            return;
        }
        case Json::value_t::binary: {
            const auto& bytes = json.get_binary();
            out.text(kBinary, bytes.data(), bytes.size());
            return;
        }
        // open() writes the 5-byte header, and close_container() patches in the extent after the
        // elements. For example, [1,2] is 5 + 1 + 1 = 7 bytes, because small integers are a bare
        // tag.
        case Json::value_t::array: {
            const std::size_t at = out.open(kArray);
            for (const auto& element : json) build(element, out);
            out.close_container(at);
            return;
        }
        case Json::value_t::object: {
            const std::size_t at = out.open(kObject);
            // Each key is written as a kString entry directly before its value. MemberIterator
            // relies on that pairing to step from key to value.
            for (const auto& [key, element] : json.items()) {
                out.text(kString, key.data(), key.size());
                build(element, out);
            }
            out.close_container(at);
            return;
        }
    }
}

}  // namespace

Value::Value() : tree_(null_tree()) {}

// A writer that is not counting writes straight into its tape, which grows by doubling. The new
// Value sits at offset 0 of the finished tree.
Value::Value(const Json& json) {
    TreeWriter out(false);
    build(json, out);
    tree_ = out.tape().finish();
}

Value Value::object() {
    return Value(empty_object_tree(), 0);
}

Kind Value::kind() const {
    const std::uint8_t tag = *TreeAccess::at(*this);
    // Unsigned integers below 128 live in the tag itself, so 5 is stored as the single byte 0x85.
    if (tag >= kSmall) return Kind::Unsigned;
    switch (tag) {
        case kNull:
            return Kind::Null;
        case kFalse:
        case kTrue:
            return Kind::Boolean;
        case kU16:
        case kU32:
        case kU64:
            return Kind::Unsigned;
        case kI64:
            return Kind::Integer;
        case kF64:
            return Kind::Float;
        case kString:
            return Kind::String;
        case kBinary:
            return Kind::Binary;
        case kArray:
            return Kind::Array;
        // kObject reaches this default, and so does any tag above it that is below kSmall.
        default:
            return Kind::Object;
    }
}

bool Value::boolean() const {
    const std::uint8_t tag = *TreeAccess::at(*this);
    if (tag != kTrue && tag != kFalse) wrong_kind("a boolean");
    return tag == kTrue;
}

std::uint64_t Value::as_unsigned() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    if (*p >= kSmall) return *p & 0x7Fu;
    switch (*p) {
        case kU16: {
            std::uint16_t v;
            std::memcpy(&v, p + 1, 2);
            return v;
        }
        case kU32:
            return load32(p + 1);
        case kU64: {
            std::uint64_t v;
            std::memcpy(&v, p + 1, 8);
            return v;
        }
        // A negative integer wraps modulo 2^64 here, so -1 reads as 2^64-1.
        case kI64: {
            std::int64_t v;
            std::memcpy(&v, p + 1, 8);
            return static_cast<std::uint64_t>(v);
        }
        case kF64: {
            double v;
            std::memcpy(&v, p + 1, 8);
            return static_cast<std::uint64_t>(v);
        }
        default:
            wrong_kind("a number");
    }
}

std::int64_t Value::as_integer() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    // A float goes through as_double and truncates toward zero. Every other kind goes through
    // as_unsigned and is cast back, so a kI64 value comes out unchanged.
    if (*p == kF64) return static_cast<std::int64_t>(as_double());
    return static_cast<std::int64_t>(as_unsigned());
}

double Value::as_double() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    if (*p == kF64) {
        double v;
        std::memcpy(&v, p + 1, 8);
        return v;
    }
    // as_integer only calls back into as_double for kF64, so the two never recurse into each
    // other. A kI64 of -3 gives -3.0.
    if (*p == kI64) return static_cast<double>(as_integer());
    return static_cast<double>(as_unsigned());
}

std::string_view Value::string() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    if (*p != kString) wrong_kind("a string");
    return text_at(p);
}

std::span<const std::uint8_t> Value::binary() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    if (*p != kBinary) wrong_kind("binary");
    // The span points into the shared tree and makes no copy. It is usable only while some Value
    // keeps that tree alive.
    return {p + kHeader, load32(p + 1)};
}

std::vector<std::uint8_t> Value::byte_vector() const {
    if (is_binary()) {
        const auto bytes = binary();
        return {bytes.begin(), bytes.end()};
    }
    if (!is_array()) wrong_kind("a sequence");
    std::vector<std::uint8_t> out;
    // Each element keeps only the low 8 bits of its unsigned reading, so 300 becomes 44. An
    // element that is not a number throws through as_unsigned.
    for (const Value element : *this) out.push_back(static_cast<std::uint8_t>(element.as_unsigned()));
    return out;
}

std::size_t Value::size() const {
    switch (kind()) {
        case Kind::Null:
            return 0;
        case Kind::Binary:
            return binary().size();
        case Kind::Array:
            // Counting steps over every element, so the cost grows with the number of elements.
            return static_cast<std::size_t>(std::distance(begin(), end()));
        case Kind::Object: {
            // Distinct keys, as the object nlohmann makes of the text holds.
            std::vector<std::string_view> keys;
            // The key views point into the tree, and sorting then unique keeps one of each key.
            // {"a":1,"b":2,"a":3} gives 2.
            for (const MemberView member : members()) keys.push_back(member.key);
            std::sort(keys.begin(), keys.end());
            return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
        }
        default:
            return 1;
    }
}

ElementIterator Value::begin() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    // For anything but an array, begin and end are both offset_, so the range is empty. For an
    // array, begin lies past the header and end at the offset plus the extent.
    return {tree_, *p == kArray ? offset_ + static_cast<std::uint32_t>(kHeader) : offset_};
}

ElementIterator Value::end() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    return {tree_, *p == kArray ? offset_ + load32(p + 1) : offset_};
}

Range<MemberIterator> Value::members() const {
    const std::uint8_t* p = TreeAccess::at(*this);
    if (*p != kObject) return {{tree_, offset_}, {tree_, offset_}};
    return {{tree_, offset_ + static_cast<std::uint32_t>(kHeader)}, {tree_, offset_ + load32(p + 1)}};
}

Value ElementIterator::operator*() const {
    return TreeAccess::make(tree_, offset_);
}

ElementIterator& ElementIterator::operator++() {
    // entry_size skips a whole nested array or object by its extent, so the iteration never
    // descends into it.
    offset_ += static_cast<std::uint32_t>(entry_size(tree_->data() + offset_));
    return *this;
}

MemberView MemberIterator::operator*() const {
    const std::uint8_t* key = tree_->data() + offset_;
    // The value starts right after the key entry, which is 5 bytes plus the key's length.
    return {text_at(key), TreeAccess::make(tree_, offset_ + static_cast<std::uint32_t>(entry_size(key)))};
}

MemberIterator& MemberIterator::operator++() {
    const std::uint8_t* key = tree_->data() + offset_;
    const std::size_t key_size = entry_size(key);
    // Advances past the key and its value together, landing on the next key or on the object's
    // end.
    offset_ += static_cast<std::uint32_t>(key_size + entry_size(key + key_size));
    return *this;
}

std::optional<Value> Value::find(std::string_view key) const {
    std::optional<Value> found;
    // Scans every member without stopping early, so the last copy of a repeated key wins.
    for (const MemberView member : members())
        if (member.key == key) found = member.value;
    return found;
}

Value Value::operator[](std::string_view key) const {
    return find(key).value_or(Value());
}

Value Value::operator[](std::size_t index) const {
    // A linear walk that counts index down to zero. An index past the end falls through to null.
    for (const Value element : *this) {
        if (index == 0) return element;
        --index;
    }
    return Value();
}

Json Value::to_json() const {
    switch (kind()) {
        case Kind::Null:
            return Json();
        case Kind::Boolean:
            return Json(boolean());
        case Kind::Unsigned:
            return Json(as_unsigned());
        case Kind::Integer:
            return Json(as_integer());
        case Kind::Float:
            return Json(as_double());
        case Kind::String:
            return Json(std::string(string()));
        case Kind::Binary: {
            const auto bytes = binary();
            return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        case Kind::Array: {
            Json out = Json::array();
            for (const Value element : *this) out.push_back(element.to_json());
            return out;
        }
        case Kind::Object: {
            Json out = Json::object();
            // Assigning to an existing key overwrites it, so a repeated key keeps its last value.
            // nlohmann's object also sorts the keys.
            for (const MemberView member : members()) out[std::string(member.key)] = member.value.to_json();
            return out;
        }
    }
    return Json();
}

std::size_t Value::tree_bytes() const {
    return tree_->size();
}

bool operator==(const Value& a, const Value& b) {
    // Both sides go through Json, so key order and repeated keys do not affect the result. Numbers
    // of different kinds compare by nlohmann's rules.
    return a.to_json() == b.to_json();
}

bool operator==(const Value& a, const Json& b) {
    return a.to_json() == b;
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    return out << write(value);
}

namespace {

// Copies depth-first in the source's order. Only strings that are values reach `replace`; keys are
// copied as they are.
Result<void> rebuild(const Value& value, TreeWriter& out, const StringReplacer& replace) {
    switch (value.kind()) {
        case Kind::String: {
            // An error from `replace` ends the whole copy through VOCARIA_TRY. A null pointer
            // keeps the string.
            if (const std::vector<std::uint8_t>* bytes = VOCARIA_TRY(replace(value.string()))) {
                // Room for these bytes and for the rest of the copy at once (the rest can be no larger
                // than the whole tree being copied), so that a recording is not copied again as the
                // tree doubles, nor more pages mapped in than it needs.
                out.tape().reserve(out.tape().size() + kHeader + bytes->size() + value.tree_bytes());
                out.text(kBinary, bytes->data(), bytes->size());
            } else {
                out.text(kString, value.string().data(), value.string().size());
            }
            return ok();
        }
        case Kind::Array: {
            const std::size_t at = out.open(kArray);
            for (const Value element : value) VOCARIA_TRY(rebuild(element, out, replace));
            out.close_container(at);
            return ok();
        }
        case Kind::Object: {
            const std::size_t at = out.open(kObject);
            for (const MemberView member : value.members()) {
                out.text(kString, member.key.data(), member.key.size());
                VOCARIA_TRY(rebuild(member.value, out, replace));
            }
            out.close_container(at);
            return ok();
        }
        default: {
            const std::uint8_t* p = TreeAccess::at(value);
            // Other scalars are copied verbatim, tag and payload together, so a small unsigned
            // stays a single byte.
            out.bytes(p, entry_size(p));
            return ok();
        }
    }
}

}  // namespace

// The copy is a fresh tree with the root at offset 0. The source tree is never written to.
Result<Value> replace_strings(const Value& value, const StringReplacer& replace) {
    TreeWriter out(false);
    VOCARIA_TRY(rebuild(value, out, replace));
    return TreeAccess::make(out.tape().finish(), 0);
}

}  // namespace vocaria::json
