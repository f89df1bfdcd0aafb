#pragma once
// Levelled records to standard error. The target names the module that wrote the record, as the
// module path (vocaria_desktop, vocaria_desktop::audio, vocaria_desktop::transcribe).

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace vocaria::log {

inline constexpr std::string_view kShell = "vocaria_desktop";
inline constexpr std::string_view kAudio = "vocaria_desktop::audio";
inline constexpr std::string_view kTranscribe = "vocaria_desktop::transcribe";

// The environment variable that sets the console logger's level.
inline constexpr const char* kLevelVariable = "VOCARIA_LOG";

// Forces the level variable to "info" (the user's value never applies), then creates the loggers.
// Returns false when the environment cannot be changed; the caller treats that as fatal.
bool init_console_logger();

// The logger of one target; created on first use with the level the environment selected.
std::shared_ptr<spdlog::logger> target(std::string_view name);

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

}  // namespace vocaria::log
