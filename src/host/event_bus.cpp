/*
 * Native listeners and page listeners are kept in two id-keyed maps under one mutex. `emit` copies
 * the matching native handlers out under the lock, runs them without it, and then passes the
 * payload to the caller's delivery callback. `page_targets` lists the page listeners a delivery
 * should reach. Native ids come from `next_id_` starting at 1, and page ids are expected to come
 * from `next_id` as well. `EventPayload` converts a read tree to an nlohmann value at most once
 * and caches it in `converted_`.
 */
#include "host/event_bus.h"

namespace vocaria::host {

const Json& EventPayload::value() const {
    if (json_ != nullptr) return *json_;
    // The result is cached in the mutable `converted_`, so the reference returned stays valid as
    // long as the payload does.
    if (!converted_) converted_ = read_->to_json();
    return *converted_;
}

std::string EventPayload::text() const {
    // Writes from whichever form was emitted, never from the cache, so asking for text never
    // builds an nlohmann value.
    return json_ != nullptr ? json::write(*json_) : json::write(*read_);
}

std::uint64_t EventBus::listen(std::string_view event, EventHandler handler) {
    std::lock_guard lock(mutex_);
    // Post-increment, so ids start at 1 and 0 is never handed out.
    const auto id = next_id_++;
    listeners_[id] = {std::string(event), std::move(handler)};
    return id;
}

void EventBus::unlisten(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

bool EventBus::has_listeners(std::string_view event) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : listeners_)
        if (entry.first == event) return true;
    return false;
}

std::vector<EventHandler> EventBus::handlers_of(std::string_view event) const {
    // Copies are taken so that handlers run after the lock is released. A listener added during an
    // emission misses it, and one removed during it still runs that once.
    std::vector<EventHandler> handlers;
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : listeners_)
        if (entry.first == event) handlers.push_back(entry.second);
    return handlers;
}

void EventBus::emit(std::string_view event, const EventPayload& payload,
                    std::optional<std::string_view> window, const Delivery& deliver) {
    // A page's payload is as large as the page made it: as nlohmann values it takes some 16 to 32 bytes
    // for each byte of dense text, so it is converted only for a listener that takes such a value.
    if (auto handlers = handlers_of(event); !handlers.empty()) {
        // Only converted when some native handler will take it.
        const Json& value = payload.value();
        for (auto& handler : handlers) handler(value);
    }
    // With an empty `deliver`, only the native listeners hear the event.
    if (deliver) deliver(window, event, payload);
}

std::uint64_t EventBus::next_id() {
    std::lock_guard lock(mutex_);
    return next_id_++;
}

void EventBus::add_page_listener(std::uint64_t id, std::string window, std::string event) {
    std::lock_guard lock(mutex_);
    page_listeners_[id] = {std::move(window), std::move(event)};
}

void EventBus::remove_page_listener(std::string_view window, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = page_listeners_.find(id);
    // A matching id from another window is ignored.
    if (it != page_listeners_.end() && it->second.window == window) page_listeners_.erase(it);
}

void EventBus::drop_page_listeners(std::string_view window) {
    std::lock_guard lock(mutex_);
    std::erase_if(page_listeners_, [&](const auto& entry) { return entry.second.window == window; });
}

std::vector<EventBus::PageTarget> EventBus::page_targets(std::string_view event,
                                                         std::optional<std::string_view> window) const {
    std::vector<PageTarget> targets;
    std::lock_guard lock(mutex_);
    // The map orders by id, so targets come out in registration order when ids come from
    // `next_id`.
    for (const auto& [id, listener] : page_listeners_) {
        if (listener.event != event) continue;
        // With no window, listeners in every window match.
        if (window && listener.window != *window) continue;
        targets.push_back({id, listener.window});
    }
    return targets;
}

}  // namespace vocaria::host
