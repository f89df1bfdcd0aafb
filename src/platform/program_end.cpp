#include "platform/program_end.h"

#include <mutex>
#include <vector>

namespace vocaria::platform {

namespace {

std::mutex& steps_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& steps() {
    static std::vector<std::function<void()>> list;
    return list;
}

}  // namespace

void at_program_end(std::function<void()> step) {
    std::lock_guard lock(steps_mutex());
    steps().push_back(std::move(step));
}

void run_program_end() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(steps_mutex());
        taken.swap(steps());
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)();
}

}  // namespace vocaria::platform
