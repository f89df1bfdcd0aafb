#pragma once
// Levelled records to standard error. The target names the module that wrote the record, as the
// module path. The framework and the platform backends write under two targets of their own, the
// host's (start-up, windows, pages, requests) and the audio backend's; the application names both when
// it creates the console logger, so that its records and the framework's read as one program's.

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace vocaria::log {

enum class HostTarget { shell, audio };
inline constexpr HostTarget kShell = HostTarget::shell;
inline constexpr HostTarget kAudio = HostTarget::audio;

// The names the framework's targets carry; these until the application gives its own.
struct TargetNames {
    std::string shell = "host";
    std::string audio = "host::audio";
};

// The environment variable that sets the console logger's level.
inline constexpr const char* kLevelVariable = "VOCARIA_LOG";

// Forces the level variable to "info" (the user's value never applies), names the framework's targets,
// then creates the loggers. Returns false when the environment cannot be changed; the caller treats
// that as fatal.
bool init_console_logger(TargetNames names);

// The logger of one target; created on first use with the level the environment selected.
std::shared_ptr<spdlog::logger> target(std::string_view name);
// The logger of one of the framework's targets, under the name the application gave it.
std::shared_ptr<spdlog::logger> target(HostTarget which);

template <typename... Args>
void info(std::string_view tgt, fmt::format_string<Args...> f, Args&&... args) {
    target(tgt)->info(f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view tgt, fmt::format_string<Args...> f, Args&&... args) {
    target(tgt)->warn(f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view tgt, fmt::format_string<Args...> f, Args&&... args) {
    target(tgt)->error(f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(HostTarget tgt, fmt::format_string<Args...> f, Args&&... args) {
    target(tgt)->info(f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(HostTarget tgt, fmt::format_string<Args...> f, Args&&... args) {
    target(tgt)->warn(f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(HostTarget tgt, fmt::format_string<Args...> f, Args&&... args) {
    target(tgt)->error(f, std::forward<Args>(args)...);
}

}  // namespace vocaria::log
