/*
 * Tests the event bus, which runs native listeners and hands events to pages through a delivery
 * callback. emit calls the event's native listeners in registration order and then calls delivery
 * once. A payload read as text is converted to a Json value only when a native listener takes it.
 * Native listener ids and page ids come from one sequence, and page listeners are kept per window
 * and event for page_targets to select.
 */
#include "host/event_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vocaria::host {
namespace {

// Records one delivery call; window stays empty when the event went to every window.
struct Delivered {
    std::optional<std::string> window;
    std::string event;
    std::string text;
    bool converted;  // whether the payload had become an nlohmann value by the time it was delivered
    bool operator==(const Delivered&) const = default;
};

// The delivery callback writes pages <event> into the same log the native listeners use, so one
// log shows the order across both.
struct Recorder {
    std::vector<std::string> log;  // native listeners and deliveries, in the order they ran
    std::vector<Delivered> delivered;
    EventBus::Delivery delivery() {
        return [this](std::optional<std::string_view> window, std::string_view event,
                      const EventPayload& payload) {
            log.push_back("pages " + std::string(event));
            delivered.push_back({window ? std::optional<std::string>(*window) : std::nullopt,
                                 std::string(event), payload.text(), payload.converted()});
        };
    }
};

// Listeners of b never run for a; both listeners of a see the payload before the single delivery,
// which names no window.
TEST(EventBus, NativeListenersOfTheEventRunBeforeThePagesAndOthersNever) {
    EventBus bus;
    Recorder rec;
    bus.listen("a", [&](const Json& v) { rec.log.push_back("first " + json::write(v)); });
    bus.listen("b", [&](const Json&) { rec.log.push_back("other event"); });
    bus.listen("a", [&](const Json& v) { rec.log.push_back("second " + json::write(v)); });
    const Json payload = {{"n", 1}};
    bus.emit("a", EventPayload(payload), std::nullopt, rec.delivery());
    EXPECT_EQ(rec.log, (std::vector<std::string>{R"(first {"n":1})", R"(second {"n":1})", "pages a"}));
    EXPECT_EQ(rec.delivered, (std::vector<Delivered>{{std::nullopt, "a", R"({"n":1})", true}}));
}

TEST(EventBus, AnEventEmittedByANativeListenerReachesThePagesFirst) {
    // The listener's own emission is complete before the bus hands the first event on.
    EventBus bus;
    Recorder rec;
    bus.listen("a", [&](const Json&) { bus.emit("b", EventPayload(Json(2)), std::nullopt, rec.delivery()); });
    bus.emit("a", EventPayload(Json(1)), std::nullopt, rec.delivery());
    EXPECT_EQ(rec.log, (std::vector<std::string>{"pages b", "pages a"}));
}

// With no native listener the read value is delivered unconverted; with one it is converted, while
// the delivered text stays the same.
TEST(EventBus, AReadPayloadBecomesAnNlohmannValueOnlyForANativeListener) {
    auto read = json::parse(R"({"list":[1,2],"text":"abc"})");
    ASSERT_TRUE(read);
    EventBus bus;
    Recorder rec;
    bus.emit("quiet", EventPayload(*read), "overlay", rec.delivery());
    std::vector<std::string> heard;
    bus.listen("heard", [&](const Json& v) { heard.push_back(json::write(v)); });
    bus.emit("heard", EventPayload(*read), std::nullopt, rec.delivery());
    EXPECT_EQ(heard, std::vector<std::string>{R"({"list":[1,2],"text":"abc"})"});
    EXPECT_EQ(rec.delivered, (std::vector<Delivered>{
                                 {"overlay", "quiet", R"({"list":[1,2],"text":"abc"})", false},
                                 {std::nullopt, "heard", R"({"list":[1,2],"text":"abc"})", true},
                             }));
}

// An id taken with next_id between two listen calls differs from both, so page and native ids
// never collide; removing one of two listeners keeps the event listened to, and emit accepts a
// null delivery.
TEST(EventBus, UnlistenStopsOneListenerAndIdsAreNeverShared) {
    EventBus bus;
    int calls = 0;
    const auto first = bus.listen("a", [&](const Json&) { ++calls; });
    const auto page = bus.next_id();
    const auto second = bus.listen("a", [&](const Json&) { calls += 10; });
    EXPECT_NE(first, page);
    EXPECT_NE(page, second);
    EXPECT_NE(first, second);
    bus.unlisten(first);
    EXPECT_TRUE(bus.has_listeners("a"));
    bus.emit("a", EventPayload(Json(nullptr)), std::nullopt, nullptr);
    EXPECT_EQ(calls, 10);
    bus.unlisten(second);
    EXPECT_FALSE(bus.has_listeners("a"));
}

// Targets come back in id order (1, 3, 4) although 3 was added first, filtered by window when one
// is given; removal needs both window and id to match, and drop_page_listeners clears every event
// of a window.
TEST(EventBus, PageTargetsFollowTheEventTheWindowAndRegistrationOrder) {
    EventBus bus;
    bus.add_page_listener(3, "main", "a");
    bus.add_page_listener(1, "overlay", "a");
    bus.add_page_listener(2, "main", "b");
    bus.add_page_listener(4, "main", "a");
    using T = EventBus::PageTarget;
    EXPECT_EQ(bus.page_targets("a", std::nullopt),
              (std::vector<T>{{1, "overlay"}, {3, "main"}, {4, "main"}}));
    EXPECT_EQ(bus.page_targets("a", "main"), (std::vector<T>{{3, "main"}, {4, "main"}}));
    EXPECT_EQ(bus.page_targets("c", std::nullopt), std::vector<T>{});

    bus.remove_page_listener("overlay", 3);  // another window's listener stays
    EXPECT_EQ(bus.page_targets("a", "main"), (std::vector<T>{{3, "main"}, {4, "main"}}));
    bus.remove_page_listener("main", 3);
    EXPECT_EQ(bus.page_targets("a", std::nullopt), (std::vector<T>{{1, "overlay"}, {4, "main"}}));

    bus.drop_page_listeners("main");
    EXPECT_EQ(bus.page_targets("a", std::nullopt), (std::vector<T>{{1, "overlay"}}));
    EXPECT_EQ(bus.page_targets("b", std::nullopt), std::vector<T>{});
}

}  // namespace
}  // namespace vocaria::host
