/*
 * Tests `simulate_typing` and `simulate_typing_delayed` against a fake keyboard factory. Its
 * shared log counts the simulators created and released, and records each batch with its simulator
 * number and timestamps. Each call creates a simulator, plans the text, sends the whole plan as
 * one batch and releases the simulator; the delayed form waits at least 5 ms between creation and
 * sending. The last test runs the `type_text` command end to end through `dispatch_command`.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "main/commands.h"
#include "main/typing.h"
#include "main/typing_plan.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/platform.h"

namespace vocaria {
namespace {

using fake::FakeKeyboardLog;

// The log is shared with the factory, so the test can read it after each simulator is gone.
struct Typing : ::testing::Test {
    std::shared_ptr<FakeKeyboardLog> log = std::make_shared<FakeKeyboardLog>();
    platform::Platform platform{.new_keyboard = fake::fake_keyboard_factory(log)};
};

// Simulator numbers 1, 2 and 3 show that a new simulator is opened per call, and each batch equals
// exactly what `plan_typing` gives for its text.
TEST_F(Typing, EachCallTypesItsTextInOneBatchWithAFreshSimulator) {
    ASSERT_TRUE(simulate_typing(platform, "ab").ok());
    ASSERT_TRUE(simulate_typing_delayed(platform, "a\nb").ok());
    ASSERT_TRUE(simulate_typing(platform, "😀").ok());

    EXPECT_EQ(log->created, 3);
    EXPECT_EQ(log->released, 3);
    ASSERT_EQ(log->batches.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log->batches[i].simulator, i + 1);
    EXPECT_EQ(log->batches[0].events, *plan_typing("ab"));
    EXPECT_EQ(log->batches[1].events, *plan_typing("a\nb"));
    EXPECT_EQ(log->batches[2].events, *plan_typing("😀"));
}

TEST_F(Typing, DelayedVariantPausesBetweenCreatingAndTyping) {
    ASSERT_TRUE(simulate_typing_delayed(platform, "x").ok());
    ASSERT_TRUE(simulate_typing(platform, "y").ok());
    ASSERT_EQ(log->batches.size(), 2u);
    // The pause is measured inside the batch, from the simulator's opening to the sending of its
    // events.
    EXPECT_GE(log->batches[0].sent_at - log->batches[0].opened_at, std::chrono::milliseconds(5));
}

// Empty text still creates and releases a simulator, and the delayed form still waits, but no
// batch is sent.
TEST_F(Typing, EmptyTextSendsNothingAndSucceeds) {
    ASSERT_TRUE(simulate_typing(platform, "").ok());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(simulate_typing_delayed(platform, "").ok());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5));  // still pauses
    EXPECT_TRUE(log->batches.empty());
    EXPECT_EQ(log->created, 2);
    EXPECT_EQ(log->released, 2);
}

// Both forms fail on the NUL at byte 5 before sending anything, and every simulator created is
// still released.
TEST_F(Typing, NulAnywhereFailsBeforeAnyKeystroke) {
    for (auto* fn : {&simulate_typing, &simulate_typing_delayed}) {
        auto typed = fn(platform, std::string("hello\0world", 11));
        ASSERT_FALSE(typed.ok());
        EXPECT_EQ(typed.error(), "Cannot type a text that contains a NUL character (at byte 5)");
    }
    EXPECT_TRUE(log->batches.empty());
    EXPECT_EQ(log->released, log->created);
}

// The fake accepts only the first three of the six events (three characters, each pressed and
// released). The error gives the counts, then the fake's detail after a colon.
TEST_F(Typing, PartlyInsertedBatchFailsAndNamesHowMuchWent) {
    log->insert_limit = 3;
    log->insert_detail = "input was blocked";
    auto typed = simulate_typing(platform, "abc");
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(), "Not all keystrokes were inserted: 3 of 6 events: input was blocked");
    ASSERT_EQ(log->batches.size(), 1u);
    EXPECT_EQ(log->batches[0].events.size(), 3u);  // what went in stays typed
    EXPECT_EQ(log->released, 1);

    // With no detail set, the error ends at the counts, with no trailing colon.
    log->insert_limit = 0;
    log->insert_detail.clear();
    typed = simulate_typing_delayed(platform, "a");
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(), "Not all keystrokes were inserted: 0 of 2 events");
}

// The factory's failure text is returned unchanged, and the log still records one release. A
// platform with no keyboard factory gives its own fixed text instead.
TEST_F(Typing, CreationFailureGivesItsOwnText) {
    log->open_failure = "Cannot create the keyboard simulator: cannot open the X display \":7\"";
    auto typed = simulate_typing_delayed(platform, "a");
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(), *log->open_failure);
    EXPECT_TRUE(log->batches.empty());
    EXPECT_EQ(log->released, 1);

    platform::Platform none;
    typed = simulate_typing(none, "a");
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(),
              "Cannot create the keyboard simulator: no keyboard input simulation on this system");
}

// The command reads `text`, types it and answers null, or rejects with the typing error.
TEST(TypeTextCommand, AnswersNullOrTheTypingError) {
    // A fake app with the fake keyboard and a managed AppState, so the command can run through the
    // command table.
    fake::FakeApp app;
    auto log = std::make_shared<FakeKeyboardLog>();
    app.platform_.new_keyboard = fake::fake_keyboard_factory(log);
    app.state().manage(std::make_shared<AppState>());

    // The promise turns the responder callback into a future; the 10 s wait only bounds a hung
    // command.
    auto call = [&](json::Json args) {
        std::promise<std::pair<bool, std::string>> answer;
        host::Responder responder([&](bool ok, std::string text) {
            answer.set_value({ok, std::move(text)});
        });
        host::InvokeRequest request;
        request.command = "type_text";
        request.args = std::move(args);
        EXPECT_TRUE(dispatch_command(app, request, responder));
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    };

    // Success answers the JSON text "null", and the keystrokes are the plan for the same text.
    EXPECT_EQ(call(json::Json{{"text", "hé"}}), std::make_pair(true, std::string("null")));
    ASSERT_EQ(log->batches.size(), 1u);
    EXPECT_EQ(log->batches[0].events, *plan_typing("hé"));

    EXPECT_EQ(
        call(json::Json{{"text", std::string("a\0", 2)}}),
        std::make_pair(false, std::string("Cannot type a text that contains a NUL character (at byte 1)")));
    // The rejected text leaves the batch count at 1: nothing was typed.
    EXPECT_EQ(log->batches.size(), 1u);
}

}  // namespace
}  // namespace vocaria
