#pragma once
// FLAC encoding of the upload audio: one channel, 16 bits, 16,000 Hz, fixed block size 4096.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/result.h"

namespace vocaria::audio {

inline constexpr std::uint32_t kFlacBlockSize = 4096;

// The whole stream ("fLaC", STREAMINFO, the frames). Long inputs are split into block-aligned ranges
// encoded on worker threads; the result is byte for byte the stream a single encoder writes.
// `threads` 0 picks the default.
Result<std::vector<std::uint8_t>> encode_flac(std::span<const std::int32_t> pcm, unsigned threads = 0);

// encode_flac for a PCM array that is filled while it is encoded: before a range [begin, end) is
// encoded, `produce(part, begin, end)` runs on the thread that encodes it and must fill that range of
// the array `pcm` views. `part` is below the thread count. Ranges are block-aligned and cover the array.
using PcmProducer = std::function<void(std::size_t part, std::size_t begin, std::size_t end)>;
Result<std::vector<std::uint8_t>> encode_flac_produced(std::span<const std::int32_t> pcm, unsigned threads,
                                                       const PcmProducer& produce);

// One encoder over the whole input, no worker threads.
Result<std::vector<std::uint8_t>> encode_flac_single(std::span<const std::int32_t> pcm);

}  // namespace vocaria::audio
