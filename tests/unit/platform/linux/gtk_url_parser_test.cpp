// The deep links' URL parser (GLib's, as the app uses it) on texts a web page or a terminal can send.

#include <gtest/gtest.h>

#include "platform/url_parser.h"

namespace vocaria::platform {
namespace {

bool has_control(std::string_view s) {
    for (char ch : s)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return true;
    return false;
}

TEST(UrlParser, ControlCharactersNeverReachTheText) {
    const auto parser = make_url_parser();
    const struct {
        const char* input;
        const char* text;  // null: not a URL
        const char* host;
    } cases[] = {
        {"vocaria://dash", "vocaria://dash", "dash"},
        {"vocaria://a%1Bb/x", "vocaria://a%1Bb/x",
         "a\x1b"
         "b"},  // the host is decoded; the text is not
        {"vocaria://a%0Ab", "vocaria://a%0Ab", "a\nb"},
        {"vocaria://a%7F%09b", "vocaria://a%7F%09b", "a\x7f\tb"},
        {"vocaria://dash/p%0Aq?x=%1B[31m", "vocaria://dash/p%0Aq?x=%1B[31m", "dash"},
        {"vocaria://a\nb", nullptr, nullptr},  // a raw control character: no URL
        {"vocaria://dash/\x1b[31m", nullptr, nullptr},
        {"vocaria://dash\r", nullptr, nullptr},
        {"vocaria://dash/x\ty", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto url = parser->parse(c.input);
        if (c.text == nullptr) {
            EXPECT_FALSE(url) << c.input;
            continue;
        }
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->text, c.text);
        EXPECT_FALSE(has_control(url->text)) << url->text;
        EXPECT_EQ(url->scheme, "vocaria");
        EXPECT_EQ(url->host.value_or("(none)"), c.host);
    }
}

}  // namespace
}  // namespace vocaria::platform
