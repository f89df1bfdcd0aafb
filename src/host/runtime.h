#pragma once
// The async runtime: a pool of workers for detached tasks, and bounded first-in-first-out channels
// that join two tasks. A send blocks while the channel is full (real back-pressure); a receive blocks
// while it is empty. Closing the sending side lets the receiver drain what was queued and then see the
// end; dropping the receiver makes every later send fail.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vocaria::host {

class Runtime {
  public:
    // Starts `workers` threads. Tasks may block (on the network, on a full channel), so when every worker
    // is busy the pool grows, up to `max_workers`, rather than let a queued task wait for a blocked one.
    explicit Runtime(std::size_t workers = default_worker_count(), std::size_t max_workers = 64);
    ~Runtime();  // finishes the tasks already queued, then joins the workers
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the task on a worker; nobody waits for it. A task that throws ends the process.
    void spawn(std::function<void()> task);

    // Blocks until no task is queued or running.
    void wait_idle();

    static std::size_t default_worker_count();

  private:
    void worker_loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    std::size_t idle_workers_ = 0;
    std::size_t max_workers_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

namespace detail {
template <typename T>
struct ChannelCore {
    explicit ChannelCore(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Receiver;

// The sending half. Copies share the channel; the channel closes when the last copy is gone.
template <typename T>
class Sender {
  public:
    Sender(const Sender& other) : core_(other.core_) { add_sender(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { close(); }

    // Waits while the channel is full. False when the receiver is gone (the value is dropped).
    bool send(T value) {
        if (!core_) return false;
        std::unique_lock lock(core_->mutex);
        core_->writable.wait(lock,
                             [&] { return !core_->receiver_alive || core_->items.size() < core_->capacity; });
        if (!core_->receiver_alive) return false;
        core_->items.push_back(std::move(value));
        core_->readable.notify_one();
        return true;
    }

    // Ends this sender early; the receiver sees the end once every sender is closed.
    void close() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            if (--core_->senders == 0) core_->readable.notify_all();
        }
        core_.reset();
    }

    bool receiver_alive() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return core_->receiver_alive;
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t);
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    void add_sender() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        core_->items.clear();
        core_->writable.notify_all();
    }

    // The next value; empty once every sender is closed and the queue is drained.
    std::optional<T> receive() {
        std::unique_lock lock(core_->mutex);
        core_->readable.wait(lock, [&] { return !core_->items.empty() || core_->senders == 0; });
        if (core_->items.empty()) return std::nullopt;
        T value = std::move(core_->items.front());
        core_->items.pop_front();
        core_->writable.notify_one();
        return value;
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t);
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace vocaria::host
