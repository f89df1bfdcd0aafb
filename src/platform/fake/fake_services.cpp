#include "platform/fake/fake_services.h"

#include <algorithm>

namespace vocaria::fake {

Result<void> FakeGlobalShortcuts::grab(const platform::Accelerator& accelerator, Handler handler) {
    std::lock_guard lock(mutex_);
    if (std::find(taken_elsewhere.begin(), taken_elsewhere.end(), accelerator) != taken_elsewhere.end())
        return make_error(taken_error);
    for (const auto& [a, h] : grabs_)
        if (a == accelerator) return make_error("the key combination is already grabbed");
    grabs_.emplace_back(accelerator, std::move(handler));
    return ok();
}

void FakeGlobalShortcuts::release(const platform::Accelerator& accelerator) {
    std::lock_guard lock(mutex_);
    std::erase_if(grabs_, [&](const auto& g) { return g.first == accelerator; });
}

bool FakeGlobalShortcuts::press(const platform::Accelerator& accelerator,
                                platform::KeyTransition transition) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [a, h] : grabs_)
            if (a == accelerator) handler = h;
    }
    if (!handler) return false;
    handler(transition);
    return true;
}

std::vector<platform::Accelerator> FakeGlobalShortcuts::grabbed() const {
    std::lock_guard lock(mutex_);
    std::vector<platform::Accelerator> out;
    for (const auto& g : grabs_) out.push_back(g.first);
    return out;
}

Result<void> FakeClipboard::write_text(const std::string& t) {
    if (failure) return make_error(*failure);
    text = t;
    return ok();
}

Result<void> FakeAutostart::enable() {
    if (failure) return make_error(*failure);
    enabled = true;
    return ok();
}

Result<void> FakeAutostart::disable() {
    if (failure) return make_error(*failure);
    enabled = false;
    return ok();
}

Result<bool> FakeAutostart::is_enabled() {
    if (failure) return make_error(*failure);
    return enabled;
}

}  // namespace vocaria::fake
