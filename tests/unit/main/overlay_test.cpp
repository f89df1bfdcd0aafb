/*
 * Tests placement, sizing and window commands of the small overlay window.
 * compute_overlay_position picks a display and centres a 30x7 pill whose top sits 81 logical
 * pixels above that display's bottom. create_overlay_window uses that place, shows the window and
 * records its bottom edge in AppState::overlay_bottom. The commands, run through the real
 * dispatcher by call(), work from that shared state. resize_overlay clamps the size with
 * fit_overlay_size and stores it in overlay_size. Once a bottom edge and the window's display are
 * known, it re-centres the window with that bottom fixed. reposition_overlay moves it the same way
 * without resizing, on the event-loop thread.
 */
#include "main/overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "main/app_state.h"
#include "overlay_test_support.h"
#include "platform/fake/fake_platform.h"

namespace vocaria {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vocaria::testing::call;
using vocaria::testing::LogCapture;

// Builds a display from its physical size and scale. Every display in these tests carries the name
// "d".
host::Display display(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
    return host::Display{x, y, w, h, scale, "d"};
}

class Overlay : public ::testing::Test {
  protected:
    // Each test gets its own AppState, registered in the app state so the commands find
    // overlay_size and overlay_bottom there. No overlay exists until create() runs.
    Overlay() {
        state = std::make_shared<AppState>();
        app.state().manage(state);
    }
    void set_single_display(host::Display d) {
        app.display_list = {d};
        app.primary = d;
    }
    void create() { create_overlay_window(app); }
    std::shared_ptr<fake::FakeWindow> overlay() { return app.fake_window("overlay"); }

    fake::FakeApp app;
    std::shared_ptr<AppState> state;
};

TEST_F(Overlay, PlacementOnCommonDisplays) {
    struct Case {
        host::Display d;
        double x, y;
    };
    const Case cases[] = {
        {display(0, 0, 1920, 1080, 1.0), 945, 999},
        {display(0, 0, 2560, 1440, 1.5), (2560 / 1.5 - 30) * 0.5, 879},
        {display(0, 0, 1366, 768, 1.0), 668, 687},
        {display(0, 0, 3840, 2160, 2.0), 945, 999},
    };
    // The place is ((width / scale - 30) / 2, height / scale - 81). 1920x1080 at 1.0 gives (945,
    // 999). 2560x1440 at 1.5 is a logical 1706.67x960, giving (838.33, 879). 3840x2160 at 2.0
    // lands where 1920x1080 does.
    for (const auto& c : cases) {
        set_single_display(c.d);
        const auto [x, y] = compute_overlay_position(app);
        EXPECT_DOUBLE_EQ(x, c.x) << c.d.width << "x" << c.d.height << "@" << c.d.scale_factor;
        EXPECT_DOUBLE_EQ(y, c.y) << c.d.width << "x" << c.d.height << "@" << c.d.scale_factor;
    }
}

TEST_F(Overlay, ChoiceOfDisplay) {
    // The reported primary first, wherever it is; without one the display at the origin, then the one
    // that contains the origin, then the first listed.
    const auto laptop = display(1920, 0, 1920, 1080, 1.0);       // primary, right of the external screen
    const auto external = display(0, 0, 2560, 1440, 1.0);        // top-left, at the origin
    const auto left = display(-1920, -200, 1920, 1080, 1.0);     // ends at the origin
    const auto straddle = display(-100, -100, 1920, 1080, 1.0);  // contains the origin
    const auto far = display(5000, 0, 1920, 1080, 1.0);
    struct Case {
        const char* name;
        std::vector<host::Display> list;
        std::optional<host::Display> primary;
        double x, y;
    };
    const Case cases[] = {
        {"primary right of the display at the origin", {external, laptop}, laptop, 1920 + 945, 999},
        {"primary left of the origin", {external, left}, left, -1920 + 945, -200 + 999},
        {"no primary: the display at the origin", {left, external}, std::nullopt, 1265, 1359},
        {"no primary, none at the origin: the one containing it",
         {far, left, straddle},
         std::nullopt,
         -100 + 945,
         -100 + 999},
        {"no primary, none near the origin: the first listed", {far, laptop}, std::nullopt, 5000 + 945, 999},
    };
    // At scale 1 the chosen display's origin is added as is, so the laptop at x 1920 gives 1920 +
    // 945. The 2560x1440 screen at the origin gives ((2560 - 30) / 2, 1440 - 81) = (1265, 1359).
    for (const auto& c : cases) {
        app.display_list = c.list;
        app.primary = c.primary;
        const auto [x, y] = compute_overlay_position(app);
        EXPECT_DOUBLE_EQ(x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(y, c.y) << c.name;
    }
}

TEST_F(Overlay, ReportedPrimaryWhenTheDisplayListFails) {
    // A failing display query counts as an empty list: the primary display still places it.
    app.primary = display(1920, 0, 1920, 1080, 1.0);
    app.displays_failure = "no displays";
    const auto [x, y] = compute_overlay_position(app);
    EXPECT_DOUBLE_EQ(x, 1920 + 945);
    EXPECT_DOUBLE_EQ(y, 999);
}

TEST_F(Overlay, FallbackPlaceWithoutAnyDisplay) {
    // With neither a list nor a primary, the fixed (600, 700) is used, and the recorded bottom is
    // that y plus the 7-pixel height.
    const auto [x, y] = compute_overlay_position(app);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 700);
    create();
    EXPECT_EQ(state->overlay_bottom.get(), 707);
}

TEST_F(Overlay, CreationSettingsShowAndLog) {
    set_single_display(display(0, 0, 1920, 1080, 1.0));
    LogCapture logs;
    create();
    auto w = overlay();
    ASSERT_NE(w, nullptr);
    const auto snap = w->snapshot();
    EXPECT_TRUE(snap.visible);
    EXPECT_FALSE(snap.focused);
    EXPECT_EQ(snap.x, 945);
    EXPECT_EQ(snap.y, 999);
    EXPECT_EQ(snap.width, 30);
    EXPECT_EQ(snap.height, 7);
    // There is just one show request: place and size come from the creation settings, which ask
    // for a hidden window, so it is shown once afterwards without focus.
    EXPECT_THAT(w->requests(), ElementsAre("show"));
    // The bottom edge is 999 + 7, kept for later resizes.
    EXPECT_EQ(state->overlay_bottom.get(), 1006);
    EXPECT_THAT(logs.lines(), ElementsAre("info|Overlay initialised at (945, 999)"));
}

// Remembers the settings the window was created with.
class RecordingApp : public fake::FakeApp {
  public:
    // Records every settings object before handing it to the fake's own creation, so a test can
    // read what create_overlay_window asked for.
    Result<std::shared_ptr<host::Window>> create_window(const host::WindowSettings& settings) override {
        created.push_back(settings);
        return fake::FakeApp::create_window(settings);
    }
    std::vector<host::WindowSettings> created;
};

TEST(OverlayCreation, WindowSettingsGivenToFramework) {
    RecordingApp app;
    app.display_list = {display(0, 0, 1920, 1080, 1.0)};
    create_overlay_window(app);
    ASSERT_EQ(app.created.size(), 1u);
    const auto& s = app.created.front();
    EXPECT_EQ(s.label, "overlay");
    EXPECT_EQ(s.url, "overlay.html");
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.width, 30);
    EXPECT_EQ(s.height, 7);
    EXPECT_EQ(s.x, 945);
    EXPECT_EQ(s.y, 999);
    EXPECT_FALSE(s.resizable);
    EXPECT_FALSE(s.decorations);
    EXPECT_TRUE(s.always_on_top);
    EXPECT_FALSE(s.focused);
    EXPECT_TRUE(s.skip_taskbar);
    // The window is created hidden and placed by explicit x and y rather than centred, and shown
    // by a later request.
    EXPECT_FALSE(s.visible);
    EXPECT_FALSE(s.center);
}

TEST_F(Overlay, CreationFailureIsLoggedAndBottomStillRecorded) {
    set_single_display(display(0, 0, 1920, 1080, 1.0));
    app.create_failure = "no display connection";
    LogCapture logs;
    create();
    EXPECT_EQ(overlay(), nullptr);
    // The bottom edge is still recorded as 999 + 7, from the computed place alone, even though
    // there is no window.
    EXPECT_EQ(state->overlay_bottom.get(), 1006);
    EXPECT_THAT(logs.lines(), ElementsAre("error|Failed to create overlay: no display connection"));

    // Every command skips its window requests and still answers null.
    EXPECT_EQ(call(app, "resize_overlay", {{"width", 146}, {"height", 30}}).text, "null");
    EXPECT_EQ(call(app, "show_overlay").text, "null");
    EXPECT_EQ(call(app, "set_overlay_clickthrough", {{"enabled", true}}).text, "null");
    // The last log line is the clickthrough warning about the missing window.
    EXPECT_EQ(logs.lines().back(), "warning|set_overlay_clickthrough: overlay window not found");
}

TEST_F(Overlay, ResizeKeepsBottomEdgeAndCentres) {
    const auto d = display(0, 0, 1920, 1080, 1.0);
    set_single_display(d);
    create();
    // A resize moves the window only when the window has a display like this one.
    overlay()->display = d;

    // 146x30 is centred on the window's display, x = (1920 - 146) / 2 = 887, and keeps the bottom
    // at 1006, so y = 1006 - 30 = 976. overlay_bottom itself is unchanged.
    ASSERT_EQ(call(app, "resize_overlay", {{"width", 146}, {"height", 30}}).text, "null");
    auto snap = overlay()->snapshot();
    EXPECT_EQ(snap.width, 146);
    EXPECT_EQ(snap.height, 30);
    EXPECT_EQ(snap.x, 887);
    EXPECT_EQ(snap.y, 976);
    EXPECT_EQ(state->overlay_bottom.get(), 1006);
    EXPECT_EQ(state->overlay_size.get().width, 146);

    // At 54 wide, x = (1920 - 54) / 2 = 933 and y stays the same.
    call(app, "resize_overlay", {{"width", 54}, {"height", 30}});
    snap = overlay()->snapshot();
    EXPECT_EQ(snap.x, 933);
    EXPECT_EQ(snap.y, 976);
    // Size first, then move, as two requests.
    EXPECT_THAT(overlay()->requests(),
                ElementsAre("show", "size 146x30", "move 887,976", "size 54x30", "move 933,976"));
}

TEST_F(Overlay, HighDpiPlacementAndResize) {
    const auto d = display(0, 0, 2560, 1440, 1.5);
    set_single_display(d);
    LogCapture logs;
    create();
    overlay()->display = d;
    auto snap = overlay()->snapshot();
    // A logical width of 2560 / 1.5 = 1706.67 gives x = (1706.67 - 30) / 2 = 838.33, and y = 960 -
    // 81 = 879, with the bottom at 886.
    EXPECT_DOUBLE_EQ(snap.x, 838.0 + 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(snap.y, 879);
    EXPECT_DOUBLE_EQ(state->overlay_bottom.get(), 886);
    // The logged place shows 838.33 as 838.
    EXPECT_THAT(logs.lines(), ElementsAre("info|Overlay initialised at (838, 879)"));

    call(app, "resize_overlay", {{"width", 146}, {"height", 30}});
    snap = overlay()->snapshot();
    // After the resize, x = (1706.67 - 146) / 2 = 780.33 and y = 886 - 30 = 856.
    EXPECT_DOUBLE_EQ(snap.x, 780.0 + 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(snap.y, 856);
}

TEST_F(Overlay, ResizeOnlyResizesBeforePlacementOrWithoutCurrentDisplay) {
    // Not placed yet: overlay_bottom is 0.
    app.add_window({.label = "overlay", .width = 30, .height = 7, .x = 10, .y = 20});
    overlay()->display = display(0, 0, 1920, 1080, 1.0);
    call(app, "resize_overlay", {{"width", 146}, {"height", 30}});
    // Only the size request is sent: there is no move while the bottom edge is unknown.
    EXPECT_THAT(overlay()->requests(), ElementsAre("size 146x30"));

    // Placed, but the framework reports no display for the window.
    state->overlay_bottom.set(1006);
    overlay()->display.reset();
    call(app, "resize_overlay", {{"width", 54}, {"height", 30}});
    // Without a window display there is again no move, so the window stays at (10, 20).
    EXPECT_THAT(overlay()->requests(), ElementsAre("size 146x30", "size 54x30"));
    const auto snap = overlay()->snapshot();
    EXPECT_EQ(snap.x, 10);
    EXPECT_EQ(snap.y, 20);
}

TEST_F(Overlay, PrimaryOnTheRightThenResizeCentresOnWindowsDisplay) {
    const auto left = display(0, 0, 2560, 1440, 1.0);
    const auto right = display(2560, 0, 1920, 1080, 1.0);
    app.display_list = {left, right};
    app.primary = right;
    create();
    auto snap = overlay()->snapshot();
    EXPECT_EQ(snap.x, 2560 + 945);  // on the primary display, not the one at the origin
    EXPECT_EQ(snap.y, 999);
    EXPECT_EQ(state->overlay_bottom.get(), 1006);

    // The user dragged it to the left display: a resize centres it there, keeping the bottom edge.
    overlay()->display = left;
    call(app, "resize_overlay", {{"width", 146}, {"height", 30}});
    snap = overlay()->snapshot();
    // The window is centred on the left display, (2560 - 146) / 2 = 1207. y uses the stored bottom
    // 1006, not the left display's own idle bottom of 1359 + 7.
    EXPECT_EQ(snap.x, 1207);
    EXPECT_EQ(snap.y, 1006 - 30);
}

TEST_F(Overlay, BadArgumentsLeaveSizeUnchanged) {
    // A width sent as a string is an argument error. overlay_size keeps its 30x7 start values,
    // even though no overlay was created here.
    auto answer = call(app, "resize_overlay", {{"width", "146"}, {"height", 30}});
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.text, HasSubstr("invalid args `width` for command `resize_overlay`"));
    EXPECT_EQ(state->overlay_size.get().width, 30);
    EXPECT_EQ(state->overlay_size.get().height, 7);
}

TEST(OverlaySize, FitsTheMonitor) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height;
        std::optional<host::Display> d;
        double fit_w, fit_h;
    };
    // Sizes are clamped between 1 and the display's logical size, or 32767 each without a display.
    // So 1e300 and infinity give the display size, and negative numbers, zero and minus infinity
    // give 1. For 2560x1440 at 1.5 the limit is 1706.67x960, and the display's origin plays no
    // part.
    const Case cases[] = {
        {146, 30, display(0, 0, 1920, 1080, 1.0), 146, 30},
        {1e300, 1e300, display(0, 0, 1920, 1080, 1.0), 1920, 1080},
        {32767, 32767, display(1920, 0, 1920, 1080, 1.0), 1920, 1080},
        {32767, 32767, display(0, 0, 2560, 1440, 1.5), 2560 / 1.5, 960},
        {4000, 4000, display(0, 0, 3840, 2160, 2.0), 1920, 1080},
        {-1e300, 0, display(0, 0, 1920, 1080, 1.0), 1, 1},
        {inf, -inf, display(0, 0, 1920, 1080, 1.0), 1920, 1},
        {1e300, 100000, std::nullopt, 32767, 32767},
        {146, 30, std::nullopt, 146, 30},
        // A display the window system reports oddly still gives a size a window can have.
        {500, 500, display(0, 0, 0, 100000, 1.0), 1, 500},
        {500, 500, display(0, 0, 1920, 1080, 0.0), 500, 500},
    };
    for (const auto& c : cases) {
        // A display of zero width still allows a width of 1, and a zero scale leaves 500x500 as
        // asked.
        const auto [w, h] = fit_overlay_size(c.width, c.height, c.d);
        EXPECT_DOUBLE_EQ(w, c.fit_w) << c.width << " x " << c.height;
        EXPECT_DOUBLE_EQ(h, c.fit_h) << c.width << " x " << c.height;
    }
}

TEST_F(Overlay, ResizeWithOutOfRangeNumbersStaysWithinTheMonitor) {
    const auto d = display(0, 0, 1920, 1080, 1.0);
    struct Case {
        double width, height;
        double size_w, size_h;  // what is stored and asked of the window
    };
    const Case cases[] = {
        {1e300, 30, 1920, 30}, {-1e300, 30, 1, 30}, {100000, 30, 1920, 30},  {146, 100000, 146, 1080},
        {-146, -30, 1, 1},     {0, 0, 1, 1},        {146, 1e300, 146, 1080}, {32767, 32767, 1920, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // A fresh app and state per case, so each resize starts from the created 30x7 pill with
        // its bottom at 1006.
        fake::FakeApp fresh;
        auto fresh_state = std::make_shared<AppState>();
        fresh.state().manage(fresh_state);
        fresh.display_list = {d};
        fresh.primary = d;
        create_overlay_window(fresh);
        fresh.fake_window("overlay")->display = d;
        EXPECT_EQ(call(fresh, "resize_overlay", {{"width", c.width}, {"height", c.height}}).text, "null");
        const auto snap = fresh.fake_window("overlay")->snapshot();
        EXPECT_EQ(snap.width, c.size_w);
        EXPECT_EQ(snap.height, c.size_h);
        EXPECT_EQ(fresh_state->overlay_size.get().width, c.size_w);
        EXPECT_EQ(fresh_state->overlay_size.get().height, c.size_h);
        // Whatever was asked, the clamped size is stored and sent, and the window is centred for
        // it with its bottom on 1006.
        EXPECT_DOUBLE_EQ(snap.x, (1920 - c.size_w) * 0.5);
        EXPECT_DOUBLE_EQ(snap.y, 1006 - c.size_h);
        EXPECT_EQ(fresh_state->overlay_bottom.get(), 1006);
    }
}

TEST_F(Overlay, ResizeWithoutCurrentDisplayFitsThePlacementDisplay) {
    set_single_display(display(0, 0, 1366, 768, 1.0));
    create();
    overlay()->display.reset();
    call(app, "resize_overlay", {{"width", 1e300}, {"height", 32767}});
    // With no display for the window, the size is still clamped, here to the 1366x768 display used
    // for placing it, and no move follows.
    EXPECT_THAT(overlay()->requests(), ElementsAre("show", "size 1366x768"));
    EXPECT_EQ(state->overlay_size.get().width, 1366);
    EXPECT_EQ(state->overlay_size.get().height, 768);
}

TEST_F(Overlay, ResizeWithNonFiniteNumbersIsAnArgumentError) {
    // JSON text cannot carry these; values built in code can.
    set_single_display(display(0, 0, 1920, 1080, 1.0));
    create();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        json::Json args;
        const char* error;
    };
    const Case cases[] = {
        {{{"width", inf}, {"height", 30}},
         "invalid args `width` for command `resize_overlay`: invalid value: floating point `inf`, expected "
         "f64"},
        {{{"width", 146}, {"height", -inf}},
         "invalid args `height` for command `resize_overlay`: invalid value: floating point `-inf`, expected "
         "f64"},
        {{{"width", nan}, {"height", 30}},
         "invalid args `width` for command `resize_overlay`: invalid value: floating point `nan`, expected "
         "f64"},
    };
    for (const auto& c : cases) {
        const auto answer = call(app, "resize_overlay", c.args);
        EXPECT_FALSE(answer.ok);
        // Each non-finite number fails argument parsing with this exact message, naming the field.
        // Nothing is stored or requested.
        EXPECT_EQ(answer.text, c.error);
    }
    EXPECT_EQ(state->overlay_size.get().width, 30);
    EXPECT_EQ(state->overlay_size.get().height, 7);
    EXPECT_THAT(overlay()->requests(), ElementsAre("show"));
}

TEST_F(Overlay, RepositionRunsOnEventLoopAndKeepsTheIdleBottomEdge) {
    const auto d = display(0, 0, 1920, 1080, 1.0);
    set_single_display(d);
    create();
    overlay()->display = d;
    call(app, "resize_overlay", {{"width", 146}, {"height", 30}});

    LogCapture logs;
    // Called from a thread that is not the event loop: the work is queued and the answer comes at once.
    testing::Answer answer;
    std::thread caller([&] { answer = call(app, "reposition_overlay"); });
    caller.join();
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(overlay()->snapshot().x, 887);  // nothing moved yet
    // Running the queue does exactly one task: the queued reposition.
    EXPECT_EQ(app.run_pending(1000), 1u);

    // Centred for its current width with its bottom edge on the idle pill's (999 + 7).
    const auto snap = overlay()->snapshot();
    EXPECT_EQ(snap.x, 887);
    EXPECT_EQ(snap.y, 976);
    EXPECT_EQ(snap.width, 146);  // size untouched
    EXPECT_EQ(state->overlay_bottom.get(), 1006);
    EXPECT_THAT(logs.lines(), ElementsAre("info|reposition_overlay: moved overlay to (887, 976)"));
}

TEST_F(Overlay, RepositionWhileNotIdleThenBackToIdleEndsAtTheIdlePlace) {
    // Quick taps: the key press repositions while the transcribing pill or a message is still shown.
    const auto d = display(0, 0, 1920, 1080, 1.0);
    set_single_display(d);
    create();
    overlay()->display = d;
    // Pill sizes shown while busy, ending with the idle 30x7.
    const std::pair<double, double> sizes[] = {{54, 30}, {212, 30}, {146, 30}, {30, 7}};
    for (const auto& [w, h] : sizes) {
        for (int tap = 0; tap < 3; ++tap) {
            call(app, "resize_overlay", {{"width", w}, {"height", h}});
            call(app, "reposition_overlay");  // on the event-loop thread: the work runs at once
            const auto snap = overlay()->snapshot();
            EXPECT_DOUBLE_EQ(snap.x, (1920 - w) * 0.5) << w << "x" << h;
            // The bottom stays on 1006 for every size and tap, so repeated repositions never
            // drift.
            EXPECT_DOUBLE_EQ(snap.y + snap.height, 1006) << w << "x" << h;
            EXPECT_DOUBLE_EQ(state->overlay_bottom.get(), 1006) << w << "x" << h;
        }
        call(app, "resize_overlay", {{"width", 30}, {"height", 7}});
        const auto idle = overlay()->snapshot();
        // Back at 30x7, the pill sits exactly at its created place, (945, 999).
        EXPECT_EQ(idle.x, 945) << "after " << w << "x" << h;
        EXPECT_EQ(idle.y, 999) << "after " << w << "x" << h;
    }
}

TEST_F(Overlay, ShowAfterHideAndClickthrough) {
    set_single_display(display(0, 0, 1920, 1080, 1.0));
    create();
    ASSERT_TRUE(overlay()->hide());
    EXPECT_EQ(call(app, "show_overlay").text, "null");
    auto shown = overlay()->snapshot();
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(shown.focused);  // shown without taking the focus
    EXPECT_EQ(shown.x, 945);      // at its last place and size
    EXPECT_EQ(shown.y, 999);
    EXPECT_EQ(shown.width, 30);

    LogCapture logs;
    // Each call logs the requested flag, then success or the failure text. A failing window still
    // answers null.
    EXPECT_EQ(call(app, "set_overlay_clickthrough", {{"enabled", true}}).text, "null");
    EXPECT_TRUE(overlay()->snapshot().ignores_cursor);
    EXPECT_EQ(call(app, "set_overlay_clickthrough", {{"enabled", false}}).text, "null");
    EXPECT_FALSE(overlay()->snapshot().ignores_cursor);
    overlay()->request_failure = "window gone";
    EXPECT_EQ(call(app, "set_overlay_clickthrough", {{"enabled", true}}).text, "null");
    EXPECT_THAT(
        logs.lines(),
        ElementsAre("info|set_overlay_clickthrough: enabled=true", "info|set_overlay_clickthrough: success",
                    "info|set_overlay_clickthrough: enabled=false", "info|set_overlay_clickthrough: success",
                    "info|set_overlay_clickthrough: enabled=true",
                    "error|set_overlay_clickthrough: failed: window gone"));
}

TEST_F(Overlay, OpenOverlayUrl) {
    auto opener = std::make_shared<fake::FakeOpener>();
    app.platform_.opener = opener;
    LogCapture logs;
    // Allowed URLs are passed to the platform opener set on the app.
    EXPECT_EQ(call(app, "open_overlay_url", {{"url", "https://example.com/x"}}).text, "null");
    EXPECT_THAT(opener->opened, ElementsAre("https://example.com/x"));

    opener->failure = "Operation not supported";
    // An opener failure is logged, not returned, so the answer is still null.
    EXPECT_EQ(call(app, "open_overlay_url", {{"url", "https://example.com/y"}}).text, "null");
    opener->failure.reset();
    // Outside the opener's scope: refused before the opener sees it.
    EXPECT_EQ(call(app, "open_overlay_url", {{"url", "file:///etc/passwd"}}).text, "null");
    // Only the first URL is in the opener's record: the second failed and the third was refused.
    EXPECT_THAT(opener->opened, ElementsAre("https://example.com/x"));
    EXPECT_THAT(logs.lines(),
                ElementsAre("info|open_overlay_url: https://example.com/x",
                            "info|open_overlay_url: https://example.com/y",
                            "error|open_overlay_url: failed: Operation not supported",
                            "info|open_overlay_url: file:///etc/passwd",
                            "error|open_overlay_url: failed: Not allowed to open url file:///etc/passwd"));
}

}  // namespace
}  // namespace vocaria
