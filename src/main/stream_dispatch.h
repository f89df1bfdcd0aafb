#pragma once
// The dispatcher task of a streamed transcription: turns the reply's events into typed text and
// application events, as long as no newer streamed transcription has been accepted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/app.h"
#include "host/result.h"
#include "host/runtime.h"
#include "transcribe/stream_event.h"

namespace vocaria {

// Types one streamed token; the default is simulate_typing_delayed on the app's platform.
using TypeToken = std::function<Result<void>(std::string_view text)>;

// Runs until the channel is closed and drained. Each event is handled only while `generation_counter`
// still equals `generation`; otherwise it is dropped with an info line. "token" is typed when
// `type_direct`; "stt_done", "done" and "error" become transcribe:stt_done, transcribe:done and
// transcribe:error, the last two followed by overlay:state "idle". Other kinds are dropped silently.
void dispatch_stream_events(host::App& app, host::Receiver<transcribe::StreamEvent> events,
                            std::shared_ptr<std::atomic<std::uint64_t>> generation_counter,
                            std::uint64_t generation, bool type_direct, TypeToken type_token = {});

// The payload of transcribe:done: {"id", "polishedText", "processingMs"}, each null when absent.
json::Json done_payload(const transcribe::StreamEvent& event);

}  // namespace vocaria
