#include "main/command_line.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

namespace vocaria {
namespace {

using Kind = LaunchRequest::Kind;

TEST(LaunchArguments, OptionsAreAnsweredAndEverythingElseRuns) {
    const struct {
        std::vector<std::string> args;
        Kind kind;
        const char* refused;  // the option the message names
    } cases[] = {
        {{"vocaria"}, Kind::Run, nullptr},
        {{"vocaria", "vocaria://dash"}, Kind::Run, nullptr},
        {{"vocaria", "a", "b", "-"}, Kind::Run, nullptr},  // a lone "-" is an argument
        {{"vocaria", "--help"}, Kind::Help, nullptr},
        {{"vocaria", "-h"}, Kind::Help, nullptr},
        {{"vocaria", "vocaria://dash", "--help"}, Kind::Help, nullptr},
        {{"vocaria", "--version"}, Kind::Version, nullptr},
        {{"vocaria", "--version", "--help"}, Kind::Help, nullptr},
        {{"vocaria", "--hlep"}, Kind::Refused, "--hlep"},
        {{"vocaria", "--help", "-x"}, Kind::Refused, "-x"},
        {{"vocaria", "--gapplication-service"}, Kind::Refused, "--gapplication-service"},
        {{"vocaria", "vocaria://x", "--gapplication-replace"}, Kind::Refused, "--gapplication-replace"},
        {{"vocaria", "--help=yes"}, Kind::Refused, "--help=yes"},
        // After "--" everything is the user's, handed over as it is.
        {{"vocaria", "--", "vocaria://dash"}, Kind::Run, nullptr},
        {{"vocaria", "--", "--gapplication-service"}, Kind::Run, nullptr},
        {{"vocaria", "--", "--help"}, Kind::Run, nullptr},
        {{"vocaria", "--", "--"}, Kind::Run, nullptr},
    };
    for (const auto& c : cases) {
        const LaunchRequest request = read_launch_arguments(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(request.kind, c.kind) << line;
        if (c.kind == Kind::Refused) {
            EXPECT_NE(request.message.find(std::string("unknown option '") + c.refused + "'"),
                      std::string::npos)
                << request.message;
            EXPECT_NE(request.message.find("vocaria --help"), std::string::npos) << request.message;
        }
        const std::string expected = c.kind == Kind::Help      ? usage_text()
                                     : c.kind == Kind::Version ? version_text()
                                                               : "";
        if (c.kind != Kind::Refused) {
            EXPECT_EQ(request.message, expected) << line;
        }
    }
}

TEST(LaunchArguments, TextsNameTheProgramAndItsOptions) {
    EXPECT_TRUE(usage_text().starts_with("usage: vocaria [--help | --version] [--] [URL]\n"));
    for (const char* option : {"-h, --help", "--version"})
        EXPECT_NE(usage_text().find(option), std::string::npos) << option;
    EXPECT_EQ(version_text(), "Vocaria " + std::string(config::kVersion) + "\n");
}

TEST(LaunchArguments, AnOptionsControlCharactersAreShownEscaped) {
    const LaunchRequest request = read_launch_arguments({"vocaria", "--a\x1b[2Jb\n"});
    ASSERT_EQ(request.kind, Kind::Refused);
    EXPECT_NE(request.message.find("'--a\\x1b[2Jb\\x0a'"), std::string::npos) << request.message;
}

}  // namespace
}  // namespace vocaria
