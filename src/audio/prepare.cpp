#include "audio/prepare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vocaria::audio {

float compute_rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    float sum = 0.0f;
    for (float x : samples) sum += x * x;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool recording_is_silent(std::span<const float> samples, float& rms) {
    // The exact gate needs a float sum in sample order, one dependent addition per sample; for a long
    // recording that chain dominates finishing. A double sum in any order is within a part in 10^9 of
    // the true sum, and the float sum can fall short of the true sum by at most the factor gamma below
    // (the standard bound for recursive summation of non-negative terms), so a recording whose double
    // sum clears the threshold by that margin cannot be silent. Only near-silent recordings pay for the
    // exact chain.
    const std::size_t n = samples.size();
    constexpr double u = 0x1p-24;
    const double nu = static_cast<double>(n) * u;
    if (n > 0 && nu < 0.5) {
        double acc[8] = {};
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j) {
                const double x = samples[i + j];
                acc[j] += x * x;
            }
        for (; i < n; ++i) {
            const double x = samples[i];
            acc[0] += x * x;
        }
        double total = 0;
        for (double a : acc) total += a;
        // NaN or infinity in the input makes the float RMS NaN or infinite too: never silent.
        if (!std::isfinite(total)) return false;
        const double gamma = nu / (1.0 - nu);
        const double threshold = static_cast<double>(kSilenceThreshold);
        if (total * (1.0 - gamma) * (1.0 - 4 * u) >
            threshold * threshold * static_cast<double>(n) * (1.0 + 4 * u))
            return false;
    }
    rms = compute_rms(samples);
    return is_silent(rms);
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::uint16_t channels) {
    if (channels <= 1) return std::vector<float>(samples.begin(), samples.end());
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
    const double ratio = static_cast<double>(sample_rate) / 16000.0;
    const double length = std::ceil(static_cast<double>(mono_length) / ratio);
    if (!(length > 0)) return 0;  // also NaN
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
        const double pos = static_cast<double>(i) * ratio;
        const auto idx = static_cast<std::size_t>(pos);
        const auto frac = static_cast<float>(pos - static_cast<double>(idx));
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

std::vector<std::int32_t> to_pcm16(std::span<const float> samples) {
    std::vector<std::int32_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        if (std::isnan(v)) {
            pcm[i] = 0;
            continue;
        }
        const float clamped = std::clamp(v, -1.0f, 1.0f);
        pcm[i] = static_cast<std::int16_t>(clamped * 32767.0f);
    }
    return pcm;
}

std::string recording_stopped_message(std::size_t samples, std::uint32_t sample_rate,
                                      std::uint16_t channels) {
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
    const std::size_t estimate = samples * 2 + 44;
    const double reduction = (1.0 - static_cast<double>(flac_bytes) / static_cast<double>(estimate)) * 100.0;
    return fmt::format("FLAC encoded: {} bytes (raw WAV would be ~{} bytes, {:.0f}% reduction)", flac_bytes,
                       estimate, reduction);
}

}  // namespace vocaria::audio
