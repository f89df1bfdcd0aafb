#include "platform/fake/fake_keyboard.h"

#include <algorithm>

namespace vocaria::fake {

FakeKeyboard::FakeKeyboard(std::shared_ptr<FakeKeyboardLog> log, int number)
    : log_(std::move(log)), number_(number) {}

FakeKeyboard::~FakeKeyboard() {
    std::lock_guard lock(log_->mutex);
    ++log_->released;
}

Result<void> FakeKeyboard::open() {
    std::lock_guard lock(log_->mutex);
    if (log_->open_failure) return make_error(*log_->open_failure);
    opened_at_ = std::chrono::steady_clock::now();
    return ok();
}

platform::SendOutcome FakeKeyboard::send(std::span<const platform::KeyEvent> events) {
    std::lock_guard lock(log_->mutex);
    const std::size_t taken = std::min(events.size(), log_->insert_limit.value_or(events.size()));
    log_->batches.push_back({number_, std::vector<platform::KeyEvent>(events.begin(), events.begin() + taken),
                             opened_at_, std::chrono::steady_clock::now()});
    return {taken, taken < events.size() ? log_->insert_detail : std::string()};
}

std::function<std::unique_ptr<platform::KeyboardSimulator>()> fake_keyboard_factory(
    std::shared_ptr<FakeKeyboardLog> log) {
    return [log]() -> std::unique_ptr<platform::KeyboardSimulator> {
        int number;
        {
            std::lock_guard lock(log->mutex);
            number = ++log->created;
        }
        return std::make_unique<FakeKeyboard>(log, number);
    };
}

}  // namespace vocaria::fake
