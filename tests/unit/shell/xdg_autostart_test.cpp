/*
 * Checks the helpers that build a login autostart entry. autostart_dir picks the folder from a
 * config base and a home directory. desktop_exec_value turns an executable path into a quoted Exec
 * value, and autostart_entry joins that value into the full entry text. Each helper's result can
 * be empty, and these tests pin which inputs make it so.
 */
#include "platform/linux/xdg_autostart.h"

#include <gtest/gtest.h>

namespace vocaria::linux_backend {
namespace {

TEST(XdgAutostart, FolderFromEnvironment) {
    // A config base is used only when it is absolute. A null, empty or relative base falls back to
    // home plus ".config/autostart", so "/home/u" gives "/home/u/.config/autostart".
    EXPECT_EQ(autostart_dir("/x/config", "/home/u"), std::filesystem::path("/x/config/autostart"));
    EXPECT_EQ(autostart_dir(nullptr, "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
    EXPECT_EQ(autostart_dir("", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
    EXPECT_EQ(autostart_dir("relative", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
    // With no usable base, the home directory must itself be absolute; a missing or relative home
    // yields no folder.
    EXPECT_EQ(autostart_dir(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(autostart_dir(nullptr, "relative"), std::nullopt);
}

TEST(XdgAutostart, ExecQuotesThePathLiterally) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // The expected raw text puts two backslashes before a double quote, dollar or backquote, four
    // in place of one backslash, and doubles a percent sign. Semicolon and ampersand pass as they
    // are.
    const Case cases[] = {
        {"/usr/bin/vocaria", R"("/usr/bin/vocaria")"},
        {"/opt/My Apps/vocaria", R"("/opt/My Apps/vocaria")"},
        {"/opt/a\"b/vocaria", R"("/opt/a\\"b/vocaria")"},
        {"/opt/$HOME/`id`/vocaria", R"("/opt/\\$HOME/\\`id\\`/vocaria")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/vocaria", R"("/opt/100%%/vocaria")"},
        {"/opt/semi;colon&amp", R"("/opt/semi;colon&amp")"},
    };
    for (const auto& c : cases) {
        auto exec = desktop_exec_value(c.path);
        ASSERT_TRUE(exec) << c.path;
        EXPECT_EQ(exec.value(), c.exec) << c.path;
    }
    // A path holding a line feed or tab, and the empty path, give no Exec value at all.
    for (const char* bad : {"/opt/new\nline", "/opt/tab\there", ""})
        EXPECT_FALSE(desktop_exec_value(bad)) << bad;
}

TEST(XdgAutostart, EntryText) {
    auto entry = autostart_entry("Vocaria", "/usr/bin/vocaria");
    ASSERT_TRUE(entry);
    // Entry lines come in this fixed order, each ended by a line feed; the name is reused in
    // Comment and the Exec value is quoted as above.
    EXPECT_EQ(entry.value(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Vocaria\n"
              "Comment=Starts Vocaria when you log in\n"
              "Exec=\"/usr/bin/vocaria\"\n"
              "Terminal=false\n"
              "StartupNotify=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A line feed in the path leaves the whole entry empty too.
    EXPECT_FALSE(autostart_entry("Vocaria", "/bad\npath"));
}

}  // namespace
}  // namespace vocaria::linux_backend
