#include "host/log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vocaria {
namespace {

TEST(ConsoleLogger, TheUsersLevelNeverApplies) {
    for (const char* users_value : {"off", "debug", "trace", "error"}) {
        setenv(log::kLevelVariable, users_value, 1);
        ASSERT_TRUE(log::init_console_logger());
        EXPECT_STREQ(std::getenv(log::kLevelVariable), "info");
        for (auto target : {log::kShell, log::kAudio, log::kTranscribe}) {
            auto logger = log::target(target);
            EXPECT_EQ(logger->name(), target);
            EXPECT_TRUE(logger->should_log(spdlog::level::info));
            EXPECT_TRUE(logger->should_log(spdlog::level::err));
            EXPECT_FALSE(logger->should_log(spdlog::level::debug));
        }
    }
}

}  // namespace
}  // namespace vocaria
