/*
 * Tests the steps that turn captured device buffers into 16 kHz mono PCM16: the I16/U16/F32
 * capture callbacks that append floats to a SampleBuffer and publish a level, the RMS and the
 * silence gate, mono mixing, linear resampling, clamping to PCM16, and the log texts. Most checks
 * use exact float equality, so a change in the order or width of arithmetic in the code under test
 * shows up here. The last test requires the fused prepare_audio pass to give exactly what
 * mix_to_mono, resample_linear and to_pcm16 give in sequence, and a square sum that covers every
 * capture value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/prepare.h"
#include "audio/recorder.h"

namespace vocaria::audio {
namespace {

// Non-finite samples check each stage: the gate counts them as loud, to_pcm16 turns NaN into 0 and
// ±infinity into ±32767, and prepare_audio must turn them into the same PCM as the separate steps.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The I16 cases fit a scale on which 32767 maps to 1, so -32768 lands just past -1. The U16 cases
// map 0 to -1 and 65535 to 1, which leaves mid-scale 32768 at 2^-16 rather than 0.
TEST(CaptureCallbacks, ConvertTheAcceptedFormatsAtTheirExtremes) {
    struct Case {
        const char* name;
        float got;
        float want;
    };
    const Case cases[] = {
        {"I16 32767", convert_i16(32767), 1.0f},
        {"I16 0", convert_i16(0), 0.0f},
        {"I16 -32768", convert_i16(-32768), -1.000030517578125f},
        {"U16 0", convert_u16(0), -1.0f},
        {"U16 65535", convert_u16(65535), 1.0f},
        {"U16 32768", convert_u16(32768), 0.0000152587890625f},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Each callback appends its converted values to the shared buffer and stores the RMS of that one
// buffer in the LevelCell, not the RMS of everything captured so far. After the U16 call the level
// is 1 because (1 + 1) / 2 = 1.
TEST(CaptureCallbacks, AppendConvertedValuesAndStoreTheBufferLevel) {
    SampleBuffer samples;
    LevelCell level;
    on_input_i16(std::vector<std::int16_t>{32767, 0, -32768}, samples, level);
    on_input_u16(std::vector<std::uint16_t>{0, 65535}, samples, level);
    EXPECT_EQ(level.load(), 1.0f);  // the U16 buffer: -1 and 1
    on_input_f32(std::vector<float>{0.25f, -0.5f}, samples, level);
    EXPECT_EQ(level.load(), std::sqrt((0.25f * 0.25f + 0.5f * 0.5f) / 2.0f));
    EXPECT_EQ(*samples.lock(),
              (std::vector<float>{1.0f, 0.0f, -1.000030517578125f, -1.0f, 1.0f, 0.25f, -0.5f}));

    // An empty buffer appends nothing and resets the level.
    on_input_f32(std::vector<float>{}, samples, level);
    EXPECT_EQ(level.load(), 0.0f);
    on_input_f32(std::vector<float>{0.5f}, samples, level);
    // An empty I16 buffer also resets the level, so the 0.5 stored just before it is gone. The
    // buffer still holds 7 + 1 = 8 values.
    on_input_i16(std::vector<std::int16_t>{}, samples, level);
    EXPECT_EQ(level.load(), 0.0f);
    EXPECT_EQ(samples.lock()->size(), 8u);
}

TEST(ComputeRms, SumsSquaresInFloatInSampleOrder) {
    // An empty input gives 0 rather than the NaN of 0/0. {3, 4} gives sqrt((9 + 16) / 2) =
    // sqrt(12.5).
    EXPECT_EQ(compute_rms({}), 0.0f);
    EXPECT_EQ(compute_rms(std::vector<float>{3.0f, 4.0f}), std::sqrt(12.5f));
    // 1e-4 squared is below half an ulp of 1.0f: after a leading 1.0 every later square is lost in a
    // float running sum (a wider or reordered sum would keep them).
    std::vector<float> samples(10001, 1e-4f);
    samples[0] = 1.0f;
    EXPECT_EQ(compute_rms(samples), std::sqrt(1.0f / 10001.0f));
    // Reversed, the 10000 small squares add up first (about 1e-4) before 1.0 joins them, so the
    // result differs. This pins the sum to front-to-back order.
    std::reverse(samples.begin(), samples.end());
    EXPECT_NE(compute_rms(samples), std::sqrt(1.0f / 10001.0f));
}

// A recording is silent only when its RMS is strictly below kSilenceThreshold. With NaN or
// infinity in the buffer the RMS is not below the threshold, so those buffers count as loud.
TEST(SilenceGate, ThresholdIsExclusiveAndNaNPasses) {
    const float at = kSilenceThreshold;
    const float below = std::nextafter(at, 0.0f);
    float rms = -1;
    // A single sample v gives sqrt(v*v) = v exactly, so the boundary cases below really sit at the
    // threshold and just under it.
    EXPECT_EQ(compute_rms(std::vector<float>{at}), at);
    EXPECT_FALSE(recording_is_silent(std::vector<float>{at}, rms));
    EXPECT_FALSE(recording_is_silent(std::vector<float>{-at}, rms));
    EXPECT_TRUE(recording_is_silent(std::vector<float>{below}, rms));
    EXPECT_EQ(rms, below);
    EXPECT_TRUE(recording_is_silent(std::vector<float>(1000, 0.0f), rms));
    EXPECT_EQ(rms, 0.0f);
    EXPECT_FALSE(recording_is_silent(std::vector<float>{0.0f, kNaN, 0.0f}, rms));
    EXPECT_FALSE(recording_is_silent(std::vector<float>{0.0f, kInf}, rms));
}

// The cheap path of the gate must give the exact chain's answer for every buffer, also long ones whose
// float sum stalls and ones that sit right at the threshold.
TEST(SilenceGate, AgreesWithTheExactFloatChain) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    std::vector<Case> cases;
    // The scales straddle the threshold closely (0.999 through 1.001) so that any rounding
    // difference between the cheap path and the exact chain would flip a verdict. The factor
    // 1.41421356 (about sqrt 2) makes each sine's RMS equal the threshold times the scale.
    for (float scale : {0.999f, 0.99999f, 1.0f, 1.00001f, 1.001f, 1.6f, 3.0f}) {
        cases.push_back({"constant", std::vector<float>(1'000'000, kSilenceThreshold * scale)});
        std::vector<float> mixed(2'000'003);
        for (std::size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = kSilenceThreshold * scale * 1.41421356f * std::sin(static_cast<float>(i) * 0.01f);
        cases.push_back({"sine", std::move(mixed)});
    }
    // A click up front makes every later square vanish in the float sum: the exact chain calls this
    // silent although the true mean square (about 2.7e-5) lies above the threshold's 2.5e-5.
    std::vector<float> stalled(3'000'000, 0.0019f);
    stalled[0] = 8.3666f;
    cases.push_back({"stalled", std::move(stalled)});
    float stalled_rms = 0;
    // This is a precondition: unless the stalled buffer really counts as silent, the case proves
    // nothing about agreeing with the stalled float sum.
    ASSERT_TRUE(recording_is_silent(cases.back().samples, stalled_rms));
    for (const auto& c : cases) {
        float rms = -1;
        const float exact = compute_rms(c.samples);
        const bool silent = recording_is_silent(c.samples, rms);
        EXPECT_EQ(silent, is_silent(exact)) << c.name << " " << c.samples[1];
        // Only a silent verdict must carry the exact chain's RMS; for a loud buffer the reported
        // value is not checked.
        if (silent) {
            EXPECT_EQ(rms, exact) << c.name;
        }
    }
}

TEST(MixToMono, AveragesWholeFramesAndDropsATrailingPartialFrame) {
    const std::vector<float> stereo{0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    EXPECT_EQ(mix_to_mono(stereo, 2), (std::vector<float>{(0.1f + 0.3f) / 2.0f, (0.5f + 0.7f) / 2.0f}));
    const std::vector<float> three{0.1f, 0.2f, 0.4f, 1.0f, 1.0f, 1.0f, 0.5f};
    EXPECT_EQ(mix_to_mono(three, 3), (std::vector<float>{(0.1f + 0.2f + 0.4f) / 3.0f, 1.0f}));
    EXPECT_EQ(mix_to_mono(stereo, 1), stereo);
    EXPECT_EQ(mix_to_mono(stereo, 0), stereo);
    EXPECT_TRUE(mix_to_mono(std::vector<float>{0.5f}, 2).empty());
    EXPECT_TRUE(std::isnan(mix_to_mono(std::vector<float>{kNaN, 0.5f}, 2)[0]));
}

TEST(ResampleLinear, OutputLengths) {
    struct Case {
        std::uint32_t rate;
        std::size_t in, out;
    };
    // The lengths fit rounding in*16000/rate up. For example, 4 samples at 48 kHz give 4/3,
    // rounded up to 2, and 7 samples at 96 kHz give 7/6, rounded up to 2.
    const Case cases[] = {{48000, 48000, 16000}, {44100, 44100, 16000}, {8000, 5, 10}, {16000, 7, 7},
                          {48000, 1, 1},         {48000, 4, 2},         {22050, 0, 0}, {96000, 7, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(resampled_length(c.in, c.rate), c.out) << c.rate << " " << c.in;
        EXPECT_EQ(resample_linear(std::vector<float>(c.in, 0.25f), c.rate).size(), c.out)
            << c.rate << " " << c.in;
    }
}

// Each value equals its index, so a linearly interpolated output equals the fractional source
// position it was read at.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

// 48 kHz is exactly three times 16 kHz, so output i falls on mono sample 3i with no interpolation,
// which is why exact equality holds. The 96000 interleaved stereo values mix down to 48000 frames
// first.
TEST(ResampleLinear, TakesEveryThirdSampleAt48k) {
    std::vector<float> stereo(96000);
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = std::sin(static_cast<float>(i) * 0.001f);
    const auto mono = mix_to_mono(stereo, 2);
    ASSERT_EQ(mono.size(), 48000u);
    const auto out = resample_linear(mono, 48000);
    ASSERT_EQ(out.size(), 16000u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], mono[3 * i]) << i;
}

// Each output advances 44100 / 16000 = 2.75625 source samples, so on a ramp output i is about i *
// 2.75625.
TEST(ResampleLinear, InterpolatesARampAt44k) {
    const auto out = resample_linear(ramp(44100), 44100);
    ASSERT_EQ(out.size(), 16000u);
    EXPECT_EQ(out[0], 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], static_cast<double>(i) * 2.75625, 0.01) << i;
}

// Even outputs hit inputs and odd ones are midpoints: (1+3)/2 = 2, (3-2)/2 = 0.5 and (-2+0.5)/2 =
// -0.75. The last output would need a sample past the end, so it repeats 0.5.
TEST(ResampleLinear, DoublesAt8kAndRepeatsTheLastSample) {
    const auto in = std::vector<float>{1.0f, 3.0f, -2.0f, 0.5f};
    const auto out = resample_linear(in, 8000);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f, 3.0f, 0.5f, -2.0f, -0.75f, 0.5f, 0.5f}));
}

// At 16 kHz the input passes through untouched, NaN included.
TEST(ResampleLinear, LeavesSixteenKilohertzUnchanged) {
    const auto in = std::vector<float>{0.1f, kNaN, 2.0f};
    const auto out = resample_linear(in, 16000);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0.1f);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 2.0f);
}

// Values are clamped to [-1, 1], scaled by 32767 and truncated toward zero. So 0.5 gives 16383.5,
// truncated to 16383, and 0.99999 gives about 32766.7, truncated to 32766. -1.5 clamps to -32767,
// never -32768. Values of 1e-5 truncate to 0, and NaN gives 0.
TEST(ToPcm16, ClampsScalesAndTruncates) {
    const std::vector<float> in{1.5f, -1.5f, -1.0f,  1.0f, 0.5f,  -0.5f,
                                kNaN, 1e-5f, -1e-5f, kInf, -kInf, 0.99999f};
    EXPECT_EQ(to_pcm16(in), (std::vector<std::int32_t>{32767, -32767, -32767, 32767, 16383, -16383, 0, 0, 0,
                                                       32767, -32767, 32766}));
}

TEST(FinishLogs, TextsOfEveryLine) {
    // The duration divides the value count by rate times channels: 96000 / (48000 * 2) = 1.0 s.
    // The silent RMS is shown with four decimals.
    EXPECT_EQ(recording_stopped_message(96000, 48000, 2), "Recording stopped: 96000 samples (1.0s)");
    EXPECT_EQ(recording_stopped_message(70560, 44100, 1), "Recording stopped: 70560 samples (1.6s)");
    EXPECT_EQ(recording_stopped_message(0, 48000, 2), "Recording stopped: 0 samples (0.0s)");
    EXPECT_EQ(silent_message(0.00123f), "Recording was silent (RMS: 0.0012), aborting transcription.");
    EXPECT_EQ(prepared_message(2, 48000, 96000, 16000),
              "Audio prepared: 2ch 48000Hz \u2192 1ch 16kHz (96000 \u2192 16000 samples)");
    // The WAV estimate fits 16000 samples times 2 bytes plus a 44-byte header (32044), and 1 -
    // 1000/32044 is about 96.9%, shown as 97%.
    EXPECT_EQ(encoded_message(1000, 16000),
              "FLAC encoded: 1000 bytes (raw WAV would be ~32044 bytes, 97% reduction)");
}

}  // namespace
}  // namespace vocaria::audio

namespace vocaria::audio {
namespace {

// The fused, threaded pass that finishing uses must give exactly the three steps' values.
TEST(PreparePcm, EqualsMixResampleAndConvert) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        std::size_t samples;
    };
    // The cases cover channel counts 0 through 6 and rates from 8 kHz to 96 kHz. Odd lengths leave
    // partial frames, and the 0, 1 and 2 value inputs give empty or single-sample outputs.
    const Case cases[] = {{2, 48000, 2'880'001}, {1, 44100, 1'000'003}, {3, 22050, 90'001},
                          {1, 8000, 300'000},    {2, 16000, 700'001},   {0, 48000, 5},
                          {2, 44100, 1},         {1, 48000, 0},         {6, 96000, 600'000},
                          {2, 32000, 64'001},    {1, 48000, 2}};
    for (const auto& c : cases) {
        std::vector<float> samples(c.samples);
        // The amplitude 1.2 exceeds 1, so the clamping in to_pcm16 is exercised too.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                1.2f * std::sin(static_cast<float>(i) * 0.37f) * std::cos(static_cast<float>(i) * 0.001f);
        // Every capture value counts towards the loudness, the trailing partial frame's too, within the
        // float-lane error bound the gate allows for.
        double squares = 0;
        for (float v : samples) squares += static_cast<double>(v) * v;
        const auto clean = prepare_audio(samples, c.channels, c.rate);
        // The tolerance is relative to the sum and grows with the sample count in units of 2^-24,
        // the float's unit roundoff. The 1e-12 absolute term lets empty and tiny inputs compare
        // against a zero reference.
        EXPECT_NEAR(clean.square_sum, squares,
                    squares * (static_cast<double>(c.samples) / 16 + 3) * 0x1p-24 + 1e-12)
            << c.channels << "ch " << c.rate << " Hz";

        if (samples.size() > 100) {
            // The non-finite values go in only after the square-sum check, so that check sees
            // finite data. From here on both paths must agree on the spoiled outputs, and the
            // square sum must turn NaN.
            samples[77] = kNaN;
            samples[4005] = kInf;  // multiplied by a zero fraction it still spoils its output
        }
        const auto fused = prepare_audio(samples, c.channels, c.rate);
        const auto steps = to_pcm16(resample_linear(mix_to_mono(samples, c.channels), c.rate));
        EXPECT_TRUE(fused.pcm == steps) << c.channels << "ch " << c.rate << " Hz " << c.samples;
        if (samples.size() > 100) {
            EXPECT_TRUE(std::isnan(fused.square_sum));
        }
    }
}

}  // namespace
}  // namespace vocaria::audio
