#include "host/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

#include <locale.h>
#include <stdlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "host/memory.h"

namespace vocaria::json {
namespace {

constexpr int kMaxDepth = 128;

// The tree is one buffer written in reading order. A value is a tag byte and its payload: small
// unsigned integers in the tag itself, other numbers in 2, 4 or 8 bytes, strings and binary values as
// a 32-bit length and their bytes (strings unescaped), arrays and objects as a 32-bit extent (the bytes
// from their tag to their end, so a reader can step over them) followed by their elements; an object's
// members are each a key string and then its value. Multi-byte fields are unaligned, in the machine's
// order. A few bytes per value keeps the dense shapes ("[1],", "{\"k\":1}") within a small multiple
// of their text, where a node per value takes sixteen times it.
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
constexpr std::uint8_t kSmall = 0x80;  // | n: the unsigned integer n, 0 to 127
constexpr std::size_t kHeader = 5;     // a tag and a 32-bit length or extent
// Offsets within a tree are 32-bit.
constexpr std::size_t kMaxTree = std::numeric_limits<std::uint32_t>::max();

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes the value at `p` takes, payload included.
std::size_t entry_size(const std::uint8_t* p) {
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

}  // namespace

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
    void store32(std::size_t offset, std::uint32_t v) { std::memcpy(data_ + offset + 1, &v, 4); }

    // The tree written, with no spare room.
    std::shared_ptr<const Tree> finish() {
        auto tree = std::make_shared<Tree>();
        if (capacity_ > size_) reallocate(size_);
        tree->data_ = data_;
        tree->size_ = size_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return tree;
    }

  private:
    void reallocate(std::size_t bytes) {
        if (bytes > kMaxTree) throw std::bad_alloc();
        void* p = std::realloc(data_, std::max<std::size_t>(bytes, 1));
        if (p == nullptr) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
        // A tree is written from start to end, and a large one (a recording) into fresh pages.
        if (bytes > capacity_) host::prefault(data_ + capacity_, bytes - capacity_);
        capacity_ = bytes;
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct TreeAccess {
    static Value make(std::shared_ptr<const Tree> tree, std::uint32_t offset) {
        return Value(std::move(tree), offset);
    }
    static const std::uint8_t* at(const Value& v) { return v.tree_->data() + v.offset_; }
    static const std::shared_ptr<const Tree>& tree(const Value& v) { return v.tree_; }
    static std::uint32_t offset(const Value& v) { return v.offset_; }
    static std::vector<Members::Record>& records(Members& m) { return m.records_; }
    static void set_root(Members& m, Value root) { m.root_ = std::move(root); }
};

namespace {

// The bytes of an array being read, written straight into the tree after the binary value's header:
// the tape's room past `base`, which doubles through realloc (large blocks move by remapping their
// pages), so the bytes are neither zeroed, nor copied as they grow, nor copied again into the tree.
class ByteBuffer {
  public:
    ByteBuffer(Tape& tape, std::size_t base) : tape_(tape), base_(base) {}
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    std::uint8_t* data() const { return tape_.data() + base_; }
    std::size_t room() const { return tape_.capacity() - base_; }
    // At least `more` bytes of room after the first `n`.
    void reserve_after(std::size_t n, std::size_t more) {
        if (room() - n >= more) return;
        tape_.reserve(std::max({base_ + 256, tape_.capacity() * 2, base_ + n + more}));
    }

  private:
    Tape& tape_;
    std::size_t base_;
};

// How a run of sixteen-byte blocks of a byte array ended.
enum class BlockEnd {
    Tail,    // fewer than sixteen bytes are left: the caller reads on byte by byte
    Closed,  // the closing bracket was reached; every element was a byte
    Other,   // a byte other than a digit or a comma stands before the bracket
    Faulty,  // an element is no byte: empty, a leading zero, more than three digits, above 255
};

#if defined(__x86_64__) || defined(__i386__)

// For each eight-bit mask: where its set bits are, in order (the shuffle that gathers those lanes to
// the front), and how many there are.
struct GatherTables {
    std::array<std::uint64_t, 256> lanes{};
    std::array<std::uint8_t, 256> count{};
};

constexpr GatherTables make_gather_tables() {
    GatherTables t;
    for (unsigned m = 0; m < 256; ++m) {
        std::uint64_t lanes = 0;
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((m >> bit) & 1u) lanes |= std::uint64_t{bit} << (8 * k++);
        t.lanes[m] = lanes;
        t.count[m] = static_cast<std::uint8_t>(k);
    }
    return t;
}

constexpr GatherTables kGather = make_gather_tables();

bool has_byte_shuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// The elements of a byte array sixteen bytes of text at a time, every element ended within a block
// read at once in the vector registers: each lane that holds a comma (or the bracket) takes the one to
// three digits before it as ones, tens and hundreds, checks them, and the values of those lanes are
// gathered to the front with one shuffle per half block and stored together. The bytes before the
// block (the opening bracket for the first) come along from the block before, so elements that cross a
// block's edge need nothing else. `bytes` gets sixteen bytes of room past `n` before each store.
//
// On return `p` is the first byte not read, and `start` the first byte of the element that is open
// there; for Closed, `p` is the bracket.
__attribute__((target("ssse3"))) BlockEnd read_byte_blocks(const char* base, std::size_t size,
                                                           std::size_t& p_out, std::size_t& start_out,
                                                           ByteBuffer& bytes, std::size_t& n_out) {
    // Kept in registers: the stores below could otherwise alias the vector and the counters.
    std::size_t p = p_out, start = start_out, n = n_out;
    std::uint8_t* dst = bytes.data();
    std::size_t room = bytes.room();
    auto done = [&](BlockEnd end) {
        p_out = p;
        start_out = start;
        n_out = n;
        return end;
    };
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i tens = _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
    // Only 0, 1 and 2 can stand as hundreds of a byte; the rest are found above 255 before use.
    const __m128i hundreds =
        _mm_setr_epi8(0, 100, static_cast<char>(200), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i before_text = _mm_set1_epi8('[');  // no digit stands before the first element
    __m128i before_digits = _mm_setzero_si128();
    unsigned run = 0;  // which of the last three bytes before the block are digits (bit 2: the last)
    while (p + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p));
        const unsigned brackets = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(']'))));
        const unsigned commas = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
        const __m128i digit_lanes =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('/')), _mm_cmplt_epi8(v, _mm_set1_epi8(':')));
        const unsigned bracket = brackets & (0u - brackets);
        const unsigned inside = bracket != 0 ? bracket - 1 : 0xFFFFu;
        const unsigned digits = unsigned(_mm_movemask_epi8(digit_lanes)) & inside;
        if (((digits | commas) & inside) != inside) return done(BlockEnd::Other);
        const unsigned ends = (commas & inside) | bracket;

        // Lane i of these: the byte one, two, three before byte i, and whether it is a digit.
        const __m128i b1 = _mm_alignr_epi8(v, before_text, 15);
        const __m128i b2 = _mm_alignr_epi8(v, before_text, 14);
        const __m128i b3 = _mm_alignr_epi8(v, before_text, 13);
        const __m128i d1 = _mm_alignr_epi8(digit_lanes, before_digits, 15);
        const __m128i d12 = _mm_and_si128(d1, _mm_alignr_epi8(digit_lanes, before_digits, 14));
        const __m128i d3 = _mm_alignr_epi8(digit_lanes, before_digits, 13);
        const __m128i d123 = _mm_and_si128(d12, d3);
        const __m128i ones = _mm_and_si128(_mm_sub_epi8(b1, zero_char), d1);
        const __m128i ten = _mm_and_si128(_mm_sub_epi8(b2, zero_char), d12);
        const __m128i hundred = _mm_and_si128(_mm_sub_epi8(b3, zero_char), d123);
        const __m128i two = _mm_set1_epi8(2), five = _mm_set1_epi8(5);
        const __m128i above = _mm_or_si128(
            _mm_cmpgt_epi8(hundred, two),
            _mm_and_si128(
                _mm_cmpeq_epi8(hundred, two),
                _mm_or_si128(_mm_cmpgt_epi8(ten, five),
                             _mm_and_si128(_mm_cmpeq_epi8(ten, five), _mm_cmpgt_epi8(ones, five)))));
        // A first digit 0 of two or three: the tens of a two-digit element, the hundreds of a three.
        const __m128i leading_zero =
            _mm_and_si128(d12, _mm_or_si128(_mm_andnot_si128(d3, _mm_cmpeq_epi8(b2, zero_char)),
                                            _mm_and_si128(d3, _mm_cmpeq_epi8(b3, zero_char))));
        const unsigned bad = unsigned(_mm_movemask_epi8(_mm_or_si128(above, leading_zero))) |
                             ~unsigned(_mm_movemask_epi8(d1));  // an empty element
        // Four digits in a row anywhere: no byte has them, and a long run ends the scan early.
        const unsigned with_run = (digits << 3) | run;
        const unsigned four = with_run & (with_run >> 1) & (with_run >> 2) & (with_run >> 3);
        if ((bad & ends) != 0 || four != 0) return done(BlockEnd::Faulty);

        const __m128i values = _mm_add_epi8(
            ones, _mm_add_epi8(_mm_shuffle_epi8(tens, ten), _mm_shuffle_epi8(hundreds, hundred)));
        if (room - n < 16) {
            bytes.reserve_after(n, 16);
            dst = bytes.data();
            room = bytes.room();
        }
        const unsigned low = ends & 0xFFu, high = ends >> 8;
        const __m128i gather =
            _mm_set_epi64x(static_cast<long long>(kGather.lanes[high] + 0x0808080808080808ull),
                           static_cast<long long>(kGather.lanes[low]));
        const __m128i packed = _mm_shuffle_epi8(values, gather);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n), packed);
        n += kGather.count[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n), _mm_unpackhi_epi64(packed, packed));
        n += kGather.count[high];
        if (ends != 0) start = p + static_cast<std::size_t>(31 - __builtin_clz(ends)) + 1;
        if (bracket != 0) {
            p += static_cast<std::size_t>(__builtin_ctz(bracket));
            return done(BlockEnd::Closed);
        }
        before_text = v;
        before_digits = digit_lanes;
        run = digits >> 13;
        p += 16;
    }
    return done(BlockEnd::Tail);
}

#endif

// Writes values into a tape, or only counts the bytes they would take.
class Writer {
  public:
    explicit Writer(bool counting) : counting_(counting) {}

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

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A strict scanner that builds nlohmann values. Positions follow the usual editor convention: line from
// 1, column = how many bytes of the current line were read when the fault was seen (0 before any).
class Scanner {
  public:
    Scanner(std::string_view text, const ParseOptions& options, bool checking = false)
        : text_(text), options_(options), checking_(checking), out_(checking) {}

    // The value, or an error; with `members`, the outermost object's members are recorded there.
    Result<Value> parse_root(Members* members, Position* end) {
        // A tree costs memory, and a reader must not spend that on input that turns out malformed: the
        // text is checked in full first, keeping nothing but the count of the tree's bytes, and only
        // then read into a tree of exactly that size. Byte arrays read as binary are the exception:
        // they are smaller than their text, and reading their bulk twice would double the time of
        // every recording's upload; there the tree grows as it is written.
        if (!checking_) {
            if (!options_.bytes_as_binary) {
                Scanner check(text_, options_, true);
                if (auto checked = check.parse_root(members, nullptr); !checked) return checked;
                out_.tape().reserve(check.out_.counted());
                if (members) TreeAccess::records(*members).reserve(check.members_seen_);
            } else {
                out_.tape().reserve(text_.size() / 3 + 16);
            }
        }
        skip_whitespace();
        if (!parse_value(kMaxDepth, members)) return make_error(std::move(error_));
        if (end) *end = position_at(pos_);
        skip_whitespace();
        if (pos_ < text_.size()) {
            fail_at("trailing characters", pos_ + 1);
            return make_error(std::move(error_));
        }
        if (checking_) return Value();
        return TreeAccess::make(out_.tape().finish(), 0);
    }

  private:
    // Position after reading `consumed` bytes. Positions are asked for in reading order (each member's
    // key and value end, then at most one error), so each is counted on from the one before: reading a
    // document stays linear in its length however many members it has.
    Position position_at(std::size_t consumed) {
        consumed = std::min(consumed, text_.size());
        if (consumed < mark_offset_) {
            mark_offset_ = 0;
            mark_ = Position{};
        }
        const char* p = text_.data() + mark_offset_;
        const char* const end = text_.data() + consumed;
        Position position = mark_;
        while (p < end) {
            const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (newline == nullptr) {
                position.column += static_cast<std::size_t>(end - p);
                break;
            }
            ++position.line;
            position.column = 0;
            p = static_cast<const char*>(newline) + 1;
        }
        mark_ = position;
        mark_offset_ = consumed;
        return position;
    }

    bool fail_at(std::string_view message, std::size_t consumed) {
        error_ = at(message, position_at(consumed));
        return false;
    }
    // A fault at the byte under the cursor (it counts as read), or at the end.
    bool fail_here(std::string_view message) {
        return fail_at(message, pos_ + (pos_ < text_.size() ? 1 : 0));
    }
    bool fail_eof(std::string_view message) { return fail_at(message, text_.size()); }

    void skip_whitespace() {
        while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
    }

    bool parse_value(int depth, Members* members = nullptr) {
        if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
        const char c = text_[pos_];
        switch (c) {
            case '{':
                return parse_object(depth, members);
            case '[':
                return parse_array(depth);
            case '"': {
                const std::size_t at = out_.open(kString);
                if (!parse_string()) return false;
                out_.close_text(at);
                return true;
            }
            case 't':
                return parse_literal("true", kTrue);
            case 'f':
                return parse_literal("false", kFalse);
            case 'n':
                return parse_literal("null", kNull);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
                return fail_here("expected value");
        }
    }

    bool parse_literal(std::string_view word, std::uint8_t tag) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
            if (text_[pos_] != word[i]) return fail_here("expected ident");
            ++pos_;
        }
        out_.tag(tag);
        return true;
    }

    bool parse_number() {
        const std::size_t start = pos_;
        bool negative = false;
        if (text_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
        if (text_[pos_] == '0') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                return fail_here("invalid number");
        } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        } else {
            return fail_here("invalid number");
        }
        bool is_float = false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
            if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return fail_here("invalid number");
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
            if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return fail_here("invalid number");
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (!is_float) {
            if (negative) {
                std::int64_t v = 0;
                auto [ptr, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && ptr == last) {
                    out_.signed_integer(v);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && ptr == last) {
                    out_.unsigned_integer(v);
                    return true;
                }
            }
            // Too large for a 64-bit integer: held as a float, like any other number of that size.
        }
        const std::string copy(first, last);
        char* end = nullptr;
        // JSON's decimal point is always '.', whatever the user's locale (the toolkit sets it from the
        // environment, and strtod would stop at the '.' of "3.5" where the decimal point is ',').
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        const double d = strtod_l(copy.c_str(), &end, c_locale);
        if (std::isinf(d)) return fail_at("number out of range", pos_);
        out_.floating(d);
        return true;
    }

    static void append_utf8(Writer& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool read_hex4(std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
            const char c = text_[pos_];
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail_here("invalid escape");
            value = value * 16 + digit;
            ++pos_;
        }
        return true;
    }

    // Length of the valid UTF-8 sequence starting at pos_, or 0.
    std::size_t utf8_sequence_length() const {
        const auto b0 = static_cast<unsigned char>(text_[pos_]);
        std::size_t len;
        std::uint32_t min;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            len = 2, min = 0x80;
        else if (b0 >= 0xE0 && b0 <= 0xEF)
            len = 3, min = 0x800;
        else if (b0 >= 0xF0 && b0 <= 0xF4)
            len = 4, min = 0x10000;
        else
            return 0;
        if (pos_ + len > text_.size()) return 0;
        std::uint32_t cp = b0 & (0xFF >> (len + 1));
        for (std::size_t i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(text_[pos_ + i]);
            if ((b & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return len;
    }

    // The string's unescaped bytes, written into the tree.
    bool parse_string() {
        Writer& out = out_;
        ++pos_;  // opening quote
        for (;;) {
            // Copy the plain run in one go.
            const std::size_t run_start = pos_;
            while (pos_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.data() + run_start, pos_ - run_start);
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20)
                return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                const std::size_t len = utf8_sequence_length();
                if (len == 0) return fail_here("invalid unicode code point");
                out.append(text_.data() + pos_, len);
                pos_ += len;
                continue;
            }
            // Escape.
            ++pos_;
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail_at("lone leading surrogate in hex escape", pos_);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
                            return fail_here("unexpected end of hex escape");
                        }
                        pos_ += 2;
                        std::uint32_t low;
                        if (!read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return fail_at("lone leading surrogate in hex escape", pos_);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return fail_at("invalid escape", pos_);
            }
        }
    }

    // What a fast path made of an array: a binary value, nothing (the general path reads it and says
    // what it is), or the error the general path would give, found without building the elements.
    enum class Fast { Bytes, General, Failed };

    // Room for `more` bytes after the first `n`. The buffer doubles, so growing costs linear time
    // whatever the number of arrays, and a small array never sizes a buffer by the text after it.
    static void make_room(std::vector<std::uint8_t>& bytes, std::size_t n, std::size_t more) {
        if (n + more <= bytes.size()) return;
        bytes.resize(bytes.empty() ? more : std::max(n + more, 2 * bytes.size()));
    }

    // An array cut short after elements that were all bytes: the general path would read them all and
    // then meet the end, so its text is known without building a value per element.
    Fast eof_in_list() {
        fail_eof("EOF while parsing a list");
        return Fast::Failed;
    }

    // Arrays of bytes are the bulk of IPC traffic: scan them without building a value per element. Any
    // element that is not a plain integer from 0 to 255 written without blanks sends the array back to
    // the general path, which then says what it is.
    //
    // One pass: sixteen bytes at a time where the processor can gather lanes (read_byte_blocks), each
    // block checked to hold nothing but digits and commas up to the closing bracket and every element it
    // ends read there and then; the last bytes, and every byte on other processors, one at a time with
    // each element read from its own bounds, with no branch on the number of digits. The scan stops at
    // the first other byte, so arrays that hold anything else cost next to nothing here, and no two
    // arrays' scans overlap. The buffer grows by doubling from a small size, so a small array never gets
    // one sized by the text after it, and the whole read stays linear in the array's length.
    Fast try_parse_byte_array(std::span<const std::uint8_t>& out, std::size_t tree_offset) {
        const char* const base = text_.data();
        const std::size_t size = text_.size();
        const std::size_t first = pos_ + 1;
        if (first >= size || base[first] == ']')
            return Fast::General;  // empty or cut short: an ordinary array

        ByteBuffer buffer(out_.tape(), tree_offset);
        std::size_t n = 0;
        std::size_t start = first;  // first byte of the element being read
        std::size_t p = first;      // how far the text was scanned
        std::size_t close = size;   // the closing bracket, when found
        unsigned valid = 1;
        // Room for the most elements one block can end: sixteen.
        auto room = [&] { buffer.reserve_after(n, 16); };
        // The element from `start` up to `end`, a comma or the bracket. Every byte between them is a
        // digit, so only the element's length (an empty one is no byte), a leading zero and the range
        // are left to check.
        auto element = [&](std::size_t end) {
            const std::size_t len = end - start;
            std::uint32_t word = 0;
            if (start + 4 <= size)
                std::memcpy(&word, base + start, 4);  // one load, not a copy byte by byte
            else
                std::memcpy(&word, base + start, size - start);  // the last bytes of the text
            // The digits moved to the top of three bytes, zeros before them: hundreds, tens, ones. A
            // borrow from a byte after the element only reaches bytes further up, which are dropped.
            const std::uint32_t d = (word - 0x30303030u) << ((8 * (3 - len)) & 31);
            const unsigned value = (d & 0xFF) * 100 + ((d >> 8) & 0xFF) * 10 + ((d >> 16) & 0xFF);
            valid &= unsigned(len - 1 <= 2) & (unsigned(len < 2) | unsigned((word & 0xFF) != '0')) &
                     unsigned(value <= 255);
            buffer.data()[n++] = static_cast<std::uint8_t>(value);
            start = end + 1;
        };
        bool closed = false;
#if defined(__x86_64__) || defined(__i386__)
        if (has_byte_shuffle()) {
            switch (read_byte_blocks(base, size, p, start, buffer, n)) {
                case BlockEnd::Tail:
                    break;
                case BlockEnd::Closed:
                    close = p;
                    closed = true;
                    break;
                case BlockEnd::Other:
                    return try_parse_spaced_byte_array(out);
                case BlockEnd::Faulty:
                    return Fast::General;  // the general path names the element
            }
        }
#endif
        for (; !closed && p < size; ++p) {
            const char c = base[p];
            if (c == ',' || c == ']') {
                room();
                element(p);
                if (c == ']') {
                    close = p;
                    closed = true;
                }
            } else if (c < '0' || c > '9') {
                return try_parse_spaced_byte_array(out);
            }
        }
        if (!valid) return Fast::General;
        if (!closed) {
            // Cut short after elements that were all bytes. What follows the last comma is nothing or
            // a number cut short by the end; the general path would read it and meet the end.
            const std::size_t open_run = size - start;
            if (open_run <= 1 || (open_run <= 3 && base[start] != '0')) return eof_in_list();
            return Fast::General;
        }
        pos_ = close + 1;
        out = {buffer.data(), n};
        return Fast::Bytes;
    }

    // The same for arrays written with blanks between the elements, element by element.
    Fast try_parse_spaced_byte_array(std::span<const std::uint8_t>& out) {
        const char* p = text_.data() + pos_ + 1;
        const char* const end = text_.data() + text_.size();
        auto skip_ws = [&] {
            while (p < end && is_whitespace(*p)) ++p;
        };
        skip_ws();
        if (p >= end || *p == ']')
            return Fast::General;  // empty or cut short: the general path says what it is
        std::vector<std::uint8_t>& bytes = spaced_scratch_;
        std::size_t n = 0;
        for (;;) {
            // The common element, "d," "dd," or "ddd,": one four-byte load, no branch on the number of
            // digits (random bytes have one, two or three in no order a predictor could learn), and the
            // comma found among the bytes already loaded.
            while (end - p >= 4) {
                std::uint32_t word;
                std::memcpy(&word, p, 4);
                const unsigned c0 = (word & 0xFF) - unsigned('0');
                const unsigned c1 = ((word >> 8) & 0xFF) - unsigned('0');
                const unsigned c2 = ((word >> 16) & 0xFF) - unsigned('0');
                const unsigned k1 = c1 <= 9;
                const unsigned k2 = k1 & unsigned(c2 <= 9);
                const unsigned digits = 1 + k1 + k2;
                const unsigned next = (word >> (8 * digits)) & 0xFF;  // the byte after the digits
                const unsigned value = c0 * (1 + 9 * k1 + 90 * k2) + c1 * k1 * (1 + 9 * k2) + c2 * k2;
                const unsigned plain = unsigned(c0 <= 9) & ((k1 & unsigned(c0 == 0)) ^ 1u) &
                                       unsigned(next == ',') & unsigned(value <= 255);
                if (!plain) break;
                make_room(bytes, n, 1);
                bytes[n++] = static_cast<std::uint8_t>(value);
                p += digits + 1;
            }
            // Anything else, checked byte by byte: blanks, the last element, or a fault.
            skip_ws();
            if (p >= end) return eof_in_list();
            const char* digits = p;
            unsigned value = 0;
            while (p < end && *p >= '0' && *p <= '9' && p - digits < 4)
                value = value * 10 + unsigned(*p++ - '0');
            const auto count = p - digits;
            if (count == 0 || count > 3 || (count > 1 && *digits == '0') || value > 255) return Fast::General;
            make_room(bytes, n, 1);
            bytes[n++] = static_cast<std::uint8_t>(value);
            skip_ws();
            if (p >= end) return eof_in_list();
            if (*p == ',') {
                ++p;
                skip_ws();
                continue;
            }
            if (*p != ']') return Fast::General;  // a fraction, an exponent or anything else
            pos_ = static_cast<std::size_t>(p + 1 - text_.data());
            out = {bytes.data(), n};
            return Fast::Bytes;
        }
    }

    bool parse_array(int depth) {
        if (depth == 0) return fail_here("recursion limit exceeded");
        if (options_.bytes_as_binary && !out_.counting()) {
            // The unspaced path writes the bytes in place, after the binary value's header.
            Tape& tape = out_.tape();
            const std::size_t at = out_.open(kBinary);
            std::span<const std::uint8_t> bytes;
            const Fast fast = try_parse_byte_array(bytes, at + kHeader);
            if (fast == Fast::Bytes) {
                if (bytes.data() == tape.data() + at + kHeader) {
                    tape.resize(at + kHeader + bytes.size());
                } else {
                    tape.resize(at + kHeader);
                    out_.bytes(bytes.data(), bytes.size());
                }
                out_.close_text(at);
                return true;
            }
            tape.resize(at);
            if (fast == Fast::Failed) return false;
        }
        ++pos_;
        const std::size_t at = out_.open(kArray);
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            out_.close_container(at);
            return true;
        }
        for (;;) {
            skip_whitespace();
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a list");
            if (!parse_value(depth - 1)) return false;
            skip_whitespace();
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a list");
            if (text_[pos_] == ']') {
                ++pos_;
                out_.close_container(at);
                return true;
            }
            if (text_[pos_] != ',') return fail_here("expected `,` or `]`");
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == ']') return fail_here("trailing comma");
        }
    }

    bool parse_object(int depth, Members* members) {
        if (depth == 0) return fail_here("recursion limit exceeded");
        ++pos_;
        const std::size_t at = out_.open(kObject);
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            out_.close_container(at);
            return true;
        }
        for (;;) {
            skip_whitespace();
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing an object");
            if (text_[pos_] != '"') return fail_here("key must be a string");
            const std::size_t key_at = out_.open(kString);
            if (!parse_string()) return false;
            out_.close_text(key_at);
            const bool recorded = members != nullptr && !checking_;
            const Position key_end = recorded ? position_at(pos_) : Position{};
            skip_whitespace();
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing an object");
            if (text_[pos_] != ':') return fail_here("expected `:`");
            ++pos_;
            skip_whitespace();
            if (!parse_value(depth - 1)) return false;
            if (members != nullptr) {
                if (recorded) {
                    const Position value_end = position_at(pos_);
                    TreeAccess::records(*members).push_back(Members::Record{
                        static_cast<std::uint32_t>(key_at), narrow(key_end.line), narrow(key_end.column),
                        narrow(value_end.line), narrow(value_end.column)});
                } else {
                    ++members_seen_;
                }
            }
            skip_whitespace();
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing an object");
            if (text_[pos_] == '}') {
                ++pos_;
                out_.close_container(at);
                return true;
            }
            if (text_[pos_] != ',') return fail_here("expected `,` or `}`");
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == '}') return fail_here("trailing comma");
        }
    }

    // Positions are kept in 32 bits beside a tree, whose offsets are 32-bit too.
    static std::uint32_t narrow(std::size_t v) {
        if (v > kMaxTree) throw std::bad_alloc();
        return static_cast<std::uint32_t>(v);
    }

    std::string_view text_;
    ParseOptions options_;
    std::size_t pos_ = 0;
    std::string error_;
    bool checking_ = false;         // only looking for the first fault: no value is kept
    Writer out_;                    // the tree, or (checking) the count of its bytes
    std::size_t members_seen_ = 0;  // (checking) members of the outermost object
    Position mark_;                 // the position last asked for, at
    std::size_t mark_offset_ = 0;   // this many bytes read
    // Where the spaced byte-array path collects an array's bytes before the tree takes its copy; kept
    // from one array to the next, so many arrays grow no new buffer each.
    std::vector<std::uint8_t> spaced_scratch_;
};

std::string format_float(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) {
    return Scanner(text, options).parse_root(nullptr, nullptr);
}

Result<Document> parse_document(std::string_view text) {
    Document doc;
    auto value = Scanner(text, ParseOptions{}).parse_root(&doc.members, &doc.end);
    if (!value) return std::move(value).take_error();
    doc.value = std::move(value).value();
    // Members are recorded only for an outermost object.
    if (!doc.value.is_object()) TreeAccess::records(doc.members).clear();
    TreeAccess::set_root(doc.members, doc.value);
    return doc;
}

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

namespace {

// The null every default value is, and the empty object of a request without arguments: one shared
// tree each, so that making them costs no allocation.
const std::shared_ptr<const Tree>& null_tree() {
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
        tape.store32(0, kHeader);
        return tape.finish();
    }();
    return tree;
}

[[noreturn]] void wrong_kind(const char* asked) {
    throw std::logic_error(std::string("json value is not ") + asked);
}

void build(const Json& json, Writer& out) {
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
        case Json::value_t::array: {
            const std::size_t at = out.open(kArray);
            for (const auto& element : json) build(element, out);
            out.close_container(at);
            return;
        }
        case Json::value_t::object: {
            const std::size_t at = out.open(kObject);
            for (const auto& [key, element] : json.items()) {
                out.text(kString, key.data(), key.size());
                build(element, out);
            }
            out.close_container(at);
            return;
        }
    }
}

std::string_view text_at(const std::uint8_t* p) {
    return {reinterpret_cast<const char*>(p + kHeader), load32(p + 1)};
}

}  // namespace

Value::Value() : tree_(null_tree()) {}

Value::Value(const Json& json) {
    Writer out(false);
    build(json, out);
    tree_ = out.tape().finish();
}

Value Value::object() {
    return Value(empty_object_tree(), 0);
}

Kind Value::kind() const {
    const std::uint8_t tag = *TreeAccess::at(*this);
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
    return {p + kHeader, load32(p + 1)};
}

std::vector<std::uint8_t> Value::byte_vector() const {
    if (is_binary()) {
        const auto bytes = binary();
        return {bytes.begin(), bytes.end()};
    }
    if (!is_array()) wrong_kind("a sequence");
    std::vector<std::uint8_t> out;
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
            return static_cast<std::size_t>(std::distance(begin(), end()));
        case Kind::Object: {
            // Distinct keys, as the object nlohmann makes of the text holds.
            std::vector<std::string_view> keys;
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
    offset_ += static_cast<std::uint32_t>(entry_size(tree_->data() + offset_));
    return *this;
}

MemberView MemberIterator::operator*() const {
    const std::uint8_t* key = tree_->data() + offset_;
    return {text_at(key), TreeAccess::make(tree_, offset_ + static_cast<std::uint32_t>(entry_size(key)))};
}

MemberIterator& MemberIterator::operator++() {
    const std::uint8_t* key = tree_->data() + offset_;
    const std::size_t key_size = entry_size(key);
    offset_ += static_cast<std::uint32_t>(key_size + entry_size(key + key_size));
    return *this;
}

std::optional<Value> Value::find(std::string_view key) const {
    std::optional<Value> found;
    for (const MemberView member : members())
        if (member.key == key) found = member.value;
    return found;
}

Value Value::operator[](std::string_view key) const {
    return find(key).value_or(Value());
}

Value Value::operator[](std::size_t index) const {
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
    return a.to_json() == b.to_json();
}

bool operator==(const Value& a, const Json& b) {
    return a.to_json() == b;
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    return out << write(value);
}

Member Members::operator[](std::size_t index) const {
    const Record& r = records_[index];
    const auto& tree = TreeAccess::tree(root_);
    const std::uint8_t* key = tree->data() + r.key;
    return Member{text_at(key), TreeAccess::make(tree, r.key + static_cast<std::uint32_t>(entry_size(key))),
                  Position{r.key_end_line, r.key_end_column}, Position{r.value_end_line, r.value_end_column}};
}

namespace {

Result<void> rebuild(const Value& value, Writer& out, const StringReplacer& replace) {
    switch (value.kind()) {
        case Kind::String: {
            auto replacement = replace(value.string());
            if (!replacement) return std::move(replacement).take_error();
            if (const std::vector<std::uint8_t>* bytes = replacement.value()) {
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
            for (const Value element : value)
                if (auto done = rebuild(element, out, replace); !done) return done;
            out.close_container(at);
            return ok();
        }
        case Kind::Object: {
            const std::size_t at = out.open(kObject);
            for (const MemberView member : value.members()) {
                out.text(kString, member.key.data(), member.key.size());
                if (auto done = rebuild(member.value, out, replace); !done) return done;
            }
            out.close_container(at);
            return ok();
        }
        default: {
            const std::uint8_t* p = TreeAccess::at(value);
            out.bytes(p, entry_size(p));
            return ok();
        }
    }
}

}  // namespace

Result<Value> replace_strings(const Value& value, const StringReplacer& replace) {
    Writer out(false);
    if (auto done = rebuild(value, out, replace); !done) return std::move(done).take_error();
    return TreeAccess::make(out.tape().finish(), 0);
}

std::string at(std::string_view message, Position position) {
    return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::string:
            return fmt::format("string {}", quote(value.get_ref<const std::string&>()));
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", format_float(value.get<double>()));
        case Json::value_t::array:
        case Json::value_t::binary:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::discarded:
            break;
    }
    return "value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string describe(const Value& value) {
    switch (value.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return fmt::format("boolean `{}`", value.boolean());
        case Kind::String:
            return fmt::format("string {}", quote(value.string()));
        case Kind::Integer:
            return fmt::format("integer `{}`", value.as_integer());
        case Kind::Unsigned:
            return fmt::format("integer `{}`", value.as_unsigned());
        case Kind::Float:
            return fmt::format("floating point `{}`", format_float(value.as_double()));
        case Kind::Array:
        case Kind::Binary:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "value";
}

std::string invalid_type(const Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

namespace {
void append_byte_array(std::span<const std::uint8_t> bytes, std::string& out);

void write_into(const Json& value, std::string& out) {
    if (value.is_binary()) {
        append_byte_array(value.get_binary(), out);
        return;
    }
    if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(',');
            first = false;
            write_into(element, out);
        }
        out.push_back(']');
        return;
    }
    if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) out.push_back(',');
            first = false;
            out += quote(key);
            out.push_back(':');
            write_into(element, out);
        }
        out.push_back('}');
        return;
    }
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

std::string write(const Json& value) {
    if (!value.is_binary() && !value.is_structured())
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    write_into(value, out);
    return out;
}

namespace {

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

}  // namespace

std::string quote(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vocaria::json
