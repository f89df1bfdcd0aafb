#include "main/typing.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <thread>

#include "main/typing_plan.h"
#include "platform/keyboard.h"
#include "platform/platform.h"

namespace vocaria {

namespace {

Result<std::unique_ptr<platform::KeyboardSimulator>> create_simulator(platform::Platform& platform) {
    std::unique_ptr<platform::KeyboardSimulator> simulator;
    if (platform.new_keyboard) simulator = platform.new_keyboard();
    if (!simulator)
        return make_error(
            "Cannot create the keyboard simulator: no keyboard input simulation on this system");
    VOCARIA_TRY(simulator->open());
    return simulator;
}

// Types the whole text with a simulator that already exists; the simulator is released by the caller
// whatever the outcome.
Result<void> type_with(platform::KeyboardSimulator& simulator, std::string_view text) {
    const std::vector<platform::KeyEvent> events = VOCARIA_TRY(plan_typing(text));
    if (events.empty()) return ok();
    const platform::SendOutcome outcome = simulator.send(events);
    if (outcome.inserted < events.size()) {
        std::string message =
            fmt::format("Not all keystrokes were inserted: {} of {} events", outcome.inserted, events.size());
        if (!outcome.detail.empty()) message += ": " + outcome.detail;
        return make_error(std::move(message));
    }
    return ok();
}

}  // namespace

Result<void> simulate_typing(platform::Platform& platform, std::string_view text) {
    const std::unique_ptr<platform::KeyboardSimulator> simulator = VOCARIA_TRY(create_simulator(platform));
    return type_with(*simulator, text);
}

Result<void> simulate_typing_delayed(platform::Platform& platform, std::string_view text) {
    const std::unique_ptr<platform::KeyboardSimulator> simulator = VOCARIA_TRY(create_simulator(platform));
    // A blocking pause of this thread between creating the simulator and the first keystroke.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return type_with(*simulator, text);
}

}  // namespace vocaria
