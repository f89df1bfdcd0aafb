#pragma once
// An audio capture layer without a sound card: one scripted default device whose streams deliver
// queued buffers on a capture thread of their own, so tests see the same threading as the real one.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/audio_capture.h"

namespace vocaria::fake {

using FakeBuffer = std::variant<std::vector<std::int16_t>, std::vector<std::uint16_t>, std::vector<float>>;

class FakeAudioCapture : public platform::AudioCapture {
  public:
    Result<std::unique_ptr<platform::InputDevice>> default_input_device() override;

    // Queues a buffer for the running stream (or the next one to play); its capture thread delivers it.
    void push(FakeBuffer buffer);
    // Makes the running stream report an error on its capture thread.
    void report_error(std::string message);
    // Waits until `count` buffers have been delivered in all; false on timeout.
    bool wait_delivered(std::size_t count, int timeout_ms = 10'000);

    // Test knobs, read at each lookup.
    std::optional<platform::InputConfig> device =
        platform::InputConfig{48000, 2, platform::SampleFormat::F32};
    std::optional<std::string> name = std::string("Fake Microphone");  // none: the name cannot be read
    std::optional<std::string> config_failure;
    std::optional<std::string> lookup_failure;  // the layer answers this error instead of a device
    std::optional<std::string> build_failure;
    std::optional<std::string> play_failure;

    // What happened, for assertions.
    std::size_t delivered() const;
    std::size_t streams_built() const;
    std::size_t streams_alive() const;
    std::size_t lookups() const;

    // Shared with the streams.
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<FakeBuffer> queue;
        std::deque<std::string> errors;
        std::size_t delivered = 0;
        std::size_t built = 0;
        std::size_t alive = 0;
        std::size_t lookups = 0;
    };

  private:
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vocaria::fake
