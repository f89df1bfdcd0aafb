/*
 * Tests the event and app plugins through IpcRouter. PluginFixture registers both plugins. Its
 * call method builds an InvokeRequest, passes it to router.invoke against a PageApp and keeps
 * whatever the Responder answered. PageApp extends the fake host by recording page listeners,
 * their removal and window-targeted emits, so tests can check what the plugins asked the host to
 * do.
 */
#include <gtest/gtest.h>

#include "host/ipc.h"
#include "host/plugins/app_plugin.h"
#include "host/plugins/event_plugin.h"
#include "platform/fake/fake_app.h"

namespace vocaria::host {
namespace {

// A fake host that also keeps page listeners, the way the desktop host does.
class PageApp : public fake::FakeApp {
  public:
    // Ids count up from next, so the first listener gets 41, the answer the listen test expects.
    Result<std::uint64_t> listen_page(std::string_view window, std::string_view event) override {
        pages.push_back({std::string(window), std::string(event), next});
        return next++;
    }
    void unlisten_page(std::string_view window, std::uint64_t id) override {
        removed.emplace_back(std::string(window), id);
    }
    // Records the call and always succeeds, so emit_to tests see exactly what the plugin sent.
    Result<void> emit_to(std::string_view window, std::string_view event,
                         const json::Json& payload) override {
        targeted.push_back({std::string(window), std::string(event), payload});
        return ok();
    }
    struct Listener {
        std::string window, event;
        std::uint64_t id;
    };
    struct Targeted {
        std::string window, event;
        json::Json payload;
    };
    std::vector<Listener> pages;
    std::vector<std::pair<std::string, std::uint64_t>> removed;
    std::vector<Targeted> targeted;
    std::uint64_t next = 41;
};

struct Answer {
    bool ok = false;
    std::string text;
};

struct PluginFixture : ::testing::Test {
    PluginFixture() {
        router.add_plugin("event", std::make_shared<EventPlugin>());
        router.add_plugin("app",
                          std::make_shared<AppPlugin>(AppInfo{"Vocaria", "0.1.9", "com.vocaria.desktop"}));
    }
    // The answer is read as soon as invoke returns, so these plugins must answer before returning.
    // A call left unanswered yields ok=false with empty text.
    Answer call(std::string command, json::Json args, std::string window = "main") {
        Answer answer;
        InvokeRequest request{
            .command = std::move(command), .window = std::move(window), .args = std::move(args)};
        router.invoke(app, std::move(request), Responder([&](bool ok, std::string text) {
                          answer = {ok, text};
                      }));
        return answer;
    }
    PageApp app;
    IpcRouter router;
};

TEST_F(PluginFixture, AppCommandsAnswerThePackageInfo) {
    // Results come back as JSON text, hence the quotes around strings. host_version differs from
    // the package version given to AppPlugin.
    EXPECT_EQ(call("plugin:app|version", {}).text, "\"0.1.9\"");
    EXPECT_EQ(call("plugin:app|name", {}).text, "\"Vocaria\"");
    EXPECT_EQ(call("plugin:app|identifier", {}).text, "\"com.vocaria.desktop\"");
    EXPECT_EQ(call("plugin:app|host_version", {}).text, "\"0.1.0\"");
    auto unknown = call("plugin:app|app_hide", {});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "Command plugin:app|app_hide not found");
}

TEST_F(PluginFixture, ListenRegistersAPageListenerOfTheCallingWindow) {
    // The listener is filed under the calling window, overlay, even though the target argument
    // says Any.
    auto a =
        call("plugin:event|listen", {{"event", "overlay:state"}, {"target", {{"kind", "Any"}}}}, "overlay");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "41");
    ASSERT_EQ(app.pages.size(), 1u);
    EXPECT_EQ(app.pages[0].window, "overlay");
    EXPECT_EQ(app.pages[0].event, "overlay:state");

    EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "overlay:state"}, {"eventId", 41}}, "overlay").ok);
    ASSERT_EQ(app.removed.size(), 1u);
    EXPECT_EQ(app.removed[0], (std::pair<std::string, std::uint64_t>{"overlay", 41}));
}

// Each refused call must leave no listener and no emitted event behind: a missing or non-text
// event, a name with a space or '!', and an eventId given as text.
TEST_F(PluginFixture, EventArgumentsAreChecked) {
    EXPECT_FALSE(call("plugin:event|listen", json::Json::object()).ok);
    EXPECT_FALSE(call("plugin:event|listen", {{"event", 5}}).ok);
    auto bad = call("plugin:event|emit", {{"event", "bad name!"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    EXPECT_FALSE(call("plugin:event|unlisten", {{"event", "x"}, {"eventId", "7"}}).ok);
    EXPECT_TRUE(app.pages.empty());
    EXPECT_TRUE(app.emitted().empty());
}

TEST_F(PluginFixture, EmitReachesEveryoneAndEmitToOneWindow) {
    EXPECT_TRUE(call("plugin:event|emit", {{"event", "overlay:message"}, {"payload", {{"text", "hi"}}}}).ok);
    EXPECT_TRUE(call("plugin:event|emit", {{"event", "tick"}}).ok);
    const auto emitted = app.emitted();
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[0].first, "overlay:message");
    EXPECT_EQ(emitted[0].second, (json::Json{{"text", "hi"}}));
    // An emit without a payload delivers null.
    EXPECT_TRUE(emitted[1].second.is_null());

    // An AnyLabel target sends the event through the host's emit_to to that label's window.
    EXPECT_TRUE(call("plugin:event|emit_to",
                     {{"target", {{"kind", "AnyLabel"}, {"label", "overlay"}}}, {"event", "overlay:unlock"}})
                    .ok);
    ASSERT_EQ(app.targeted.size(), 1u);
    EXPECT_EQ(app.targeted[0].window, "overlay");
    EXPECT_EQ(app.targeted[0].event, "overlay:unlock");
}

TEST_F(PluginFixture, APagesPayloadReachesTheSinkTheHistoryAndNativeListenersAsTheSameValue) {
    // Read the way page messages are (byte arrays kept as binary values), with a repeated key: every
    // receiver gets what nlohmann's reader makes of the same text, written alike.
    const std::string payload = R"({"b":[1,2,300],"a":1,"a":{"x":"\u00e9"},"bytes":[0,255],"n":-0.5})";
    const std::string expected = json::write(json::Json::parse(payload));
    std::vector<std::string> texts;
    app.event_sink = [&](std::string_view, std::string_view text) { texts.emplace_back(text); };
    std::vector<std::string> heard;
    app.listen("page:data", [&](const json::Json& value) { heard.push_back(json::write(value)); });
    // bytes_as_binary is on, as for page messages, yet the sink, native listeners and history must
    // all match the plain-parse text.
    InvokeRequest request{.command = "plugin:event|emit",
                          .window = "main",
                          .args = *json::parse(R"({"event":"page:data","payload":)" + payload + "}",
                                               {.bytes_as_binary = true})};
    bool answered = false;
    router.invoke(app, std::move(request), Responder([&](bool ok, std::string) { answered = ok; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(texts, std::vector<std::string>{expected});
    EXPECT_EQ(heard, std::vector<std::string>{expected});
    const auto emitted = app.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(json::write(emitted[0].second), expected);
}

// Letters, digits and - / : _ pass; the empty name, spaces and dots fail.
TEST(EventNames, Alphabet) {
    EXPECT_TRUE(is_valid_event_name("deep-link://new-url"));
    EXPECT_TRUE(is_valid_event_name("transcribe:stt_done"));
    EXPECT_FALSE(is_valid_event_name(""));
    EXPECT_FALSE(is_valid_event_name("a b"));
    EXPECT_FALSE(is_valid_event_name("a.b"));
}

}  // namespace
}  // namespace vocaria::host
