#pragma once
// Captures what the named loggers write during a test, one "<level> <target> <message>" line each.

#include <spdlog/sinks/ostream_sink.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/log.h"

namespace vocaria::testing {
// Each test area keeps its helpers in a namespace of its own, so same-named helpers never clash.
inline namespace transcribe_support {

class LogCapture {
  public:
    LogCapture(std::initializer_list<std::string_view> targets)
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        sink_->set_pattern("%l %n %v");
        for (std::string_view name : targets) {
            auto logger = log::target(name);
            saved_.push_back({logger, logger->level()});
            logger->sinks().push_back(sink_);
            logger->set_level(spdlog::level::info);
        }
    }
    ~LogCapture() {
        for (auto& [logger, level] : saved_) {
            auto& sinks = logger->sinks();
            std::erase(sinks, sink_);
            logger->set_level(level);
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(stream_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::vector<std::pair<std::shared_ptr<spdlog::logger>, spdlog::level::level_enum>> saved_;
};

}  // namespace transcribe_support
}  // namespace vocaria::testing
