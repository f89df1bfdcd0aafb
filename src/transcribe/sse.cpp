#include "transcribe/sse.h"

namespace vocaria::transcribe {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kDataPrefix = "data: ";

// Bytes the sequence led by `lead` has in all, and the range its second byte must be in; 0 when `lead`
// cannot start a sequence.
struct Lead {
    std::size_t length;
    unsigned char low;
    unsigned char high;
};

Lead classify(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

void append_lines(std::vector<std::string>& events, std::string_view block) {
    while (!block.empty()) {
        const std::size_t lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        if (lf == std::string_view::npos) {
            block = {};
        } else {
            block.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (line.substr(0, kDataPrefix.size()) == kDataPrefix)
            events.emplace_back(line.substr(kDataPrefix.size()));
    }
}

}  // namespace

void append_utf8_lossy(std::string& out, std::string_view bytes, std::string& carry) {
    std::string joined;
    if (!carry.empty()) {
        joined = std::move(carry);
        joined.append(bytes);
        bytes = joined;
    }
    carry.clear();
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copy a run of ASCII in one go.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i >= bytes.size()) break;
        const Lead lead = classify(static_cast<unsigned char>(bytes[i]));
        if (lead.length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; the longest valid prefix of a broken sequence is one
        // replacement character, and the byte that broke it starts afresh.
        std::size_t taken = 1;
        bool broken = false;
        while (taken < lead.length) {
            if (i + taken >= bytes.size()) break;
            const auto b = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char low = taken == 1 ? lead.low : 0x80;
            const unsigned char high = taken == 1 ? lead.high : 0xBF;
            if (b < low || b > high) {
                broken = true;
                break;
            }
            ++taken;
        }
        if (broken) {
            out += kReplacement;
            i += taken;
            continue;
        }
        if (taken < lead.length) {  // cut off by the end of the chunk
            carry.assign(bytes.data() + i, taken);
            return;
        }
        out.append(bytes.data() + i, taken);
        i += taken;
    }
}

std::vector<std::string> SseFramer::push(std::string_view chunk) {
    append_utf8_lossy(buffer_, chunk, carry_);
    std::vector<std::string> events;
    std::size_t start = 0;
    // Everything before scanned_ was searched already; a "\n" at its very end may pair with a new one.
    std::size_t from = scanned_ > 0 ? scanned_ - 1 : 0;
    for (;;) {
        const std::size_t cut = buffer_.find("\n\n", from);
        if (cut == std::string::npos) break;
        append_lines(events, std::string_view(buffer_).substr(start, cut - start));
        start = cut + 2;
        from = start;
    }
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    return events;
}

}  // namespace vocaria::transcribe
