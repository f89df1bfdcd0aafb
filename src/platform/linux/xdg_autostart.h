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

namespace vocaria::linux_backend {

// The autostart folder from the two environment values (either may be absent); nullopt when neither
// gives an absolute path.
inline std::optional<std::filesystem::path> autostart_dir(const char* xdg_config_home, const char* home) {
    if (xdg_config_home && *xdg_config_home == '/')
        return std::filesystem::path(xdg_config_home) / "autostart";
    if (home && *home == '/') return std::filesystem::path(home) / ".config" / "autostart";
    return std::nullopt;
}

// The Exec value that runs `program` with no arguments: the path quoted so that spaces, quotes, '$',
// '`', '\' and '%' stay literal. Paths with control characters cannot be written safely and are refused.
inline Result<std::string> desktop_exec_value(std::string_view program) {
    if (program.empty()) return make_error("the program path is empty");
    std::string quoted = "\"";
    for (const char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return make_error("the program path contains a control character and cannot be started at login");
        // Inside a quoted argument these four need a backslash; '%' would start a field code.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The key's value is a string, whose own escaping doubles every backslash on top of the quoting.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// The whole entry for `program`.
inline Result<std::string> autostart_entry(std::string_view name, std::string_view program) {
    auto exec = desktop_exec_value(program);
    if (!exec) return exec;
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={}\n"
        "Comment=Starts {} when you log in\n"
        "Exec={}\n"
        "Terminal=false\n"
        "StartupNotify=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        name, name, exec.value());
}

class XdgAutostart : public platform::Autostart {
  public:
    // `id` names the entry file (<id>.desktop); `name` is the entry's Name. The program is the running
    // executable, read at each enable.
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
