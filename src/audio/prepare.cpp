/*
 * Converts a float capture of any channel count and rate into 16 kHz mono samples in the 16-bit
 * range, and decides whether the recording is silent. The free functions each do one step on whole
 * arrays. AudioPreparer reproduces their combined arithmetic per output index straight from the
 * capture. prepare_audio splits the outputs over threads with parallel_ranges, each part writing
 * its own slice and its own entry of the square sums. The silence gate first tries to prove
 * loudness cheaply and falls back to compute_rms's sample-order sum only when that proof fails.
 */
#include "audio/prepare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/parallel.h"

namespace vocaria::audio {

float compute_rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    float sum = 0.0f;
    for (float x : samples) sum += x * x;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

namespace {

// Sum of squares in 16 float lanes, added up in double at the end. Each lane's float sum is within a
// factor (1 + u)^(len / 16 + 2) of its true sum, which proves_loud allows for.
double lane_square_sum(const float* x, std::size_t len) {
    // vector_size(16) gives 4 floats per vector, and four accumulators make the 16 lanes, each
    // taking every 16th square. The memcpy loads avoid any alignment requirement on x.
    typedef float Lanes __attribute__((vector_size(16)));
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    std::size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        Lanes x0, x1, x2, x3;
        std::memcpy(&x0, x + i, sizeof x0);
        std::memcpy(&x1, x + i + 4, sizeof x1);
        std::memcpy(&x2, x + i + 8, sizeof x2);
        std::memcpy(&x3, x + i + 12, sizeof x3);
        a0 += x0 * x0;
        a1 += x1 * x1;
        a2 += x2 * x2;
        a3 += x3 * x3;
    }
    // The lanes are combined in double, and the tail of fewer than 16 values is added in double
    // too.
    double total = 0;
    for (int k = 0; k < 4; ++k)
        total += static_cast<double>(a0[k]) + static_cast<double>(a1[k]) + static_cast<double>(a2[k]) +
                 static_cast<double>(a3[k]);
    for (; i < len; ++i) total += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return total;
}

}  // namespace

// The exact gate needs a float sum in sample order, one dependent addition per sample; for a long
// recording that chain dominates finishing. Every float addition keeps at least a factor (1 - u) of its
// exact result, so the sample-order float sum is at least (1 - u)^(n + 1) times the true sum of squares,
// and the lane sum overstates the true sum by at most (1 + u)^(n / 16 + 3). A lane sum that clears the
// threshold with both factors applied therefore proves the exact RMS is not below it. NaN or infinity
// in the input makes both sums NaN or infinite: never silent either way.
bool proves_loud(double lane_sum, std::size_t n) {
    // No samples proves nothing; compute_rms then returns 0, which the gate calls silent.
    if (n == 0) return false;
    // A non-finite sum means a NaN or infinite input, whose RMS is never silent.
    if (!std::isfinite(lane_sum)) return true;
    constexpr double u = 0x1p-24;
    // Covers the n + 1 sample-order factor and the n / 16 + 3 lane factor, with a few to spare.
    const double exponent = static_cast<double>(n) + static_cast<double>(n) / 16.0 + 10.0;
    const double kept = std::exp(exponent * std::log1p(-u));
    const double threshold = static_cast<double>(kSilenceThreshold);
    // Silence means rms < T, that is, a sum of squares below T^2 * n. For n = 16,000 and T = 0.005
    // that is 0.4; kept is exp(-17,010 * 2^-24), about 0.99899, so the lane sum must exceed about
    // 0.4004. The (1 + 8u) factor and 1e-30 add further margin.
    return lane_sum * kept > threshold * threshold * static_cast<double>(n) * (1.0 + 8 * u) + 1e-30;
}

// rms is written only on the fallback path; it stays untouched when the recording is proved loud.
bool recording_is_silent(std::span<const float> samples, float& rms) {
    if (proves_loud(lane_square_sum(samples.data(), samples.size()), samples.size())) return false;
    rms = compute_rms(samples);
    return is_silent(rms);
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::uint16_t channels) {
    if (channels <= 1) return std::vector<float>(samples.begin(), samples.end());
    // Integer division drops a trailing incomplete frame: 7 stereo values give 3 frames.
    const std::size_t frames = samples.size() / channels;
    std::vector<float> mono(frames);
    const float divisor = static_cast<float>(channels);
    const float* x = samples.data();
    if (channels == 2) {
        for (std::size_t f = 0; f < frames; ++f) mono[f] = (x[2 * f] + x[2 * f + 1]) / 2.0f;
        return mono;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = x + f * channels;
        float sum = 0.0f;
        for (std::uint16_t ch = 0; ch < channels; ++ch) sum += frame[ch];
        mono[f] = sum / divisor;
    }
    return mono;
}

std::size_t resampled_length(std::size_t mono_length, std::uint32_t sample_rate) {
    if (sample_rate == kTargetRate) return mono_length;
    // At 48,000 Hz the ratio is 3, so 100 mono frames become ceil(33.33) = 34 outputs.
    const double ratio = static_cast<double>(sample_rate) / 16000.0;
    const double length = std::ceil(static_cast<double>(mono_length) / ratio);
    if (!(length > 0)) return 0;  // also NaN
    // An infinite length, as a rate of 0 with samples gives, saturates here.
    if (length >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(length);
}

std::vector<float> resample_linear(std::vector<float> mono, std::uint32_t sample_rate) {
    if (sample_rate == kTargetRate) return mono;
    const std::size_t m = mono.size();
    const double ratio = static_cast<double>(sample_rate) / 16000.0;
    std::vector<float> out(resampled_length(m, sample_rate));
    const float* in = mono.data();
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Output i reads the input at position i * ratio. At 44,100 Hz, output 10 reads position
        // 27.5625 and mixes frames 27 and 28 with weights 0.4375 and 0.5625.
        const double pos = static_cast<double>(i) * ratio;
        const auto idx = static_cast<std::size_t>(pos);
        const auto frac = static_cast<float>(pos - static_cast<double>(idx));
        // Past the last pair there is no right neighbour, so the last frame is held. m is never 0
        // here, because an empty input gives no outputs.
        if (idx + 1 < m) {
            const float keep = 1.0f - frac;
            const float a = in[idx] * keep;
            const float b = in[idx + 1] * frac;
            out[i] = a + b;
        } else {
            out[i] = in[std::min(idx, m - 1)];
        }
    }
    return out;
}

namespace {

inline std::int32_t pcm16_of(float v) {
    if (std::isnan(v)) return 0;
    // Clamping first keeps the product within the int16 range. The cast truncates toward zero, so
    // 0.5 gives 16,383 and -1 gives -32,767.
    return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
}

}  // namespace

std::vector<std::int32_t> to_pcm16(std::span<const float> samples) {
    std::vector<std::int32_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = pcm16_of(samples[i]);
    return pcm;
}

// A channel count of 0 is treated as 1, as in mix_to_mono. whole_ratio_ is the integer ratio when
// the rate is a multiple of 16,000, such as 3 at 48,000 Hz, and 0 otherwise; same_rate_ is checked
// before it.
AudioPreparer::AudioPreparer(std::span<const float> samples, std::uint16_t channels,
                             std::uint32_t sample_rate)
    : x_(samples.data()),
      n_(samples.size()),
      channels_(channels),
      frame_(channels <= 1 ? 1 : channels),
      mono_length_(samples.size() / frame_),
      count_(resampled_length(mono_length_, sample_rate)),
      same_rate_(sample_rate == kTargetRate),
      ratio_(same_rate_ ? 1.0 : static_cast<double>(sample_rate) / 16000.0),
      whole_ratio_(sample_rate % kTargetRate == 0 ? sample_rate / kTargetRate : 0) {}

// The mono frame f, with mix_to_mono's arithmetic.
inline float AudioPreparer::mono_at(std::size_t f) const {
    if (channels_ <= 1) return x_[f];
    if (channels_ == 2) return (x_[2 * f] + x_[2 * f + 1]) / 2.0f;
    const float* frame = x_ + f * channels_;
    float sum = 0.0f;
    for (std::uint16_t ch = 0; ch < channels_; ++ch) sum += frame[ch];
    return sum / static_cast<float>(channels_);
}

// Maps an output index to the first capture value its range reads: floor(output * ratio) frames
// times the frame width, so at 48 kHz stereo output 1,000 starts at value 6,000. Index 0 and
// indexes at or past the output length are pinned to the capture's ends, so adjacent ranges share
// boundaries and together cover every value.
std::size_t AudioPreparer::input_at(std::size_t output) const {
    if (output == 0) return 0;
    if (output >= count_) return n_;
    return std::min(n_, static_cast<std::size_t>(static_cast<double>(output) * ratio_) * frame_);
}

double AudioPreparer::prepare(std::size_t begin, std::size_t end, std::int32_t* out) const {
    const std::size_t from = input_at(begin), to = input_at(end);
    // The squares are of capture values, not mono outputs, so the sums over all ranges add up to
    // the whole capture's.
    const double squares = lane_square_sum(x_ + from, to - from);
    const std::size_t m = mono_length_;
    if (same_rate_) {
        // At 16 kHz output i is mono frame i.
        for (std::size_t i = begin; i < end; ++i) out[i] = pcm16_of(mono_at(i));
        return squares;
    }
    if (whole_ratio_ != 0) {
        // A whole-number ratio (48 kHz, 32 kHz) makes every fraction exactly 0: the interpolation is
        // a * 1 + b * 0, which is a unless b is infinite or not a number.
        std::size_t i = begin;
        for (std::size_t idx = i * whole_ratio_; i < end && idx + 1 < m; ++i, idx += whole_ratio_)
            out[i] = pcm16_of(mono_at(idx) * 1.0f + mono_at(idx + 1) * 0.0f);
        // Outputs whose right neighbour lies past the end hold the last frame, as resample_linear
        // does.
        for (; i < end; ++i) out[i] = pcm16_of(mono_at(std::min(i * whole_ratio_, m - 1)));
        return squares;
    }
    // The general path repeats resample_linear's operations in the same order, so each output
    // equals its result.
    for (std::size_t i = begin; i < end; ++i) {
        const double pos = static_cast<double>(i) * ratio_;
        const auto idx = static_cast<std::size_t>(pos);
        const auto frac = static_cast<float>(pos - static_cast<double>(idx));
        float v;
        if (idx + 1 < m) {
            const float keep = 1.0f - frac;
            const float a = mono_at(idx) * keep;
            const float b = mono_at(idx + 1) * frac;
            v = a + b;
        } else {
            v = mono_at(std::min(idx, m - 1));
        }
        out[i] = pcm16_of(v);
    }
    return squares;
}

PreparedAudio prepare_audio(std::span<const float> samples, std::uint16_t channels,
                            std::uint32_t sample_rate) {
    const AudioPreparer preparer(samples, channels, sample_rate);
    PreparedAudio result;
    result.pcm.resize(preparer.output_length());
    const unsigned workers = default_worker_count();
    // One slot per worker, each written only by the part with that index; slots for parts that
    // parallel_ranges does not create stay 0.
    std::vector<double> sums(workers, 0.0);
    // Parts take at least 2^17 outputs, so fewer than 2^18 outputs run on the calling thread
    // alone.
    parallel_ranges(result.pcm.size(), std::size_t{1} << 17, workers,
                    [&](std::size_t part, std::size_t begin, std::size_t end) {
                        sums[part] = preparer.prepare(begin, end, result.pcm.data());
                    });
    // All workers have joined inside parallel_ranges by now, so the sums are complete.
    for (double s : sums) result.square_sum += s;
    return result;
}

std::vector<std::int32_t> prepare_pcm(std::span<const float> samples, std::uint16_t channels,
                                      std::uint32_t sample_rate) {
    return prepare_audio(samples, channels, sample_rate).pcm;
}

std::string recording_stopped_message(std::size_t samples, std::uint32_t sample_rate,
                                      std::uint16_t channels) {
    // samples counts interleaved values, so dividing by the channels gives frames: 96,000 values
    // at 48,000 Hz stereo make 1.0 s.
    const double seconds =
        static_cast<double>(samples) / static_cast<double>(sample_rate) / static_cast<double>(channels);
    return fmt::format("Recording stopped: {} samples ({:.1f}s)", samples, seconds);
}

std::string silent_message(float rms) {
    return fmt::format("Recording was silent (RMS: {:.4f}), aborting transcription.", rms);
}

std::string prepared_message(std::uint16_t channels, std::uint32_t sample_rate, std::size_t samples,
                             std::size_t resampled) {
    return fmt::format("Audio prepared: {}ch {}Hz \u2192 1ch 16kHz ({} \u2192 {} samples)", channels,
                       sample_rate, samples, resampled);
}

std::string encoded_message(std::size_t flac_bytes, std::size_t samples) {
    // Two bytes per 16-bit sample plus a 44-byte WAV header. 16,000 samples give 32,044, so a
    // 16,022-byte FLAC shows a 50% reduction.
    const std::size_t estimate = samples * 2 + 44;
    const double reduction = (1.0 - static_cast<double>(flac_bytes) / static_cast<double>(estimate)) * 100.0;
    return fmt::format("FLAC encoded: {} bytes (raw WAV would be ~{} bytes, {:.0f}% reduction)", flac_bytes,
                       estimate, reduction);
}

}  // namespace vocaria::audio
