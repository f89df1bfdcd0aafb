#pragma once
// FLAC encoding of the upload audio: one channel, 16 bits, 16,000 Hz, fixed block size 4096.

#include <cstdint>
#include <span>
#include <vector>

#include "host/result.h"

namespace vocaria::audio {

inline constexpr std::uint32_t kFlacBlockSize = 4096;

// The whole stream ("fLaC", STREAMINFO, the frames). Long inputs are split into block-aligned ranges
// encoded on worker threads; the result is byte for byte the stream a single encoder writes.
// `threads` 0 picks the default.
Result<std::vector<std::uint8_t>> encode_flac(std::span<const std::int32_t> pcm, unsigned threads = 0);

// One encoder over the whole input, no worker threads.
Result<std::vector<std::uint8_t>> encode_flac_single(std::span<const std::int32_t> pcm);

}  // namespace vocaria::audio
