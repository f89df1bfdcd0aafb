#include <gtest/gtest.h>

#include "audio/flac.h"
#include "audio_test_support.h"

namespace vocaria::audio {
namespace {

using testing::decode_flac;
using testing::speech_like_pcm;

TEST(EncodeFlac, WritesAStreamThatDecodesToTheSamePcm) {
    auto pcm = speech_like_pcm(16000 * 3 / 2);
    pcm[10] = 32767;
    pcm[11] = -32767;
    auto flac = encode_flac(pcm);
    ASSERT_TRUE(flac.ok()) << flac.error();
    ASSERT_GE(flac->size(), 4u);
    EXPECT_EQ(std::string(flac->begin(), flac->begin() + 4), "fLaC");
    const auto decoded = decode_flac(flac.value());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.channels, 1u);
    EXPECT_EQ(decoded.bits, 16u);
    EXPECT_EQ(decoded.rate, 16000u);
    EXPECT_EQ(decoded.min_block, 4096u);
    EXPECT_EQ(decoded.max_block, 4096u);
    EXPECT_EQ(decoded.total_samples, pcm.size());
    EXPECT_EQ(decoded.samples, pcm);
    EXPECT_LT(flac->size(), pcm.size() * 2);  // it does compress
}

TEST(EncodeFlac, EmptyAndTinyInputsGiveValidStreams) {
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u}) {
        const auto pcm = speech_like_pcm(n);
        auto flac = encode_flac(pcm);
        ASSERT_TRUE(flac.ok()) << flac.error();
        const auto decoded = decode_flac(flac.value());
        EXPECT_TRUE(decoded.ok) << n;
        EXPECT_EQ(decoded.samples, pcm) << n;
    }
}

// Ranges encoded on worker threads and stitched together must give the single encoder's stream byte for
// byte: frame numbers (whose coded length grows at frame 128), both checksums and STREAMINFO.
TEST(EncodeFlac, ParallelStreamIsByteIdenticalToTheSingleEncoder) {
    struct Case {
        std::size_t samples;
        unsigned threads;
    };
    const Case cases[] = {
        {16 * 4096, 2},        // block-aligned, two ranges
        {40 * 4096 + 123, 3},  // a short last block
        {600'000, 4},          // frame numbers past 127
        {2100 * 4096 + 7, 4},  // frame numbers past 2047
        {64 * 4096, 16},       // fewer ranges than threads asked for
    };
    for (const auto& c : cases) {
        const auto pcm = speech_like_pcm(c.samples, static_cast<std::uint32_t>(c.samples));
        auto single = encode_flac_single(pcm);
        auto parallel = encode_flac(pcm, c.threads);
        ASSERT_TRUE(single.ok() && parallel.ok());
        ASSERT_EQ(parallel->size(), single->size()) << c.samples;
        EXPECT_TRUE(parallel.value() == single.value()) << c.samples;
        const auto decoded = decode_flac(parallel.value());
        EXPECT_TRUE(decoded.ok) << c.samples;
        EXPECT_EQ(decoded.total_samples, pcm.size());
        EXPECT_TRUE(decoded.samples == pcm) << c.samples;
    }
}

}  // namespace
}  // namespace vocaria::audio
