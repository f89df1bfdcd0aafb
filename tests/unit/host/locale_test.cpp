// Conversions that run after the toolkit has set the process locale from the environment, run here
// under real locales: one whose decimal point is a comma (German) and one whose case rules differ from
// ASCII for the letter i (Turkish). The locales are compiled for the test with localedef.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <string>
#include <thread>

#include "audio/recorder.h"
#include "host/assets.h"
#include "host/json.h"
#include "host/plugins/accelerator.h"
#include "host/text.h"
#include "platform/fake/fake_app.h"

namespace vocaria {
namespace {

template <typename Pred>
bool wait_until(Pred pred) {  // a deadline, generous for a loaded machine
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One locale per test, compiled for it alone: the tests run as separate processes.
class UnderUserLocale : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("vocaria-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string name = GetParam();
        const std::string make = "localedef -i " + name.substr(0, name.find('.')) + " -f UTF-8 '" +
                                 (dir_ / name).string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int made = std::system(make.c_str());
        saved_ = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", dir_.c_str(), 1);
        // As the toolkit does: every category from the environment.
        ::setenv("LC_ALL", GetParam(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "localedef (libc-bin, locales) made no " << name;
        // Without these the cases below would pass for the wrong reason.
        if (name.starts_with("de_DE")) {
            ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the decimal point is not a comma";
        } else {
            ASSERT_EQ(std::towupper(L'i'), L'\u0130') << "no Turkish case rules";  // dotted capital I
        }
    }
    void TearDown() override {
        if (!saved_.empty()) std::setlocale(LC_ALL, saved_.c_str());
        ::unsetenv("LC_ALL");
        ::unsetenv("LOCPATH");
        std::filesystem::remove_all(dir_);
    }

  private:
    std::filesystem::path dir_;
    std::string saved_;
};

TEST_P(UnderUserLocale, ConversionsKeepTheirCForm) {
    // The level meter's payload is the float's value, not 0.
    EXPECT_EQ(audio::level_payload(0.5f), 0.5);
    EXPECT_EQ(audio::level_payload(0.1f), 0.1);
    EXPECT_EQ(audio::level_payload(0.0f), 0.0);
    EXPECT_EQ(audio::level_payload(1e-7f), 1e-7);
    {
        // The level thread itself sends the same number.
        fake::FakeApp app;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto level = std::make_shared<audio::LevelCell>();
        level->store(0.25f);
        std::thread thread(audio::level_emitter_loop, std::ref(app), stop, level);
        const bool sent = wait_until([&] { return !app.emitted().empty(); });
        stop->store(true);
        thread.join();
        ASSERT_TRUE(sent);
        EXPECT_EQ(app.emitted().front().second, json::Json(0.25));
    }

    // Numbers on the wire.
    EXPECT_EQ(text::read_number<double>("0.5"), 0.5);
    EXPECT_EQ(text::read_number<double>("-2.5e-1"), -0.25);
    EXPECT_EQ(text::read_number<double>("0,5"), std::nullopt);
    EXPECT_EQ(text::read_number<int>("24"), 24);
    EXPECT_EQ(json::write(json::Json(0.5)), "0.5");
    auto parsed = json::parse("[0.75]");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ((*parsed)[0].get<double>(), 0.75);

    // Key names and file extensions: ASCII case only.
    struct Case {
        const char* accelerator;
        const char* code;
    };
    for (const Case c :
         {Case{"ctrl+i", "KeyI"}, Case{"CTRL+I", "KeyI"}, Case{"Ctrl+keyi", "KeyI"},
          Case{"ALT+INSERT", "Insert"}, Case{"SHIFT+F12", "F12"}, Case{" Ctrl + Digit1 ", "Digit1"}}) {
        auto accelerator = plugins::parse_accelerator(c.accelerator);
        ASSERT_TRUE(accelerator.ok()) << c.accelerator << ": " << accelerator.error();
        EXPECT_EQ(accelerator->code, c.code) << c.accelerator;
    }
    EXPECT_EQ(host::content_type_for("/FAVICON.ICO"), "image/x-icon");
    EXPECT_EQ(host::content_type_for("/INDEX.HTML"), "text/html");
    EXPECT_EQ(text::ascii_lower("I\xc4\xb0\xc4\xb1i"), "i\xc4\xb0\xc4\xb1i");  // only A-Z change: İ, ı stay
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderUserLocale, ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

}  // namespace
}  // namespace vocaria
