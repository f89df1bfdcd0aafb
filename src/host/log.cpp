#include "host/log.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace vocaria::log {
namespace {

std::mutex g_mutex;
std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> g_loggers;
std::shared_ptr<spdlog::sinks::stderr_sink_mt> g_sink;
TargetNames g_names;

spdlog::level::level_enum level_from_environment() {
    const char* value = std::getenv(kLevelVariable);
    if (value == nullptr) return spdlog::level::err;
    const std::string_view text = value;
    if (text == "off") return spdlog::level::off;
    if (text == "error") return spdlog::level::err;
    if (text == "warn") return spdlog::level::warn;
    if (text == "info") return spdlog::level::info;
    if (text == "debug") return spdlog::level::debug;
    if (text == "trace") return spdlog::level::trace;
    return spdlog::level::err;
}

// The caller holds g_mutex.
std::shared_ptr<spdlog::logger> logger_locked(std::string_view name) {
    if (auto it = g_loggers.find(name); it != g_loggers.end()) return it->second;
    if (!g_sink) g_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(std::string(name), g_sink);
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %-5l %n] %v", spdlog::pattern_time_type::utc);
    logger->set_level(level_from_environment());
    logger->flush_on(spdlog::level::trace);
    g_loggers.emplace(std::string(name), logger);
    return logger;
}

}  // namespace

bool init_console_logger(TargetNames names) {
    if (setenv(kLevelVariable, "info", 1) != 0) return false;
    std::lock_guard lock(g_mutex);
    g_names = std::move(names);
    g_loggers.clear();
    return true;
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
    std::lock_guard lock(g_mutex);
    return logger_locked(name);
}

std::shared_ptr<spdlog::logger> target(HostTarget which) {
    std::lock_guard lock(g_mutex);
    return logger_locked(which == HostTarget::shell ? g_names.shell : g_names.audio);
}

}  // namespace vocaria::log
