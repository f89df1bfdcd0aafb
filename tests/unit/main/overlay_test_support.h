#pragma once
// Helpers for the overlay tests: running a command through the real dispatcher, and capturing log records.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/log_targets.h"
#include "host/ipc.h"
#include "host/log.h"
#include "main/commands.h"
#include "platform/fake/fake_app.h"

namespace vocaria::testing {
// Each test area keeps its helpers in a namespace of its own, so same-named helpers never clash.
inline namespace shell_support {

struct Answer {
    bool ok = false;
    std::string text;
};

inline Answer call(host::App& app, std::string command, json::Json args = json::Json::object(),
                   std::string window = "main") {
    std::optional<Answer> answer;
    host::Responder responder([&](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
    host::InvokeRequest request;
    request.command = std::move(command);
    request.window = std::move(window);
    request.args = std::move(args);
    if (!dispatch_command(app, request, responder)) return {false, "no such command"};
    return answer.value_or(Answer{false, "not answered"});
}

// Records of one target while alive, as "level|text".
class LogCapture {
  public:
    explicit LogCapture(std::string_view target = config::kLogShell)
        : logger_(log::target(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
        sink_->set_pattern("%l|%v");
        previous_level_ = logger_->level();
        logger_->set_level(spdlog::level::info);
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(previous_level_);
    }
    std::vector<std::string> lines() const {
        auto out = sink_->last_formatted();
        for (auto& line : out)
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return out;
    }

  private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum previous_level_;
};

}  // namespace shell_support
}  // namespace vocaria::testing
