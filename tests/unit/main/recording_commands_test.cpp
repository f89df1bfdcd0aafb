/*
 * Drives the start_recording and stop_recording command bodies directly against a fake app and a
 * fake audio capture device. Each test then checks the answers, the overlay:state and audio:level
 * events the app emitted, the shared AppState flags and the log lines. The fixture builds each
 * CommandContext itself and feeds the fake device interleaved stereo buffers through speak. It
 * keeps a weak pointer to every recorder's level cell, so tests and the destructor can wait for
 * the detached level threads to end. end_recording_of_ended_page is also exercised, as the path
 * that closes a recording when its page goes away.
 */
#include <gtest/gtest.h>

#include "audio/recorder.h"
#include "main/command_bodies.h"
#include "main/recording.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_audio.h"
#include "unit/audio/audio_test_support.h"

namespace vocaria {
namespace {

using fake::FakeAudioCapture;
using json::Json;
using testing::LogCapture;
using testing::wait_until;

class RecordingCommands : public ::testing::Test {
  protected:
    RecordingCommands() {
        // Every test starts with a 48 kHz, two-channel float device; tests that need a failure
        // change or reset it before their first start.
        capture->device = platform::InputConfig{48000, 2, platform::SampleFormat::F32};
        app.platform_.audio = capture;
    }
    ~RecordingCommands() override {
        // Level threads are detached; each holds its level cell until it ends, so once every cell
        // handed out has gone the app can go too.
        for (auto& cell : cells) EXPECT_TRUE(wait_until([&] { return cell.expired(); }));
    }

    // Passing nullptr where StopLeavesTheBytesInTheCallersSlot passes its byte slot makes
    // stop_recording answer with the bytes as JSON text, which is what the first test parses.
    Result<std::string> run(Result<std::string> (*body)(CommandContext&), std::string_view window = "") {
        CommandContext context{app, state, nullptr, nullptr, false, window};
        return body(context);
    }
    Result<std::string> start(std::string_view window = "") {
        auto r = run(commands::start_recording, window);
        // The cell is taken only when the start left a recorder in the slot, so a refused or
        // failed start adds nothing for the destructor to wait on.
        auto slot = state->recorder.lock();
        if (*slot) cells.push_back((*slot)->level());
        return r;
    }
    Result<std::string> stop() { return run(commands::stop_recording); }

    // Reads the whole emitted history on each call, so callers compare against everything emitted
    // since the fixture was built, not just since their last check.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (auto& [name, payload] : app.emitted())
            if (name == "overlay:state") out.push_back(payload.get<std::string>());
        return out;
    }
    std::vector<Json> levels() {
        std::vector<Json> out;
        for (auto& [name, payload] : app.emitted())
            if (name == "audio:level") out.push_back(payload);
        return out;
    }
    void speak(float amplitude, std::size_t buffers = 5) {
        const std::size_t before = capture->delivered();
        for (std::size_t b = 0; b < buffers; ++b) {
            // Each buffer is 960 interleaved stereo frames; i/2 is the frame index, so the sign
            // flips every frame and both channels carry the same value, making every sample's
            // magnitude equal to amplitude. Five buffers give 4800 frames.
            std::vector<float> buffer(960 * 2);
            for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = (i / 2) % 2 ? amplitude : -amplitude;
            capture->push(std::move(buffer));
        }
        // Blocks until the device has delivered these buffers, so a stop that follows sees all of
        // them.
        ASSERT_TRUE(capture->wait_delivered(before + buffers));
    }

    fake::FakeApp app;
    std::shared_ptr<FakeAudioCapture> capture = std::make_shared<FakeAudioCapture>();
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::vector<std::weak_ptr<audio::LevelCell>> cells;
};

TEST_F(RecordingCommands, NormalRecordingAnswersFlacBytesAfterRecordingThenTranscribing) {
    LogCapture logs;
    ASSERT_TRUE(start().ok());
    EXPECT_TRUE(state->recording_flag.get());
    speak(0.4f);
    EXPECT_TRUE(wait_until([&] { return !levels().empty(); }));
    auto answer = stop();
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The answer is JSON text of a byte array, so its prefix is the same four leading bytes that
    // the next test checks in the raw slot.
    EXPECT_EQ(answer->rfind("[102,76,97,67,", 0), 0u);
    const auto bytes = json::parse(answer.value()).value().get<std::vector<std::uint8_t>>();
    EXPECT_EQ(testing::decode_flac(bytes).samples.size(), 1600u);  // 4800 frames at 48 kHz
    // A successful stop emits no idle state of its own; the events end at transcribing.
    EXPECT_EQ(states(), (std::vector<std::string>{"recording", "transcribing"}));
    EXPECT_FALSE(state->recording_flag.get());
    EXPECT_FALSE(*state->recorder.lock());
    EXPECT_EQ(capture->streams_alive(), 0u);

    const auto lines = logs.lines();
    const std::vector<std::string> shell = {
        "info vocaria_desktop: start_recording: creating recorder...",
        "info vocaria_desktop: start_recording: recording!",
        "info vocaria_desktop: stop_recording: WAV size = " + std::to_string(bytes.size()) + " bytes"};
    // Only lines with this target prefix are compared, so lines of other targets may appear in any
    // number; the size in the stop line must be the length of the bytes returned.
    std::vector<std::string> seen;
    for (auto& l : lines)
        if (l.rfind("info vocaria_desktop: ", 0) == 0) seen.push_back(l);
    EXPECT_EQ(seen, shell);
}

// Where the caller keeps a slot for it, the answer is the FLAC file's bytes themselves, not their text.
TEST_F(RecordingCommands, StopLeavesTheBytesInTheCallersSlot) {
    ASSERT_TRUE(start().ok());
    speak(0.5f);
    std::optional<std::vector<std::uint8_t>> bytes;
    CommandContext context{app, state, &bytes};
    auto answer = commands::stop_recording(context);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 4),
              (std::vector<std::uint8_t>{102, 76, 97, 67}));
    EXPECT_EQ(testing::decode_flac(*bytes).samples.size(), 1600u);
}

TEST_F(RecordingCommands, SecondStartIsRefusedAndTheFirstRecordingGoesOn) {
    ASSERT_TRUE(start().ok());
    auto again = start();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Already recording");
    // The refused start built no second stream and emitted no second recording state.
    EXPECT_EQ(capture->streams_built(), 1u);
    EXPECT_EQ(states(), (std::vector<std::string>{"recording"}));
    speak(0.3f);
    EXPECT_TRUE(stop().ok());
}

TEST_F(RecordingCommands, StopWithoutRecordingIsRefusedWithoutEvents) {
    auto first = stop();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "Not recording");
    EXPECT_TRUE(app.emitted().empty());

    ASSERT_TRUE(start().ok());
    speak(0.3f);
    ASSERT_TRUE(stop().ok());
    // Counted after the successful stop, so the refused second stop can be checked to add no
    // events of its own.
    const auto events = app.emitted().size();
    auto twice = stop();
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "Not recording");
    // Once the level cell has expired the level thread has ended and can emit nothing after this
    // point.
    EXPECT_TRUE(wait_until([&] { return cells.back().expired(); }));
    EXPECT_EQ(states().size(), 2u);
    EXPECT_LE(app.emitted().size(), events + 1);  // at most the level thread's last emission
}

TEST_F(RecordingCommands, NoMicrophoneFailsTheStartWithItsErrorLogged) {
    LogCapture logs;
    // With no device the recorder cannot be created; the log names this a create failure, unlike
    // the start failure in the next test.
    capture->device.reset();
    auto answer = start();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "No input device available");
    EXPECT_TRUE(logs.contains("error vocaria_desktop: Failed to create recorder: No input device available"));
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_FALSE(state->recording_flag.get());
}

TEST_F(RecordingCommands, UnstartableRecorderIsDropped) {
    LogCapture logs;
    // The device exists but its format is refused when the recorder starts; the recorder slot must
    // be empty afterwards so a later start is not refused as already recording.
    capture->device->format = platform::SampleFormat::F64;
    auto answer = start();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Unsupported sample format: F64");
    EXPECT_TRUE(
        logs.contains("error vocaria_desktop: Failed to start recorder: Unsupported sample format: F64"));
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_FALSE(state->recording_flag.get());
    EXPECT_FALSE(*state->recorder.lock());
}

TEST_F(RecordingCommands, SilentRecordingIsRejectedAndTheNextStartWorks) {
    ASSERT_TRUE(start().ok());
    // Zero amplitude delivers buffers of silence, which stop rejects only after it has emitted
    // transcribing and cleared the flag.
    speak(0.0f);
    auto silent = stop();
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "SILENT_RECORDING");
    EXPECT_EQ(states(), (std::vector<std::string>{"recording", "transcribing"}));
    EXPECT_FALSE(state->recording_flag.get());
    ASSERT_TRUE(start().ok());
    EXPECT_TRUE(state->recording_flag.get());
    // No buffers were pushed for this start, so the stop finds nothing recorded, a different error
    // from silence.
    auto empty = stop();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "No audio recorded");
}

TEST_F(RecordingCommands, FlagWithoutRecorderAnswersNoRecorderFound) {
    // Sets the flag and clears level_stop with no recorder present; the stop must still emit
    // transcribing, clear the flag and set level_stop.
    state->recording_flag.set(true);
    state->level_stop->store(false);
    auto answer = stop();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "No recorder found");
    EXPECT_EQ(states(), (std::vector<std::string>{"transcribing"}));
    EXPECT_FALSE(state->recording_flag.get());
    EXPECT_TRUE(state->level_stop->load());
}

// A restart within one level period: the old thread must end at its next check, so afterwards only the
// new recording's level (0.25 here; 0 before its first buffer) reaches the pages.
TEST_F(RecordingCommands, QuickRestartLeavesOneLevelSender) {
    ASSERT_TRUE(start().ok());
    speak(0.5f);
    // Waits for the first recording's level of 0.5 so the old level thread is known to be running
    // before the restart.
    ASSERT_TRUE(wait_until([&] { return !levels().empty() && levels().back() == Json(0.5); }));
    ASSERT_TRUE(stop().ok());
    ASSERT_TRUE(start().ok());
    speak(0.25f);
    // Once the first cell has expired its thread can emit no more, so only emissions counted from
    // here on are checked.
    ASSERT_TRUE(wait_until([&] { return cells.front().expired(); }));
    const std::size_t from = levels().size();
    // Four fresh levels span several periods of the new thread; a 0 or a 0.5 among them would fail
    // the loop below.
    ASSERT_TRUE(wait_until([&] { return levels().size() >= from + 4; }));
    const auto later = levels();
    for (std::size_t i = from; i < later.size(); ++i) EXPECT_EQ(later[i], Json(0.25)) << i;
    ASSERT_TRUE(stop().ok());
}

TEST_F(RecordingCommands, APageThatEndsTakesItsRecordingWithIt) {
    // end_recording_of_ended_page takes only the app, so the state must be registered with it for
    // the recording to be found; the other tests hand the state straight to the context.
    app.state().manage(state);
    LogCapture logs;
    // The window label given to start is what ties this recording to the main page.
    ASSERT_TRUE(start("main").ok());
    speak(0.5f, 2);
    ASSERT_EQ(capture->streams_alive(), 1u);

    // Another window's page ending leaves the recording to the page that started it.
    end_recording_of_ended_page(app, "overlay");
    EXPECT_TRUE(state->recording_flag.get());
    EXPECT_EQ(capture->streams_alive(), 1u);

    end_recording_of_ended_page(app, "main");
    EXPECT_FALSE(state->recording_flag.get());
    EXPECT_EQ(capture->streams_alive(), 0u) << "the microphone is released";
    EXPECT_EQ(*state->recorder.lock(), nullptr);
    EXPECT_TRUE(state->level_stop->load());
    // Through "transcribing" to "idle": the overlay would ignore "idle" straight after "recording".
    EXPECT_EQ(states(), (std::vector<std::string>{"recording", "transcribing", "idle"}));
    EXPECT_EQ(logs.count_containing("the page of window main ended during a recording: recording stopped, "
                                    "microphone released"),
              1u);

    // The reloaded page starts from "not recording", and so does the native side.
    EXPECT_EQ(stop().error(), "Not recording");
    ASSERT_TRUE(start("main").ok());
    speak(0.5f, 2);
    EXPECT_TRUE(stop().ok());
    // Without a recording an ended page changes nothing.
    const auto events = states().size();
    end_recording_of_ended_page(app, "main");
    EXPECT_EQ(states().size(), events);
}

}  // namespace
}  // namespace vocaria
