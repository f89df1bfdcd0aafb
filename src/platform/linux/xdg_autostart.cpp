#include "platform/linux/xdg_autostart.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace vocaria::linux_backend {

XdgAutostart::XdgAutostart(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
    auto dir = autostart_dir(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!dir) return make_error("the autostart folder is unknown: neither XDG_CONFIG_HOME nor HOME is set");
    return *dir / (id_ + ".desktop");
}

namespace {

Result<std::filesystem::path> running_program() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(fmt::format("the running program cannot be found: {}", ec.message()));
    // A program replaced on disk while it runs (an upgrade) is named "<path> (deleted)"; the path itself
    // is the program that will start next time.
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string text = exe.string();
    if (text.ends_with(kDeleted) && !std::filesystem::exists(exe, ec))
        return std::filesystem::path(text.substr(0, text.size() - kDeleted.size()));
    return exe;
}

}  // namespace

Result<void> XdgAutostart::enable() {
    const std::filesystem::path path = VOCARIA_TRY(entry_path());
    const std::filesystem::path exe = VOCARIA_TRY(running_program());
    std::error_code ec;
    const std::string contents = VOCARIA_TRY(autostart_entry(name_, exe.string()));

    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return make_error(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    // Written beside the entry and renamed over it, so a session never reads half an entry.
    const auto temporary = path.parent_path() / ("." + id_ + ".desktop.tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return make_error(fmt::format("cannot write {}", temporary.string()));
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return make_error(fmt::format("cannot write {}: {}", path.string(), ec.message()));
    }
    return ok();
}

Result<void> XdgAutostart::disable() {
    const std::filesystem::path path = VOCARIA_TRY(entry_path());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return make_error(fmt::format("cannot remove {}: {}", path.string(), ec.message()));
    return ok();
}

Result<bool> XdgAutostart::is_enabled() {
    const std::filesystem::path path = VOCARIA_TRY(entry_path());
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return make_error(fmt::format("cannot read {}: {}", path.string(), ec.message()));
    if (!exists) return false;
    const std::filesystem::path program = VOCARIA_TRY(running_program());
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return make_error(fmt::format("cannot read {}", path.string()));
    // An entry left by another build or an old install path starts something else: not enabled, so the
    // start-at-login sync writes it afresh.
    return entry_starts_program(text, program);
}

}  // namespace vocaria::linux_backend
