#include "config/log_targets.h"
#include "host/log.h"
#include "host/memory.h"
#include "main/command_bodies.h"
#include "main/stream_dispatch.h"
#include "transcribe/transcription.h"

namespace vocaria::commands {

namespace {

// Copies what an upload needs out of AppState, one lock at a time; no lock is held across the upload.
Result<transcribe::Upload> prepare_upload(CommandContext& c, std::span<const std::uint8_t> audio) {
    transcribe::Upload upload;
    upload.api_base = c.state->api_url.get();
    auto token = c.state->session_token.get();
    if (!token) return make_error("Not authenticated");
    upload.token = std::move(*token);
    upload.audio = audio;
    upload.language = c.args.optional_text("language");
    upload.enhancement_level = c.args.optional_text("enhancementLevel");
    upload.limits = transcribe::HttpLimits::from_environment();
    return upload;
}

}  // namespace

Result<std::string> transcribe(CommandContext& c) {
    const std::span<const std::uint8_t> audio = c.args.bytes("audioData");
    auto upload = prepare_upload(c, audio);
    if (!upload) return std::move(upload).take_error();
    auto reply = transcribe::request_transcription(upload.value());
    if (!reply) return std::move(reply).take_error();
    return json::write(reply.value());
}

Result<std::string> transcribe_stream(CommandContext& c) {
    const std::span<const std::uint8_t> audio = c.args.bytes("audioData");
    const bool type_direct = c.args.boolean("typeDirect");
    auto upload = prepare_upload(c, audio);
    if (!upload) return std::move(upload).take_error();
    log::info(config::kLogShell, "transcribe_stream: sending {} bytes to {}/transcribe/stream", audio.size(),
              upload->api_base);
    auto events = transcribe::open_transcription_stream(c.app.runtime(), upload.value());
    if (!events) return std::move(events).take_error();

    // Generations follow the order in which uploads were accepted, so the counter moves only now.
    auto counter = c.state->transcription_generation;
    const std::uint64_t generation = counter->fetch_add(1) + 1;
    auto receiver = std::make_shared<host::Receiver<transcribe::StreamEvent>>(std::move(events).value());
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
