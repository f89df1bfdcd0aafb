#include "host/runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vocaria::host {

Runtime::Runtime(std::size_t workers, std::size_t max_workers)
    : max_workers_(std::max(workers, max_workers)) {
    workers = std::max<std::size_t>(workers, 1);
    std::lock_guard lock(mutex_);
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto& worker : workers) worker.join();
}

std::size_t Runtime::default_worker_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

void Runtime::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (!stopping_ && idle_workers_ < queue_.size() && workers_.size() < max_workers_)
            workers_.emplace_back([this] { worker_loop(); });
    }
    wake_.notify_one();
}

void Runtime::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void Runtime::worker_loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_workers_;
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_workers_;
            if (queue_.empty()) return;  // stopping, and nothing left to run
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fatal: an async task failed: %s\n", e.what());
            std::terminate();
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (queue_.empty() && running_ == 0) idle_.notify_all();
        }
    }
}

}  // namespace vocaria::host
