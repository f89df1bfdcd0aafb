#pragma once
// Helpers of the audio tests: a log capture for the audio and shell targets, and FLAC decoding.

#include <FLAC++/decoder.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/log_targets.h"
#include "host/log.h"

namespace vocaria::testing {
// Each test area keeps its helpers in a namespace of its own, so same-named helpers never clash.
inline namespace audio_support {

// Keeps the formatted lines it receives.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines_.push_back(std::move(line));
    }
    void flush_() override {}

  private:
    std::vector<std::string> lines_;
};

// Records every line of the audio and shell targets at info level and above while it lives, as
// "<level> <target>: <text>".
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<LineSink>()) {
        sink_->set_pattern("%l %n: %v");
        for (auto name : {config::kLogAudio, config::kLogShell}) {
            auto logger = log::target(name);
            saved_.push_back({logger->level(), logger->sinks()});
            logger->set_level(spdlog::level::info);
            logger->sinks() = {sink_};  // the console stays as quiet as without the capture
        }
    }
    ~LogCapture() {
        std::size_t i = 0;
        for (auto name : {config::kLogAudio, config::kLogShell}) {
            auto logger = log::target(name);
            logger->sinks() = saved_[i].sinks;
            logger->set_level(saved_[i++].level);
        }
    }
    std::vector<std::string> lines() { return sink_->lines(); }
    bool contains(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::size_t count_containing(const std::string& part) {
        std::size_t n = 0;
        for (auto& l : lines()) n += l.find(part) != std::string::npos;
        return n;
    }

  private:
    std::shared_ptr<LineSink> sink_;
    struct Saved {
        spdlog::level::level_enum level;
        std::vector<spdlog::sink_ptr> sinks;
    };
    std::vector<Saved> saved_;
};

struct DecodedFlac {
    bool ok = false;
    unsigned channels = 0, bits = 0, rate = 0, min_block = 0, max_block = 0;
    std::uint64_t total_samples = 0;
    std::vector<std::int32_t> samples;
};

class MemoryDecoder : public FLAC::Decoder::Stream {
  public:
    explicit MemoryDecoder(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    DecodedFlac result;

  protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override {
        const std::size_t n = std::min(*bytes, bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, n, buffer);
        at_ += n;
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[]) override {
        for (unsigned i = 0; i < frame->header.blocksize; ++i) result.samples.push_back(buffer[0][i]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    void metadata_callback(const FLAC__StreamMetadata* m) override {
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        const auto& s = m->data.stream_info;
        result.channels = s.channels;
        result.bits = s.bits_per_sample;
        result.rate = s.sample_rate;
        result.min_block = s.min_blocksize;
        result.max_block = s.max_blocksize;
        result.total_samples = s.total_samples;
    }
    void error_callback(FLAC__StreamDecoderErrorStatus) override { errors_ = true; }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;

  public:
    bool errors_ = false;
};

inline DecodedFlac decode_flac(const std::vector<std::uint8_t>& bytes) {
    MemoryDecoder decoder(bytes);
    if (decoder.init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) return {};
    const bool done = decoder.process_until_end_of_stream();
    decoder.finish();
    decoder.result.ok = done && !decoder.errors_;
    return decoder.result;
}

template <typename Pred>
bool wait_until(Pred pred, int timeout_ms = 10'000) {  // a deadline, generous for a loaded machine
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A deterministic speech-like test signal: a few harmonics with a slow envelope and some noise, 16-bit.
inline std::vector<std::int32_t> speech_like_pcm(std::size_t n, std::uint32_t seed = 1) {
    std::vector<std::int32_t> pcm(n);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * 3.14159265358979 * 3 * t);
        const double v = envelope * (0.4 * std::sin(2 * 3.14159265358979 * 180 * t) +
                                     0.2 * std::sin(2 * 3.14159265358979 * 360 * t + 1) +
                                     0.1 * std::sin(2 * 3.14159265358979 * 1250 * t)) +
                         0.02 * ((static_cast<double>(state >> 8) / 16777216.0) - 0.5);
        pcm[i] = static_cast<std::int32_t>(std::lround(v * 32767.0));
    }
    return pcm;
}

}  // namespace audio_support
}  // namespace vocaria::testing
