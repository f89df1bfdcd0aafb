#pragma once
// Splits an index range over a few threads for the finishing steps, whose elements are independent;
// the calling thread takes the first part. Small ranges stay on the calling thread.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace vocaria::audio {

// Finishing is a short burst on the event-loop thread that the user waits for: use every core, up to 8.
inline unsigned default_worker_count() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

template <typename Body>  // Body(std::size_t part, std::size_t begin, std::size_t end)
void parallel_ranges(std::size_t count, std::size_t min_per_part, unsigned parts, Body&& body) {
    std::size_t n = std::min<std::size_t>(
        parts, std::max<std::size_t>(1, count / std::max<std::size_t>(1, min_per_part)));
    if (n <= 1) {
        body(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    const std::size_t per = count / n;
    std::vector<std::jthread> workers;
    workers.reserve(n - 1);
    for (std::size_t k = 1; k < n; ++k)
        workers.emplace_back(
            [&body, k, per, n, count] { body(k, k * per, k + 1 == n ? count : (k + 1) * per); });
    body(std::size_t{0}, std::size_t{0}, per);
}

}  // namespace vocaria::audio
