/*
 * Tests how a page's IPC message becomes an InvokeRequest and whether it may run.
 * decode_page_request parses the JSON text and checks it is an object with a text cmd. It replaces
 * each "__BYTES__:n" placeholder in args with the n-th byte part. That part is decoded from base64
 * or, when it starts with '@', fetched through the posted-bytes lookup. admit_page_request then
 * checks the window and page URL, and fills in the origin only when it admits the request.
 */
#include "host/page_request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/json.h"

namespace vocaria::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes posted ahead, each taken once; records the names asked for.
struct Posted {
    // Keyed with std::less<> so find accepts the string_view the lookup receives without building
    // a std::string.
    std::map<std::string, Bytes, std::less<>> kept;
    std::vector<std::string> asked;
    // Each call records the name, then moves the bytes out and erases the entry, so a second
    // request for the same name finds nothing.
    PostedBytesLookup lookup() {
        return [this](std::string_view name) -> std::optional<Bytes> {
            asked.emplace_back(name);
            auto it = kept.find(name);
            if (it == kept.end()) return std::nullopt;
            Bytes bytes = std::move(it->second);
            kept.erase(it);
            return bytes;
        };
    }
};

TEST(PageRequest, ReadsTheCommandTheWindowAndTheArguments) {
    Posted posted;
    // The message pairs the JSON text with its list of byte parts, here none. The window is passed
    // in separately, not read from the text.
    auto request = decode_page_request({R"({"cmd":"plugin:app|version","args":{"a":[1,"x"]}})", {}},
                                       posted.lookup(), "overlay");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->command, "plugin:app|version");
    EXPECT_EQ(request->window, "overlay");
    EXPECT_EQ(request->origin, "");  // set only once the request is admitted
    EXPECT_EQ(json::write(request->args), R"({"a":[1,"x"]})");

    auto bare = decode_page_request({R"({"cmd":"ping","args":null})", {}}, posted.lookup(), "main");
    ASSERT_TRUE(bare) << bare.error();
    // A null args is normalised to an empty object rather than kept as null.
    EXPECT_EQ(json::write(bare->args), "{}");  // no arguments is an empty object
}

TEST(PageRequest, PutsBackByteVectorsSentAsBase64OrPostedAhead) {
    Posted posted;
    posted.kept["v1"] = Bytes{9, 8, 7};
    // Part 0 is base64 text, expected below to decode to {0,1,255}. Part 1 starts with '@', so it
    // is taken from the bytes posted under v1.
    PageMessage message{R"({"cmd":"save","args":{"first":"__BYTES__:0","second":"__BYTES__:1"}})",
                        {"AAH/", "@v1"}};
    auto request = decode_page_request(message, posted.lookup(), "main");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->args.to_json()["first"], json::Json::binary({0, 1, 255}));
    EXPECT_EQ(request->args.to_json()["second"], json::Json::binary({9, 8, 7}));
    EXPECT_TRUE(posted.kept.empty());  // taken
}

TEST(PageRequest, RejectsWhatIsNoRequestWithThePagesTexts) {
    const std::string bytes_text =
        "an IPC request carries byte vectors as base64 text or as bytes sent ahead";
    const std::string object_text = "an IPC request is an object with a text \"cmd\"";
    struct Case {
        const char* name;
        PageMessage message;
        std::string rejection;  // empty: the reader's own text, whatever it is
    };
    // Byte-part failures share one text and structural failures share another. A missing or
    // unparseable text keeps whatever the JSON reader reports.
    const std::vector<Case> cases = {
        {"not base64", {R"({"cmd":"x"})", {"!!"}}, bytes_text},
        {"a part that is no text", {R"({"cmd":"x"})", {std::nullopt}}, bytes_text},
        {"bytes never posted", {R"({"cmd":"x"})", {"@missing"}}, bytes_text},
        {"an array", {R"(["cmd"])", {}}, object_text},
        {"no cmd", {R"({"args":{}})", {}}, object_text},
        {"a cmd that is no text", {R"({"cmd":1})", {}}, object_text},
        {"a placeholder past the parts",
         {R"({"cmd":"x","args":{"b":"__BYTES__:1"}})", {"AA=="}},
         "an IPC request names a byte vector it does not carry"},
        {"no text at all", {std::nullopt, {}}, ""},
        {"broken JSON", {R"({"cmd":)", {}}, ""},
    };
    for (const auto& c : cases) {
        Posted posted;
        auto request = decode_page_request(c.message, posted.lookup(), "main");
        ASSERT_FALSE(request) << c.name;
        if (!c.rejection.empty())
            EXPECT_EQ(request.error(), c.rejection) << c.name;
        else
            EXPECT_FALSE(request.error().empty()) << c.name;
    }
}

// Parts are resolved in order and decoding stops at the first missing one: "b" fails, so "c" is
// never asked for and stays posted.
TEST(PageRequest, TakesPostedBytesInOrderUpToTheFirstThatFails) {
    Posted posted;
    posted.kept["a"] = Bytes{1};
    posted.kept["c"] = Bytes{3};
    auto request = decode_page_request({R"({"cmd":"x"})", {"@a", "@b", "@c"}}, posted.lookup(), "main");
    ASSERT_FALSE(request);
    EXPECT_EQ(posted.asked, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(posted.kept.count("c"));
}

TEST(PageRequest, AdmitsOnlyTheAppsOwnPagesInTheAllowedWindows) {
    const std::vector<std::string> windows = {"main", "overlay"};
    struct Case {
        std::string command;
        std::string window;
        std::optional<std::string_view> url;
        std::string rejection;  // empty: admitted
    };
    // Admission needs both an allowed window and the app's own scheme and host. Refusals of plugin
    // commands say ACL, others say "from this page", and a missing URL is refused like a foreign
    // page.
    const std::vector<Case> cases = {
        {"ping", "main", "vocaria-app://localhost/index.html", ""},
        {"ping", "overlay", "vocaria-app://localhost/overlay.html", ""},
        {"ping", "other", "vocaria-app://localhost/index.html", "Command ping not allowed from this page"},
        {"plugin:app|version", "other", "vocaria-app://localhost/",
         "Command plugin:app|version not allowed by ACL"},
        {"ping", "main", "https://example.com/", "Command ping not allowed from this page"},
        {"plugin:event|emit", "main", "https://example.com/", "Command plugin:event|emit not allowed by ACL"},
        {"ping", "main", std::nullopt, "Command ping not allowed from this page"},
    };
    for (const auto& c : cases) {
        InvokeRequest request{.command = c.command, .window = c.window};
        auto admitted = admit_page_request(request, c.url, windows);
        if (c.rejection.empty()) {
            EXPECT_TRUE(admitted) << c.window;
            // On admission the origin is the URL's scheme and host, without the path.
            EXPECT_EQ(request.origin, "vocaria-app://localhost");
        } else {
            ASSERT_FALSE(admitted) << c.window << " " << c.url.value_or("(none)");
            EXPECT_EQ(admitted.error(), c.rejection);
            EXPECT_EQ(request.origin, "");
        }
    }
}

}  // namespace
}  // namespace vocaria::host
