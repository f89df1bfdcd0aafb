// The app module's commands that the permission set grants are the ones the module answers: a page
// never meets "not allowed by ACL" under one name and "not found" under another.

#include <gtest/gtest.h>

#include <string>

#include "config/permissions.h"
#include "host/ipc.h"
#include "host/plugins/app_plugin.h"
#include "platform/fake/fake_app.h"

namespace vocaria {
namespace {

// Holds what the responder reported: the success flag and the reply or error text.
struct Answer {
    bool ok = false;
    std::string text;
};

// Every call goes through the router's permission check from config before reaching the app
// plugin, as a page's call would.
class GrantedAppCommands : public ::testing::Test {
  protected:
    GrantedAppCommands() {
        router.set_permission_check(
            [](const host::InvokeRequest& r) { return config::check_plugin_permission(r); });
        router.add_plugin("app", std::make_shared<host::AppPlugin>(
                                     host::AppInfo{"Vocaria", "0.1.9", "com.vocaria.desktop"}));
    }
    // The answer is read as soon as invoke returns, so only a reply given during invoke is seen;
    // otherwise ok stays false.
    Answer call(std::string command, json::Json args, std::string window) {
        Answer answer;
        host::InvokeRequest request{.command = std::move(command),
                                    .window = std::move(window),
                                    .origin = std::string(config::kAppOrigin),
                                    .args = std::move(args)};
        router.invoke(app, std::move(request), host::Responder([&](bool ok, std::string text) {
                          answer = {ok, std::move(text)};
                      }));
        return answer;
    }
    fake::FakeApp app;
    host::IpcRouter router;
};

TEST_F(GrantedAppCommands, EveryGrantedCommandIsAnsweredFromBothWindows) {
    const json::Json listener_args[] = {
        {{"event", "back-button"}, {"handler", "__CHANNEL__:7"}},
        {{"event", "back-button"}, {"channelId", 7}},
    };
    int granted = 0;
    // Every granted entry with the "plugin:app|" prefix is called from both windows. The two
    // listener commands get valid arguments, and the others get an empty object.
    for (const auto& [name, entries] : config::resolved_permissions().allowed) {
        if (!name.starts_with("plugin:app|")) continue;
        ++granted;
        json::Json args = json::Json::object();
        if (name == "plugin:app|register_listener") args = listener_args[0];
        if (name == "plugin:app|remove_listener") args = listener_args[1];
        for (const char* window : {"main", "overlay"}) {
            const auto answer = call(name, args, window);
            EXPECT_TRUE(answer.ok) << name << " from " << window << ": " << answer.text;
        }
    }
    // Exactly seven app commands are granted, so the loop cannot pass by finding none.
    EXPECT_EQ(granted, 7);
}

TEST_F(GrantedAppCommands, AnswersOfTheFrameworkVersionAndTheListeners) {
    // The version comes back as a JSON string, and both listener commands answer JSON null.
    EXPECT_EQ(call("plugin:app|host_version", json::Json::object(), "main").text, "\"0.1.0\"");
    EXPECT_EQ(
        call("plugin:app|register_listener", {{"event", "back-button"}, {"handler", "__CHANNEL__:7"}}, "main")
            .text,
        "null");
    EXPECT_EQ(
        call("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 7}}, "overlay").text,
        "null");

    // The old name is neither granted nor answered.
    const auto old = call("plugin:app|framework_version", json::Json::object(), "main");
    EXPECT_FALSE(old.ok);
    // An ungranted name is stopped by the permission check with this text, before the plugin is
    // consulted.
    EXPECT_EQ(old.text, "Command plugin:app|framework_version not allowed by ACL");

    // The listener commands read their arguments as the framework does.
    struct Case {
        const char* command;
        json::Json args;
        const char* error;
    };
    // The error texts follow one form: "invalid args `key` for command `name`:" followed by the
    // reason, covering a missing key, a wrong type, a negative value and a string where u32 is
    // expected.
    const Case cases[] = {
        {"plugin:app|register_listener",
         {{"handler", "__CHANNEL__:7"}},
         "invalid args `event` for command `register_listener`: command register_listener missing required "
         "key "
         "event"},
        {"plugin:app|register_listener",
         {{"event", "back-button"}, {"handler", 7}},
         "invalid args `handler` for command `register_listener`: invalid type: integer `7`, expected a "
         "channel"},
        {"plugin:app|remove_listener",
         {{"event", "back-button"}, {"channelId", -1}},
         "invalid args `channelId` for command `remove_listener`: invalid value: integer `-1`, expected u32"},
        {"plugin:app|remove_listener",
         {{"event", "back-button"}, {"channelId", "7"}},
         "invalid args `channelId` for command `remove_listener`: invalid type: string \"7\", expected u32"},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.command, c.args, "main");
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.text, c.error);
    }
}

}  // namespace
}  // namespace vocaria
