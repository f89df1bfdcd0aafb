#pragma once
// Cuts a server-sent event stream, fed chunk by chunk, into the JSON texts of its data lines.
//
// Framing as the dictation service writes it:
//   - the bytes are UTF-8; an invalid sequence becomes U+FFFD, but a sequence cut off at the end of a
//     chunk waits for the next chunk instead, so a character split across chunks arrives whole;
//   - a block ends at the first two consecutive line feeds; carriage returns take no part, so
//     "\r\n\r\n" does not end a block;
//   - a block's lines end at each line feed, which is removed with a carriage return directly before it;
//     the block's last line has no line feed and keeps a trailing carriage return;
//   - a line beginning "data: " carries one event (the rest of the line); every other line is ignored.
// Text after the last complete block is never reported: the stream's end discards it.

#include <string>
#include <string_view>
#include <vector>

namespace vocaria::transcribe {

// Appends `bytes` to `out` as UTF-8, each invalid sequence replaced by U+FFFD. A valid but incomplete
// sequence at the end is not converted: its bytes are left in `carry`, to go before the next chunk.
void append_utf8_lossy(std::string& out, std::string_view bytes, std::string& carry);

class SseFramer {
  public:
    // Adds one chunk and answers the data-line texts of every block it completed, in order.
    std::vector<std::string> push(std::string_view chunk);

    // Text held back: an incomplete block (and the bytes of a cut-off character).
    std::size_t pending_size() const { return buffer_.size() + carry_.size(); }

  private:
    std::string carry_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no "\n\n"
};

}  // namespace vocaria::transcribe
