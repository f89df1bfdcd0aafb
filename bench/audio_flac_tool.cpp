// Encodes raw 16-bit mono 16 kHz PCM (little endian) with the upload encoder and prints the median
// time of several runs, threaded and single-encoder:
//   audio_flac_tool <in.raw> <out.flac> [runs]
// The threaded stream is written to out.flac.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/flac.h"

namespace {

template <typename F>
double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <in.raw> <out.flac> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int32_t> pcm(raw.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                           (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
    auto flac = vocaria::audio::encode_flac(pcm);
    if (!flac.ok()) {
        std::fprintf(stderr, "%s\n", flac.error().c_str());
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(flac->data()), static_cast<std::streamsize>(flac->size()));
    const double threaded = median_ms(runs, [&] { (void)vocaria::audio::encode_flac(pcm); });
    const double single = median_ms(runs, [&] { (void)vocaria::audio::encode_flac_single(pcm); });
    std::printf("samples %zu\nthreaded_ms %.2f\nsingle_ms %.2f\nbytes %zu\n", pcm.size(), threaded, single,
                flac->size());
    return 0;
}
