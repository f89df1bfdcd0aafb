// start_recording and stop_recording: the two commands that frame one dictation. Both hold the
// recording flag's lock for their whole run and take the recorder's lock inside it, so they serialise
// each other and always see the flag and the recorder agree.

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "audio/recorder.h"
#include "config/log_targets.h"
#include "host/fatal.h"
#include "host/log.h"
#include "main/command_bodies.h"
#include "main/recording.h"
#include "platform/platform.h"

namespace vocaria::commands {

Result<std::string> start_recording(CommandContext& c) {
    AppState& state = *c.state;
    auto flag = state.recording_flag.lock();
    if (*flag) return make_error("Already recording");

    log::info(config::kLogShell, "start_recording: creating recorder...");
    auto created = audio::AudioRecorder::create(c.app.platform().audio);
    if (!created) {
        log::error(config::kLogShell, "Failed to create recorder: {}", created.error());
        return std::move(created).take_error();
    }
    std::unique_ptr<audio::AudioRecorder> recorder = std::move(created.value());
    std::shared_ptr<audio::LevelCell> level = recorder->level();
    if (auto started = recorder->start(); !started) {
        log::error(config::kLogShell, "Failed to start recorder: {}", started.error());
        return std::move(started).take_error();
    }
    {
        auto slot = state.recorder.lock();
        slot->reset();
        *slot = std::move(recorder);
    }
    *flag = true;
    state.recording_window.set(std::string(c.window));
    log::info(config::kLogShell, "start_recording: recording!");
    (void)c.app.emit("overlay:state", json::Json("recording"));

    // Every recording gets a stop flag of its own, so clearing it can never revive the level thread of
    // an earlier recording that has not yet seen its own flag set.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (state.level_stop) state.level_stop->store(true);
    state.level_stop = stop;
    try {
        std::thread(audio::level_emitter_loop, std::ref(c.app), std::move(stop), std::move(level)).detach();
    } catch (const std::system_error&) {
        host::fatal("failed to spawn thread");
    }
    return answer_null();
}

Result<std::string> stop_recording(CommandContext& c) {
    AppState& state = *c.state;
    auto flag = state.recording_flag.lock();
    if (!*flag) return make_error("Not recording");

    if (state.level_stop) state.level_stop->store(true);
    (void)c.app.emit("overlay:state", json::Json("transcribing"));
    {
        auto slot = state.recorder.lock();
        if (*slot) (*slot)->release_microphone();
    }
    std::unique_ptr<audio::AudioRecorder> recorder = std::move(*state.recorder.lock());
    *flag = false;
    if (!recorder) return make_error("No recorder found");

    std::vector<std::uint8_t> flac = VOCARIA_TRY(audio::AudioRecorder::stop(std::move(recorder)));
    log::info(config::kLogShell, "stop_recording: WAV size = {} bytes", flac.size());
    return answer_bytes(c, std::move(flac));
}

}  // namespace vocaria::commands

namespace vocaria {

void end_recording_of_ended_page(host::App& app, std::string_view window_label) {
    auto state = app.state().try_get<AppState>();
    if (!state) return;
    auto flag = state->recording_flag.lock();
    if (!*flag || state->recording_window.get() != window_label) return;

    if (state->level_stop) state->level_stop->store(true);
    std::unique_ptr<audio::AudioRecorder> recorder = std::move(*state->recorder.lock());
    if (recorder) recorder->release_microphone();
    *flag = false;
    log::warn(config::kLogShell,
              "the page of window {} ended during a recording: recording stopped, microphone released, "
              "{} samples dropped",
              window_label, recorder ? recorder->captured_samples() : 0);
    recorder.reset();
    // The overlay ignores "idle" while it shows "recording"; a stop always passes through
    // "transcribing", and with nothing to transcribe the cycle ends at once.
    (void)app.emit("overlay:state", json::Json("transcribing"));
    (void)app.emit("overlay:state", json::Json("idle"));
}

}  // namespace vocaria
