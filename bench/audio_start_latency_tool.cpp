// Time from the start of a recording (create + start, as start_recording does) to the first captured
// buffer on the default PulseAudio source. Prints one line per run and the median, in milliseconds:
//   audio_start_latency_tool [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/recorder.h"
#include "platform/linux/pulse_capture.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    auto capture = std::make_shared<vocaria::linux_backend::PulseCapture>();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        auto created = vocaria::audio::AudioRecorder::create(capture);
        if (!created.ok()) {
            std::fprintf(stderr, "%s\n", created.error().c_str());
            return 1;
        }
        auto recorder = std::move(created.value());
        if (auto started = recorder->start(); !started.ok()) {
            std::fprintf(stderr, "%s\n", started.error().c_str());
            return 1;
        }
        const auto start_returned = std::chrono::steady_clock::now();
        while (recorder->captured_samples() == 0) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(3)) {
                std::fprintf(stderr, "no buffer within 3 s\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto first = std::chrono::steady_clock::now();
        recorder->release_microphone();
        const double ms = std::chrono::duration<double, std::milli>(first - t0).count();
        const double start_ms = std::chrono::duration<double, std::milli>(start_returned - t0).count();
        times.push_back(ms);
        std::printf("run %d first_buffer_ms %.2f start_returned_ms %.2f\n", run, ms, start_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::sort(times.begin(), times.end());
    std::printf("median_first_buffer_ms %.2f\n", times[times.size() / 2]);
    return 0;
}
