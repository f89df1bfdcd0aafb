/*
 * Checks `choose_display_backend`, which reads the environment through a lookup callback and
 * decides whether to force the X11 backend. When it does, its warning names the variable that
 * showed a Wayland session. A non-empty `WAYLAND_DISPLAY` or `XDG_SESSION_TYPE=wayland` forces
 * X11, and when both are present `WAYLAND_DISPLAY` is the one named. An empty `WAYLAND_DISPLAY`
 * does not count.
 */
#include "platform/display_session.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vocaria::platform {
namespace {

TEST(DisplaySession, WaylandSessionsRunThroughXWaylandWithAWarning) {
    struct Case {
        std::map<std::string, std::string> env;
        bool force_x11;
        std::string reason;  // part of the warning
    };
    const Case cases[] = {
        {{}, false, ""},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false, ""},
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}}, false, ""},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true, "(WAYLAND_DISPLAY=wayland-0)"},
        {{{"XDG_SESSION_TYPE", "wayland"}}, true, "(XDG_SESSION_TYPE=wayland)"},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "wayland"}},
         true,
         "(WAYLAND_DISPLAY=wayland-1)"},
    };
    for (const auto& c : cases) {
        // The lookup returns null for unset names, as getenv does.
        const auto choice = choose_display_backend([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(choice.force_x11, c.force_x11) << c.reason;
        if (c.force_x11) {
            EXPECT_EQ(choice.warning,
                      "Wayland session " + c.reason +
                          ": running through XWayland (GDK_BACKEND=x11); the dictation shortcut "
                          "and the typed text reach only X11 windows, not native Wayland ones");
        } else {
            EXPECT_EQ(choice.warning, "");
        }
    }
}

}  // namespace
}  // namespace vocaria::platform
