#pragma once
// Application events, as every host delivers them: native listeners run on the emitting thread, before
// the event goes on to the pages (the backend's delivery), so a native listener always hears an event
// no later than any page. A page's payload (a read tree) becomes an nlohmann value only when someone
// asks for one: a native listener, or a host that keeps a history.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/json.h"

namespace vocaria::host {

// An event's payload as it was emitted: an nlohmann value, or the tree a page's message was read into.
// Lives as long as the emission; not shared between threads.
class EventPayload {
  public:
    explicit EventPayload(const Json& value) : json_(&value) {}
    explicit EventPayload(const json::Value& value) : read_(&value) {}
    EventPayload(const EventPayload&) = delete;
    EventPayload& operator=(const EventPayload&) = delete;

    // The nlohmann value; a read tree is converted on the first call, once.
    const Json& value() const;
    // The JSON text, written from what was emitted (a read tree is written from the tree).
    std::string text() const;
    // Whether the nlohmann value exists yet (it was emitted as one, or someone asked for it).
    bool converted() const { return json_ != nullptr || converted_.has_value(); }

  private:
    const Json* json_ = nullptr;
    const json::Value* read_ = nullptr;
    mutable std::optional<Json> converted_;
};

class EventBus {
  public:
    // Where an event goes after the native listeners: to every page (no window) or one window's.
    using Delivery = std::function<void(std::optional<std::string_view> window, std::string_view event,
                                        const EventPayload& payload)>;

    // Native listeners; any thread.
    std::uint64_t listen(std::string_view event, EventHandler handler);
    void unlisten(std::uint64_t id);
    bool has_listeners(std::string_view event) const;

    // Runs the native listeners of the event (outside the bus's lock, so one may listen or emit in
    // turn), then hands the event to `deliver`.
    void emit(std::string_view event, const EventPayload& payload, std::optional<std::string_view> window,
              const Delivery& deliver);

    // Listeners registered by pages. Their ids come from the same count as the native listeners', so
    // one id never names two listeners. A host adds and removes them on its event-loop thread, where it
    // delivers, so that a delivery sees the listeners of the moment it runs.
    std::uint64_t next_id();
    void add_page_listener(std::uint64_t id, std::string window, std::string event);
    // Only the window that registered the listener can remove it.
    void remove_page_listener(std::string_view window, std::uint64_t id);
    // A window's document went away (it reloads): its listeners went with it.
    void drop_page_listeners(std::string_view window);

    struct PageTarget {
        std::uint64_t id;
        std::string window;
        bool operator==(const PageTarget&) const = default;
    };
    // The page listeners an event reaches, in the order they were registered.
    std::vector<PageTarget> page_targets(std::string_view event,
                                         std::optional<std::string_view> window) const;

  private:
    std::vector<EventHandler> handlers_of(std::string_view event) const;

    struct PageListener {
        std::string window;
        std::string event;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::pair<std::string, EventHandler>> listeners_;
    std::map<std::uint64_t, PageListener> page_listeners_;
    std::uint64_t next_id_ = 1;
};

}  // namespace vocaria::host
