/*
 * Reads JSON text into a compact tree, with one Scanner per call. parse_root first runs a checking
 * Scanner that only validates the text and counts the tree's bytes and the outermost object's
 * members, then reserves exactly that and reads the text again for real. With bytes_as_binary set,
 * the check is skipped, and byte arrays are handed to read_byte_array. parse_value picks the
 * object, array, string, literal or number reader by the first byte; each one writes through out_
 * and stores the first fault in error_, with a position from position_at. parse_document also
 * keeps member records, which Members::operator[] turns back into Member views.
 */
#include "host/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include <locale.h>
#include <stdlib.h>

#include "host/json/byte_array.h"
#include "host/json/describe.h"
#include "host/json/syntax.h"
#include "host/json/tree.h"

namespace vocaria::json {
namespace {

// Each object or array level spends one from this budget. Because parse_value starts at 128, the
// 129th nested bracket meets depth 0 and fails with "recursion limit exceeded", at column 129 for
// a text of brackets only.
constexpr int kMaxDepth = 128;

// A strict scanner that writes what it reads into a tree, or (checking) only finds the first fault
// and counts the bytes the tree will take. Positions are those of Position.
class Scanner {
  public:
    // When checking, out_ is built in counting mode, so the same parse code either writes a tree
    // or only tallies its size.
    Scanner(std::string_view text, const ParseOptions& options, bool checking = false)
        : text_(text), options_(options), checking_(checking), out_(checking) {}

    // The value, or an error; with `members`, the outermost object's members are recorded there.
    Result<Value> parse_root(Members* members, Position* end) {
        // A tree costs memory, and a reader must not spend that on input that turns out malformed: the
        // text is checked in full first, keeping nothing but the count of the tree's bytes, and only
        // then read into a tree of exactly that size. Byte arrays read as binary are the exception:
        // they are smaller than their text, and reading their bulk twice would double the time of
        // every recording vocaria-ipc sends; there the tree grows as it is written.
        if (!checking_) {
            // The checking pass reads the same text with the same options, and its error is
            // returned unchanged, so a malformed text never gets a tree allocated. It is given
            // `members` but only counts them, because recording needs a writing scanner.
            if (!options_.bytes_as_binary) {
                Scanner check(text_, options_, true);
                if (auto checked = check.parse_root(members, nullptr); !checked) return checked;
                // The check's count is the size the writing pass will fill, so the tape and the
                // member records are reserved once and never regrow.
                out_.tape().reserve(check.out_.counted());
                if (members) TreeAccess::records(*members).reserve(check.members_seen_);
            } else {
                // Only a first size taken from the text's length; the tape grows past it as the
                // binary bytes are written.
                out_.tape().reserve(text_.size() / 3 + 16);
            }
        }
        skip_whitespace();
        if (!parse_value(kMaxDepth, members)) return make_error(std::move(error_));
        // The end is taken before the trailing whitespace is skipped, so Document::end falls just
        // after the value itself.
        if (end) *end = position_at(pos_);
        skip_whitespace();
        if (pos_ < text_.size()) {
            // The offending character counts as read. For "1 x", the value ends at 1, whitespace
            // takes the cursor to 2, and the fault reads column 3.
            fail_at("trailing characters", pos_ + 1);
            return make_error(std::move(error_));
        }
        // The checking pass returns an empty value, because only its success matters.
        if (checking_) return Value();
        // finish hands the tape's buffer to a shared tree, and the root value sits at offset 0.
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
        // Kept so that the next request counts on from here and not from the start.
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
        // The byte under the cursor counts as read (pos_ + 1). At the end of the text nothing is
        // added, so the column is that of the last byte.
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
                // open returns the string entry's offset in the tree, and close_text finishes that
                // entry once parse_string has written its bytes.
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
                // A number must start with '-' or a digit, so "+1" or ".5" fails with "expected
                // value".
                if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
                return fail_here("expected value");
        }
    }

    bool parse_literal(std::string_view word, std::uint8_t tag) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
            // A mismatch part way through, as in "tru]", fails at the wrong byte; running out of
            // text first fails as EOF instead.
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
        // A leading zero may not be followed by another digit, so "01" fails with "invalid number"
        // at the '1'. A lone "-" at the end of the text fails as EOF.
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
        // A fraction and an exponent each need at least one digit: "1." at the end of the text
        // fails as EOF, and "1.x" fails as an invalid number.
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
        // A number with no fraction or exponent is read exactly: a negative one into int64, any
        // other into uint64. So 18446744073709551615 stays an unsigned integer, and -1 a signed
        // one.
        if (!is_float) {
            if (negative) {
                std::int64_t v = 0;
                auto [ptr, ec] = std::from_chars(first, last, v);
                // from_chars reports out of range for a value such as 18446744073709551616, which
                // then falls through and is read as a float. ptr == last also demands the whole
                // token.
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
        // strtod_l needs a null-terminated string, and the token sits inside the larger text, so
        // it is copied out.
        const std::string copy(first, last);
        char* end = nullptr;
        // JSON's decimal point is always '.', whatever the user's locale (the toolkit sets it from the
        // environment, and strtod would stop at the '.' of "3.5" where the decimal point is ',').
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        const double d = strtod_l(copy.c_str(), &end, c_locale);
        // Only overflow to infinity is refused, placed at the number's end; so 1e400 fails, while
        // an underflow such as 1e-400 is kept as the small value strtod gives.
        if (std::isinf(d)) return fail_at("number out of range", pos_);
        out_.floating(d);
        return true;
    }

    // Encodes a code point as one to four UTF-8 bytes chosen by its range. U+00E9 becomes 0xC3
    // 0xA9, which is 0xC0|(0xE9>>6) followed by 0x80|(0xE9&0x3F).
    static void append_utf8(TreeWriter& s, std::uint32_t cp) {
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

    // Reads exactly four hex digits of either case, most significant first, so "00e9" gives 0xE9.
    // A non-hex byte fails at that byte, and running out of text fails as EOF.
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
        // The lead byte fixes the length and the smallest code point allowed for it. 0x80 to 0xC1
        // and bytes above 0xF4 can't start a valid sequence and give 0.
        if (b0 >= 0xC2 && b0 <= 0xDF)
            len = 2, min = 0x80;
        else if (b0 >= 0xE0 && b0 <= 0xEF)
            len = 3, min = 0x800;
        else if (b0 >= 0xF0 && b0 <= 0xF4)
            len = 4, min = 0x10000;
        else
            return 0;
        if (pos_ + len > text_.size()) return 0;
        // The mask keeps the lead byte's payload bits: for a three-byte sequence it is 0xFF >> 4,
        // which is 0x0F.
        std::uint32_t cp = b0 & (0xFF >> (len + 1));
        for (std::size_t i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(text_[pos_ + i]);
            if ((b & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (b & 0x3F);
        }
        // This refuses overlong forms, values past U+10FFFF and surrogates. E0 80 80 decodes to 0,
        // which is below the three-byte minimum of 0x800, so it gives 0.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return len;
    }

    // The string's unescaped bytes, written into the tree.
    bool parse_string() {
        TreeWriter& out = out_;
        ++pos_;  // opening quote
        for (;;) {
            // Copy the plain run in one go.
            const std::size_t run_start = pos_;
            // Bytes that need no handling are copied as one run; the loop stops at a quote, a
            // backslash, a control byte or any non-ASCII byte.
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
            // A non-ASCII byte is copied only as part of one whole valid UTF-8 sequence, so the
            // string's bytes in the tree are always valid UTF-8.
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
                    // A low surrogate with no high one before it is refused, placed just after its
                    // four digits.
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
                    // The cursor is already past the escape letter, so the letter counts as read
                    // in the position.
                    return fail_at("invalid escape", pos_);
            }
        }
    }

    bool parse_array(int depth) {
        if (depth == 0) return fail_here("recursion limit exceeded");
        // Taken only when byte arrays are kept as binary and the writer is not just counting.
        if (options_.bytes_as_binary && !out_.counting()) {
            // A byte array is read into the binary value's bytes in place, after its header; the
            // general path reads anything else, and names its fault, as in the other modes.
            Tape& tape = out_.tape();
            const std::size_t at = out_.open(kBinary);
            // read_byte_array writes bytes after the header but leaves the tape's size as it was,
            // so the resize is what keeps them when the outcome is Bytes.
            const ByteArray bytes = read_byte_array(text_, pos_, tape, at + kHeader);
            if (bytes.outcome == ByteArray::Bytes) {
                tape.resize(at + kHeader + bytes.count);
                out_.close_text(at);
                pos_ = bytes.end;
                return true;
            }
            // The binary entry is dropped by shrinking the tape back to where it was opened. The
            // array is then read again from its bracket by the general path below, so that path
            // names the fault. The end of the text after byte elements is reported here directly.
            tape.resize(at);
            if (bytes.outcome == ByteArray::EndOfText) return fail_eof("EOF while parsing a list");
        }
        ++pos_;
        const std::size_t at = out_.open(kArray);
        skip_whitespace();
        // An empty "[]" closes at once. Any other array needs each element to be followed by ','
        // or ']'.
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
            // "[1,]" fails with "trailing comma" at the ']'.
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
            // Only a string may be a key, so "{1:2}" fails at the '1'.
            if (text_[pos_] != '"') return fail_here("key must be a string");
            const std::size_t key_at = out_.open(kString);
            if (!parse_string()) return false;
            out_.close_text(key_at);
            // Only the outermost object gets `members`, since nested parse_value calls pass none.
            // The writing pass records each member, while the checking pass only counts them into
            // members_seen_ for the later reserve.
            const bool recorded = members != nullptr && !checking_;
            // The key's end is asked for before the value is read, which keeps position_at's
            // requests in reading order.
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
                    // key_at is the key's offset in the tree; operator[] later finds the value as
                    // the entry straight after the key.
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
        // A line or column past kMaxTree can't be stored in 32 bits, and it is reported as
        // bad_alloc, the same way as an oversized tree.
        if (v > kMaxTree) throw std::bad_alloc();
        return static_cast<std::uint32_t>(v);
    }

    std::string_view text_;
    ParseOptions options_;
    // The next byte to read; every fault position is measured from it.
    std::size_t pos_ = 0;
    // The first fault's text; every parse function returns false as soon as it is set, so nothing
    // overwrites it.
    std::string error_;
    bool checking_ = false;         // only looking for the first fault: no value is kept
    TreeWriter out_;                // the tree, or (checking) the count of its bytes
    std::size_t members_seen_ = 0;  // (checking) members of the outermost object
    Position mark_;                 // the position last asked for, at
    std::size_t mark_offset_ = 0;   // this many bytes read
};

}  // namespace

// Plain reading: no member records and no end position are asked for.
Result<Value> parse(std::string_view text, const ParseOptions& options) {
    return Scanner(text, options).parse_root(nullptr, nullptr);
}

Result<Document> parse_document(std::string_view text) {
    Document doc;
    doc.value = VOCARIA_TRY(Scanner(text, ParseOptions{}).parse_root(&doc.members, &doc.end));
    // Members are recorded only for an outermost object.
    if (!doc.value.is_object()) TreeAccess::records(doc.members).clear();
    // Ties the records to the tree they point into, so operator[] can read keys and values from
    // it.
    TreeAccess::set_root(doc.members, doc.value);
    return doc;
}

// The index must be below size(). The record's key offset gives the key's text, the entry after
// the key (offset plus entry_size) becomes the value's view, and the stored lines and columns
// become the two positions.
Member Members::operator[](std::size_t index) const {
    const Record& r = records_[index];
    const auto& tree = TreeAccess::tree(root_);
    const std::uint8_t* key = tree->data() + r.key;
    return Member{text_at(key), TreeAccess::make(tree, r.key + static_cast<std::uint32_t>(entry_size(key))),
                  Position{r.key_end_line, r.key_end_column}, Position{r.value_end_line, r.value_end_column}};
}

}  // namespace vocaria::json
