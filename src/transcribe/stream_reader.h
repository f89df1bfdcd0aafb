#pragma once
// The reader task of a streamed transcription: reads the reply body, cuts it into events and queues them
// for the dispatcher. A failed, silent or cut-short reply ends with an error event of its own.

#include <chrono>
#include <memory>
#include <string>

#include "host/runtime.h"
#include "transcribe/body_stream.h"
#include "transcribe/stream_event.h"

namespace vocaria::transcribe {

// The message of the event that ends a reply silent for too long.
inline constexpr std::string_view kInactivityMessage =
    "Transcriptie timeout \xE2\x80\x94 probeer het opnieuw";

// The message of the event that ends a reply whose body ended before a "done" or "error" event: without
// it the page would wait for the transcription for ever.
inline constexpr std::string_view kEarlyEndMessage =
    "Stream error: the reply ended early, without a done or error event";

// Runs until the body ends, fails or stays silent for `inactivity`, or the receiver is gone. The silence
// clock restarts before each wait for a chunk, so time blocked on a full channel never counts. Ending
// releases the reply (its connection) and the sender (closing the channel).
void read_event_stream(std::unique_ptr<BodyStream> reply, host::Sender<StreamEvent> events,
                       std::chrono::milliseconds inactivity = std::chrono::seconds(30));

}  // namespace vocaria::transcribe
