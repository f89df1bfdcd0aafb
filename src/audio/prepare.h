#pragma once
// The steps that turn a captured recording into upload audio, each a pure function so the exact
// arithmetic can be pinned down by tests: the loudness gate, the mono mix, linear resampling to
// 16,000 Hz and the conversion to 16-bit PCM.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vocaria::audio {

inline constexpr std::uint32_t kTargetRate = 16000;
// Recordings whose RMS lies below this are treated as silence and never uploaded.
inline constexpr float kSilenceThreshold = 0.005f;

// sqrt(sum(x^2) / n), the squares summed in 32-bit float in sample order; 0 for no samples.
float compute_rms(std::span<const float> samples);

// True when the recording counts as silent. A level that is not a number is not silent.
inline bool is_silent(float rms) {
    return kSilenceThreshold > rms;
}

// The gate's decision for a whole recording, equal to is_silent(compute_rms(samples)) but cheaper for
// loud recordings; `rms` is filled with compute_rms's exact value whenever the answer is true.
bool recording_is_silent(std::span<const float> samples, float& rms);

// Averages each whole frame of `channels` interleaved values; 0 or 1 channel copies the input, a trailing
// incomplete frame is dropped.
std::vector<float> mix_to_mono(std::span<const float> samples, std::uint16_t channels);

// ceil(m / (rate / 16000)) saturated to a size; m itself at 16,000 Hz.
std::size_t resampled_length(std::size_t mono_length, std::uint32_t sample_rate);

// Linear interpolation to 16,000 Hz; at 16,000 Hz the input comes back unchanged.
std::vector<float> resample_linear(std::vector<float> mono, std::uint32_t sample_rate);

// Clamp to [-1, 1], scale by 32767 and truncate toward zero; a value that is not a number gives 0.
std::vector<std::int32_t> to_pcm16(std::span<const float> samples);

// to_pcm16(resample_linear(mix_to_mono(samples, channels), sample_rate)) in one pass over the capture,
// spread over a few threads; the same values, without the intermediate arrays.
std::vector<std::int32_t> prepare_pcm(std::span<const float> samples, std::uint16_t channels,
                                      std::uint32_t sample_rate);

// to_pcm16(resample_linear(mix_to_mono(...))) for any range of outputs: each output computes the one or
// two mono frames it reads with mix_to_mono's arithmetic, so no intermediate array is written and
// ranges can be prepared on different threads. Each range also sums the squares of the capture values
// it covers (the ranges' coverage partitions the capture, trailing partial frame included), so one
// pass serves the silence gate too.
class AudioPreparer {
  public:
    AudioPreparer(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate);
    std::size_t output_length() const { return count_; }
    // Writes out[begin, end); answers the sum of squares of the capture values that range covers.
    double prepare(std::size_t begin, std::size_t end, std::int32_t* out) const;

  private:
    float mono_at(std::size_t f) const;
    std::size_t input_at(std::size_t output) const;

    const float* x_;
    std::size_t n_;
    std::uint16_t channels_;
    std::size_t frame_;
    std::size_t mono_length_;
    std::size_t count_;
    bool same_rate_;
    double ratio_;
    std::size_t whole_ratio_;
};

// The whole capture prepared on a few threads, with the total sum of squares.
struct PreparedAudio {
    std::vector<std::int32_t> pcm;
    double square_sum = 0;
};
PreparedAudio prepare_audio(std::span<const float> samples, std::uint16_t channels,
                            std::uint32_t sample_rate);

// True when a sum of squares computed in any order (float lanes, double total) over n values shows
// that the exact gate cannot call the recording silent; false means only the exact chain can tell.
bool proves_loud(double square_sum, std::size_t n);

// The log texts of finishing.
std::string recording_stopped_message(std::size_t samples, std::uint32_t sample_rate, std::uint16_t channels);
std::string silent_message(float rms);
std::string prepared_message(std::uint16_t channels, std::uint32_t sample_rate, std::size_t samples,
                             std::size_t resampled);
std::string encoded_message(std::size_t flac_bytes, std::size_t samples);

}  // namespace vocaria::audio
