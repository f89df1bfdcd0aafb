#pragma once
// The two requests that send a recording to the dictation service.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/json.h"
#include "host/result.h"
#include "host/runtime.h"
#include "transcribe/http.h"
#include "transcribe/stream_event.h"

namespace vocaria::transcribe {

// Capacity of the channel between the reader and the dispatcher of a streamed transcription.
inline constexpr std::size_t kStreamChannelCapacity = 64;

struct Upload {
    std::string api_base;  // used as stored: the path is appended by plain concatenation
    std::string token;
    std::span<const std::uint8_t> audio;
    std::optional<std::string> language;
    std::optional<std::string> enhancement_level;
    HttpLimits limits;
};

// Posts to <api base>/transcribe/stream and, once the service accepted it (2xx head), starts the reader
// task on `runtime` with the reply and answers the receiving end of its event channel.
// Errors: the client's texts (see http.h) or "API error (<status> <phrase>): <body>".
Result<host::Receiver<StreamEvent>> open_transcription_stream(host::Runtime& runtime, const Upload& upload);

// Posts to <api base>/transcribe and answers the reply body parsed as one JSON value.
Result<json::Value> request_transcription(const Upload& upload);

}  // namespace vocaria::transcribe
