#pragma once
// A value with a lock of its own. A holder that leaves by an exception poisons the lock; a poisoned lock
// is fatal, so the process ends instead of letting anyone see a half-updated value.

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace vocaria {

template <typename T>
class Locked {
  public:
    Locked() = default;
    explicit Locked(T initial) : value_(std::move(initial)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    class Guard {
      public:
        explicit Guard(Locked& owner)
            : lock_(owner.mutex_), value_(owner.value_), exceptions_(std::uncaught_exceptions()) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) {
                std::fputs("fatal: a lock was poisoned by a failing holder\n", stderr);
                std::terminate();
            }
        }
        T& operator*() { return value_; }
        T* operator->() { return &value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }

    T get() {
        auto guard = lock();
        return *guard;
    }

    void set(T value) {
        auto guard = lock();
        *guard = std::move(value);
    }

    T replace(T value) {
        auto guard = lock();
        return std::exchange(*guard, std::move(value));
    }

  private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace vocaria
