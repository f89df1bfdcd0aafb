#pragma once
// Start at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<id>.desktop (or
// ~/.config/autostart when XDG_CONFIG_HOME is unset or relative). Desktop sessions start every entry
// of that folder when the user logs in. The entry's path and text are pure functions, kept inline here so
// the unit tests check them without a desktop.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "host/result.h"
#include "platform/autostart.h"
#include "platform/linux/desktop_entry.h"

namespace vocaria::linux_backend {

// The autostart folder from the two environment values (either may be absent); nullopt when neither
// gives an absolute path.
inline std::optional<std::filesystem::path> autostart_dir(const char* xdg_config_home, const char* home) {
    if (xdg_config_home && *xdg_config_home == '/')
        return std::filesystem::path(xdg_config_home) / "autostart";
    if (home && *home == '/') return std::filesystem::path(home) / ".config" / "autostart";
    return std::nullopt;
}

// The whole entry for `program`.
// TryExec names the program too, so that once it is removed desktops skip the entry instead of failing to
// start it.
inline Result<std::string> autostart_entry(std::string_view name, std::string_view program) {
    const std::string exec = VOCARIA_TRY(desktop_exec_value(program));
    const std::string try_exec = VOCARIA_TRY(desktop_string_value(program));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={}\n"
        "Comment=Starts {} when you log in\n"
        "TryExec={}\n"
        "Exec={}\n"
        "Terminal=false\n"
        "StartupNotify=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        name, name, try_exec, exec);
}

// Whether an entry's text starts `program`: the program its Exec names is that path, or the same file
// (a link to it). An entry naming another build, an old install path or a removed program does not count.
inline bool entry_starts_program(std::string_view entry, const std::filesystem::path& program) {
    const auto named = entry_program(entry);
    if (!named) return false;
    if (*named == program.string()) return true;
    std::error_code ec;
    return std::filesystem::equivalent(*named, program, ec) && !ec;
}

class XdgAutostart : public platform::Autostart {
  public:
    // `id` names the entry file (<id>.desktop); `name` is the entry's Name. The program is the running
    // executable, read at each call: the entry is enabled only while it starts this program.
    XdgAutostart(std::string id, std::string name);
    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;

  private:
    Result<std::filesystem::path> entry_path() const;
    std::string id_;
    std::string name_;
};

}  // namespace vocaria::linux_backend
