#pragma once
// A JSON value as the reader keeps it: a small handle on a compact tree (see tree.h), with the getters,
// iteration and lookups of nlohmann's API that the code around it uses. nlohmann::json (Json) stands
// for values built in code, whose objects keep their keys in ascending byte order; a Value can be built
// from one and turned back into one.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/result.h"

namespace vocaria::json {

using Json = nlohmann::json;

class Tree;

// What a value is. Integers read from text with a minus sign are Integer (even "-0"), other integers
// that fit 64 bits Unsigned, every other number Float; a value built from nlohmann keeps its kind.
enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Integer, Float, String, Binary, Array, Object };

class Value;

// The elements of an array, in the order they were written.
class ElementIterator {
  public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    ElementIterator() = default;
    ElementIterator(std::shared_ptr<const Tree> tree, std::uint32_t offset)
        : tree_(std::move(tree)), offset_(offset) {}
    Value operator*() const;
    ElementIterator& operator++();
    ElementIterator operator++(int) {
        ElementIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ElementIterator& other) const { return offset_ == other.offset_; }

  private:
    std::shared_ptr<const Tree> tree_;
    std::uint32_t offset_ = 0;
};

struct MemberView;

// The members of an object, in the order they were written, repeated keys included.
class MemberIterator {
  public:
    using value_type = MemberView;
    using difference_type = std::ptrdiff_t;
    MemberIterator() = default;
    MemberIterator(std::shared_ptr<const Tree> tree, std::uint32_t offset)
        : tree_(std::move(tree)), offset_(offset) {}
    MemberView operator*() const;
    MemberIterator& operator++();
    MemberIterator operator++(int) {
        MemberIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const MemberIterator& other) const { return offset_ == other.offset_; }

  private:
    std::shared_ptr<const Tree> tree_;
    std::uint32_t offset_ = 0;
};

template <typename Iterator>
struct Range {
    Iterator first;
    Iterator last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
};

// A value read from text: a small handle on the compact tree the reader wrote, which it shares. Cheap
// to copy; the tree never changes once read.
class Value {
  public:
    Value();  // null
    // A value built in code, kept as it is (binary values stay binary, objects hold their keys in the
    // order nlohmann keeps them).
    Value(const Json& json);  // NOLINT(google-explicit-constructor): requests are built from literals
    static Value object();    // {}

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }
    bool is_boolean() const { return kind() == Kind::Boolean; }
    bool is_number() const {
        const Kind k = kind();
        return k == Kind::Unsigned || k == Kind::Integer || k == Kind::Float;
    }
    bool is_number_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Integer; }
    bool is_number_unsigned() const { return kind() == Kind::Unsigned; }
    bool is_number_float() const { return kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_binary() const { return kind() == Kind::Binary; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_structured() const { return is_array() || is_object(); }

    // The scalar getters ask for the matching kind (they throw std::logic_error otherwise); a number
    // reads as any number type, with the conversion nlohmann makes.
    bool boolean() const;
    std::uint64_t as_unsigned() const;
    std::int64_t as_integer() const;
    double as_double() const;
    std::string_view string() const;
    std::span<const std::uint8_t> binary() const;
    std::span<const std::uint8_t> get_binary() const { return binary(); }

    // The bytes of a binary value or of an array of numbers.
    std::vector<std::uint8_t> byte_vector() const;

    // nlohmann's spelling of the getters above, for bool, std::string, the byte vector and numbers.
    template <typename T>
    T get() const {
        if constexpr (std::is_same_v<T, bool>)
            return boolean();
        else if constexpr (std::is_same_v<T, std::string>)
            return std::string(string());
        else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
            return byte_vector();
        else if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(as_double());
        else if constexpr (std::is_unsigned_v<T>)
            return static_cast<T>(as_unsigned());
        else
            return static_cast<T>(as_integer());
    }

    // Elements of an array, distinct keys of an object, bytes of a binary value; 0 for null, 1 for a
    // scalar.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Elements of an array (none for anything else).
    ElementIterator begin() const;
    ElementIterator end() const;
    Range<ElementIterator> elements() const { return {begin(), end()}; }
    // Members of an object (none for anything else).
    Range<MemberIterator> members() const;

    // The value of `key` in an object, the last one when the key is repeated; nothing when the key is
    // absent or this is no object.
    std::optional<Value> find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key).has_value(); }
    // The member's value, or null when there is none.
    Value operator[](std::string_view key) const;
    Value operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    // The i-th element of an array (counted from the start), or null past its end.
    Value operator[](std::size_t index) const;
    Value operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }

    // The nlohmann value nlohmann's own reader would give for the text: keys in ascending order, a
    // repeated key's last value.
    Json to_json() const;

    // Bytes of the tree this value is part of.
    std::size_t tree_bytes() const;

  private:
    friend struct TreeAccess;
    Value(std::shared_ptr<const Tree> tree, std::uint32_t offset) : tree_(std::move(tree)), offset_(offset) {}

    std::shared_ptr<const Tree> tree_;
    std::uint32_t offset_ = 0;
};

struct MemberView {
    std::string_view key;
    Value value;
};

bool operator==(const Value& a, const Value& b);
bool operator==(const Value& a, const Json& b);
// The value's compact text, as write() gives it.
std::ostream& operator<<(std::ostream& out, const Value& value);

// A copy of `value` with strings replaced: `replace` answers, for each string that is a value (not
// a key), the bytes of a binary value to stand in its place, nullptr to keep the string, or an error
// that ends the copy.
using StringReplacer = std::function<Result<const std::vector<std::uint8_t>*>(std::string_view text)>;
Result<Value> replace_strings(const Value& value, const StringReplacer& replace);

}  // namespace vocaria::json
