/*
 * Pins the HTTP helpers used for transcription: status_text formatting, the HttpLimits defaults
 * and their comma-separated parse, proxy_settings choosing environment variables, and
 * checked_url's error texts. The proxy test hands proxy_settings an EnvLookup built over each
 * case's map, so no real environment variable is read. Error strings are compared word for word.
 */
#include "transcribe/http.h"

#include <gtest/gtest.h>

#include <map>

namespace vocaria::transcribe {
namespace {

TEST(HttpStatusText, UsesTheStandardPhraseOrMarksItUnknown) {
    // Known codes give "<code> <phrase>". A code with no standard phrase, such as 299 or 599
    // inside a known class or 999 outside any, keeps its number followed by "<unknown status
    // code>".
    const std::vector<std::pair<long, std::string>> cases = {
        {200, "200 OK"},
        {299, "299 <unknown status code>"},
        {300, "300 Multiple Choices"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {413, "413 Payload Too Large"},
        {418, "418 I'm a teapot"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

TEST(HttpLimits, DefaultsAndTestOverride) {
    const HttpLimits defaults;
    // Default limits are in milliseconds: 10 s to connect, 60 s in total and 30 s of silence.
    EXPECT_EQ(defaults.connect.count(), 10'000);
    EXPECT_EQ(defaults.total.count(), 60'000);
    EXPECT_EQ(defaults.inactivity.count(), 30'000);

    // The override is exactly three positive integers, in the order connect, total, inactivity.
    auto parsed = HttpLimits::parse("500,1500,700");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->connect.count(), 500);
    EXPECT_EQ(parsed->total.count(), 1500);
    EXPECT_EQ(parsed->inactivity.count(), 700);
    // A wrong field count, an empty field, letters, zero, a negative number or trailing whitespace
    // each give no value at all.
    for (const char* bad : {"", "1,2", "1,2,3,4", "1,,3", "a,2,3", "0,2,3", "-1,2,3", "1,2,3 "})
        EXPECT_FALSE(HttpLimits::parse(bad).has_value()) << bad;
}

// One proxy lookup: the environment as a map, the request scheme, and the proxy and no-proxy
// strings expected back, where empty means none.
struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::string scheme;
    std::string proxy;
    std::string no_proxy;
};

TEST(ProxySettings, PicksTheVariableForTheScheme) {
    // The cases fix the order: the lower-case name before the upper-case one, the scheme's own
    // variable before ALL_PROXY, and empty values treated as unset. HTTP_PROXY never serves https
    // and is dropped when REQUEST_METHOD is present.
    const std::vector<ProxyCase> cases = {
        {"nothing set", {}, "https", "", ""},
        {"upper-case HTTP_PROXY is honoured", {{"HTTP_PROXY", "http://p:1"}}, "http", "http://p:1", ""},
        {"lower case wins",
         {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}},
         "http",
         "http://low:1",
         ""},
        {"HTTP_PROXY is not for https", {{"HTTP_PROXY", "http://p:1"}}, "https", "", ""},
        {"HTTPS_PROXY for https", {{"HTTPS_PROXY", "http://s:1"}}, "https", "http://s:1", ""},
        {"https_proxy wins",
         {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}},
         "https",
         "http://low:1",
         ""},
        {"ALL_PROXY as fallback", {{"ALL_PROXY", "socks5://a:1"}}, "https", "socks5://a:1", ""},
        {"scheme proxy before ALL_PROXY",
         {{"ALL_PROXY", "http://a:1"}, {"HTTP_PROXY", "http://h:1"}},
         "http",
         "http://h:1",
         ""},
        {"all_proxy wins over ALL_PROXY",
         {{"ALL_PROXY", "http://up:1"}, {"all_proxy", "http://low:1"}},
         "http",
         "http://low:1",
         ""},
        {"empty values count as unset",
         {{"http_proxy", ""}, {"HTTP_PROXY", "http://h:1"}},
         "http",
         "http://h:1",
         ""},
        {"NO_PROXY is passed on",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "localhost,.internal"}},
         "https",
         "http://s:1",
         "localhost,.internal"},
        {"no_proxy wins", {{"NO_PROXY", "a"}, {"no_proxy", "b"}}, "http", "", "b"},
        // A CGI environment fills HTTP_PROXY from the client's "Proxy:" header.
        {"HTTP_PROXY ignored under CGI",
         {{"HTTP_PROXY", "http://evil:1"}, {"REQUEST_METHOD", "GET"}},
         "http",
         "",
         ""},
    };
    for (const ProxyCase& c : cases) {
        // Answers only from the case's map and returns nothing for any other name.
        const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        const ProxySettings settings = proxy_settings(c.scheme, env);
        EXPECT_EQ(settings.proxy, c.proxy) << c.name;
        EXPECT_EQ(settings.no_proxy, c.no_proxy) << c.name;
    }
}

TEST(HttpUrl, RefusesWhatIsNotAWebAddress) {
    // Text that is not an absolute address, including the empty text and a bare path, gives the
    // plain "builder error".
    EXPECT_EQ(checked_url("not a url").error(), "builder error");
    EXPECT_EQ(checked_url("").error(), "builder error");
    EXPECT_EQ(checked_url("/api/v1/transcribe").error(), "builder error");
    // An absolute URL whose scheme is neither http nor https is refused with the URL named in the
    // message.
    EXPECT_EQ(checked_url("file:///etc/passwd").error(), "builder error for url (file:///etc/passwd)");
    EXPECT_EQ(checked_url("ftp://example.com/x").error(), "builder error for url (ftp://example.com/x)");
    // Accepted URLs come back unchanged, with a doubled slash kept as written.
    EXPECT_EQ(checked_url("https://api.example.com/api/v1/transcribe/stream").value(),
              "https://api.example.com/api/v1/transcribe/stream");
    EXPECT_EQ(checked_url("http://127.0.0.1:8080/api/v1//transcribe").value(),
              "http://127.0.0.1:8080/api/v1//transcribe");
}

}  // namespace
}  // namespace vocaria::transcribe
