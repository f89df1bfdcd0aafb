/*
 * Tests the helpers that write and read an XDG autostart desktop entry. They choose the folder
 * from a config path and a home path, quote a program path as an Exec value, and read the program
 * back from an Exec value or a whole entry. They also decide whether an entry starts the running
 * program and build the full entry text. Writing and reading are checked against each other: every
 * quoted path reads back as itself.
 */
#include "platform/linux/xdg_autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vocaria::linux_backend {
namespace {

TEST(XdgAutostart, FolderFromEnvironment) {
    // Only an absolute first argument is used as is; null, empty or relative falls back to the
    // home folder's `.config`, and no absolute home gives nothing.
    EXPECT_EQ(autostart_dir("/x/config", "/home/u"), std::filesystem::path("/x/config/autostart"));
    EXPECT_EQ(autostart_dir(nullptr, "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
    EXPECT_EQ(autostart_dir("", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
    EXPECT_EQ(autostart_dir("relative", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
    EXPECT_EQ(autostart_dir(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(autostart_dir(nullptr, "relative"), std::nullopt);
}

TEST(XdgAutostart, ExecQuotesThePathOnlyWhereNeeded) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Plain path characters stay unquoted, while `%` is doubled everywhere. A space or a shell
    // character forces double quotes, and inside them `"`, `$` and backtick get a backslash. The
    // result is then escaped as a string value, doubling every backslash, so a lone backslash ends
    // up as four.
    const Case cases[] = {
        {"/usr/bin/vocaria", "/usr/bin/vocaria"},
        {"/opt/vocaria-1.2_x+y=z/vocaria", "/opt/vocaria-1.2_x+y=z/vocaria"},
        {"/opt/100%/vocaria", "/opt/100%%/vocaria"},
        {"/opt/My Apps/vocaria", R"("/opt/My Apps/vocaria")"},
        {"/opt/a\"b/vocaria", R"("/opt/a\\"b/vocaria")"},
        {"/opt/$HOME/`id`/vocaria", R"("/opt/\\$HOME/\\`id\\`/vocaria")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/it's 100%", R"("/opt/it's 100%%")"},
        {"/opt/semi;colon&amp", R"("/opt/semi;colon&amp")"},
        {"/opt/~me/(x)", R"e("/opt/~me/(x)")e"},
    };
    for (const auto& c : cases) {
        auto exec = desktop_exec_value(c.path);
        ASSERT_TRUE(exec) << c.path;
        EXPECT_EQ(exec.value(), c.exec) << c.path;
        // Reading the value back gives the path itself.
        EXPECT_EQ(exec_program(exec.value() + " %u"), std::optional<std::string>(c.path)) << c.exec;
    }
    // Newline, tab and the empty path cannot be written as an Exec value.
    for (const char* bad : {"/opt/new\nline", "/opt/tab\there", ""})
        EXPECT_FALSE(desktop_exec_value(bad)) << bad;
}

TEST(XdgAutostart, ProgramOfAnExecValue) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/usr/bin/vocaria", "/usr/bin/vocaria"},
        {"  /usr/bin/vocaria --flag %u", "/usr/bin/vocaria"},
        {R"("/opt/My Apps/v" %u)", "/opt/My Apps/v"},
        {R"(/opt/My\sApps/v)", "/opt/My"},  // \s is a blank once read as a string: it splits
        {R"("/opt/q\\"x")", "/opt/q\"x"},
        {"vocaria", "vocaria"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"("/opt/unclosed)", std::nullopt},
        {R"("/opt/a"b)", std::nullopt},
        {"%u", std::nullopt},
    };
    // Leading blanks are skipped and only the first word is returned, unquoted. A field code
    // alone, an unclosed quote, or text right after a closing quote gives nothing.
    for (const auto& [value, program] : cases) EXPECT_EQ(exec_program(value), program) << value;
}

TEST(XdgAutostart, ProgramOfAnEntry) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[Desktop Entry]\nName=V\nExec=/a/v\n", "/a/v"},
        {"# c\n[Desktop Entry]\r\nExec = \"/a b/v\"\r\n", "/a b/v"},
        {"[Desktop Entry]\nExec=/a/v\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nExec=/a/v\nHidden=false\n", "/a/v"},
        {"[Desktop Action x]\nExec=/a/v\n", std::nullopt},
        {"[Desktop Entry]\nName=V\n[Desktop Action x]\nExec=/a/v\n", std::nullopt},
        {"[Desktop Entry]\nExec[de]=/de/v\nExec=/a/v", "/a/v"},
        {"", std::nullopt},
    };
    // Only a plain `Exec` key inside the `[Desktop Entry]` group counts. A localised `Exec[de]` is
    // ignored, `Hidden=true` means no program, and blanks around `=` and CRLF line ends are
    // accepted.
    for (const auto& [entry, program] : cases) EXPECT_EQ(entry_program(entry), program) << entry;
}

// Only an entry that starts the running program counts as registered: one left by a build that was
// moved or deleted does not, and a link to the program does.
TEST(XdgAutostart, EntryCountsOnlyForTheProgramItNames) {
    // The process id in the folder name keeps concurrent runs apart.
    const auto dir =
        std::filesystem::temp_directory_path() / ("vocaria-autostart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "with space");
    const auto program = dir / "with space" / "vocaria";
    { std::ofstream(program) << "#!/bin/sh\n"; }
    std::filesystem::create_symlink(program, dir / "link");
    const auto entry_for = [](const std::filesystem::path& path) {
        return autostart_entry("V", path.string()).value();
    };

    // A symlink to the program matches it. A different folder, or a sibling whose name only starts
    // the same, does not; nor does an entry with no Exec.
    EXPECT_TRUE(entry_starts_program(entry_for(program), program));
    EXPECT_TRUE(entry_starts_program(entry_for(dir / "link"), program));
    EXPECT_FALSE(entry_starts_program(entry_for(dir / "old" / "vocaria"), program));
    EXPECT_FALSE(entry_starts_program(entry_for(dir / "with space" / "vocaria-old"), program));
    EXPECT_FALSE(entry_starts_program("[Desktop Entry]\nName=V\n", program));
    std::filesystem::remove_all(dir);
}

TEST(XdgAutostart, EntryText) {
    auto entry = autostart_entry("Vocaria", "/usr/bin/vocaria");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry.value(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Vocaria\n"
              "Comment=Starts Vocaria when you log in\n"
              "TryExec=/usr/bin/vocaria\n"
              "Exec=/usr/bin/vocaria\n"
              "Terminal=false\n"
              "StartupNotify=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A path the Exec value cannot hold makes the whole entry fail.
    EXPECT_FALSE(autostart_entry("Vocaria", "/bad\npath"));
    // TryExec is a plain string: no quotes, only the backslash escaped.
    auto odd = autostart_entry("Vocaria", "/opt/My Apps/a\\b");
    ASSERT_TRUE(odd);
    // Exec is quoted because of the space, and its backslash becomes four, while TryExec's becomes
    // two.
    EXPECT_NE(odd.value().find("\nTryExec=/opt/My Apps/a\\\\b\nExec=\"/opt/My Apps/a\\\\\\\\b\"\n"),
              std::string::npos)
        << odd.value();
}

}  // namespace
}  // namespace vocaria::linux_backend
