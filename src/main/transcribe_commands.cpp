#include "config/log_targets.h"
#include "host/log.h"
#include "host/memory.h"
#include "main/command_bodies.h"
#include "main/stream_dispatch.h"
#include "transcribe/transcription.h"

namespace vocaria::commands {

namespace {

// Copies what an upload needs out of AppState, one lock at a time; no lock is held across the upload.
template <class A>
Result<transcribe::Upload> prepare_upload(CommandContext& c, const A& a,
                                          std::span<const std::uint8_t> audio) {
    transcribe::Upload upload;
    upload.api_base = c.state->api_url.get();
    auto token = c.state->session_token.get();
    if (!token) return make_error("Not authenticated");
    upload.token = std::move(*token);
    upload.audio = audio;
    upload.language = a.language;
    upload.enhancement_level = a.enhancement_level;
    upload.limits = transcribe::HttpLimits::from_environment();
    return upload;
}

}  // namespace

Result<std::string> transcribe(CommandContext& c, const TranscribeArgs& a) {
    const std::span<const std::uint8_t> audio = a.audio.bytes();
    const transcribe::Upload upload = VOCARIA_TRY(prepare_upload(c, a, audio));
    const json::Value reply = VOCARIA_TRY(transcribe::request_transcription(upload));
    return json::write(reply);
}

Result<std::string> transcribe_stream(CommandContext& c, const TranscribeStreamArgs& a) {
    const std::span<const std::uint8_t> audio = a.audio.bytes();
    const bool type_direct = a.type_direct;
    const transcribe::Upload upload = VOCARIA_TRY(prepare_upload(c, a, audio));
    log::info(config::kLogShell, "transcribe_stream: sending {} bytes to {}/transcribe/stream", audio.size(),
              upload.api_base);
    auto events = VOCARIA_TRY(transcribe::open_transcription_stream(c.app.runtime(), upload));

    // Generations follow the order in which uploads were accepted, so the counter moves only now.
    auto counter = c.state->transcription_generation;
    const std::uint64_t generation = counter->fetch_add(1) + 1;
    auto receiver = std::make_shared<host::Receiver<transcribe::StreamEvent>>(std::move(events));
    host::App& app = c.app;
    app.runtime().spawn([&app, receiver, counter, generation, type_direct] {
        dispatch_stream_events(app, std::move(*receiver), counter, generation, type_direct);
        // The dictation is over and its buffers are freed; what was small enough to come from the
        // threads' malloc arenas stays resident there unless given back. Nothing waits on this thread.
        host::release_free_memory();
    });
    return answer_null();
}

}  // namespace vocaria::commands
