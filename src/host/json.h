#pragma once
// The JSON reader and writer of the native side.
//
// The reader is strict RFC 8259 with a nesting limit of 128 and only whitespace after the value. Its
// error texts name what went wrong and where, in the form the pages and logs rely on:
//   "EOF while parsing a value at line 1 column 0", "trailing characters at line 1 column 3",
//   "recursion limit exceeded at line 1 column 129", "missing field `type` at line 1 column 2".
// What it reads is kept in a compact tree of its own (see Value); nlohmann::json stands for values
// built in code, whose objects keep their keys in ascending byte order.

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
std::ostream& operator<<(std::ostream& out, const Value& value);

// Reads one value. The tree it builds takes a few bytes per value and never more than about 4 times
// the text. A text whose tree would pass 4 GiB throws std::bad_alloc.
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// One member of the outermost object, with where its key and value ended; typed readers use the
// positions to place their own errors (a duplicate field, a value of the wrong type).
struct Member {
    std::string_view key;  // valid as long as the document
    Value value;
    Position key_end;
    Position value_end;
};

// The outermost object's members, in the order they were written, duplicates included. The members
// are views into the document's one tree.
class Members {
  public:
    struct Record {
        std::uint32_t key;  // offset of the key in the tree
        std::uint32_t key_end_line, key_end_column, value_end_line, value_end_column;
    };
    class Iterator {
      public:
        using value_type = Member;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const Members* owner, std::size_t index) : owner_(owner), index_(index) {}
        Member operator*() const { return (*owner_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

      private:
        const Members* owner_ = nullptr;
        std::size_t index_ = 0;
    };

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Member operator[](std::size_t index) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, records_.size()}; }

  private:
    friend struct TreeAccess;
    Value root_;
    std::vector<Record> records_;
};

struct Document {
    Value value;      // the whole value; for an object also split into members below
    Members members;  // views into the same tree
    Position end;     // just after the value
};

Result<Document> parse_document(std::string_view text);

// The value of `key` in the outermost object of a text that may stop being JSON further on (a request
// refused as malformed still names its id): the last member with that key among the members read whole
// before the first that is not. Nothing when the text does not open an object or no such member came
// first. For a text that reads as an object, the same value as its find(key).
std::optional<Value> leading_member(std::string_view text, std::string_view key);

// A copy of `value` with strings replaced: `replace` answers, for each string that is a value (not
// a key), the bytes of a binary value to stand in its place, nullptr to keep the string, or an error
// that ends the copy.
using StringReplacer = std::function<Result<const std::vector<std::uint8_t>*>(std::string_view text)>;
Result<Value> replace_strings(const Value& value, const StringReplacer& replace);

// "<message> at line L column C"
std::string at(std::string_view message, Position position);

// How the reader names a value in a type mismatch: string "x", integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Json& value);
std::string describe(const Value& value);

// "invalid type: <describe(value)>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_type(const Value& value, std::string_view expected);

// "invalid value: <describe(value)>, expected <expected>"
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);

// Compact text of a value; binary values are written as arrays of numbers. Invalid UTF-8 in strings
// becomes U+FFFD rather than failing.
std::string write(const Json& value);
// The same text as write(value.to_json()), without building nlohmann values.
std::string write(const Value& value);

// [1,2,3] with no spaces: the IPC form of a byte vector.
std::string write_byte_array(std::span<const std::uint8_t> bytes);

// A JSON string literal for the text.
std::string quote(std::string_view text);

}  // namespace vocaria::json
