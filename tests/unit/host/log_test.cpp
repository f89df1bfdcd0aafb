/*
 * Checks the console logger setup. init_console_logger replaces any level the user set in the
 * level variable with "info". The framework's own targets (kShell, kAudio) take the names the
 * program passes, so a framework key and a program name resolve to one logger.
 */
#include "host/log.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/log_targets.h"

namespace vocaria {
namespace {

TEST(ConsoleLogger, TheUsersLevelNeverApplies) {
    // Each value, whether quieter or more verbose than info, must end up as info: info and err
    // pass, debug does not.
    for (const char* users_value : {"off", "debug", "trace", "error"}) {
        setenv(log::kLevelVariable, users_value, 1);
        ASSERT_TRUE(log::init_console_logger(config::log_target_names()));
        EXPECT_STREQ(std::getenv(log::kLevelVariable), "info");
        for (auto target : {config::kLogShell, config::kLogAudio, config::kLogTranscribe}) {
            auto logger = log::target(target);
            EXPECT_EQ(logger->name(), target);
            EXPECT_TRUE(logger->should_log(spdlog::level::info));
            EXPECT_TRUE(logger->should_log(spdlog::level::err));
            EXPECT_FALSE(logger->should_log(spdlog::level::debug));
        }
    }
}

// The framework writes under the names the program gives it; its records and the program's then go to
// the same logger.
TEST(ConsoleLogger, TheFrameworksTargetsCarryTheNamesTheProgramGives) {
    ASSERT_TRUE(log::init_console_logger({"first", "first::audio"}));
    EXPECT_EQ(log::target(log::kShell)->name(), "first");
    EXPECT_EQ(log::target(log::kAudio)->name(), "first::audio");

    // Initialising again with the program's names renames the framework targets. The pointer
    // equality below shows each name maps to one logger object.
    ASSERT_TRUE(log::init_console_logger(config::log_target_names()));
    EXPECT_EQ(log::target(log::kShell)->name(), config::kLogShell);
    EXPECT_EQ(log::target(log::kAudio)->name(), config::kLogAudio);
    EXPECT_EQ(log::target(log::kShell), log::target(config::kLogShell));
    EXPECT_EQ(log::target(log::kAudio), log::target(config::kLogAudio));
}

}  // namespace
}  // namespace vocaria
