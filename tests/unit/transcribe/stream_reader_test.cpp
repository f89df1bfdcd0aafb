#include "transcribe/stream_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "config/log_targets.h"
#include "local_server.h"
#include "log_capture.h"
#include "transcribe/http.h"

namespace vocaria::transcribe {
namespace {

using namespace std::chrono_literals;
using transcribe_testing::LocalServer;
using transcribe_testing::Pause;

// A reply body that plays back a script and remembers how long each wait was allowed to take.
class ScriptedBody : public BodyStream {
  public:
    struct Step {
        Status status;
        std::string chunk;
    };
    explicit ScriptedBody(std::vector<Step> steps,
                          std::shared_ptr<std::vector<std::chrono::milliseconds>> waits)
        : steps_(steps.begin(), steps.end()), waits_(std::move(waits)) {}

    Status next(std::string& chunk, std::chrono::milliseconds wait) override {
        waits_->push_back(wait);
        if (steps_.empty()) return Status::End;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        chunk = std::move(step.chunk);
        return step.status;
    }
    std::string failure_text() const override { return "error decoding response body"; }

  private:
    std::deque<Step> steps_;
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits_;
};

using S = BodyStream::Status;

struct ReaderRun {
    std::vector<StreamEvent> events;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::string> log;
};

ReaderRun run_reader(std::vector<ScriptedBody::Step> steps, std::chrono::milliseconds inactivity = 30s) {
    vocaria::testing::LogCapture capture({config::kLogTranscribe});
    auto waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
    auto [sender, receiver] = host::channel<StreamEvent>(64);
    read_event_stream(std::make_unique<ScriptedBody>(std::move(steps), waits), std::move(sender), inactivity);
    ReaderRun run;
    while (auto event = receiver.receive()) run.events.push_back(std::move(*event));
    run.waits = *waits;
    run.log = capture.lines();
    return run;
}

StreamEvent token(std::string text) {
    StreamEvent e{"token"};
    e.token = std::move(text);
    return e;
}

TEST(StreamReader, QueuesEventsInOrderAndSkipsUnreadableLines) {
    const ReaderRun run = run_reader({
        {S::Chunk, "data: {\"type\":\"token\",\"token\":\"Hal\"}\n\ndata: {}\n"},
        {S::Chunk, "data: {\"type\":\"token\",\"token\":\"lo\"}\n\n"},
        {S::Chunk, "data: {\"type\":\"done\",\"processingMs\":1234.5}\n\n"},
        {S::Chunk, "data: {\"type\":\"done\",\"id\":\"a\"}"},  // never closed: lost when the body ends
        {S::End, ""},
    });
    // The unreadable "done" and the lost one leave the reply without an end: the reader says so.
    EXPECT_EQ(run.events, (std::vector<StreamEvent>{token("Hal"), token("lo"),
                                                    StreamEvent::error(std::string(kEarlyEndMessage))}));
    EXPECT_EQ(run.log,
              (std::vector<std::string>{
                  "warning vocaria_desktop::transcribe Failed to parse SSE event: missing field `type` at "
                  "line 1 column 2 - {}",
                  "warning vocaria_desktop::transcribe Failed to parse SSE event: invalid type: floating "
                  "point `1234.5`, expected u64 at line 1 column 36 - "
                  "{\"type\":\"done\",\"processingMs\":1234.5}",
                  "error vocaria_desktop::transcribe SSE stream ended without a done or error event",
              }));
    // Every wait for a chunk gets the whole limit afresh.
    EXPECT_EQ(run.waits, std::vector<std::chrono::milliseconds>(5, 30s));
}

// A body that ends is a finished reply only when it carried a "done" or an "error"; any other end is
// reported like a broken stream, so the page never waits for ever.
TEST(StreamReader, BodyEndingWithoutDoneOrErrorEndsWithTheEarlyEndEvent) {
    const StreamEvent early = StreamEvent::error(std::string(kEarlyEndMessage));
    struct Case {
        const char* body;
        std::vector<StreamEvent> events;
    };
    const std::vector<Case> cases = {
        {"", {early}},
        {"data: {\"type\":\"token\",\"token\":\"a\"}\n\ndata: {\"type\":\"stt_done\"}\n\n",
         {token("a"), StreamEvent{"stt_done"}, early}},
        {"data: {\"type\":\"done\"}\r\n\r\ndata: {\"type\":\"done\"}\r\n\r\n", {early}},
        {"data: {\"type\":\"done\"}\n\ndata: {\"type\":\"token\",\"token\":\"b\"}\n\n",
         {StreamEvent{"done"}, token("b")}},
        {"data: {\"type\":\"error\"}\n\n", {StreamEvent{"error"}}},
    };
    for (const Case& c : cases) {
        const ReaderRun run = run_reader({{S::Chunk, c.body}, {S::End, ""}});
        EXPECT_EQ(run.events, c.events) << c.body;
        const bool reported = !c.events.empty() && c.events.back() == early;
        EXPECT_EQ(run.log, reported ? std::vector<std::string>{"error vocaria_desktop::transcribe SSE stream "
                                                               "ended without a done or error event"}
                                    : std::vector<std::string>{})
            << c.body;
    }
    EXPECT_TRUE(kEarlyEndMessage.starts_with("Stream error: "));
}

TEST(StreamReader, FailedBodyEndsWithStreamErrorEvent) {
    const ReaderRun run =
        run_reader({{S::Chunk, "data: {\"type\":\"token\",\"token\":\"a\"}\n\n"}, {S::Failed, ""}});
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[1], StreamEvent::error("Stream error: error decoding response body"));
    EXPECT_EQ(run.log,
              std::vector<std::string>{
                  "error vocaria_desktop::transcribe SSE stream error: error decoding response body"});
}

TEST(StreamReader, SilenceEndsWithTheTimeoutEvent) {
    const ReaderRun run = run_reader({{S::Chunk, "data: {\"type\":\"done\"}\n\n"}, {S::TimedOut, ""}});
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0], StreamEvent{"done"});
    EXPECT_EQ(run.events[1], StreamEvent::error("Transcriptie timeout \xE2\x80\x94 probeer het opnieuw"));
    EXPECT_EQ(run.events[1].message->size(), 44u);
    EXPECT_EQ(run.log, std::vector<std::string>{
                           "error vocaria_desktop::transcribe SSE stream inactivity timeout (30s)"});
}

TEST(StreamReader, StopsReadingOnceTheReceiverIsGone) {
    auto waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
    auto [sender, receiver] = host::channel<StreamEvent>(64);
    { auto gone = std::move(receiver); }
    read_event_stream(std::make_unique<ScriptedBody>(
                          std::vector<ScriptedBody::Step>{{S::Chunk, "data: {\"type\":\"done\"}\n\n"},
                                                          {S::Chunk, "data: {\"type\":\"done\"}\n\n"}},
                          waits),
                      std::move(sender));
    EXPECT_EQ(waits->size(), 1u);
}

TEST(StreamReader, FullChannelHoldsTheReaderBack) {
    auto waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
    auto [sender, receiver] = host::channel<StreamEvent>(1);
    std::string three;
    for (int i = 0; i < 3; ++i)
        three += "data: {\"type\":\"token\",\"token\":\"" + std::to_string(i) + "\"}\n\n";
    three += "data: {\"type\":\"done\",\"id\":\"3\"}\n\n";
    std::atomic<bool> finished{false};
    std::thread reader([&, sender = std::move(sender)]() mutable {
        read_event_stream(
            std::make_unique<ScriptedBody>(std::vector<ScriptedBody::Step>{{S::Chunk, three}}, waits),
            std::move(sender));
        finished = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(finished.load());  // one event queued, the second waiting for room
    std::vector<std::string> got;
    while (auto event = receiver.receive()) got.push_back(event->token ? *event->token : *event->id);
    reader.join();
    EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// Against a real socket: the silence limit counts only the wait for the next chunk, so a reader that
// was busy elsewhere (a full channel) after one chunk is not timed out for it. The margins are hundreds
// of milliseconds each way, for a loaded machine.
TEST(HttpReplyStream, SilenceClockStartsWithEachWait) {
    LocalServer server(
        {{LocalServer::chunked_head(), LocalServer::chunk("A"), Pause{1400ms}, LocalServer::chunk("B"),
          Pause{2500ms}, LocalServer::chunk("C"), LocalServer::last_chunk()}});
    HttpPost post{server.base() + "/s", {}, "text/plain", "x", HttpLimits{}};
    auto reply = send_post(std::move(post));
    ASSERT_TRUE(reply.ok()) << reply.error();
    std::string chunk;
    ASSERT_EQ(reply.value()->next(chunk, 1000ms), BodyStream::Status::Chunk);
    EXPECT_EQ(chunk, "A");
    // Busy: B arrives 1400 ms after A, 600 ms into the next wait; a clock started at A would have run
    // out 400 ms before B.
    std::this_thread::sleep_for(800ms);
    ASSERT_EQ(reply.value()->next(chunk, 1000ms), BodyStream::Status::Chunk);
    EXPECT_EQ(chunk, "B");
    EXPECT_EQ(reply.value()->next(chunk, 1000ms), BodyStream::Status::TimedOut);  // C comes 2500 ms after B
}

TEST(HttpReplyStream, TotalLimitDuringTheBodyIsAReadFailure) {
    LocalServer server(
        {{LocalServer::chunked_head(), LocalServer::chunk("A"), Pause{600ms}, LocalServer::chunk("B"),
          Pause{1200ms}, LocalServer::chunk("C"), Pause{300ms}, LocalServer::last_chunk()}});
    // B comes 600 ms into the 1200 ms limit, C 600 ms after it ran out.
    HttpPost post{server.base() + "/s", {}, "text/plain", "x", HttpLimits{5000ms, 1200ms, 5000ms}};
    auto reply = send_post(std::move(post));
    ASSERT_TRUE(reply.ok()) << reply.error();
    std::string all;
    std::string chunk;
    BodyStream::Status status;
    while ((status = reply.value()->next(chunk, 5000ms)) == BodyStream::Status::Chunk) all += chunk;
    EXPECT_EQ(status, BodyStream::Status::Failed);
    EXPECT_EQ(all, "AB");
}

TEST(HttpRequest, ConnectionFailureNamesTheUrl) {
    std::string base;
    {
        LocalServer closed({});  // bound, then closed again: nobody listens there any more
        base = closed.base();
    }
    HttpPost post{base + "/api/v1/transcribe", {}, "text/plain", "x", HttpLimits{}};
    auto reply = send_post(std::move(post));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "error sending request for url (" + base + "/api/v1/transcribe)");
}

TEST(HttpRequest, HeaderValuesWithLineBreaksAreRefused) {
    LocalServer server({});
    HttpPost post{
        server.base() + "/x", {"Authorization: Bearer a\r\nX-Injected: 1"}, "text/plain", "x", HttpLimits{}};
    auto reply = send_post(std::move(post));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "builder error");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vocaria::transcribe
