#pragma once
// A keyboard simulator that records the batches it is given instead of typing them.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace vocaria::fake {

// Shared by every simulator one factory makes; tests read and script it.
struct FakeKeyboardLog {
    std::mutex mutex;

    // Scripted behaviour.
    std::optional<std::string> open_failure;  // open() fails with this text
    std::optional<std::size_t> insert_limit;  // send() takes at most this many events
    std::string insert_detail;                // the detail given when the limit cuts a batch

    // What happened.
    int created = 0;
    int released = 0;
    struct Batch {
        int simulator;  // 1 for the first simulator the factory made
        std::vector<platform::KeyEvent> events;
        std::chrono::steady_clock::time_point opened_at;
        std::chrono::steady_clock::time_point sent_at;
    };
    std::vector<Batch> batches;
};

class FakeKeyboard : public platform::KeyboardSimulator {
  public:
    FakeKeyboard(std::shared_ptr<FakeKeyboardLog> log, int number);
    ~FakeKeyboard() override;

    Result<void> open() override;
    platform::SendOutcome send(std::span<const platform::KeyEvent> events) override;

  private:
    std::shared_ptr<FakeKeyboardLog> log_;
    int number_;
    std::chrono::steady_clock::time_point opened_at_;
};

// A factory for Platform::new_keyboard whose simulators all write to `log`.
std::function<std::unique_ptr<platform::KeyboardSimulator>()> fake_keyboard_factory(
    std::shared_ptr<FakeKeyboardLog> log);

}  // namespace vocaria::fake
