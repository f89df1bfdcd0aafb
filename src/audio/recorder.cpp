#include "audio/recorder.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/flac.h"
#include "audio/parallel.h"
#include "audio/prepare.h"
#include "config/log_targets.h"
#include "host/app.h"
#include "host/log.h"
#include "host/text.h"

namespace vocaria::audio {
namespace {

bool info_enabled() {
    return log::target(config::kLogAudio)->should_log(spdlog::level::info);
}

void append(SampleBuffer& samples, std::span<const float> values) {
    auto buffer = samples.lock();
    buffer->insert(buffer->end(), values.begin(), values.end());
}

// The default input device, or the text the user is told: no device at all, or the layer's own error
// (a sound server that does not answer).
Result<std::unique_ptr<platform::InputDevice>> default_device(platform::AudioCapture* capture) {
    if (!capture) return make_error("No input device available");
    auto device = capture->default_input_device();
    if (!device) return device;
    if (!device.value()) return make_error("No input device available");
    return device;
}

}  // namespace

void on_input_i16(std::span<const std::int16_t> data, SampleBuffer& samples, LevelCell& level) {
    std::vector<float> converted(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) converted[i] = convert_i16(data[i]);
    level.store(compute_rms(converted));
    append(samples, converted);
}

void on_input_u16(std::span<const std::uint16_t> data, SampleBuffer& samples, LevelCell& level) {
    std::vector<float> converted(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) converted[i] = convert_u16(data[i]);
    level.store(compute_rms(converted));
    append(samples, converted);
}

void on_input_f32(std::span<const float> data, SampleBuffer& samples, LevelCell& level) {
    append(samples, data);
    level.store(compute_rms(data));
}

void input_error_callback(const std::string& message) {
    log::error(config::kLogAudio, "Audio stream error: {}", message);
}

AudioRecorder::AudioRecorder(std::shared_ptr<platform::AudioCapture> capture, std::uint32_t sample_rate,
                             std::uint16_t channels)
    : capture_(std::move(capture)),
      samples_(std::make_shared<SampleBuffer>()),
      level_(std::make_shared<LevelCell>()),
      sample_rate_(sample_rate),
      channels_(channels) {}

AudioRecorder::~AudioRecorder() = default;

Result<std::unique_ptr<AudioRecorder>> AudioRecorder::create(
    std::shared_ptr<platform::AudioCapture> capture) {
    std::unique_ptr<platform::InputDevice> device = VOCARIA_TRY(default_device(capture.get()));
    const platform::InputConfig config = VOCARIA_TRY(device->default_input_config());
    if (info_enabled()) {
        auto name = device->name();
        log::info(config::kLogAudio, "Audio device: {} ({}Hz, {} ch, {})",
                  name ? name.value() : std::string(), config.sample_rate, config.channels,
                  platform::sample_format_name(config.device_format.value_or(config.format)));
    }
    return std::unique_ptr<AudioRecorder>(
        new AudioRecorder(std::move(capture), config.sample_rate, config.channels));
}

Result<void> AudioRecorder::start() {
    std::unique_ptr<platform::InputDevice> device = VOCARIA_TRY(default_device(capture_.get()));
    const platform::InputConfig config = VOCARIA_TRY(device->default_input_config());

    platform::DataCallback callback;
    switch (config.format) {
        case platform::SampleFormat::I16:
            callback = platform::DataCallbackI16(
                [samples = samples_, level = level_](std::span<const std::int16_t> d) {
                    on_input_i16(d, *samples, *level);
                });
            break;
        case platform::SampleFormat::U16:
            callback = platform::DataCallbackU16(
                [samples = samples_, level = level_](std::span<const std::uint16_t> d) {
                    on_input_u16(d, *samples, *level);
                });
            break;
        case platform::SampleFormat::F32:
            callback =
                platform::DataCallbackF32([samples = samples_, level = level_](std::span<const float> d) {
                    on_input_f32(d, *samples, *level);
                });
            break;
        default:
            return make_error(
                fmt::format("Unsupported sample format: {}", platform::sample_format_name(config.format)));
    }
    std::unique_ptr<platform::InputStream> stream =
        VOCARIA_TRY(device->build_input_stream(config, std::move(callback), input_error_callback));
    VOCARIA_TRY(stream->play());  // on failure the new stream is dropped here

    stream_.reset();
    stream_ = std::move(stream);
    // Finishing reads the buffer with these; they must describe the stream that fills it, even when the
    // default device changed since create().
    sample_rate_ = config.sample_rate;
    channels_ = config.channels;
    log::info(config::kLogAudio, "Recording started");
    return ok();
}

void AudioRecorder::release_microphone() {
    std::unique_ptr<platform::InputStream> stream = std::move(stream_);
    if (!stream) return;
    (void)stream->pause();
    stream.reset();
    log::info(config::kLogAudio, "Microphone released");
}

std::size_t AudioRecorder::captured_samples() {
    return samples_->lock()->size();
}

Result<std::vector<std::uint8_t>> AudioRecorder::stop(std::unique_ptr<AudioRecorder> recorder) {
    recorder->release_microphone();
    auto buffer = recorder->samples_->lock();
    return finish_recording(*buffer, recorder->sample_rate_, recorder->channels_);
}

Result<std::vector<std::uint8_t>> finish_recording(std::span<const float> samples, std::uint32_t sample_rate,
                                                   std::uint16_t channels) {
    const bool info = info_enabled();
    const std::size_t n = samples.size();
    if (info) log::info(config::kLogAudio, "{}", recording_stopped_message(n, sample_rate, channels));
    if (n == 0) return make_error("No audio recorded");
    // One pass per thread prepares its share of the upload audio, measures the loudness of the capture
    // it covers and encodes it. Only a recording that pass cannot prove loud needs the exact gate; when
    // that calls it silent, the prepared audio and its encoding are thrown away.
    const AudioPreparer preparer(samples, channels, sample_rate);
    std::vector<std::int32_t> pcm(preparer.output_length());
    const unsigned threads = default_worker_count();
    std::vector<double> sums(threads, 0.0);
    auto flac = encode_flac_produced(pcm, threads, [&](std::size_t part, std::size_t begin, std::size_t end) {
        sums[part] = preparer.prepare(begin, end, pcm.data());
    });
    double square_sum = 0;
    for (double s : sums) square_sum += s;
    if (!proves_loud(square_sum, n)) {
        const float rms = compute_rms(samples);
        if (is_silent(rms)) {
            log::info(config::kLogAudio, "{}", silent_message(rms));
            return make_error("SILENT_RECORDING");
        }
    }
    if (info) log::info(config::kLogAudio, "{}", prepared_message(channels, sample_rate, n, pcm.size()));
    if (!flac) return flac;
    log::info(config::kLogAudio, "{}", encoded_message(flac->size(), n));
    return flac;
}

double level_payload(float level) {
    // fmt writes the shortest form that reads back as the same float, in the C form; from_chars reads
    // it in the C form too (strtod would follow the user's decimal comma and stop at the point).
    const std::string shortest = fmt::format("{}", level);
    return text::read_number<double>(shortest).value_or(static_cast<double>(level));
}

void level_emitter_loop(host::App& app, std::shared_ptr<std::atomic<bool>> stop,
                        std::shared_ptr<LevelCell> level) {
    while (!stop->load()) {
        (void)app.emit("audio:level", json::Json(level_payload(level->load())));
        std::this_thread::sleep_for(std::chrono::nanoseconds(33'000'000));
    }
}

}  // namespace vocaria::audio
