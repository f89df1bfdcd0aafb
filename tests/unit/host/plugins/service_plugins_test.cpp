/*
 * Tests the global-shortcut, clipboard, opener and autostart plugins against fake platform
 * services. The fixture registers them on an IpcRouter with the opener URL check and plugs shared
 * fakes into the fake app's platform. Its call method invokes a command, then waits for the app's
 * runtime to go idle before reading the answer. Shortcut events reach the page as messages on a
 * numbered channel, which states reads back.
 */
#include "host/plugins/service_plugins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/permissions.h"
#include "host/plugins/accelerator.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_services.h"

namespace vocaria::plugins {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Answer {
    bool ok = false;
    std::string text;
};

class ServicePlugins : public ::testing::Test {
  protected:
    ServicePlugins() {
        register_service_plugins(router, config::check_opener_url);
        app.platform_.shortcuts = shortcuts;
        app.platform_.clipboard = clipboard;
        app.platform_.opener = opener;
        app.platform_.autostart = autostart;
    }

    // The mutex guards answer because the responder may run off this thread. After wait_idle any
    // answer has been given; if none came, the result is a failure marked "not answered".
    Answer call(std::string command, Json args = Json::object(), std::string window = "main") {
        std::mutex m;
        std::optional<Answer> answer;
        host::Responder responder([&](bool ok, std::string text) {
            std::lock_guard lock(m);
            answer = Answer{ok, std::move(text)};
        });
        host::InvokeRequest request;
        request.command = std::move(command);
        request.window = std::move(window);
        request.args = std::move(args);
        router.invoke(app, std::move(request), responder);
        app.runtime().wait_idle();
        std::lock_guard lock(m);
        return answer.value_or(Answer{false, "not answered"});
    }

    // Builds the platform key the fakes compare against; used only with texts known to parse.
    static platform::Accelerator acc(const char* text) { return parse_accelerator(text).value(); }

    // Reads the state field of every channel message sent so far, in order.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const auto& m : app.channel_messages()) out.push_back(m.message.at("state").get<std::string>());
        return out;
    }

    fake::FakeApp app;
    host::IpcRouter router;
    std::shared_ptr<fake::FakeGlobalShortcuts> shortcuts = std::make_shared<fake::FakeGlobalShortcuts>();
    std::shared_ptr<fake::FakeClipboard> clipboard = std::make_shared<fake::FakeClipboard>();
    std::shared_ptr<fake::FakeOpener> opener = std::make_shared<fake::FakeOpener>();
    std::shared_ptr<fake::FakeAutostart> autostart = std::make_shared<fake::FakeAutostart>();
};

TEST_F(ServicePlugins, HoldGivesOnePressedAndOneReleased) {
    // The handler "__CHANNEL__:7" names page channel 7, to which this shortcut's events go. A
    // successful register answers null.
    auto registered = call("plugin:global-shortcut|register",
                           {{"shortcuts", {"CommandOrControl+Shift+Space"}}, {"handler", "__CHANNEL__:7"}});
    ASSERT_TRUE(registered.ok) << registered.text;
    EXPECT_EQ(registered.text, "null");
    // A different spelling yields an equal key, since parsing folds CommandOrControl and Ctrl into
    // one modifier.
    const auto key = acc("Ctrl+Shift+Space");
    EXPECT_THAT(shortcuts->grabbed(), ElementsAre(key));

    // Key repeats while held, then the release (and a stray second release).
    using platform::KeyTransition;
    // Five Downs give one Pressed and two Ups give one Released. Repeats while held and a release
    // with no press are dropped, so each hold yields one pair.
    for (int i = 0; i < 5; ++i) shortcuts->press(key, KeyTransition::Down);
    shortcuts->press(key, KeyTransition::Up);
    shortcuts->press(key, KeyTransition::Up);
    EXPECT_THAT(states(), ElementsAre("Pressed", "Released"));

    const auto messages = app.channel_messages();
    EXPECT_EQ(messages[0].window, "main");
    EXPECT_EQ(messages[0].channel, 7u);
    // Messages carry the shortcut as the page spelled it, not the canonical text. Press and
    // release share one unsigned id.
    EXPECT_EQ(messages[0].message.at("shortcut"), "CommandOrControl+Shift+Space");
    EXPECT_TRUE(messages[0].message.at("id").is_number_unsigned());
    EXPECT_EQ(messages[0].message.at("id"), messages[1].message.at("id"));

    // A second hold is a second pair.
    shortcuts->press(key, KeyTransition::Down);
    shortcuts->press(key, KeyTransition::Up);
    EXPECT_THAT(states(), ElementsAre("Pressed", "Released", "Pressed", "Released"));
}

TEST_F(ServicePlugins, UnregisterAllReleasesEveryGrab) {
    ASSERT_TRUE(call("plugin:global-shortcut|register",
                     {{"shortcuts", {"Ctrl+A", "F9"}}, {"handler", "__CHANNEL__:1"}})
                    .ok);
    EXPECT_EQ(shortcuts->grabbed().size(), 2u);
    // is_registered matches by parsed key, so the lowercase spelling finds Ctrl+A.
    EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "control+a"}}).text, "true");
    EXPECT_EQ(call("plugin:global-shortcut|unregister", {{"shortcuts", {"F9"}}}).text, "null");
    EXPECT_THAT(shortcuts->grabbed(), ElementsAre(acc("Ctrl+A")));
    EXPECT_EQ(call("plugin:global-shortcut|unregister_all").text, "null");
    EXPECT_TRUE(shortcuts->grabbed().empty());
    EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+A"}}).text, "false");
    // The same combination can be taken again afterwards.
    EXPECT_TRUE(
        call("plugin:global-shortcut|register", {{"shortcuts", {"Ctrl+A"}}, {"handler", "__CHANNEL__:2"}})
            .ok);
}

TEST_F(ServicePlugins, RegisterFailuresLeaveNothingGrabbed) {
    // The fake refuses to grab Ctrl+B, as if another program held it.
    shortcuts->taken_elsewhere = {acc("Ctrl+B")};
    auto taken = call("plugin:global-shortcut|register",
                      {{"shortcuts", {"Ctrl+A", "Ctrl+B"}}, {"handler", "__CHANNEL__:1"}});
    EXPECT_FALSE(taken.ok);
    EXPECT_EQ(taken.text,
              "failed to register the shortcut \"Ctrl+B\": the key combination is already taken by another "
              "program");
    // Ctrl+A could be grabbed, yet nothing from a failed register stays grabbed, not even the
    // shortcuts listed before the failing one.
    EXPECT_TRUE(shortcuts->grabbed().empty());

    auto bad = call("plugin:global-shortcut|register",
                    {{"shortcuts", {"Ctrl+A", "Ctrl+Nope"}}, {"handler", "__CHANNEL__:1"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text, "invalid shortcut \"Ctrl+Nope\": unknown key \"Nope\"");
    EXPECT_TRUE(shortcuts->grabbed().empty());

    ASSERT_TRUE(
        call("plugin:global-shortcut|register", {{"shortcuts", {"Ctrl+A"}}, {"handler", "__CHANNEL__:1"}})
            .ok);
    // Registering a key already held, in another spelling, is refused with the caller's own text.
    // The first grab stays.
    auto twice =
        call("plugin:global-shortcut|register", {{"shortcuts", {"ctrl+a"}}, {"handler", "__CHANNEL__:1"}});
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.text, "the shortcut \"ctrl+a\" is already registered");
    EXPECT_EQ(shortcuts->grabbed().size(), 1u);
}

TEST_F(ServicePlugins, RegisterArgumentErrors) {
    struct Case {
        Json args;
        const char* error;
    };
    // Each error names the argument and the command's short name. A handler must be "__CHANNEL__:"
    // followed by a number, so "channel-1" and "x1" are refused.
    const Case cases[] = {
        {Json{{"handler", "__CHANNEL__:1"}},
         "invalid args `shortcuts` for command `register`: command register missing required key shortcuts"},
        {Json{{"shortcuts", "Ctrl+A"}, {"handler", "__CHANNEL__:1"}},
         "invalid args `shortcuts` for command `register`: invalid type: string \"Ctrl+A\", expected a "
         "sequence"},
        {Json{{"shortcuts", {"Ctrl+A"}}},
         "invalid args `handler` for command `register`: command register missing required key handler"},
        {Json{{"shortcuts", {"Ctrl+A"}}, {"handler", "channel-1"}},
         "invalid args `handler` for command `register`: invalid value: string \"channel-1\", expected a "
         "channel"},
        {Json{{"shortcuts", {"Ctrl+A"}}, {"handler", "__CHANNEL__:x1"}},
         "invalid args `handler` for command `register`: invalid value: string \"__CHANNEL__:x1\", expected "
         "a channel"},
    };
    for (const auto& c : cases) {
        auto answer = call("plugin:global-shortcut|register", c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.text, c.error);
    }
    EXPECT_TRUE(shortcuts->grabbed().empty());
}

TEST_F(ServicePlugins, MissingServicesAnswerClearly) {
    // With a service removed, its commands answer with a fixed text. The opener is left in place.
    app.platform_.shortcuts.reset();
    app.platform_.clipboard.reset();
    app.platform_.autostart.reset();
    EXPECT_EQ(
        call("plugin:global-shortcut|register", {{"shortcuts", {"Ctrl+A"}}, {"handler", "__CHANNEL__:1"}})
            .text,
        "global shortcuts are not available on this system");
    EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "x"}}).text,
              "the clipboard is not available on this system");
    EXPECT_EQ(call("plugin:autostart|enable").text, "start at login is not available on this system");
    // Unknown commands of a known plugin fall through to the router's answer.
    EXPECT_EQ(call("plugin:clipboard-manager|read_text").text,
              "Command plugin:clipboard-manager|read_text not found");
}

TEST_F(ServicePlugins, ClipboardWriteText) {
    auto written = call("plugin:clipboard-manager|write_text", {{"text", "hallo wereld"}});
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(clipboard->text, "hallo wereld");
    // Setting failure makes the fake clipboard fail, and its text comes back unchanged as the
    // answer.
    clipboard->failure = "no clipboard owner";
    auto failed = call("plugin:clipboard-manager|write_text", {{"text", "x"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "no clipboard owner");
    EXPECT_THAT(call("plugin:clipboard-manager|write_text", {{"text", 5}}).text,
                HasSubstr("invalid args `text` for command `write_text`"));
}

TEST_F(ServicePlugins, OpenerScopeAndHandler) {
    // config::check_opener_url decides what may open: here https and mailto pass and a file URL is
    // refused.
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.com/dashboard"}}).ok);
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:team@example.com"}, {"with", nullptr}}).ok);
    auto refused = call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Not allowed to open url file:///etc/passwd");
    // Naming an application is refused outright. The check below shows that refused calls never
    // reach the opener.
    auto named = call("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "/bin/sh"}});
    EXPECT_FALSE(named.ok);
    EXPECT_EQ(named.text, "opening a URL with a named application is not supported");
    EXPECT_THAT(opener->opened, ElementsAre("https://example.com/dashboard", "mailto:team@example.com"));

    opener->failure = "Operation not supported";
    auto failed = call("plugin:opener|open_url", {{"url", "https://example.com"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "Operation not supported");
    opener->failure.reset();

    // The fake records a reveal as "reveal:" plus the path, in the same list as opened URLs.
    EXPECT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"path", "/tmp/x.txt"}}).ok);
    EXPECT_EQ(opener->opened.back(), "reveal:/tmp/x.txt");
}

TEST_F(ServicePlugins, Autostart) {
    // Answers are JSON text: a boolean for is_enabled, null for enable and disable, and the fake's
    // failure text as the error.
    EXPECT_EQ(call("plugin:autostart|is_enabled").text, "false");
    EXPECT_EQ(call("plugin:autostart|enable").text, "null");
    EXPECT_EQ(call("plugin:autostart|is_enabled").text, "true");
    EXPECT_EQ(call("plugin:autostart|disable").text, "null");
    EXPECT_EQ(call("plugin:autostart|is_enabled").text, "false");
    autostart->failure = "read-only file system";
    auto failed = call("plugin:autostart|enable");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "read-only file system");
}

}  // namespace
}  // namespace vocaria::plugins
