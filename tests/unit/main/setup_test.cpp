/*
 * Checks setup_app on a fake app that carries a hidden main window, a tray, one display, the
 * AppState, a deep-link service and an in-memory credential store. It also checks the values
 * generate_app_context yields from empty asset tables. The set-up tests look at what set-up leaves
 * behind: the tray menu, the overlay window, the restored session token, the page-end hook and
 * deep-link handling. The token restore runs on the credential queue, so these tests wait for the
 * queue to go idle before they read the token. The last test also pins down which version texts
 * parse_version accepts.
 */
#include "main/setup.h"

#include <gtest/gtest.h>

#include "config/context.h"
#include "config/permissions.h"
#include "main/app_state.h"
#include "main/deep_link.h"
#include "main/token_store.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_platform.h"

namespace vocaria {
namespace {

class AnyUrl : public UrlParser {
  public:
    std::optional<ParsedUrl> parse(std::string_view text) const override {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        return ParsedUrl{std::string(text), std::string(text.substr(0, colon)), std::nullopt};
    }
};

struct SetupFixture : ::testing::Test {
    SetupFixture() {
        app.add_window({.label = "main", .visible = false});
        app.tray = std::make_shared<fake::FakeTray>("main");
        app.display_list = {host::Display{0, 0, 1920, 1080, 1.0, "fake-0"}};
        app.primary = app.display_list.front();
        app.state().manage(state);
        app.state().manage(std::make_shared<DeepLinkService>(std::vector<std::string>{"vocaria"},
                                                             std::make_shared<AnyUrl>()));
        app.platform_.credentials = store;
    }
    // Writes under the same key the restore reads, so set-up finds the token.
    void store_token(const std::string& token) { store->entries["com.vocaria.desktop/auth_token"] = token; }

    fake::FakeApp app;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<fake::FakeCredentialStore> store = std::make_shared<fake::FakeCredentialStore>();
};

TEST_F(SetupFixture, BuildsTheTrayMenuSubscribesDeepLinksCreatesTheOverlayAndRestoresTheToken) {
    store_token("tok-123");
    ASSERT_TRUE(setup_app(app));
    EXPECT_FALSE(app.tray->menu.empty());
    auto overlay = app.fake_window("overlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->snapshot().visible);
    // The restore runs on the credential queue, so a slow keyring holds up neither set-up nor the loop.
    CredentialQueue::of(app)->wait_idle();
    EXPECT_EQ(state->session_token.get(), std::optional<std::string>("tok-123"));
    EXPECT_TRUE(app.page_process_ended) << "a page that ends takes its recording with it";

    (void)app.emit(kDeepLinkEvent, json::Json::array({"vocaria://x"}));
    EXPECT_EQ(app.fake_window("main")->requests(), (std::vector<std::string>{"show", "focus"}));
}

TEST_F(SetupFixture, TrayFailureStopsTheSetUpBeforeEverythingElse) {
    store_token("tok-123");
    // Set-up returns this message as its error; the checks below show that the overlay, the token
    // restore and the deep-link subscription all come after the tray step.
    app.tray->menu_failure = "menu broke";
    auto done = setup_app(app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "menu broke");
    EXPECT_EQ(app.fake_window("overlay"), nullptr);
    EXPECT_FALSE(state->session_token.get().has_value());
    (void)app.emit(kDeepLinkEvent, json::Json::array({"vocaria://x"}));
    EXPECT_TRUE(app.fake_window("main")->requests().empty()) << "no deep-link handler was subscribed";
}

TEST_F(SetupFixture, OverlayFailureIsNotFatalAndEmptyOrFailingStoresRestoreNothing) {
    app.create_failure = "no display";
    // An empty stored token counts as nothing to restore.
    store_token("");
    ASSERT_TRUE(setup_app(app));
    EXPECT_EQ(app.fake_window("overlay"), nullptr);
    CredentialQueue::of(app)->wait_idle();
    EXPECT_FALSE(state->session_token.get().has_value());

    // This app has no main window, no display and no deep-link service, yet set-up still succeeds;
    // only its failing store is under test.
    fake::FakeApp other;
    other.tray = std::make_shared<fake::FakeTray>("main");
    auto other_state = std::make_shared<AppState>();
    other.state().manage(other_state);
    auto failing = std::make_shared<fake::FakeCredentialStore>();
    failing->failure = "keyring locked";
    other.platform_.credentials = failing;
    ASSERT_TRUE(setup_app(other));
    CredentialQueue::of(other)->wait_idle();
    EXPECT_FALSE(other_state->session_token.get().has_value());
}

TEST(AppContext, VersionTextAndTheValuesOtherCodeRelies) {
    // Only three dot-separated runs of digits parse; two parts, four parts, a leading v, a letter,
    // an empty text and an empty middle part each fail.
    const std::pair<std::string_view, bool> versions[] = {
        {"0.1.9", true},   {"10.20.30", true}, {"0.1", false}, {"0.1.9.1", false},
        {"v0.1.9", false}, {"0.1.x", false},   {"", false},    {"0..9", false},
    };
    for (const auto& [text, ok] : versions) EXPECT_EQ(config::parse_version(text).has_value(), ok) << text;
    auto v = config::parse_version("0.1.9");
    EXPECT_EQ((std::tuple{v->major, v->minor, v->patch}), (std::tuple{0u, 1u, 9u}));

    const host::AssetTable empty;
    // Even with all three asset tables empty, the context carries one main window, the tray, the
    // deep-link scheme and the page scripts.
    const auto ctx = config::generate_app_context(empty, empty, empty);
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& main = ctx.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ((std::tuple{main.title, main.width, main.height, main.center, main.visible}),
              (std::tuple{std::string("Vocaria"), 520.0, 750.0, true, false}));
    EXPECT_EQ(ctx.identifier, "com.vocaria.desktop");
    EXPECT_EQ(ctx.deep_link_schemes, std::vector<std::string>{"vocaria"});
    ASSERT_TRUE(ctx.tray.has_value());
    EXPECT_EQ(ctx.tray->tooltip, "Vocaria - Voice Dictation");
    EXPECT_FALSE(ctx.tray->id.has_value());
    EXPECT_TRUE(ctx.global_script);
    // The core page API creates the global object; the five plugins' page APIs add to it, in this order.
    EXPECT_EQ(ctx.page_scripts,
              (std::vector<std::string>{"/core.js", "/autostart.js", "/clipboard-manager.js", "/deep-link.js",
                                        "/global-shortcut.js", "/opener.js"}));
    EXPECT_FALSE(ctx.security.csp.has_value());
    // The pages that reach the native side are those of the windows the capability grants to; an
    // automation session drives the main window.
    EXPECT_EQ(ctx.request_windows, (std::vector<std::string>{"main", "overlay"}));
    EXPECT_EQ(ctx.request_windows, config::app_capability().windows);
    EXPECT_EQ(ctx.automation_window, "main");
    ASSERT_TRUE(ctx.permission_check);
    // The overlay's page may reach the native side, but this plugin command is refused for it, so
    // the check answers the ACL message instead of no value.
    host::InvokeRequest from_overlay{
        .command = "plugin:autostart|enable", .window = "overlay", .origin = std::string(host::kAppOrigin)};
    EXPECT_EQ(ctx.permission_check(from_overlay),
              std::optional<std::string>("Command plugin:autostart|enable not allowed by ACL"));
}

}  // namespace
}  // namespace vocaria
