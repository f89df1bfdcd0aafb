/*
 * Checks the resolved plugin permission table and the checks built on it. It covers the count of
 * allowed commands per module, the windows each entry names, the opener's global URL scope, and
 * what check_plugin_permission answers for a command, window and origin. It also resolves single
 * capabilities against the manifests, where a deny beats an allow and unknown identifiers fail.
 * Further tests cover the glob matcher, check_opener_url, and whether check_plugin_permission can
 * be installed directly as the IPC router's permission check.
 */
#include "config/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/fake/fake_app.h"

namespace vocaria::config {
namespace {

using ::testing::ElementsAre;

// Builds a request from the main window with the app origin by default, so most tests vary only
// the command and window; origin tests pass their own origin.
host::InvokeRequest request(std::string command, std::string window = "main",
                            std::string origin = std::string(kAppOrigin)) {
    host::InvokeRequest r;
    r.command = std::move(command);
    r.window = std::move(window);
    r.origin = std::move(origin);
    return r;
}

// The per-module counts in the expected map add up to the 97 allowed keys, and no resolved entry
// may be remote-capable or tied to a webview.
TEST(Permissions, ResolvesToNinetySevenCommandsByModule) {
    const auto& resolved = resolved_permissions();
    EXPECT_EQ(resolved.allowed.size(), 97u);
    EXPECT_TRUE(resolved.denied.empty());

    std::map<std::string, int> per_module;
    for (const auto& [name, entries] : resolved.allowed) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        const auto bar = name.find('|');
        ASSERT_NE(bar, std::string::npos) << name;
        // Every key has the form plugin:<module>|<command>; the seven-character prefix is skipped
        // and the module ends at the bar, so plugin:event|listen counts toward event.
        ++per_module[name.substr(7, bar - 7)];
        for (const auto& e : entries) {
            EXPECT_TRUE(e.local_only) << name;
            EXPECT_TRUE(e.webviews.empty()) << name;
        }
    }
    const std::map<std::string, int> expected = {
        {"app", 7},       {"autostart", 3},       {"clipboard-manager", 1},
        {"event", 4},     {"global-shortcut", 3}, {"image", 5},
        {"menu", 22},     {"opener", 2},          {"path", 8},
        {"resources", 1}, {"tray", 11},           {"webview", 4},
        {"window", 26},
    };
    EXPECT_EQ(per_module, expected);
}

// An entry keeps the window labels of its capability in order, so autostart enable belongs to main
// alone and event listen to main and overlay.
TEST(Permissions, WindowsOfEntries) {
    const auto& allowed = resolved_permissions().allowed;
    ASSERT_EQ(allowed.count("plugin:autostart|enable"), 1u);
    ASSERT_EQ(allowed.at("plugin:autostart|enable").size(), 1u);
    EXPECT_THAT(allowed.at("plugin:autostart|enable")[0].windows, ElementsAre("main"));
    ASSERT_EQ(allowed.at("plugin:event|listen").size(), 1u);
    EXPECT_THAT(allowed.at("plugin:event|listen")[0].windows, ElementsAre("main", "overlay"));
}

// The opener is the only plugin with a global scope: four allow patterns in this order and no deny
// patterns, which OpenerScope below exercises.
TEST(Permissions, OpenerGlobalScope) {
    const auto& scopes = resolved_permissions().global_scopes;
    ASSERT_EQ(scopes.size(), 1u);
    ASSERT_EQ(scopes.count("opener"), 1u);
    EXPECT_THAT(scopes.at("opener").allow, ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));
    EXPECT_TRUE(scopes.at("opener").deny.empty());
}

// One table row: a command sent from a window label with the app origin, and whether it should
// pass.
struct CheckCase {
    const char* command;
    const char* window;
    bool allowed;
};

class PermissionCheck : public ::testing::TestWithParam<CheckCase> {};

// A pass is nullopt, and every refusal carries the same message naming the command, whatever the
// cause.
TEST_P(PermissionCheck, AnswersAsTheTableSays) {
    const auto& c = GetParam();
    const auto refusal = check_plugin_permission(request(c.command, c.window));
    if (c.allowed) {
        EXPECT_EQ(refusal, std::nullopt) << c.command << " from " << c.window;
    } else {
        ASSERT_TRUE(refusal) << c.command << " from " << c.window;
        EXPECT_EQ(*refusal, std::string("Command ") + c.command + " not allowed by ACL");
    }
}

// Rows pair one command across windows, e.g. autostart is_enabled passes from main but not
// overlay; plugin:nonexistent covers a module no manifest defines.
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionCheck,
    ::testing::Values(CheckCase{"plugin:autostart|is_enabled", "main", true},
                      CheckCase{"plugin:autostart|is_enabled", "overlay", false},
                      CheckCase{"plugin:autostart|enable", "overlay", false},
                      CheckCase{"plugin:autostart|disable", "main", true},
                      CheckCase{"plugin:clipboard-manager|write_text", "overlay", true},
                      CheckCase{"plugin:clipboard-manager|read_text", "main", false},
                      CheckCase{"plugin:clipboard-manager|read_text", "overlay", false},
                      CheckCase{"plugin:global-shortcut|register", "main", true},
                      CheckCase{"plugin:global-shortcut|register", "overlay", true},
                      CheckCase{"plugin:global-shortcut|unregister_all", "main", true},
                      CheckCase{"plugin:global-shortcut|is_registered", "main", false},
                      CheckCase{"plugin:deep-link|get_current", "main", false},
                      CheckCase{"plugin:opener|open_url", "overlay", true},
                      CheckCase{"plugin:opener|reveal_item_in_dir", "main", true},
                      CheckCase{"plugin:opener|open_path", "main", false},
                      CheckCase{"plugin:window|set_size", "main", false},
                      CheckCase{"plugin:window|set_size", "overlay", false},
                      CheckCase{"plugin:window|title", "overlay", true},
                      CheckCase{"plugin:webview|create_webview_window", "main", false},
                      CheckCase{"plugin:app|app_hide", "main", false},
                      CheckCase{"plugin:app|version", "main", true},
                      CheckCase{"plugin:app|host_version", "overlay", true},
                      CheckCase{"plugin:event|listen", "overlay", true},
                      CheckCase{"plugin:menu|set_as_help_menu_for_nsapp", "main", true},
                      CheckCase{"plugin:nonexistent|thing", "main", false},
                      // Window patterns are plain labels: neither prefixes nor other windows match.
                      CheckCase{"plugin:event|listen", "settings", false},
                      CheckCase{"plugin:event|listen", "mainx", false},
                      CheckCase{"plugin:event|listen", "", false}));

// Even a command that main may send is refused unless the origin is exactly the app origin,
// including a host that merely starts with localhost and plain http to localhost.
TEST(PermissionCheckOrigin, RemoteOrUnknownOriginGetsNothing) {
    for (const char* origin :
         {"https://example.com", "", "vocaria-app://localhost.evil.com", "http://localhost"}) {
        auto refusal = check_plugin_permission(request("plugin:event|listen", "main", origin));
        ASSERT_TRUE(refusal) << origin;
        EXPECT_EQ(*refusal, "Command plugin:event|listen not allowed by ACL");
    }
}

// Commands without the plugin: prefix pass from any window, even from a remote origin.
TEST(PermissionCheckOrigin, ApplicationCommandsNeedNoPermission) {
    for (std::string_view origin : {kAppOrigin, std::string_view("https://example.com")}) {
        EXPECT_EQ(check_plugin_permission(request("start_recording", "overlay", std::string(origin))),
                  std::nullopt);
        EXPECT_EQ(check_plugin_permission(request("resize_overlay", "main", std::string(origin))),
                  std::nullopt);
    }
}

// check_plugin_permission_in returns the refusal, so true for emit means deny-emit overrides the
// default set that allows it, while listen stays allowed.
TEST(PermissionResolution, DeniedCommandOverridesAllowed) {
    auto manifests = permission_manifests();
    Capability capability{"test", {"main"}, true, {{"core:event:default", {}}, {"core:event:deny-emit", {}}}};
    auto resolved = resolve_capability(manifests, capability);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_TRUE(check_plugin_permission_in(*resolved, request("plugin:event|emit")));
    EXPECT_FALSE(check_plugin_permission_in(*resolved, request("plugin:event|listen")));
}

// An unknown permission in a known plugin, an unknown plugin and a bare identifier without a colon
// each fail resolution instead of being skipped.
TEST(PermissionResolution, UnknownIdentifiersAreErrors) {
    const auto& manifests = permission_manifests();
    for (const char* id : {"core:event:allow-fly", "nope:default", "nope"}) {
        Capability capability{"test", {"main"}, true, {{id, {}}}};
        auto resolved = resolve_capability(manifests, capability);
        ASSERT_FALSE(resolved) << id;
        EXPECT_THAT(resolved.error(), ::testing::StartsWith("unknown permission")) << id;
    }
}

// Each allow- permission that lists commands needs a deny- permission with the same suffix and the
// same command list in its manifest, e.g. allow-emit and deny-emit.
TEST(PermissionResolution, EveryCommandHasAllowAndDeny) {
    for (const auto& m : permission_manifests()) {
        for (const auto& p : m.permissions) {
            if (!p.name.starts_with("allow-") || p.commands.empty()) continue;
            const std::string deny = "deny-" + p.name.substr(6);
            EXPECT_TRUE(
                std::any_of(m.permissions.begin(), m.permissions.end(),
                            [&](const Permission& q) { return q.name == deny && q.commands == p.commands; }))
                << m.name << ":" << deny;
        }
    }
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool match;
};

// * matches any run including none, ? exactly one character, and the whole text must be consumed,
// so *.com refuses x.com.evil and *ab matches aab with the star taking one a.
TEST(Glob, Matches) {
    const GlobCase cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"*", "", true},
        {"*", "anything", true},
        {"https://*", "https://", true},
        {"https://*", "https:/x", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"*.com", "x.com.evil", false},
        {"*ab", "aab", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(OpenerScope, AllowsWebMailAndPhoneOnly) {
    for (const char* url : {"https://vocaria.example/dashboard", "http://127.0.0.1:8080/x?y=1",
                            "mailto:a@b.c", "tel:+31201234567", "https://"}) {
        EXPECT_TRUE(check_opener_url(url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "vocaria://auth", "HTTPS://x.y",
                            "ftp://x", "", " https://x", "smb://host/share"}) {
        auto checked = check_opener_url(url);
        ASSERT_FALSE(checked) << url;
        EXPECT_EQ(checked.error(), std::string("Not allowed to open url ") + url);
    }
}

}  // namespace
}  // namespace vocaria::config

namespace vocaria::config {
namespace {

// Autostart enable from overlay must come back through the router's responder as a failure
// carrying the exact refusal text.
TEST(PermissionCheckWiring, FitsTheRouter) {
    host::IpcRouter router;
    router.set_permission_check(check_plugin_permission);
    std::optional<std::string> rejected;
    host::Responder responder([&](bool ok, std::string text) {
        if (!ok) rejected = std::move(text);
    });
    host::InvokeRequest r;
    r.command = "plugin:autostart|enable";
    r.window = "overlay";
    r.origin = std::string(kAppOrigin);
    fake::FakeApp app;
    router.invoke(app, r, responder);
    EXPECT_EQ(rejected, "Command plugin:autostart|enable not allowed by ACL");
}

}  // namespace
}  // namespace vocaria::config
