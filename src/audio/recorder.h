#pragma once
// One recording session on the default input device: the capture stream, the shared buffer of every
// captured sample, the level cell the overlay's meter reads, and the configuration the buffer was
// captured with.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/locked.h"
#include "host/result.h"
#include "platform/audio_capture.h"

namespace vocaria::host {
class App;
}

namespace vocaria::audio {

// The RMS of the latest capture buffer, as the bits of a 32-bit float; relaxed loads and stores.
class LevelCell {
  public:
    void store(float level) { bits_.store(std::bit_cast<std::uint32_t>(level), std::memory_order_relaxed); }
    float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }

  private:
    std::atomic<std::uint32_t> bits_{0};
};

using SampleBuffer = Locked<std::vector<float>>;

// The data callbacks of the accepted formats: convert, measure the level, append.
void on_input_i16(std::span<const std::int16_t> data, SampleBuffer& samples, LevelCell& level);
void on_input_u16(std::span<const std::uint16_t> data, SampleBuffer& samples, LevelCell& level);
void on_input_f32(std::span<const float> data, SampleBuffer& samples, LevelCell& level);
void input_error_callback(const std::string& message);

// The conversions of single samples, in 32-bit float arithmetic.
inline float convert_i16(std::int16_t x) {
    return static_cast<float>(x) / 32767.0f;
}
inline float convert_u16(std::uint16_t x) {
    return static_cast<float>(x) / 65535.0f * 2.0f - 1.0f;
}

class AudioRecorder {
  public:
    // Reads the default input device's configuration; opens no stream.
    static Result<std::unique_ptr<AudioRecorder>> create(std::shared_ptr<platform::AudioCapture> capture);

    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Builds and starts the input stream on the default device; on failure the recorder is unchanged.
    Result<void> start();
    // Ends the capture; when it returns no callback runs any more. Does nothing without a stream.
    void release_microphone();
    // Finishes the recording into FLAC bytes, consuming the recorder on every path.
    static Result<std::vector<std::uint8_t>> stop(std::unique_ptr<AudioRecorder> recorder);

    std::shared_ptr<LevelCell> level() const { return level_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint16_t channels() const { return channels_; }
    bool capturing() const { return stream_ != nullptr; }
    // Samples in the buffer so far (takes the buffer's lock).
    std::size_t captured_samples();

  private:
    AudioRecorder(std::shared_ptr<platform::AudioCapture> capture, std::uint32_t sample_rate,
                  std::uint16_t channels);

    std::shared_ptr<platform::AudioCapture> capture_;
    std::unique_ptr<platform::InputStream> stream_;
    std::shared_ptr<SampleBuffer> samples_;
    std::shared_ptr<LevelCell> level_;
    std::uint32_t sample_rate_;
    std::uint16_t channels_;
};

// Finishes a captured buffer: silence gate, mono mix, resampling, 16-bit PCM, FLAC. Logs as finishing
// does. The buffer is the recorder's, interleaved with `channels` values per frame.
Result<std::vector<std::uint8_t>> finish_recording(std::span<const float> samples, std::uint32_t sample_rate,
                                                   std::uint16_t channels);

// The level thread's body: sends "audio:level" at once and every 33 ms until `stop` is set.
// The `audio:level` payload of a level: the float's own shortest decimal form read as a double
// (0.1f is sent as 0.1, not as its widening 0.10000000149011612), whatever the process locale.
double level_payload(float level);

void level_emitter_loop(host::App& app, std::shared_ptr<std::atomic<bool>> stop,
                        std::shared_ptr<LevelCell> level);

}  // namespace vocaria::audio
