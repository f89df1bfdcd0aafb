// How the JSON reader scales: time per MB and peak memory per input byte for 1, 4 and 16 MB of each
// shape of input, in each reader mode, and for an event a page emits (read, then written back out). Both
// figures must stay flat as the size grows; the peak must stay within about four times the text being read.
//
// A plain program rather than a Google Benchmark: each read is timed on its own and the peak resident
// memory is taken around it (the kernel's high-water mark, reset before each read). Extra arguments
// (such as the flags `make bench` passes to every benchmark) are ignored. Each read runs in a child
// process of its own. VOCARIA_BENCH_SMOKE=1 reads the 1 MB size once per case and applies no goal.

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "host/json.h"

namespace {

using vocaria::json::Json;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kMemoryLimit = 6ull * 1024 * kMiB;  // address space of one read
constexpr double kGiveUpSeconds = 60;

// Resident and peak resident memory of this process, in bytes.
std::size_t status_field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
    }
    return 0;
}

// Resets the peak resident figure to the current one (Linux 4.0 and later).
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Repeats `unit(i)` until the text holds about `size` bytes, between `open` and `close`.
std::string build(std::size_t size, const std::string& open, const std::string& close,
                  const std::function<void(std::string&, std::size_t)>& unit) {
    std::string text;
    text.reserve(size + 64);
    text += open;
    for (std::size_t i = 0; text.size() + close.size() < size; ++i) {
        if (i != 0) text.push_back(',');
        unit(text, i);
    }
    text += close;
    return text;
}

std::string many_small_arrays(std::size_t size) {
    return build(size, "[", "]", [](std::string& t, std::size_t i) {
        t += '[';
        t += std::to_string(i % 256);
        t += ']';
    });
}

std::string long_byte_array(std::size_t size) {
    std::mt19937 rng(7);
    return build(size, "[", "]", [&](std::string& t, std::size_t) { t += std::to_string(rng() % 256); });
}

std::string unclosed_byte_array(std::size_t size) {
    std::string text = long_byte_array(size);
    text.pop_back();
    return text;
}

std::string wide_object(std::size_t size) {
    return build(size, "{", "}", [](std::string& t, std::size_t i) {
        t += "\"k";
        t += std::to_string(i);
        t += "\":";
        t += std::to_string(i % 1000);
    });
}

// Nesting up to the limit, over and over: the outer array and 127 levels below it.
std::string deep_nesting(std::size_t size) {
    const std::string one = std::string(127, '[') + "1" + std::string(127, ']');
    return build(size, "[", "]", [&](std::string& t, std::size_t) { t += one; });
}

std::string long_strings(std::size_t size) {
    std::string one = "\"";
    for (int i = 0; one.size() < 64 * 1024; ++i)
        one += (i % 50 == 49) ? "\\n" : (i % 37 == 0 ? "\xc3\xa9" : "word ");
    one += '"';
    return build(size, "[", "]", [&](std::string& t, std::size_t) { t += one; });
}

struct Shape {
    const char* name;
    std::string (*make)(std::size_t);
    bool valid = true;
};

struct Mode {
    const char* name;
    std::function<bool(const std::string&)> read;  // true when the text was read without an error
};

struct Figure {
    double ms_per_mib = 0;
    double peak_per_byte = 0;
    double seconds = 0;
    bool ok = false;
    const char* failure = nullptr;  // why there is no figure
};

// One read in a child process of its own, so that the peak is that read's alone and a reader that
// crashes, runs out of memory or never ends costs this case only.
Figure measure_once(const Mode& mode, const std::string& text) {
    struct Report {
        double seconds;
        std::size_t before;
        std::size_t peak;
        bool ok;
        bool out_of_memory;
    };
    malloc_trim(0);  // so that the child's read cannot reuse memory the text's making left resident
    int fds[2];
    if (pipe(fds) != 0) return {.failure = "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // A reader that runs away with memory meets this limit instead of the machine's.
        const rlimit limit{kMemoryLimit, kMemoryLimit};
        setrlimit(RLIMIT_AS, &limit);
        Report report{};
        report.before = status_field("VmRSS");
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        try {
            report.ok = mode.read(text);
        } catch (const std::bad_alloc&) {
            report.out_of_memory = true;
        }
        report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report.peak = status_field("VmHWM");
        const ssize_t written = write(fds[1], &report, sizeof report);
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {.failure = "no child process"};
    }
    Report report{};
    pollfd wait_for{fds[0], POLLIN, 0};
    const bool answered = poll(&wait_for, 1, static_cast<int>(kGiveUpSeconds * 1000)) == 1 &&
                          read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(fds[0]);
    if (!answered) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!answered) {
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) return {.failure = "crashed"};
        return {.seconds = kGiveUpSeconds, .failure = "not finished in time"};
    }
    if (report.out_of_memory) return {.failure = "out of memory"};
    Figure f;
    f.seconds = report.seconds;
    f.ms_per_mib = report.seconds * 1000 / (static_cast<double>(text.size()) / kMiB);
    f.peak_per_byte = static_cast<double>(report.peak > report.before ? report.peak - report.before : 0) /
                      static_cast<double>(text.size());
    f.ok = report.ok;
    return f;
}

// The fastest of a few reads, and the largest peak.
Figure measure(const Mode& mode, const std::string& text, bool smoke) {
    Figure best = measure_once(mode, text);
    for (int round = 1; round < (smoke ? 1 : 3) && best.failure == nullptr && best.seconds < 1.0; ++round) {
        const Figure f = measure_once(mode, text);
        if (f.failure != nullptr) return f;
        best.ms_per_mib = std::min(best.ms_per_mib, f.ms_per_mib);
        best.peak_per_byte = std::max(best.peak_per_byte, f.peak_per_byte);
    }
    return best;
}

}  // namespace

int main() {
    const char* smoke_env = std::getenv("VOCARIA_BENCH_SMOKE");
    const bool smoke = smoke_env != nullptr && std::string(smoke_env) == "1";
    const std::vector<std::size_t> sizes =
        smoke ? std::vector<std::size_t>{kMiB} : std::vector<std::size_t>{kMiB, 4 * kMiB, 16 * kMiB};
    if (!reset_peak()) std::printf("note: the peak memory cannot be reset here; peaks are upper bounds\n");

    // A read that holds its result until it is measured, then drops it.
    auto keep = [](auto result) { return result.ok(); };
    const std::vector<Mode> modes = {
        {"values", [&](const std::string& t) { return keep(vocaria::json::parse(t)); }},
        {"bytes",
         [&](const std::string& t) { return keep(vocaria::json::parse(t, {.bytes_as_binary = true})); }},
        {"document", [&](const std::string& t) { return keep(vocaria::json::parse_document(t)); }},
        // An event a page emits: its message read as the bridge reads it, the payload written back out
        // as the text every listening page is sent.
        {"emitted",
         [&](const std::string& t) {
             auto value = vocaria::json::parse(t, {.bytes_as_binary = true});
             return value.ok() && !vocaria::json::write(value.value()).empty();
         }},
    };
    const std::vector<Shape> shapes = {
        {"many small arrays", many_small_arrays},
        {"one long byte array", long_byte_array},
        {"unclosed byte array", unclosed_byte_array, false},
        {"one wide object", wide_object},
        {"deep nesting, repeated", deep_nesting},
        {"long strings", long_strings},
    };

    // A case slower than this at one size is not run at the next (four times the size), so a reader that
    // grows with the square of its input still finishes the run.
    constexpr double kSkipAfterSeconds = 8.0;
    std::printf("%-24s %-9s %6s %12s %22s %14s %16s\n", "shape", "mode", "MiB", "ms per MiB", "(goal)",
                "peak / input", "(goal)");
    for (const Shape& shape : shapes) {
        for (const Mode& mode : modes) {
            std::string skip;  // why the larger sizes are not run
            for (const std::size_t size : sizes) {
                const std::string text = shape.make(size);
                if (!skip.empty()) {
                    std::printf("%-24s %-9s %6zu   not run: %s\n", shape.name, mode.name, size / kMiB,
                                skip.c_str());
                    continue;
                }
                const Figure f = measure(mode, text, smoke);
                if (f.failure != nullptr) {
                    std::printf("%-24s %-9s %6zu   FAILED: %s\n", shape.name, mode.name, size / kMiB,
                                f.failure);
                    skip = std::string(f.failure) + " at a smaller size";
                    continue;
                }
                if (f.seconds > kSkipAfterSeconds)
                    skip = std::to_string(static_cast<int>(f.seconds)) + " s at a smaller size";
                std::printf("%-24s %-9s %6zu %12.2f %22s %13.2fx %16s%s\n", shape.name, mode.name,
                            size / kMiB, f.ms_per_mib, smoke ? "" : "(flat across sizes)", f.peak_per_byte,
                            smoke ? "" : "(<= 4x input)",
                            f.ok == shape.valid
                                ? ""
                                : (shape.valid ? "  [FAILED: read refused]" : "  [FAILED: read accepted]"));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
