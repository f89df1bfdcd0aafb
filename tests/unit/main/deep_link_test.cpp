/*
 * Tests how launch arguments and deep-link events turn into activations of the main window. The
 * fixture registers a DeepLinkService, built from the accepted scheme list and a small URL parser,
 * in the state of a fake app that has a hidden main window, a tray and one display. setup_app
 * subscribes handle_deep_link, and the tests then check the emitted events and the show and focus
 * requests recorded on the main window. The last tests cover the quoted text form used for
 * optional hosts and the close handler that hides windows.
 */
#include "main/deep_link.h"

#include <gtest/gtest.h>

#include "main/setup.h"
#include "platform/fake/fake_app.h"

namespace vocaria {
namespace {

// "scheme:[//host]rest"; anything without a scheme is not a URL.
class FakeUrlParser : public UrlParser {
  public:
    std::optional<ParsedUrl> parse(std::string_view text) const override {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0 || text.find(' ') != std::string_view::npos)
            return std::nullopt;
        ParsedUrl url{std::string(text), std::string(text.substr(0, colon)), std::nullopt};
        std::string_view rest = text.substr(colon + 1);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            url.host = std::string(rest.substr(0, rest.find('/')));
        }
        return url;
    }
};

struct DeepLinkFixture : ::testing::Test {
    DeepLinkFixture() {
        // Labelled "main", the window whose recorded requests main_requests returns.
        app.add_window({.label = "main", .visible = false});
        // What the rest of the set-up step expects to find.
        app.tray = std::make_shared<fake::FakeTray>("main");
        app.display_list = {host::Display{0, 0, 1920, 1080, 1.0, "fake-0"}};
        app.primary = app.display_list.front();
        // Only "vocaria" is in the scheme list, so https URLs parse but are not deep links.
        service = std::make_shared<DeepLinkService>(std::vector<std::string>{"vocaria"},
                                                    std::make_shared<FakeUrlParser>());
        app.state().manage(service);
    }
    std::vector<std::string> main_requests() { return app.fake_window("main")->requests(); }
    std::size_t deep_link_events() {
        std::size_t n = 0;
        // Adding the bool counts each event with that name once, whatever its payload.
        for (auto& [name, payload] : app.emitted()) n += name == kDeepLinkEvent;
        return n;
    }

    fake::FakeApp app;
    std::shared_ptr<DeepLinkService> service;
};

TEST_F(DeepLinkFixture, CommandLineHandOverRule) {
    struct Case {
        std::vector<std::string> args;
        bool emits;
    };
    // An event is emitted only for exactly one argument after the program path that parses with
    // the vocaria scheme, with or without a host. A flag before it, a second URL, another scheme
    // or no arguments give none.
    const Case cases[] = {
        {{"/usr/bin/vocaria", "vocaria://something"}, true},
        {{"/usr/bin/vocaria", "vocaria:plain"}, true},
        {{"/usr/bin/vocaria"}, false},
        {{"/usr/bin/vocaria", "https://example.org"}, false},
        {{"/usr/bin/vocaria", "not a url"}, false},
        {{"/usr/bin/vocaria", "vocaria://a", "vocaria://b"}, false},
        {{"/usr/bin/vocaria", "--flag", "vocaria://a"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        // A fresh app per case keeps emitted() from carrying events over from earlier cases.
        fake::FakeApp local;
        EXPECT_EQ(service->handle_cli_arguments(local, c.args), c.emits) << ::testing::PrintToString(c.args);
        const auto emitted = local.emitted();
        ASSERT_EQ(emitted.size(), c.emits ? 1u : 0u);
        if (c.emits) {
            EXPECT_EQ(emitted[0].first, kDeepLinkEvent);
            // The payload is a one-element JSON array holding the URL text exactly as given.
            EXPECT_EQ(emitted[0].second, json::Json::array({c.args[1]}));
        }
    }
}

TEST_F(DeepLinkFixture, HandlerActivatesMainForEveryVocariaUrlOnly) {
    std::vector<ParsedUrl> urls = {*service->parser().parse("vocaria://something"),
                                   *service->parser().parse("https://example.org/x"),
                                   *service->parser().parse("vocaria:nohost")};
    // Two of the three URLs have the vocaria scheme, one of them without a host, so show and focus
    // come twice. The https one adds nothing.
    handle_deep_link(app, urls);
    EXPECT_EQ(main_requests(), (std::vector<std::string>{"show", "focus", "show", "focus"}));
}

TEST_F(DeepLinkFixture, MissingMainWindowIsNoError) {
    fake::FakeApp bare;
    // Without a main window both calls return quietly, and a launch with only the program path
    // emits nothing.
    handle_deep_link(bare, {*service->parser().parse("vocaria://x")});
    on_second_instance(bare, {"/usr/bin/vocaria"}, "/");
    EXPECT_TRUE(bare.emitted().empty());
}

TEST(DeepLinkDebugForm, SomeAndNone) {
    EXPECT_EQ(debug_optional(std::nullopt), "None");
    EXPECT_EQ(debug_optional(std::string("something")), "Some(\"something\")");
    EXPECT_EQ(debug_optional(std::string("a\"b")), "Some(\"a\\\"b\")");
}

// A host decoded from "%1B" or "%0A" must not reach the log as an escape sequence or a line break.
TEST(DeepLinkDebugForm, ControlCharactersAreEscaped) {
    const struct {
        std::string host;
        const char* shown;
    } cases[] = {
        {"a\x1b[31mb", R"(Some("a\u{1b}[31mb"))"},
        {"a\nb", R"(Some("a\nb"))"},
        {"a\r\tb", R"(Some("a\r\tb"))"},
        {"a\x7f\x01", R"(Some("a\u{7f}\u{1}"))"},
        {"a\xc2\x9b"
         "b",
         R"(Some("a\u{9b}b"))"},                         // C1 control (CSI)
        {"caf\xc3\xa9\\", "Some(\"caf\xc3\xa9\\\\\")"},  // other UTF-8 stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(debug_optional(c.host), c.shown);
}

TEST_F(DeepLinkFixture, SecondLaunchWithUrlActivatesTwiceThroughTheSubscribedHandler) {
    // One show and focus pair comes from the second launch itself, the other from the subscribed
    // handler acting on the emitted URL.
    ASSERT_TRUE(setup_app(app));  // subscribes handle_deep_link
    on_second_instance(app, {"/usr/bin/vocaria", "vocaria://something"}, "/home");
    EXPECT_EQ(deep_link_events(), 1u);
    EXPECT_EQ(main_requests(), (std::vector<std::string>{"show", "focus", "show", "focus"}));
}

TEST_F(DeepLinkFixture, SecondLaunchWithoutDeepLinkActivatesOnce) {
    ASSERT_TRUE(setup_app(app));
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"/usr/bin/vocaria"},
                                               {"/usr/bin/vocaria", "vocaria://a", "vocaria://b"},
                                               {"/usr/bin/vocaria", "x"}}) {
        // Each launch activates main once, and none of these argument lists meets the hand-over
        // rule.
        on_second_instance(app, args, "/");
    }
    EXPECT_EQ(deep_link_events(), 0u);
    EXPECT_EQ(main_requests(), (std::vector<std::string>{"show", "focus", "show", "focus", "show", "focus"}));
}

TEST_F(DeepLinkFixture, FirstLaunchUrlIsTakenBeforeTheHandlerExists) {
    // This is emitted before setup_app subscribes the handler. The event is counted, but the main
    // window never gets a request, even after the handler exists.
    service->handle_cli_arguments(app, {"/usr/bin/vocaria", "vocaria://early"});
    ASSERT_TRUE(setup_app(app));
    EXPECT_EQ(deep_link_events(), 1u);
    EXPECT_TRUE(main_requests().empty());
}

TEST_F(DeepLinkFixture, MalformedDeepLinkPayloadIsDropped) {
    // A payload that is not an array, or that holds a non-string or an unparsable string, is
    // dropped whole, even when it also holds a good URL.
    ASSERT_TRUE(setup_app(app));
    (void)app.emit(kDeepLinkEvent, json::Json("vocaria://not-a-list"));
    (void)app.emit(kDeepLinkEvent, json::Json::array({"vocaria://ok", 5}));
    (void)app.emit(kDeepLinkEvent, json::Json::array({"vocaria://ok", "not a url"}));
    EXPECT_TRUE(main_requests().empty());
    (void)app.emit(kDeepLinkEvent, json::Json::array({"vocaria://ok"}));
    EXPECT_EQ(main_requests(), (std::vector<std::string>{"show", "focus"}));
}

TEST(HideOnClose, CloseRequestHidesAndIsCancelled) {
    fake::FakeWindow window({.label = "overlay", .visible = true});
    host::WindowEvent close{host::WindowEvent::Kind::CloseRequested};
    // A close request is cancelled and the window is hidden instead.
    hide_on_close(window, close);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_FALSE(window.snapshot().visible);

    window.request_failure = "hide failed";
    host::WindowEvent again{host::WindowEvent::Kind::CloseRequested};
    // The close stays cancelled even when hiding the window fails.
    hide_on_close(window, again);
    EXPECT_TRUE(again.prevent_close);

    fake::FakeWindow other({.label = "main", .visible = true});
    host::WindowEvent destroyed{host::WindowEvent::Kind::Destroyed};
    // Other event kinds are left alone: not cancelled, not hidden.
    hide_on_close(other, destroyed);
    EXPECT_FALSE(destroyed.prevent_close);
    EXPECT_TRUE(other.snapshot().visible);
}

}  // namespace
}  // namespace vocaria
