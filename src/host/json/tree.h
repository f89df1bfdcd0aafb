#pragma once
// The compact tree every read value lives in, and what writes one: inside the JSON folder only.
//
// The tree is one buffer written in reading order. A value is a tag byte and its payload: small
// unsigned integers in the tag itself, other numbers in 2, 4 or 8 bytes, strings and binary values as
// a 32-bit length and their bytes (strings unescaped), arrays and objects as a 32-bit extent (the bytes
// from their tag to their end, so a reader can step over them) followed by their elements; an object's
// members are each a key string and then its value. Multi-byte fields are unaligned, in the machine's
// order. A few bytes per value keeps the dense shapes ("[1],", "{\"k\":1}") within a small multiple
// of their text, where a node per value takes sixteen times it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "host/json/reader.h"
#include "host/json/value.h"

namespace vocaria::json {

enum Tag : std::uint8_t {
    kNull = 0,
    kFalse,
    kTrue,
    kU16,
    kU32,
    kU64,
    kI64,
    kF64,
    kString,
    kBinary,
    kArray,
    kObject,
};
inline constexpr std::uint8_t kSmall = 0x80;  // | n: the unsigned integer n, 0 to 127
inline constexpr std::size_t kHeader = 5;     // a tag and a 32-bit length or extent
// Offsets within a tree are 32-bit.
inline constexpr std::size_t kMaxTree = std::numeric_limits<std::uint32_t>::max();

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes the value at `p` takes, payload included.
inline std::size_t entry_size(const std::uint8_t* p) {
    const std::uint8_t tag = *p;
    if (tag >= kSmall) return 1;
    switch (tag) {
        case kU16:
            return 3;
        case kU32:
            return 5;
        case kU64:
        case kI64:
        case kF64:
            return 9;
        case kString:
        case kBinary:
            return kHeader + load32(p + 1);
        case kArray:
        case kObject:
            return load32(p + 1);
        default:
            return 1;
    }
}

// The bytes of the string or binary value at `p`.
inline std::string_view text_at(const std::uint8_t* p) {
    return {reinterpret_cast<const char*>(p + kHeader), load32(p + 1)};
}

// A finished tree: the buffer a Tape wrote, handed over whole and never changed again; values share it.
class Tree {
  public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { std::free(data_); }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    friend class Tape;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The buffer a tree is written into. Sized exactly once when the size is known beforehand; otherwise
// it doubles through realloc, which moves large blocks by remapping their pages rather than copying,
// so growing does not hold two copies of a large tree.
class Tape {
  public:
    Tape() = default;
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;
    ~Tape() { std::free(data_); }

    void reserve(std::size_t bytes) {
        if (bytes > capacity_) reallocate(bytes);
    }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::uint8_t* data() const { return data_; }
    // Only to give back what was written past `bytes`, or to keep bytes written into the room.
    void resize(std::size_t bytes) { size_ = std::min(bytes, capacity_); }
    std::uint8_t* grow(std::size_t bytes) {
        if (bytes > capacity_ - size_) reallocate(std::max({size_ + bytes, capacity_ * 2, std::size_t{64}}));
        std::uint8_t* p = data_ + size_;
        size_ += bytes;
        return p;
    }
    // The length or extent of the string, binary value, array or object whose tag is at `offset`.
    void store32(std::size_t offset, std::uint32_t v) { std::memcpy(data_ + offset + 1, &v, 4); }

    // The tree written, with no spare room.
    std::shared_ptr<const Tree> finish();

  private:
    // Throws std::bad_alloc past kMaxTree or when the memory is not there.
    void reallocate(std::size_t bytes);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Writes values into a tape, or only counts the bytes they would take.
class TreeWriter {
  public:
    explicit TreeWriter(bool counting) : counting_(counting) {}

    bool counting() const { return counting_; }
    std::size_t counted() const { return counted_; }
    Tape& tape() { return tape_; }

    void tag(std::uint8_t t) {
        if (counting_) {
            ++counted_;
            return;
        }
        *tape_.grow(1) = t;
    }
    void scalar(std::uint8_t t, const void* payload, std::size_t bytes) {
        if (counting_) {
            counted_ += 1 + bytes;
            return;
        }
        std::uint8_t* p = tape_.grow(1 + bytes);
        p[0] = t;
        std::memcpy(p + 1, payload, bytes);
    }
    void unsigned_integer(std::uint64_t v) {
        if (v < 0x80) {
            tag(static_cast<std::uint8_t>(kSmall | v));
        } else if (v <= 0xFFFF) {
            const auto n = static_cast<std::uint16_t>(v);
            scalar(kU16, &n, 2);
        } else if (v <= 0xFFFFFFFFu) {
            const auto n = static_cast<std::uint32_t>(v);
            scalar(kU32, &n, 4);
        } else {
            scalar(kU64, &v, 8);
        }
    }
    void signed_integer(std::int64_t v) { scalar(kI64, &v, 8); }
    void floating(double v) { scalar(kF64, &v, 8); }

    // A string, binary value, array or object: its header now, its length or extent at close().
    std::size_t open(std::uint8_t t) {
        if (counting_) {
            counted_ += kHeader;
            return 0;
        }
        const std::size_t at = tape_.size();
        *tape_.grow(kHeader) = t;
        return at;
    }
    void bytes(const void* data, std::size_t n) {
        if (counting_) {
            counted_ += n;
            return;
        }
        if (n != 0) std::memcpy(tape_.grow(n), data, n);
    }
    void push_back(char c) {
        if (counting_) {
            ++counted_;
            return;
        }
        *tape_.grow(1) = static_cast<std::uint8_t>(c);
    }
    void append(const char* data, std::size_t n) { bytes(data, n); }
    void close_text(std::size_t at) {
        if (!counting_) tape_.store32(at, static_cast<std::uint32_t>(tape_.size() - at - kHeader));
    }
    void close_container(std::size_t at) {
        if (!counting_) tape_.store32(at, static_cast<std::uint32_t>(tape_.size() - at));
    }
    void text(std::uint8_t t, const void* data, std::size_t n) {
        const std::size_t at = open(t);
        bytes(data, n);
        close_text(at);
    }

  private:
    bool counting_;
    std::size_t counted_ = 0;
    Tape tape_;
};

// The one way in to a value's place in its tree, for the reader, the writer and the tree's own code.
struct TreeAccess {
    static Value make(std::shared_ptr<const Tree> tree, std::uint32_t offset) {
        return Value(std::move(tree), offset);
    }
    static const std::uint8_t* at(const Value& v) { return v.tree_->data() + v.offset_; }
    static const std::shared_ptr<const Tree>& tree(const Value& v) { return v.tree_; }
    static std::vector<Members::Record>& records(Members& m) { return m.records_; }
    static void set_root(Members& m, Value root) { m.root_ = std::move(root); }
};

}  // namespace vocaria::json
