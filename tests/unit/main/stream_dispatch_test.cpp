/*
 * Feeds transcription stream events through dispatch_stream_events and records what was typed,
 * which application events were emitted with their JSON payloads, and what was logged under the
 * shell target. Tokens go to the typing callback when typing is asked for, and stt_done, done and
 * error become transcribe events. Each done and each error is followed by an idle overlay state. A
 * dispatcher whose generation no longer matches the shared counter drops events with an info line,
 * and the counter is compared again for every event.
 */
#include "main/stream_dispatch.h"

#include <gtest/gtest.h>

#include "config/log_targets.h"
#include "platform/fake/fake_app.h"
#include "transcribe/stream_reader.h"
#include "unit/transcribe/log_capture.h"

namespace vocaria {
namespace {

using json::Json;
using transcribe::StreamEvent;

StreamEvent event(std::string type) {
    return StreamEvent{std::move(type)};
}

// A token event whose text may be absent, so tests can check that absent text is not typed.
StreamEvent token(std::optional<std::string> text) {
    StreamEvent e{"token"};
    e.token = std::move(text);
    return e;
}

// Everything one dispatcher run left behind, each list in the order it happened.
struct Dispatch {
    std::vector<std::pair<std::string, std::string>> emitted;  // event name, payload as written
    std::vector<std::string> typed;
    std::vector<std::string> log;
};

// Queues the events, closes the channel and runs the dispatcher to its end on this thread.
Dispatch run(std::vector<StreamEvent> events, bool type_direct, std::uint64_t counter_value = 1,
             std::uint64_t generation = 1, std::function<Result<void>(std::string_view)> typing = {}) {
    // Only the shell target is captured, so the expected log lines are exact.
    vocaria::testing::LogCapture capture({config::kLogShell});
    fake::FakeApp app;
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(counter_value);
    // All events are sent before dispatching starts, so the capacity of 64 must exceed the longest
    // event list a test passes; closing the sender lets the dispatcher end once the queue drains.
    auto [sender, receiver] = host::channel<StreamEvent>(64);
    for (auto& e : events) EXPECT_TRUE(sender.send(std::move(e)));
    sender.close();
    Dispatch result;
    // Each call is recorded before the test's typing result is applied, so a token whose typing
    // fails still appears in typed.
    auto type = [&](std::string_view text) -> Result<void> {
        result.typed.emplace_back(text);
        return typing ? typing(text) : ok();
    };
    dispatch_stream_events(app, std::move(receiver), counter, generation, type_direct, type);
    for (const auto& [name, payload] : app.emitted()) result.emitted.emplace_back(name, json::write(payload));
    result.log = capture.lines();
    return result;
}

using Emitted = std::vector<std::pair<std::string, std::string>>;

TEST(StreamDispatch, TurnsEventsIntoTypingAndApplicationEvents) {
    StreamEvent stt = event("stt_done");
    stt.raw_transcript = "hallo wereld";
    StreamEvent done = event("done");
    done.id = "tr-1";
    done.polished_text = "Hallo wereld.";
    done.processing_ms = 1234;
    StreamEvent error = event("error");
    error.message = "Stream error: error decoding response body";

    // The progress event appears nowhere in the results: it is neither typed nor emitted.
    const Dispatch d = run({token("Hallo"), token(" wereld"), event("progress"), stt, done, error}, true);
    EXPECT_EQ(d.typed, (std::vector<std::string>{"Hallo", " wereld"}));
    EXPECT_EQ(
        d.emitted,
        (Emitted{
            {"transcribe:stt_done", "\"hallo wereld\""},
            {"transcribe:done", "{\"id\":\"tr-1\",\"polishedText\":\"Hallo wereld.\",\"processingMs\":1234}"},
            {"overlay:state", "\"idle\""},
            {"transcribe:error", "\"Stream error: error decoding response body\""},
            {"overlay:state", "\"idle\""},
        }));
    EXPECT_TRUE(d.log.empty());
}

TEST(StreamDispatch, AbsentFieldsBecomeNull) {
    // stt_done emits null with no idle after it, while each done and the error get their own idle.
    const Dispatch d = run({event("stt_done"), event("done"), event("done"), event("error")}, true);
    EXPECT_EQ(d.emitted, (Emitted{
                             {"transcribe:stt_done", "null"},
                             {"transcribe:done", "{\"id\":null,\"polishedText\":null,\"processingMs\":null}"},
                             {"overlay:state", "\"idle\""},
                             {"transcribe:done", "{\"id\":null,\"polishedText\":null,\"processingMs\":null}"},
                             {"overlay:state", "\"idle\""},
                             {"transcribe:error", "null"},
                             {"overlay:state", "\"idle\""},
                         }));
}

TEST(StreamDispatch, TokensAreTypedOnlyWhenAskedAndPresent) {
    const Dispatch off = run({token("a"), token("b")}, false);
    EXPECT_TRUE(off.typed.empty());
    EXPECT_TRUE(off.emitted.empty());
    EXPECT_TRUE(off.log.empty());

    // An absent token is skipped but an empty one is still passed to typing, so typed holds one
    // empty string.
    const Dispatch absent = run({token(std::nullopt), token("")}, true);
    EXPECT_EQ(absent.typed, std::vector<std::string>{""});
}

TEST(StreamDispatch, TypingFailureIsLoggedAndLaterEventsGoOn) {
    const Dispatch d =
        run({token("bad"), token("good"), event("done")}, true, 1, 1, [](std::string_view text) {
            return text == "bad" ? Result<void>(make_error("text holds a NUL character")) : ok();
        });
    EXPECT_EQ(d.typed, (std::vector<std::string>{"bad", "good"}));
    EXPECT_EQ(d.log, std::vector<std::string>{
                         "error vocaria_desktop Failed to type token: text holds a NUL character"});
    // The failure stops neither good nor the done event, which gives done plus its idle.
    ASSERT_EQ(d.emitted.size(), 2u);
    EXPECT_EQ(d.emitted[0].first, "transcribe:done");
}

// A reply cut short ends with the reader's early-end error: the page hears of it and the pill goes idle,
// unless a newer transcription has been accepted meanwhile.
TEST(StreamDispatch, EarlyEndOfTheReplyIsAnErrorThenIdleUnlessStale) {
    const auto early = [] {
        return std::vector<StreamEvent>{event("stt_done"),
                                        StreamEvent::error(std::string(transcribe::kEarlyEndMessage))};
    };
    const Dispatch current = run(early(), true);
    EXPECT_EQ(
        current.emitted,
        (Emitted{
            {"transcribe:stt_done", "null"},
            {"transcribe:error", "\"Stream error: the reply ended early, without a done or error event\""},
            {"overlay:state", "\"idle\""},
        }));
    // Counter 3 against generation 2 makes the dispatcher stale, so both events are dropped with
    // one line each.
    const Dispatch stale = run(early(), true, 3, 2);
    EXPECT_TRUE(stale.emitted.empty());
    EXPECT_EQ(stale.log,
              std::vector<std::string>(2,
                                       "info vocaria_desktop Skipping stale transcription event (gen 2 "
                                       "superseded)"));
}

TEST(StreamDispatch, StaleDispatcherDropsEverythingWithAnInfoLine) {
    const Dispatch d =
        run({token("a"), event("done"), event("error")}, true, /*counter*/ 3, /*generation*/ 2);
    EXPECT_TRUE(d.typed.empty());
    EXPECT_TRUE(d.emitted.empty());
    EXPECT_EQ(d.log, std::vector<std::string>(
                         3, "info vocaria_desktop Skipping stale transcription event (gen 2 superseded)"));
}

TEST(StreamDispatch, NewerAcceptMidStreamSilencesTheOlderOne) {
    fake::FakeApp app;
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(1);
    auto [sender, receiver] = host::channel<StreamEvent>(64);
    for (auto e : {token("one"), token("two"), event("done")}) ASSERT_TRUE(sender.send(std::move(e)));
    sender.close();
    std::vector<std::string> typed;
    // The counter moves from 1 to 2 while one is typed, so two and done find generation 1 stale
    // and are dropped.
    dispatch_stream_events(app, std::move(receiver), counter, 1, true, [&](std::string_view text) {
        typed.emplace_back(text);
        counter->fetch_add(1);  // another upload was accepted while this token was typed
        return ok();
    });
    EXPECT_EQ(typed, std::vector<std::string>{"one"});
    EXPECT_TRUE(app.emitted().empty());
}

}  // namespace
}  // namespace vocaria
