/*
 * Encodes 16-bit mono PCM into a complete FLAC stream held in memory. It either runs one libFLAC
 * encoder over the whole input, or cuts the input into block-aligned segments that worker threads
 * encode separately. Every encoder writes through MemoryEncoder, which also records where each
 * frame begins. The first segment's stream is kept whole, while each later segment's frames are
 * copied with their frame numbers rewritten and both checksums recomputed, then appended. Finally
 * the STREAMINFO fields that depend on the whole input are patched in place: the smallest and
 * largest frame size and the total sample count.
 */
#include "audio/flac.h"

#include <FLAC++/encoder.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "audio/parallel.h"

// Exported by libFLAC but declared only in its internal headers. The upload leaves the STREAMINFO
// checksum unset (zero, which readers treat as "not computed"): hashing the samples is a serial pass
// that cannot be split over worker threads and would cost a fifth of the encoding time.
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder, FLAC__bool value);

namespace vocaria::audio {
namespace {

// Writes into memory. libFLAC seeks back to the start at the end to fill in STREAMINFO, so a write
// after a seek overwrites what is there.
class MemoryEncoder : public FLAC::Encoder::Stream {
  public:
    // Reserving the caller's estimate up front keeps the vector from reallocating while frames are
    // appended.
    explicit MemoryEncoder(std::size_t expected_bytes) { bytes.reserve(expected_bytes); }

    bool disable_md5() { return FLAC__stream_encoder_set_do_md5(encoder_, false) != 0; }

    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> frame_starts;  // offset of every frame, in order

  protected:
    // An append at the end of the buffer records a frame start only when the write carries
    // samples, so metadata writes (zero samples) are never taken for frames. A write after a seek
    // back overwrites in place, grows the buffer only if it runs past the end, and records
    // nothing.
    FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t count, uint32_t samples,
                                                  uint32_t) override {
        if (position_ == bytes.size()) {
            if (samples > 0) frame_starts.push_back(position_);
            bytes.insert(bytes.end(), buffer, buffer + count);
        } else {
            if (position_ + count > bytes.size()) bytes.resize(position_ + count);
            std::memcpy(bytes.data() + position_, buffer, count);
        }
        position_ += count;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 offset) override {
        // Only offsets inside what has already been written can be reached; seeking past the end
        // is reported as an error rather than leaving a gap.
        if (offset > bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        position_ = static_cast<std::size_t>(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64* offset) override {
        *offset = position_;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

  private:
    std::size_t position_ = 0;
};

std::string config_error(std::string_view what) {
    return fmt::format("FLAC config error: {}", what);
}

// The encoder settings of the upload audio. Mid-side is allowed as configured even though one channel
// makes it moot.
Result<void> configure(MemoryEncoder& e) {
    struct Setting {
        const char* name;
        bool ok;
    };
    // Each setter runs while the array is built, in the listed order, and its result is kept with
    // its name. The loop below reports the first failure, with the encoder state read after all
    // setters ran.
    const Setting settings[] = {
        {"verify", e.set_verify(false)},
        {"streamable_subset", e.set_streamable_subset(true)},
        {"channels", e.set_channels(1)},
        {"bits_per_sample", e.set_bits_per_sample(16)},
        {"sample_rate", e.set_sample_rate(16000)},
        {"blocksize", e.set_blocksize(kFlacBlockSize)},
        {"do_mid_side_stereo", e.set_do_mid_side_stereo(true)},
        {"loose_mid_side_stereo", e.set_loose_mid_side_stereo(false)},
        {"apodization", e.set_apodization("tukey(0.4)")},
        {"max_lpc_order", e.set_max_lpc_order(10)},
        {"qlp_coeff_precision", e.set_qlp_coeff_precision(15)},
        {"do_qlp_coeff_prec_search", e.set_do_qlp_coeff_prec_search(false)},
        {"do_escape_coding", e.set_do_escape_coding(false)},
        {"do_exhaustive_model_search", e.set_do_exhaustive_model_search(false)},
        {"min_residual_partition_order", e.set_min_residual_partition_order(0)},
        {"max_residual_partition_order", e.set_max_residual_partition_order(5)},
        {"rice_parameter_search_dist", e.set_rice_parameter_search_dist(0)},
        {"do_md5", e.disable_md5()},
    };
    for (const auto& s : settings)
        if (!s.ok)
            return make_error(config_error(
                fmt::format("{{ setting: \"{}\", state: \"{}\" }}", s.name, e.get_state().as_cstring())));
    return ok();
}

struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> frame_starts;
};

// The byte reserve is an estimate of two bytes per sample plus 8192 bytes; the vector still grows
// past it if needed.
Result<Encoded> encode_range(std::span<const std::int32_t> pcm) {
    MemoryEncoder encoder(pcm.size() * 2 + 8192);
    VOCARIA_TRY(configure(encoder));
    const auto status = encoder.init();
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return make_error(config_error(fmt::format("\"{}\"", FLAC__StreamEncoderInitStatusString[status])));
    // process_interleaved takes a 32-bit count; feed long inputs in pieces.
    constexpr std::size_t kChunk = std::size_t{1} << 24;
    // With kChunk at 2^24 samples each call fits the 32-bit count, so 40,000,000 samples go in as
    // 16,777,216, 16,777,216 and 6,445,568.
    for (std::size_t at = 0; at < pcm.size(); at += kChunk) {
        const auto count = static_cast<uint32_t>(std::min(kChunk, pcm.size() - at));
        if (!encoder.process_interleaved(pcm.data() + at, count)) {
            const auto state = encoder.get_state();
            // A client error means a write, seek or tell callback reported failure; every other
            // failing state is reported as an encode error.
            const std::string kind =
                static_cast<FLAC__StreamEncoderState>(state) == FLAC__STREAM_ENCODER_CLIENT_ERROR ? "write"
                                                                                                  : "encode";
            // finish is called before returning; its result is not checked because the error is
            // already known.
            encoder.finish();
            return make_error(fmt::format("FLAC {} error: \"{}\"", kind, state.as_cstring()));
        }
    }
    if (!encoder.finish()) {
        const auto state = encoder.get_state();
        const std::string kind =
            static_cast<FLAC__StreamEncoderState>(state) == FLAC__STREAM_ENCODER_CLIENT_ERROR ? "write"
                                                                                              : "encode";
        return make_error(fmt::format("FLAC {} error: \"{}\"", kind, state.as_cstring()));
    }
    return Encoded{std::move(encoder.bytes), std::move(encoder.frame_starts)};
}

// Entry i is the CRC of the single byte i, shifted most significant bit first, so crc8 can take a
// whole byte per table lookup.
constexpr std::array<std::uint8_t, 256> make_crc8_table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        table[i] = static_cast<std::uint8_t>(c);
    }
    return table;
}
// Same construction for the 16-bit CRC, with each byte placed in the high half of the register
// before shifting.
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}
constexpr auto kCrc8 = make_crc8_table();
constexpr auto kCrc16 = make_crc16_table();

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
    std::uint8_t c = 0;
    // Starts at 0 and has no final inversion; append_renumbered uses it for the rebuilt frame
    // header's checksum.
    for (std::size_t i = 0; i < size; ++i) c = kCrc8[c ^ data[i]];
    return c;
}
std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t c = 0;
    for (std::size_t i = 0; i < size; ++i)
        c = static_cast<std::uint16_t>((c << 8) ^ kCrc16[(c >> 8) ^ data[i]]);
    return c;
}

// The frame number in the header's variable-length coding (the UTF-8 scheme, up to 31 bits).
std::size_t put_coded_number(std::uint8_t* out, std::uint32_t v) {
    // Worked example: 200 needs two bytes. The loop puts 0x80 | 8 = 0x88 in the last byte and
    // leaves 3; the first byte is the low byte of 0xFF00 >> 2, which is 0xC0, ORed with 3, giving
    // C3 88.
    if (v < 0x80) {
        out[0] = static_cast<std::uint8_t>(v);
        return 1;
    }
    // Each byte after the first holds 6 bits, and the first byte loses payload bits as its prefix
    // of ones grows. That gives the limits 2^11, 2^16, 2^21 and 2^26 for lengths 2 to 5, and 6
    // bytes above them.
    std::size_t length = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
    for (std::size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<std::uint8_t>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    out[0] = static_cast<std::uint8_t>((0xFF00u >> length) | v);
    return length;
}

// The count of leading one bits in the first byte equals the coded length; a byte below 0x80 has
// none and stands alone. For 0xC3 the answer is 2.
std::size_t coded_number_length(std::uint8_t first) {
    std::size_t ones = 0;
    while (ones < 8 && (first & (0x80 >> ones))) ++ones;
    return ones == 0 ? 1 : ones;
}

// Copies one frame with a new frame number; the header and frame checksums are recomputed. Sizes of
// the header fields after the number follow from the block-size and sample-rate codes.
void append_renumbered(std::vector<std::uint8_t>& out, const std::uint8_t* frame, std::size_t size,
                       std::uint32_t number) {
    // The third header byte holds the block-size code in its high nibble and the sample-rate code
    // in its low one. Block codes 6 and 7 and rate codes 12 to 14 add one or two bytes after the
    // number.
    const unsigned block_code = frame[2] >> 4;
    const unsigned rate_code = frame[2] & 0x0F;
    const std::size_t extra = (block_code == 6   ? 1
                               : block_code == 7 ? 2
                                                 : 0) +
                              (rate_code == 12                        ? 1
                               : (rate_code == 13 || rate_code == 14) ? 2
                                                                      : 0);
    // frame[4] is where the coded frame number starts, right after the four fixed header bytes.
    const std::size_t old_header = 4 + coded_number_length(frame[4]) + extra;  // without its checksum
    const std::size_t start = out.size();
    // Room for the largest header: 4 fixed bytes, a 6-byte number, 4 extra bytes and the checksum.
    std::uint8_t header[4 + 6 + 4 + 1];
    std::memcpy(header, frame, 4);
    std::size_t h = 4 + put_coded_number(header + 4, number);
    // The extra fields sit just before the old header checksum, so they start at old_header -
    // extra.
    std::memcpy(header + h, frame + old_header - extra, extra);
    h += extra;
    header[h] = crc8(header, h);
    ++h;
    out.insert(out.end(), header, header + h);
    // The body is copied without the old header checksum at old_header and without the old
    // two-byte frame checksum at the end.
    out.insert(out.end(), frame + old_header + 1, frame + size - 2);
    // The frame checksum also covers the new header, which is why it runs over everything appended
    // since start.
    const std::uint16_t crc = crc16(out.data() + start, out.size() - start);
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

// One worker's share: its sample range, its encoder result (empty until encode_segment runs), and
// the frame-size extremes that feed STREAMINFO.
struct Segment {
    std::size_t first_sample = 0;
    std::size_t end_sample = 0;
    std::optional<Result<Encoded>> encoded;
    std::vector<std::uint8_t> frames;  // renumbered frames (all but the first segment)
    std::size_t min_frame = std::numeric_limits<std::size_t>::max();
    std::size_t max_frame = 0;
};

// Copying for later segments starts at the first recorded frame, so that segment's own marker and
// metadata are dropped. Frame sizes are measured after renumbering, because a larger frame number
// can lengthen the header.
void encode_segment(std::span<const std::int32_t> pcm, Segment& s, bool first) {
    s.encoded = encode_range(pcm.subspan(s.first_sample, s.end_sample - s.first_sample));
    if (!*s.encoded) return;
    const Encoded& e = s.encoded->value();
    // Exact because segments start on block boundaries: a segment starting at sample 118,784
    // begins at frame 29.
    const auto first_frame = static_cast<std::uint32_t>(s.first_sample / kFlacBlockSize);
    // The 64 bytes of slack cover headers that grow when the new number needs more bytes than the
    // old one.
    if (!first) s.frames.reserve(e.bytes.size() - (e.frame_starts.empty() ? 0 : e.frame_starts.front()) + 64);
    for (std::size_t f = 0; f < e.frame_starts.size(); ++f) {
        const std::size_t begin = e.frame_starts[f];
        // The last frame runs to the end of the encoder's output.
        const std::size_t end = f + 1 < e.frame_starts.size() ? e.frame_starts[f + 1] : e.bytes.size();
        std::size_t size = end - begin;
        if (!first) {
            const std::size_t before = s.frames.size();
            append_renumbered(s.frames, e.bytes.data() + begin, size,
                              first_frame + static_cast<std::uint32_t>(f));
            size = s.frames.size() - before;
        }
        s.min_frame = std::min(s.min_frame, size);
        s.max_frame = std::max(s.max_frame, size);
    }
}

// Writes the low `bits` bits of value most significant first, counting bits from the top of each
// byte, and leaves neighbouring bits unchanged. Offset 108, for example, lands in byte 13 under
// mask 1 << 3.
void put_bits(std::uint8_t* data, std::size_t bit_offset, unsigned bits, std::uint64_t value) {
    for (unsigned i = 0; i < bits; ++i) {
        const std::size_t bit = bit_offset + i;
        const unsigned shift = 7 - static_cast<unsigned>(bit % 8);
        const bool on = (value >> (bits - 1 - i)) & 1;
        data[bit / 8] = static_cast<std::uint8_t>((data[bit / 8] & ~(1u << shift)) | (unsigned(on) << shift));
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_flac_single(std::span<const std::int32_t> pcm) {
    return VOCARIA_TRY(encode_range(pcm)).bytes;
}

// No producer is passed, so the input must already be filled.
Result<std::vector<std::uint8_t>> encode_flac(std::span<const std::int32_t> pcm, unsigned threads) {
    return encode_flac_produced(pcm, threads, nullptr);
}

Result<std::vector<std::uint8_t>> encode_flac_produced(std::span<const std::int32_t> pcm, unsigned threads,
                                                       const PcmProducer& produce) {
    // Below a few seconds the threads cost more than they save.
    constexpr std::size_t kMinBlocksPerSegment = 8;
    // Blocks are rounded up, so a trailing partial block counts: 960,000 samples (one minute) give
    // 235 blocks.
    const std::size_t blocks = (pcm.size() + kFlacBlockSize - 1) / kFlacBlockSize;
    if (threads == 0) threads = default_worker_count();
    // Each segment gets at least 8 blocks. With 8 threads the minute above gets min(8, 29) = 8
    // segments of 29 blocks, and the last segment takes the remaining 32.
    const std::size_t segments = std::min<std::size_t>(threads, blocks / kMinBlocksPerSegment);
    // Too short to split: the producer still fills the whole array, on the calling thread, before
    // the single encode.
    if (segments <= 1) {
        if (produce) produce(0, 0, pcm.size());
        return encode_flac_single(pcm);
    }

    std::vector<Segment> parts(segments);
    const std::size_t per = blocks / segments;
    for (std::size_t k = 0; k < segments; ++k) {
        parts[k].first_sample = k * per * kFlacBlockSize;
        parts[k].end_sample = k + 1 == segments ? pcm.size() : (k + 1) * per * kFlacBlockSize;
    }
    {
        // The jthreads join when this scope closes, so every segment is finished before results
        // are read. Meanwhile the calling thread produces and encodes segment 0.
        std::vector<std::jthread> workers;
        workers.reserve(segments - 1);
        for (std::size_t k = 1; k < segments; ++k)
            workers.emplace_back([&, k] {
                if (produce) produce(k, parts[k].first_sample, parts[k].end_sample);
                encode_segment(pcm, parts[k], false);
            });
        if (produce) produce(0, parts[0].first_sample, parts[0].end_sample);
        encode_segment(pcm, parts[0], true);
    }
    // Results are checked in segment order, so the earliest failing segment's error is the one
    // returned.
    for (auto& p : parts)
        if (!*p.encoded) return Error{p.encoded->error()};

    // Segment 0's stream supplies the marker, the metadata and the first frames, whose numbers are
    // already correct from 0.
    std::vector<std::uint8_t> out = std::move(parts[0].encoded->value().bytes);
    std::size_t total = out.size();
    for (std::size_t k = 1; k < segments; ++k) total += parts[k].frames.size();
    out.reserve(total);
    std::size_t min_frame = parts[0].min_frame, max_frame = parts[0].max_frame;
    for (std::size_t k = 1; k < segments; ++k) {
        out.insert(out.end(), parts[k].frames.begin(), parts[k].frames.end());
        min_frame = std::min(min_frame, parts[k].min_frame);
        max_frame = std::max(max_frame, parts[k].max_frame);
    }
    // STREAMINFO is the first metadata block, right after "fLaC" and its 4-byte block header: frame
    // sizes at bits 32 and 56, the sample count at bit 108 of its body.
    std::uint8_t* info = out.data() + 8;
    // Only these three fields describe the whole input; segment 0's encoder had written them for
    // its own range alone.
    put_bits(info, 32, 24, min_frame);
    put_bits(info, 56, 24, max_frame);
    put_bits(info, 108, 36, pcm.size());
    return out;
}

}  // namespace vocaria::audio
