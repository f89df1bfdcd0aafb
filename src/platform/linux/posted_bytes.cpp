#include "platform/linux/posted_bytes.h"

#include <algorithm>

namespace vocaria::linux_backend {

bool PostedBytes::valid_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

void PostedBytes::put(const void* view, std::string name, std::vector<std::uint8_t> bytes) {
    std::erase_if(entries_, [&](const Entry& e) { return e.view == view && e.name == name; });
    if (entries_.size() >= kKept) entries_.pop_front();
    entries_.push_back({view, std::move(name), std::move(bytes)});
}

std::optional<std::vector<std::uint8_t>> PostedBytes::take(const void* view, std::string_view name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->view != view || it->name != name) continue;
        std::vector<std::uint8_t> bytes = std::move(it->bytes);
        entries_.erase(it);
        return bytes;
    }
    if (auto kept = answer(view, name)) return *kept;
    return std::nullopt;
}

std::string PostedBytes::keep_answer(const void* view, std::vector<std::uint8_t> bytes) {
    std::string name = "answer-" + std::to_string(next_answer_++);
    if (answers_.size() >= kAnswersKept) answers_.pop_front();
    answers_.push_back({view, name, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))});
    return name;
}

std::shared_ptr<const std::vector<std::uint8_t>> PostedBytes::answer(const void* view,
                                                                     std::string_view name) const {
    for (const Answer& a : answers_)
        if (a.view == view && a.name == name) return a.bytes;
    return nullptr;
}

}  // namespace vocaria::linux_backend
