#pragma once
// The JSON reader: strict RFC 8259 with a nesting limit of 128 and only whitespace after the value. Its
// error texts name what went wrong and where, in the form the pages and logs rely on:
//   "EOF while parsing a value at line 1 column 0", "trailing characters at line 1 column 3",
//   "recursion limit exceeded at line 1 column 129", "missing field `type` at line 1 column 2".
// What it reads is written into a compact tree of its own (see Value).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/json/value.h"
#include "host/result.h"

namespace vocaria::json {

// Where the reader was: the line from 1, and the column as how many bytes of that line were read (0
// before any), the usual editor convention.
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct ParseOptions {
    // Requests sent through vocaria-ipc carry recordings as long arrays of bytes (the webview's carry
    // them as base64 parts instead). With this set, an array whose elements are all integers from 0 to
    // 255 is kept as one binary value instead of a million JSON numbers; readers treat such a value as
    // the array it was written as.
    bool bytes_as_binary = false;
};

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

}  // namespace vocaria::json
