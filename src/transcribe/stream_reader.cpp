#include "transcribe/stream_reader.h"

#include <fmt/format.h>

#include "config/log_targets.h"
#include "host/log.h"
#include "transcribe/sse.h"

namespace vocaria::transcribe {

namespace {

std::string describe_limit(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
    return fmt::format("{}ms", limit.count());
}

}  // namespace

void read_event_stream(std::unique_ptr<BodyStream> reply, host::Sender<StreamEvent> events,
                       std::chrono::milliseconds inactivity) {
    SseFramer framer;
    std::string chunk;
    // Whether the page has been told how the transcription ended.
    bool finished = false;
    for (;;) {
        switch (reply->next(chunk, inactivity)) {
            case BodyStream::Status::Chunk:
                for (const std::string& data : framer.push(chunk)) {
                    auto event = read_stream_event(data);
                    if (!event) {
                        log::warn(config::kLogTranscribe, "Failed to parse SSE event: {} - {}", event.error(),
                                  data);
                        continue;
                    }
                    if (event->type == "done" || event->type == "error") finished = true;
                    if (!events.send(std::move(event).value())) return;
                }
                break;
            case BodyStream::Status::End:
                // An unfinished block is dropped with the buffer.
                if (!finished) {
                    log::error(config::kLogTranscribe, "SSE stream ended without a done or error event");
                    (void)events.send(StreamEvent::error(std::string(kEarlyEndMessage)));
                }
                return;
            case BodyStream::Status::Failed: {
                const std::string why = reply->failure_text();
                log::error(config::kLogTranscribe, "SSE stream error: {}", why);
                (void)events.send(StreamEvent::error("Stream error: " + why));
                return;
            }
            case BodyStream::Status::TimedOut:
                log::error(config::kLogTranscribe, "SSE stream inactivity timeout ({})",
                           describe_limit(inactivity));
                (void)events.send(StreamEvent::error(std::string(kInactivityMessage)));
                return;
        }
    }
}

}  // namespace vocaria::transcribe
