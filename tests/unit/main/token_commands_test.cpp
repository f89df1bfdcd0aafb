/*
 * Exercises the token commands through TestApp's router, the way a page invokes them. They cover
 * the in-memory session token, the API URL, the credential store commands and the credential queue
 * that runs store calls away from the caller. The restore helper starts the start-up read as
 * set-up does and waits for the queue to go idle. Sent and send dispatch a request without waiting
 * and keep the answer and its timing in state the responder shares. This lets tests watch a
 * stalled keyring time out call by call while other commands still answer.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "main/token_store.h"
#include "test_app.h"

namespace vocaria {
namespace {

using testing::TestApp;

TEST(SessionToken, SetGetAndClear) {
    TestApp t;
    // An absent token is answered as the JSON text null.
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
    // A second store replaces the first under the one key, as the count of 1 below shows.
    EXPECT_EQ(t.invoke("store_token", R"({"token":"second"})").text, "null");
    EXPECT_EQ(t.invoke("get_stored_token").text, "\"second\"");
    EXPECT_EQ(t.credentials->entries.count("com.vocaria.desktop/auth_token"), 1u);
    EXPECT_EQ(t.invoke("delete_stored_token").text, "null");
    // Deleting what is no longer stored still succeeds.
    EXPECT_EQ(t.invoke("delete_stored_token").text, "null");
    EXPECT_EQ(t.invoke("get_stored_token").text, "null");
}

TEST(CredentialStore, ErrorsAreAnsweredAsTheirText) {
    TestApp t;
    // The store's failure text goes back unchanged as the rejection message, for all three
    // commands.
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

// The start-up read through the queue, as the set-up step starts it.
void restore(TestApp& t) {
    auto queue = CredentialQueue::of(t.app);
    queue->start_restore(t.state);
    queue->wait_idle();
}

TEST(RestoreRule, OnlyANonEmptyStoredTokenIsRestoredAndErrorsAreIgnored) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> failure;
        std::optional<std::string> restored;
    };
    // A non-empty stored token is restored; an empty one, a missing one and a failing store each
    // leave the session token absent.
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
        restore(t);
        EXPECT_EQ(t.state->session_token.get(), c.restored);
    }
}

TEST(RestoreRule, KeepsATokenAlreadyPresentWhenNothingIsStored) {
    TestApp t;
    // Nothing is stored, so the restore must leave the earlier session token as it is.
    t.state->session_token.set("earlier");
    restore(t);
    EXPECT_EQ(t.state->session_token.get(), "earlier");
}

// A request sent the way a page sends it, without waiting: the answer and when it came.
struct Sent {
    // Every field the responder writes is shared, because the responder holds its own copy of Sent
    // while the test holds the one send returns.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> done = std::make_shared<std::condition_variable>();
    std::shared_ptr<std::optional<testing::Answer>> answer =
        std::make_shared<std::optional<testing::Answer>>();
    // Taken when the Sent is built, before the request reaches the router, so seconds covers the
    // whole wait.
    std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
    std::shared_ptr<std::chrono::steady_clock::time_point> answered =
        std::make_shared<std::chrono::steady_clock::time_point>();

    bool arrived() {
        std::lock_guard lock(*mutex);
        return answer->has_value();
    }
    testing::Answer wait() {
        std::unique_lock lock(*mutex);
        // Twenty seconds is well above the bounds these tests set, so the fallback answer here
        // means no answer came.
        done->wait_for(lock, std::chrono::seconds(20), [&] { return answer->has_value(); });
        return answer->value_or(testing::Answer{false, "<no answer>"});
    }
    double seconds() { return std::chrono::duration<double>(*answered - sent).count(); }
};

Sent send(TestApp& t, const std::string& command, const std::string& args = "{}") {
    Sent s;
    host::InvokeRequest request;
    request.command = command;
    // Parsed without the bytes_as_binary option that TestApp::invoke uses; these arguments are
    // plain strings.
    request.args = json::parse(args).value();
    host::Responder responder([s](bool ok, std::string text) {
        std::lock_guard lock(*s.mutex);
        *s.answered = std::chrono::steady_clock::now();
        *s.answer = testing::Answer{ok, std::move(text)};
        s.done->notify_all();
    });
    // Returns at once; the answer is read later through arrived or wait.
    t.router.invoke(t.app, std::move(request), responder);
    return s;
}

// Polls every 2 ms for up to 10 seconds and reports whether the condition came true in that time.
bool wait_for(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(CredentialQueue, AStalledKeyringHoldsUpNeitherTheCallerNorOtherCommands) {
    TestApp t;
    const auto bound = std::chrono::milliseconds(1000);
    // A queue with a one-second bound for each command is registered with the app before any
    // command uses it.
    t.app.state().manage(std::make_shared<CredentialQueue>(t.credentials, bound, std::chrono::seconds(30)));
    t.credentials->stall(true);
    // The start-up read holds the stalled store for longer than a command's bound.
    CredentialQueue::of(t.app)->start_restore(t.state);
    // One operation on the store means the restore is now held inside it.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(t.credentials->mutex);
        return t.credentials->operations == 1;
    }));

    // Each invoke returns at once: the store's calls wait on the queue's thread, not the caller's.
    Sent stored = send(t, "store_token", R"({"token":"new"})");
    Sent removed = send(t, "delete_stored_token");
    EXPECT_FALSE(stored.arrived());
    // These two answer with their values while the queue is held, so they do not wait on it.
    EXPECT_EQ(t.invoke("get_platform").text, "\"linux\"");
    EXPECT_EQ(t.invoke("set_auth_token", R"({"token":"kept"})").text, "null");

    for (Sent* s : {&stored, &removed}) {
        const auto answer = s->wait();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "The keyring does not answer");
        // Each at its own bound, though the store is still held.
        EXPECT_GE(s->seconds(), 0.9);
        EXPECT_LT(s->seconds(), 8.0);
    }
    {
        std::lock_guard lock(t.credentials->mutex);
        EXPECT_EQ(t.credentials->operations, 1u) << "calls answered as not answered never reach the store";
    }
    t.credentials->stall(false);
    CredentialQueue::of(t.app)->wait_idle();
    // The store that timed out never wrote, so nothing is stored, and the restore found nothing to
    // put over kept.
    EXPECT_EQ(t.invoke("get_stored_token").text, "null");
    EXPECT_EQ(t.invoke("get_auth_token").text, "\"kept\"");

    // A call the store holds while it runs gives up at its bound too.
    t.credentials->stall(true);
    // The queue is idle now, so this store reaches the stalled store itself and still gives up
    // after about a second.
    Sent held = send(t, "store_token", R"({"token":"late"})");
    const auto answer = held.wait();
    EXPECT_EQ(answer.text, "The keyring does not answer");
    EXPECT_GE(held.seconds(), 0.9);
    EXPECT_LT(held.seconds(), 8.0);
    t.credentials->stall(false);
    EXPECT_EQ(t.invoke("get_stored_token").text, "null");
}

TEST(CredentialQueue, CallsReachTheStoreInTheOrderTheyWereSent) {
    TestApp t;
    std::vector<Sent> sent;
    for (int i = 0; i < 20; ++i) {
        // A delete follows each of stores t0, t3 and so on up to t18; t19 comes after the last
        // delete, so calls run in order leave t19 stored.
        sent.push_back(send(t, "store_token", R"({"token":"t)" + std::to_string(i) + R"("})"));
        if (i % 3 == 0) sent.push_back(send(t, "delete_stored_token"));
    }
    Sent last = send(t, "get_stored_token");
    for (auto& s : sent) EXPECT_TRUE(s.wait().ok);
    EXPECT_EQ(last.wait().text, "\"t19\"");
}

TEST(StartRead, ThePagesFirstQueryWaitsForASlowKeyringAndGetsTheStoredToken) {
    TestApp t;
    // A 200 ms bound for each command, so the first query below outlives that bound while the
    // restore holds the store.
    t.app.state().manage(std::make_shared<CredentialQueue>(t.credentials, std::chrono::milliseconds(200),
                                                           std::chrono::seconds(10)));
    t.credentials->entries["com.vocaria.desktop/auth_token"] = "stored";
    t.credentials->stall(true);
    CredentialQueue::of(t.app)->start_restore(t.state);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(t.credentials->mutex);
        return t.credentials->operations == 1;
    }));

    // The page asks while the keyring has not answered; it is answered once the keyring does, even
    // though that is longer than a command's bound.
    Sent first = send(t, "get_stored_token");
    // The session token stays absent until the restore finishes.
    EXPECT_EQ(t.invoke("get_auth_token").text, "null");
    // A command sent after it gives up at a command's bound; the page's first query goes on waiting.
    Sent later = send(t, "delete_stored_token");
    EXPECT_EQ(later.wait().text, "The keyring does not answer");
    EXPECT_FALSE(first.arrived());
    t.credentials->stall(false);
    const auto answer = first.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "\"stored\"");
    EXPECT_EQ(t.invoke("get_auth_token").text, "\"stored\"");
    {
        std::lock_guard lock(t.credentials->mutex);
        EXPECT_EQ(t.credentials->operations, 1u) << "the query shared the start-up read";
    }
    // Later queries read the store again.
    t.credentials->entries["com.vocaria.desktop/auth_token"] = "later";
    // The stored value changed after the restore and the answer follows it, so this query did not
    // reuse the start-up read.
    EXPECT_EQ(t.invoke("get_stored_token").text, "\"later\"");
}

TEST(StartRead, ATokenThePageSetFirstIsNotReplaced) {
    TestApp t;
    t.credentials->entries["com.vocaria.desktop/auth_token"] = "stored";
    t.credentials->stall(true);
    CredentialQueue::of(t.app)->start_restore(t.state);
    // set_auth_token answers while the restore is still held in the stalled store.
    EXPECT_EQ(t.invoke("set_auth_token", R"({"token":"signed-in"})").text, "null");
    t.credentials->stall(false);
    CredentialQueue::of(t.app)->wait_idle();
    // The finished restore found a token stored but kept the one the page had set.
    EXPECT_EQ(t.state->session_token.get(), "signed-in");
}

}  // namespace
}  // namespace vocaria
