/*
 * Tests AudioRecorder driven by FakeAudioCapture. Creation looks up the default input
 * configuration and logs it without building a stream. start looks the device up again, refuses
 * stream formats other than I16, U16 and F32, and builds and plays a stream whose delivered
 * buffers are counted. release_microphone drops the stream, and stop releases it if needed before
 * turning the capture into FLAC or rejecting it as empty or silent. The file also runs
 * finish_recording on long captures and checks that level_emitter_loop sends "audio:level" events.
 * Log lines are matched as text through LogCapture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/flac.h"
#include "audio/prepare.h"
#include "audio/recorder.h"
#include "audio_test_support.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_audio.h"

namespace vocaria::audio {
namespace {

using fake::FakeAudioCapture;
using platform::InputConfig;
using platform::SampleFormat;
using testing::LogCapture;

// A creation failure becomes a test failure here, and the null return lets callers ASSERT on the
// pointer.
std::unique_ptr<AudioRecorder> make_recorder(const std::shared_ptr<FakeAudioCapture>& capture) {
    auto r = AudioRecorder::create(capture);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r.value()) : nullptr;
}

// Creation only reads the configuration: no stream is built until start. The log format is "name
// (rateHz, channels ch, format)".
TEST(AudioRecorder, CreateReadsTheDefaultConfigurationAndLogsTheDevice) {
    LogCapture logs;
    auto capture = std::make_shared<FakeAudioCapture>();
    capture->device = InputConfig{44100, 1, SampleFormat::I16};
    auto recorder = make_recorder(capture);
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->sample_rate(), 44100u);
    EXPECT_EQ(recorder->channels(), 1u);
    EXPECT_FALSE(recorder->capturing());
    EXPECT_EQ(capture->streams_built(), 0u);
    EXPECT_TRUE(
        logs.contains("info vocaria_desktop::audio: Audio device: Fake Microphone (44100Hz, 1 ch, I16)"));

    // Without a device name the log keeps its layout and shows an empty name, hence the two
    // spaces.
    capture->name.reset();
    ASSERT_TRUE(make_recorder(capture));
    EXPECT_TRUE(logs.contains("info vocaria_desktop::audio: Audio device:  (44100Hz, 1 ch, I16)"));
}

// The configuration carries a stream format (F32) and the device's own format (I32). start
// succeeds here, while a configuration whose stream format is I32 is refused in the test below.
TEST(AudioRecorder, TheLogNamesTheDevicesOwnFormatAndTheStreamDeliversFloat) {
    // A device whose layer converts its 32-bit samples to float: the log shows the device's format,
    // and the recording runs on the float path.
    LogCapture logs;
    auto capture = std::make_shared<FakeAudioCapture>();
    capture->device = InputConfig{48000, 2, SampleFormat::F32, SampleFormat::I32};
    auto recorder = make_recorder(capture);
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(
        logs.contains("info vocaria_desktop::audio: Audio device: Fake Microphone (48000Hz, 2 ch, I32)"));
    ASSERT_TRUE(recorder->start().ok());
    EXPECT_TRUE(recorder->capturing());
    EXPECT_EQ(capture->streams_built(), 1u);
}

TEST(AudioRecorder, LookupFailuresAreTheRecordersErrors) {
    auto capture = std::make_shared<FakeAudioCapture>();
    capture->device.reset();
    // A layer reporting no device and a null layer give the same error text, whereas a failure to
    // read the configuration passes the layer's own text through.
    auto none = AudioRecorder::create(capture);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No input device available");
    auto no_layer = AudioRecorder::create(nullptr);
    ASSERT_FALSE(no_layer.ok());
    EXPECT_EQ(no_layer.error(), "No input device available");

    capture->device = InputConfig{48000, 2, SampleFormat::F32};
    capture->config_failure = "The requested device is no longer available";
    auto unreadable = AudioRecorder::create(capture);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), "The requested device is no longer available");

    // A layer that cannot tell whether there is a device (a sound server that does not answer) says so
    // itself; that is not "No input device available", at creation nor at the start.
    capture->config_failure.reset();
    capture->lookup_failure = "The sound server does not answer";
    auto silent = AudioRecorder::create(capture);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "The sound server does not answer");
    capture->lookup_failure.reset();
    auto recorder = AudioRecorder::create(capture);
    ASSERT_TRUE(recorder.ok());
    // The failure is set only after creation, so it is start's own lookup that fails, and the
    // recorder stays idle.
    capture->lookup_failure = "The sound server does not answer";
    auto started = recorder.value()->start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "The sound server does not answer");
    EXPECT_FALSE(recorder.value()->capturing());
}

// Each refused format fails before a stream is built, and the error names that format.
TEST(AudioRecorder, StartRefusesFormatsOtherThanI16U16F32) {
    for (auto format : {SampleFormat::F64, SampleFormat::I32, SampleFormat::U8}) {
        auto capture = std::make_shared<FakeAudioCapture>();
        capture->device = InputConfig{48000, 1, format};
        auto recorder = make_recorder(capture);
        auto started = recorder->start();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), std::string("Unsupported sample format: ") +
                                       std::string(platform::sample_format_name(format)));
        EXPECT_FALSE(recorder->capturing());
        EXPECT_EQ(capture->streams_built(), 0u);
    }
}

TEST(AudioRecorder, StartFailuresLeaveTheRecorderWithoutStream) {
    auto capture = std::make_shared<FakeAudioCapture>();
    auto recorder = make_recorder(capture);
    // Build and play failures each pass the layer's text through unchanged.
    capture->build_failure = "The requested stream configuration is not supported by the device.";
    auto built = recorder->start();
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "The requested stream configuration is not supported by the device.");
    capture->build_failure.reset();
    capture->play_failure = "Access denied";
    auto played = recorder->start();
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error(), "Access denied");
    EXPECT_FALSE(recorder->capturing());
}

TEST(AudioRecorder, CapturesUntilReleasedAndNothingArrivesAfterwards) {
    LogCapture logs;
    auto capture = std::make_shared<FakeAudioCapture>();
    capture->device = InputConfig{16000, 1, SampleFormat::I16};
    auto recorder = make_recorder(capture);
    ASSERT_TRUE(recorder->start().ok());
    EXPECT_TRUE(logs.contains("info vocaria_desktop::audio: Recording started"));
    EXPECT_EQ(capture->lookups(), 2u);  // create and start each look the device up

    capture->push(std::vector<std::int16_t>{100, -100, 32767});
    // A stream error is logged but does not end the capture: the buffer pushed after it still
    // arrives, for 3 + 1 = 4 samples.
    capture->report_error("device unplugged");
    capture->push(std::vector<std::int16_t>{5});
    ASSERT_TRUE(capture->wait_delivered(2));
    EXPECT_EQ(recorder->captured_samples(), 4u);
    EXPECT_TRUE(logs.contains("error vocaria_desktop::audio: Audio stream error: device unplugged"));

    recorder->release_microphone();
    EXPECT_EQ(capture->streams_alive(), 0u);
    // A second release is a no-op; "Microphone released" is logged only once.
    recorder->release_microphone();
    EXPECT_EQ(logs.count_containing("Microphone released"), 1u);
    // No stream is left to deliver it (checked above), so the buffer stays queued and nothing is counted.
    capture->push(std::vector<std::int16_t>{1, 2, 3});
    EXPECT_EQ(capture->delivered(), 2u);
    EXPECT_EQ(recorder->captured_samples(), 4u);
}

TEST(AudioRecorder, StopFinishesTheCapturedBufferIntoFlac) {
    LogCapture logs;
    auto capture = std::make_shared<FakeAudioCapture>();
    capture->device = InputConfig{48000, 2, SampleFormat::F32};
    auto recorder = make_recorder(capture);
    ASSERT_TRUE(recorder->start().ok());
    std::vector<float> all;
    // Ten buffers of 960 stereo frames make 19200 values, which is 0.2 s at 48 kHz; mixing and
    // resampling them gives 9600 / 3 = 3200 samples. The ±0.05 offset makes the channels differ,
    // so mixing matters.
    for (int b = 0; b < 10; ++b) {
        std::vector<float> buffer(960 * 2);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] =
                0.3f * std::sin(static_cast<float>(all.size() + i) * 0.013f) + (i % 2 ? 0.05f : -0.05f);
        all.insert(all.end(), buffer.begin(), buffer.end());
        capture->push(buffer);
    }
    ASSERT_TRUE(capture->wait_delivered(10));
    // Still capturing: stop releases the microphone itself.
    auto flac = AudioRecorder::stop(std::move(recorder));
    ASSERT_TRUE(flac.ok()) << flac.error();
    EXPECT_EQ(capture->streams_alive(), 0u);
    const auto decoded = testing::decode_flac(flac.value());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.samples, to_pcm16(resample_linear(mix_to_mono(all, 2), 48000)));
    EXPECT_EQ(decoded.samples.size(), 3200u);
    EXPECT_TRUE(logs.contains("info vocaria_desktop::audio: Recording stopped: 19200 samples (0.2s)"));
    EXPECT_TRUE(
        logs.contains("info vocaria_desktop::audio: Audio prepared: 2ch 48000Hz \u2192 1ch 16kHz (19200 "
                      "\u2192 3200 samples)"));
    // The encoded-size line is given the 19200 captured values, not the 3200 output samples.
    EXPECT_TRUE(logs.contains("info vocaria_desktop::audio: " + encoded_message(flac->size(), 19200)));
}

TEST(AudioRecorder, EmptyAndSilentRecordingsAreRejected) {
    LogCapture logs;
    auto capture = std::make_shared<FakeAudioCapture>();
    auto empty = make_recorder(capture);
    ASSERT_TRUE(empty->start().ok());
    // An empty capture fails with "No audio recorded" before any silence check, yet the stopped
    // line is still logged.
    auto none = AudioRecorder::stop(std::move(empty));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No audio recorded");
    EXPECT_EQ(logs.count_containing("silent"), 0u);
    EXPECT_TRUE(logs.contains("info vocaria_desktop::audio: Recording stopped: 0 samples (0.0s)"));

    auto quiet = make_recorder(capture);
    ASSERT_TRUE(quiet->start().ok());
    // Half zeros and half 0.001 give an RMS of 0.001 / sqrt 2, about 0.000707, which is logged as
    // 0.0007.
    capture->push(std::vector<float>(1920, 0.0f));
    capture->push(std::vector<float>(1920, 0.001f));
    ASSERT_TRUE(capture->wait_delivered(2));
    auto silent = AudioRecorder::stop(std::move(quiet));
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "SILENT_RECORDING");
    EXPECT_TRUE(logs.contains(
        "info vocaria_desktop::audio: Recording was silent (RMS: 0.0007), aborting transcription."));
}

// Long captures are prepared and encoded in ranges on worker threads; the stream must still hold exactly
// the three steps' samples, and the gate must still follow the exact float chain.
TEST(FinishRecording, LongCapturesOnWorkerThreads) {
    // This is ten seconds of 48 kHz stereo plus one trailing value, which forms a partial frame
    // that is dropped.
    std::vector<float> stereo(48000 * 2 * 10 + 1);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] =
            0.4f * std::sin(static_cast<float>(i) * 0.0123f) * std::cos(static_cast<float>(i) * 0.00007f);
    auto flac = finish_recording(stereo, 48000, 2);
    ASSERT_TRUE(flac.ok()) << flac.error();
    const auto decoded = testing::decode_flac(flac.value());
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.samples == to_pcm16(resample_linear(mix_to_mono(stereo, 2), 48000)));
    // The stream built on worker threads must equal the single encoder's output byte for byte.
    EXPECT_TRUE(flac.value() == encode_flac_single(decoded.samples).value());

    // Loud by a true sum, silent by the float chain (a click up front swallows the rest).
    std::vector<float> stalled(3'000'000, 0.0019f);
    stalled[0] = 8.3666f;
    // At 16 kHz mono no mixing or resampling happens, so only the gate decides.
    auto silent = finish_recording(stalled, 16000, 1);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "SILENT_RECORDING");
}

TEST(LevelEmitter, SendsAtOnceAndEndsWithoutFurtherEmissionWhenStoppedWhileAsleep) {
    // The stop has to come while the thread sleeps after its first emission (33 ms). A round in which the
    // machine held the test back past that proves nothing either way, so it is run again.
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < 50; ++round) {
        fake::FakeApp app;
        std::mutex mutex;
        std::vector<Clock::time_point> sent;
        // The sink records when each event was sent, so the stop can be timed against the first
        // emission.
        app.event_sink = [&](std::string_view, std::string_view) {
            std::lock_guard lock(mutex);
            sent.push_back(Clock::now());
        };
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto level = std::make_shared<LevelCell>();
        std::thread thread(level_emitter_loop, std::ref(app), stop, level);
        ASSERT_TRUE(testing::wait_until([&] { return !app.emitted().empty(); }));
        stop->store(true);
        const auto stopped = Clock::now();
        thread.join();
        const auto events = app.emitted();
        // If more than 25 ms passed since the first emission, the thread may have woken from its
        // 33 ms sleep, so this round is inconclusive.
        if (stopped - sent.front() > std::chrono::milliseconds(25)) continue;  // maybe not asleep any more
        // Stopped while asleep, the loop must end without sending again. Its only event carries a
        // fresh LevelCell's value, 0.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "audio:level");
        EXPECT_EQ(events[0].second, json::Json(0.0));
        return;
    }
    FAIL() << "no round stopped the thread within 25 ms of its first emission";
}

TEST(LevelEmitter, SendsTheLatestLevelEveryPeriod) {
    fake::FakeApp app;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto level = std::make_shared<LevelCell>();
    level->store(0.1f);
    std::thread thread(level_emitter_loop, std::ref(app), stop, level);
    // Two emissions show the loop repeats; the level is then changed, and some later event must
    // carry the new value.
    ASSERT_TRUE(testing::wait_until([&] { return app.emitted().size() >= 2; }));
    level->store(0.75f);
    ASSERT_TRUE(testing::wait_until([&] { return app.emitted().back().second == json::Json(0.75); }));
    stop->store(true);
    thread.join();
    EXPECT_EQ(app.emitted().front().second, json::Json(0.1));  // the float's own decimal form
}

}  // namespace
}  // namespace vocaria::audio
