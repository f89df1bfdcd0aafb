#include <gtest/gtest.h>

#include "main/token_store.h"
#include "test_app.h"

namespace vocaria {
namespace {

using testing::TestApp;

TEST(SessionToken, SetGetAndClear) {
    TestApp t;
    EXPECT_EQ(t.invoke("get_auth_token").text, "null");
    t.invoke("set_auth_token", R"({"token":"abc"})");
    EXPECT_EQ(t.invoke("get_auth_token").text, "\"abc\"");
    t.invoke("set_auth_token", R"({"token":null})");
    EXPECT_EQ(t.invoke("get_auth_token").text, "null");
    t.invoke("set_auth_token", R"({"token":""})");  // an empty token is present, not absent
    EXPECT_EQ(t.invoke("get_auth_token").text, "\"\"");
    t.invoke("set_auth_token", "{}");  // a missing key clears it
    EXPECT_EQ(t.invoke("get_auth_token").text, "null");
}

TEST(SessionToken, ApiUrlTakesAnyText) {
    TestApp t;
    EXPECT_EQ(t.state->api_url.get().rfind("https://", 0), 0u);
    EXPECT_TRUE(t.state->api_url.get().ends_with("/api/v1"));
    EXPECT_EQ(t.invoke("set_api_url", R"({"url":"not a url"})").text, "null");
    EXPECT_EQ(t.state->api_url.get(), "not a url");
}

TEST(CredentialStore, StoreReplaceGetAndDeleteTwice) {
    TestApp t;
    EXPECT_EQ(t.invoke("get_stored_token").text, "null");
    EXPECT_EQ(t.invoke("store_token", R"({"token":"first"})").text, "null");
    EXPECT_EQ(t.invoke("store_token", R"({"token":"second"})").text, "null");
    EXPECT_EQ(t.invoke("get_stored_token").text, "\"second\"");
    EXPECT_EQ(t.credentials->entries.count("com.vocaria.desktop/auth_token"), 1u);
    EXPECT_EQ(t.invoke("delete_stored_token").text, "null");
    EXPECT_EQ(t.invoke("delete_stored_token").text, "null");
    EXPECT_EQ(t.invoke("get_stored_token").text, "null");
}

TEST(CredentialStore, ErrorsAreAnsweredAsTheirText) {
    TestApp t;
    t.credentials->failure = "The name org.freedesktop.secrets was not provided";
    for (const char* command : {"get_stored_token", "delete_stored_token"}) {
        auto answer = t.invoke(command);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "The name org.freedesktop.secrets was not provided");
    }
    auto answer = t.invoke("store_token", R"({"token":"x"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "The name org.freedesktop.secrets was not provided");
}

TEST(RestoreRule, OnlyANonEmptyStoredTokenIsRestoredAndErrorsAreIgnored) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> failure;
        std::optional<std::string> restored;
    };
    const Case cases[] = {
        {"tok", std::nullopt, "tok"},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"tok", "locked", std::nullopt},
    };
    for (const auto& c : cases) {
        TestApp t;
        if (c.stored) t.credentials->entries["com.vocaria.desktop/auth_token"] = *c.stored;
        t.credentials->failure = c.failure;
        restore_session_token(*t.credentials, *t.state);
        EXPECT_EQ(t.state->session_token.get(), c.restored);
    }
}

TEST(RestoreRule, KeepsATokenAlreadyPresentWhenNothingIsStored) {
    TestApp t;
    t.state->session_token.set("earlier");
    restore_session_token(*t.credentials, *t.state);
    EXPECT_EQ(t.state->session_token.get(), "earlier");
}

}  // namespace
}  // namespace vocaria
