#include "host/json/byte_array.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "host/json/syntax.h"

// Two paths read a byte array: sixteen bytes of text at a time where the processor can gather lanes
// (SSSE3), and one scalar path for the rest: the last bytes, arrays with blanks, other processors. The
// vector path is kept because the byte road of vocaria-ipc needs it: the scalar path alone takes a
// recording's arguments about three to four times as long, past the byte benchmark's goal
// (bench/ipc_bytes_bench.cpp, ReadAndWriteTogether).

namespace vocaria::json {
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
    Tail,    // fewer than sixteen bytes are left: the scalar path reads on
    Closed,  // the closing bracket was reached; every element was a byte
    Other,   // a byte other than a digit or a comma stands before the bracket: the scalar path reads on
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

// Four bytes of text as one number, the first in the lowest byte, whatever the machine's order (the
// compiler makes one load of it).
std::uint32_t load_text32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

// The scalar path, from `p`, the first byte of an element (or of the blanks before it), with `n`
// bytes already read: element by element, the common one ("d," "dd," or "ddd,") with one four-byte
// load and no branch on the number of its digits (random bytes have one, two or three in no order a
// predictor could learn), blanks, the last element and faults byte by byte. Nothing past the text is
// read.
ByteArray read_elements(std::string_view text, const char* p, ByteBuffer& buffer, std::size_t n) {
    const char* const end = text.data() + text.size();
    auto skip_whitespace = [&] {
        while (p < end && is_whitespace(*p)) ++p;
    };
    std::uint8_t* bytes = buffer.data();
    std::size_t room = buffer.room();
    auto put = [&](unsigned value) {
        if (n == room) {
            buffer.reserve_after(n, 1);
            bytes = buffer.data();
            room = buffer.room();
        }
        bytes[n++] = static_cast<std::uint8_t>(value);
    };
    for (;;) {
        while (end - p >= 4) {
            const std::uint32_t word = load_text32(p);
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
            put(value);
            p += digits + 1;
        }
        skip_whitespace();
        if (p >= end) return {ByteArray::EndOfText};
        const char* const digits = p;
        unsigned value = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 4) value = value * 10 + unsigned(*p++ - '0');
        const auto count = p - digits;
        // Empty, a leading zero, too long or too large: the general path names it.
        if (count == 0 || count > 3 || (count > 1 && *digits == '0') || value > 255)
            return {ByteArray::General};
        put(value);
        skip_whitespace();
        if (p >= end) return {ByteArray::EndOfText};
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p != ']') return {ByteArray::General};  // a fraction, an exponent or anything else
        return {ByteArray::Bytes, static_cast<std::size_t>(p + 1 - text.data()), n};
    }
}

}  // namespace

// One pass that stops at the first element that is no byte: an array that holds anything else costs
// next to nothing here, and the general path then reads it once. The vector path reads up to where a
// block holds anything but digits and commas, or fewer than sixteen bytes are left; the scalar path
// reads on from the element open there.
ByteArray read_byte_array(std::string_view text, std::size_t open, Tape& tape, std::size_t offset) {
    const std::size_t first = open + 1;
    const char* p = text.data() + first;
    const char* const end = text.data() + text.size();
    while (p < end && is_whitespace(*p)) ++p;
    if (p >= end || *p == ']') return {ByteArray::General};  // empty or cut short: an ordinary array

    ByteBuffer buffer(tape, offset);
    std::size_t n = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (has_byte_shuffle()) {
        std::size_t at = first, start = first;
        switch (read_byte_blocks(text.data(), text.size(), at, start, buffer, n)) {
            case BlockEnd::Closed:
                return {ByteArray::Bytes, at + 1, n};
            case BlockEnd::Faulty:
                return {ByteArray::General};  // the general path names the element
            case BlockEnd::Tail:
            case BlockEnd::Other:
                if (n != 0) p = text.data() + start;
                break;
        }
    }
#endif
    return read_elements(text, p, buffer, n);
}

}  // namespace vocaria::json
