// The transcribe commands through the command table, against a local HTTP server.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "main/app_state.h"
#include "main/commands.h"
#include "platform/fake/fake_app.h"
#include "unit/transcribe/local_server.h"

namespace vocaria {
namespace {

using json::Json;
using transcribe_testing::LocalServer;

// What the command's responder reported: the success flag and its text, which is JSON on success
// and an error message on failure.
struct Answer {
    bool ok = false;
    std::string text;
};

// Each test gets a fake app whose managed state is a fresh AppState, so the commands read
// `api_url` and `session_token` from `state_`, and the tests set them before invoking.
class TranscribeCommand : public ::testing::Test {
  protected:
    TranscribeCommand() : state_(std::make_shared<AppState>()) { app_.state().manage(state_); }

    // Sends the command through the real command table and waits until the runtime has no work
    // left, then returns whatever the responder stored. The mutex guards `answer`, because the
    // responder may run on another thread.
    Answer invoke(const std::string& command, Json args) {
        std::mutex mutex;
        std::optional<Answer> answer;
        host::InvokeRequest request;
        request.command = command;
        request.args = std::move(args);
        host::Responder responder([&](bool ok, std::string text) {
            std::lock_guard lock(mutex);
            answer = Answer{ok, std::move(text)};
        });
        // True only means the table knew the command name; the outcome arrives later through the
        // responder.
        EXPECT_TRUE(dispatch_command(app_, request, responder));
        app_.runtime().wait_idle();  // the command, and the reader and dispatcher it started
        std::lock_guard lock(mutex);
        // If the responder was never called, the result is a failure with a recognisable text
        // rather than an exception.
        return answer.value_or(Answer{false, "no answer"});
    }

    // The arguments carry no `language` field, so the uploaded form must have no language part,
    // which the accepted-stream test checks.
    static Json stream_args() {
        return args("{\"audioData\":[102,76,97,67],\"enhancementLevel\":\"high\",\"typeDirect\":false}");
    }

    // Arguments as the pages send them: JSON text.
    static Json args(std::string_view text) { return json::parse(text).value().to_json(); }

    // The counter moves only when a stream upload is accepted, so every refused or failed case
    // expects it to stay at 0.
    std::uint64_t generation() const { return state_->transcription_generation->load(); }

    fake::FakeApp app_;
    std::shared_ptr<AppState> state_;
};

// With no token set, both commands refuse before connecting: the server records no request and the
// generation stays 0.
TEST_F(TranscribeCommand, WithoutTokenNothingIsSent) {
    LocalServer server({});
    state_->api_url.set(server.base() + "/api/v1");
    const Answer stream = invoke("transcribe_stream", stream_args());
    EXPECT_FALSE(stream.ok);
    EXPECT_EQ(stream.text, "Not authenticated");
    const Answer single = invoke("transcribe", args("{\"audioData\":[1]}"));
    EXPECT_EQ(single.text, "Not authenticated");
    EXPECT_EQ(generation(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

// A 200 reply carrying one chunked server-sent "done" event: the command answers JSON null and the
// generation becomes 1. The event is re-emitted as `transcribe:done` without its `type` field,
// followed by an `overlay:state` event.
TEST_F(TranscribeCommand, AcceptedStreamAdvancesTheGenerationAndEmitsEvents) {
    const std::string body =
        "data: {\"type\":\"done\",\"id\":\"x\",\"polishedText\":\"Hoi.\",\"processingMs\":7}\n\n";
    LocalServer server(
        {{LocalServer::chunked_head(200), LocalServer::chunk(body), LocalServer::last_chunk()}});
    state_->api_url.set(server.base() + "/api/v1/");  // a trailing slash is kept as it is
    state_->session_token.set("tok-1");
    const Answer answer = invoke("transcribe_stream", stream_args());
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(generation(), 1u);

    const auto emitted = app_.emitted();
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[0].first, "transcribe:done");
    EXPECT_EQ(json::write(emitted[0].second), "{\"id\":\"x\",\"polishedText\":\"Hoi.\",\"processingMs\":7}");
    EXPECT_EQ(emitted[1].first, "overlay:state");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    // `rfind(..., 0)` only matches at the very start, so this checks the request line. The double
    // slash shows the path is appended after the URL's own trailing slash.
    EXPECT_EQ(request.rfind("POST /api/v1//transcribe/stream HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nAccept: */*\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary="), std::string::npos);
    EXPECT_EQ(request.find("Expect:"), std::string::npos);
    // The Content-Length header must equal the byte count after the blank line, so the multipart
    // body is sent whole with a known length. The line before checks that no `Expect` header is
    // sent.
    const std::size_t body_start = request.find("\r\n\r\n") + 4;
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(request.size() - body_start) + "\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("name=\"enhancementLevel\"\r\n\r\nhigh\r\n"), std::string::npos);
    EXPECT_EQ(request.find("name=\"language\""), std::string::npos);
}

// Three refused statuses, each answering "API error (status reason): body". For 599 the reason is
// a placeholder, and the body is converted from the declared charset to UTF-8.
TEST_F(TranscribeCommand, RefusedUploadsLeaveTheGenerationAlone) {
    LocalServer server({
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 300 Multiple Choices\r\nContent-Length: 4\r\n\r\nmany"},
        {"HTTP/1.1 599 \r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Length: 4\r\n\r\ncaf\xE9"},
    });
    state_->api_url.set(server.base() + "/api/v1");
    // An empty token counts as set, unlike the unset token of the first test, so all three uploads
    // reach the server.
    state_->session_token.set("");
    EXPECT_EQ(invoke("transcribe_stream", stream_args()).text, "API error (401 Unauthorized): ");
    EXPECT_EQ(invoke("transcribe_stream", stream_args()).text, "API error (300 Multiple Choices): many");
    EXPECT_EQ(invoke("transcribe_stream", stream_args()).text,
              "API error (599 <unknown status code>): caf\xC3\xA9");
    EXPECT_EQ(generation(), 0u);
    ASSERT_EQ(server.requests().size(), 3u);
    // An empty token is still sent: the seven characters and nothing after them.
    EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Bearer \r\n"), std::string::npos);
    // A refused upload emits no events at all.
    EXPECT_TRUE(app_.emitted().empty());
}

// The single-shot command parses the reply as JSON and writes it out again: surrounding blanks are
// dropped, keys come out sorted (b, a, c becomes a, b, c), and a 299 status still counts as
// success.
TEST_F(TranscribeCommand, SingleReplyIsParsedAndWrittenAgain) {
    LocalServer server({
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n  {}  "},
        {"HTTP/1.1 299 Whatever\r\nContent-Length: 31\r\n\r\n{\"b\":1, \"a\":[1.5,\"x\"],\"c\":null}"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\":1}"},  // the body ends early
    });
    state_->api_url.set(server.base() + "/api/v1");
    state_->session_token.set("t");
    const Json single = args("{\"audioData\":[1,2],\"language\":\"nl\"}");
    EXPECT_EQ(invoke("transcribe", single).text, "{}");
    EXPECT_EQ(invoke("transcribe", single).text, "{\"a\":[1.5,\"x\"],\"b\":1,\"c\":null}");
    // An empty body reaches the JSON parser and fails at column 0. A body shorter than its
    // Content-Length fails earlier, while it is being read.
    EXPECT_EQ(invoke("transcribe", single).text, "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(invoke("transcribe", single).text, "error decoding response body");
    EXPECT_EQ(generation(), 0u);
    // The single-shot path has no `/stream` suffix.
    EXPECT_NE(server.requests()[0].find("POST /api/v1/transcribe HTTP/1.1"), std::string::npos);
}

// The error text depends on where the address fails. An unparsable URL gives a bare builder error,
// a file URL gives a builder error naming the full URL, and an address with nothing listening
// gives a send error naming it.
TEST_F(TranscribeCommand, AddressProblemsUseTheClientsTexts) {
    state_->session_token.set("t");
    state_->api_url.set("no address");
    EXPECT_EQ(invoke("transcribe_stream", stream_args()).text, "builder error");
    state_->api_url.set("file:///tmp");
    EXPECT_EQ(invoke("transcribe_stream", stream_args()).text,
              "builder error for url (file:///tmp/transcribe/stream)");
    std::string base;
    {
        LocalServer gone({});
        base = gone.base();
    }
    state_->api_url.set(base + "/api/v1");
    EXPECT_EQ(invoke("transcribe_stream", stream_args()).text,
              "error sending request for url (" + base + "/api/v1/transcribe/stream)");
    EXPECT_EQ(generation(), 0u);
}

}  // namespace
}  // namespace vocaria
