#include "main/stream_dispatch.h"

#include "config/log_targets.h"
#include "host/log.h"
#include "main/typing.h"

namespace vocaria {

using json::Json;
using transcribe::StreamEvent;

namespace {

Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json done_payload(const StreamEvent& event) {
    Json payload = Json::object();
    payload["id"] = optional_text(event.id);
    payload["polishedText"] = optional_text(event.polished_text);
    payload["processingMs"] = event.processing_ms ? Json(*event.processing_ms) : Json(nullptr);
    return payload;
}

void dispatch_stream_events(host::App& app, host::Receiver<StreamEvent> events,
                            std::shared_ptr<std::atomic<std::uint64_t>> generation_counter,
                            std::uint64_t generation, bool type_direct, TypeToken type_token) {
    if (!type_token)
        type_token = [&app](std::string_view text) { return simulate_typing_delayed(app.platform(), text); };
    while (auto event = events.receive()) {
        if (generation_counter->load() != generation) {
            log::info(config::kLogShell, "Skipping stale transcription event (gen {} superseded)",
                      generation);
            continue;
        }
        // Emission failures are ignored: the page cannot be told about them anyway.
        if (event->type == "token") {
            if (!type_direct || !event->token) continue;
            if (auto typed = type_token(*event->token); !typed)
                log::error(config::kLogShell, "Failed to type token: {}", typed.error());
        } else if (event->type == "stt_done") {
            (void)app.emit("transcribe:stt_done", optional_text(event->raw_transcript));
        } else if (event->type == "done") {
            (void)app.emit("transcribe:done", done_payload(*event));
            (void)app.emit("overlay:state", Json("idle"));
        } else if (event->type == "error") {
            (void)app.emit("transcribe:error", optional_text(event->message));
            (void)app.emit("overlay:state", Json("idle"));
        }
    }
}

}  // namespace vocaria
