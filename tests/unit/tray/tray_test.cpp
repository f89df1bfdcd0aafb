#include "tray/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_app.h"

namespace vocaria::tray {
namespace {

using ::testing::ElementsAre;
using Kind = host::TrayEvent::Kind;

class Tray : public ::testing::Test {
  protected:
    Tray() {
        app.tray = std::make_shared<fake::FakeTray>("main");
        app.add_window({.label = "main", .visible = false});
    }
    std::vector<std::string> main_requests() { return app.fake_window("main")->requests(); }

    fake::FakeApp app;
};

TEST_F(Tray, MenuItemsInOrderAndHandlersRegistered) {
    ASSERT_TRUE(build_tray_menu(app));
    const auto& menu = app.tray->menu;
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].id, "show");
    EXPECT_EQ(menu[0].text, "Open Vocaria");
    EXPECT_EQ(menu[1].id, "feedback");
    EXPECT_EQ(menu[1].text, "Send Feedback");
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].id, "quit");
    EXPECT_EQ(menu[3].text, "Quit");
    EXPECT_FALSE(menu[3].separator);
    EXPECT_TRUE(app.menu_handler);
    EXPECT_TRUE(app.tray->handler);
}

TEST_F(Tray, MenuFailureIsReturned) {
    app.tray->menu_failure = "menu could not be set";
    auto built = build_tray_menu(app);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "menu could not be set");
}

TEST(TrayDeathTest, MissingTrayIsFatal) {
    fake::FakeApp app;
    EXPECT_DEATH((void)build_tray_menu(app), "tray not found");
}

TEST_F(Tray, EveryClickActivatesMainOtherEventsDoNothing) {
    ASSERT_TRUE(build_tray_menu(app));
    auto& handler = app.tray->handler;
    handler({Kind::Enter});
    handler({Kind::Move});
    handler({Kind::Leave});
    handler({Kind::DoubleClick, host::MouseButton::Left, host::ButtonState::Up});
    EXPECT_TRUE(main_requests().empty());

    // A left click is a down and an up: two activations, shown and focused once in effect.
    handler({Kind::Click, host::MouseButton::Left, host::ButtonState::Down});
    handler({Kind::Click, host::MouseButton::Left, host::ButtonState::Up});
    handler({Kind::Click, host::MouseButton::Right, host::ButtonState::Up});
    handler({Kind::Click, host::MouseButton::Middle, host::ButtonState::Down});
    EXPECT_THAT(main_requests(),
                ElementsAre("show", "focus", "show", "focus", "show", "focus", "show", "focus"));
    EXPECT_TRUE(app.fake_window("main")->snapshot().visible);
}

TEST_F(Tray, MenuChoices) {
    ASSERT_TRUE(build_tray_menu(app));
    app.menu_handler("show");
    EXPECT_THAT(main_requests(), ElementsAre("show", "focus"));

    app.menu_handler("feedback");
    EXPECT_THAT(main_requests(), ElementsAre("show", "focus", "show", "focus"));
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].first, "tray:feedback");
    EXPECT_TRUE(app.emitted()[0].second.is_null());

    app.menu_handler("Quit");  // ids are compared exactly
    app.menu_handler("other");
    EXPECT_FALSE(app.exit_code());
    EXPECT_EQ(app.emitted().size(), 1u);

    app.menu_handler("quit");
    EXPECT_EQ(app.exit_code(), 0);
}

TEST(TrayFeedback, EmittedWithoutMainWindow) {
    fake::FakeApp app;
    app.tray = std::make_shared<fake::FakeTray>("main");
    ASSERT_TRUE(build_tray_menu(app));
    app.menu_handler("feedback");
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].first, "tray:feedback");
}

TEST_F(Tray, FailingWindowRequestsAreIgnored) {
    ASSERT_TRUE(build_tray_menu(app));
    app.fake_window("main")->request_failure = "gone";
    app.menu_handler("feedback");
    EXPECT_EQ(app.emitted().size(), 1u);
}

}  // namespace
}  // namespace vocaria::tray
