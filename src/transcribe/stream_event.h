#pragma once
// One event of a streamed transcription reply, read from the JSON object of one SSE data line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/result.h"

namespace vocaria::transcribe {

struct StreamEvent {
    std::string type;  // "token", "stt_done", "done", "error"; other kinds are ignored by the dispatcher
    std::optional<std::string> raw_transcript;
    std::optional<std::string> language;
    std::optional<std::string> token;
    std::optional<std::string> polished_text;
    std::optional<std::string> id;
    std::optional<std::uint64_t> processing_ms;
    std::optional<std::string> message;

    // An event the reader makes itself: kind "error" with only a message.
    static StreamEvent error(std::string message);

    bool operator==(const StreamEvent&) const = default;
};

// Reads one event. Keys are matched exactly; unknown keys are skipped whatever their value; `type` is
// a required string; the others are null or of their own type (processingMs an integer from 0 to
// 2^64-1, written without fraction or exponent). Errors name what went wrong and where:
// "missing field `type` at line 1 column 2", "duplicate field `token` at line 1 column 30",
// "invalid type: integer `5`, expected a string at line 1 column 25", or the JSON reader's own text.
Result<StreamEvent> read_stream_event(std::string_view text);

}  // namespace vocaria::transcribe
