#pragma once
// Microphone capture: the default input device, its native configuration, and input streams that call
// back on a capture thread of their own.
//
// Stream contract: callbacks run on the stream's own capture thread from the moment the stream is built
// until it is destroyed; destroying the stream returns only after that thread has ended, so no callback
// runs for it afterwards. Callbacks must not block on anything but short locks. Neither pausing nor
// destroying a stream waits for the audio server: the samples already delivered are all the caller
// needs, and a stalled server must not hold up the release of the microphone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "host/result.h"

namespace vocaria::platform {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ..., "F64": the names used in logs and error texts.
constexpr std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    return "?";
}

struct InputConfig {
    std::uint32_t sample_rate = 0;  // Hz
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;  // what the device's streams deliver
    // The device's own sample format when the layer knows it (it may convert from it to `format`); the
    // log shows it.
    std::optional<SampleFormat> device_format;
};

// One callback per buffer of interleaved samples, in the format the stream was built for. The span is
// only valid during the call.
using DataCallbackI16 = std::function<void(std::span<const std::int16_t>)>;
using DataCallbackU16 = std::function<void(std::span<const std::uint16_t>)>;
using DataCallbackF32 = std::function<void(std::span<const float>)>;
using DataCallback = std::variant<DataCallbackI16, DataCallbackU16, DataCallbackF32>;
// A failure of the running stream, as display text; the stream is not stopped by it.
using ErrorCallback = std::function<void(const std::string& message)>;

class InputStream {
  public:
    // Stops capturing; returns when the capture thread has ended.
    virtual ~InputStream() = default;
    virtual Result<void> play() = 0;
    virtual Result<void> pause() = 0;  // asks for the pause; does not wait for it to take effect
};

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual Result<std::string> name() = 0;
    virtual Result<InputConfig> default_input_config() = 0;
    // The callback must match config.format (I16, U16 or F32); other formats are the caller's to refuse.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                    DataCallback data,
                                                                    ErrorCallback error) = 0;
};

class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
    // The system's default input device; null when there is none (no audio server counts as none). An
    // error is a server that is there but does not answer in time: a stalled server must not hold up
    // the caller, and the user is told something other than a missing device.
    virtual Result<std::unique_ptr<InputDevice>> default_input_device() = 0;
};

}  // namespace vocaria::platform
