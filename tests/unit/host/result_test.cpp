#include "host/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vocaria {
namespace {

// A step that fails when asked to, counting its calls so a test sees what ran.
struct Steps {
    int calls = 0;
    std::vector<std::string> ran;

    Result<int> number(bool fail, int value, ErrorKind kind = ErrorKind::Other) {
        ++calls;
        if (fail) return make_error("no number " + std::to_string(value), kind);
        return value;
    }
    Result<void> act(bool fail, std::string name) {
        ++calls;
        if (fail) return make_error(name + " failed");
        ran.push_back(std::move(name));
        return ok();
    }
};

// Different result types on either side: the error is what crosses.
Result<std::string> describe(Steps& steps, bool fail_first, bool fail_second) {
    const int a = VOCARIA_TRY(steps.number(fail_first, 2, ErrorKind::NotFound));
    VOCARIA_TRY(steps.act(fail_second, "between"));
    const int b = VOCARIA_TRY(steps.number(false, 3));
    return std::to_string(a * b);
}

TEST(Try, GivesTheValueOrReturnsTheErrorWithItsTextAndKind) {
    struct Case {
        bool fail_first, fail_second;
        bool ok;
        std::string text;
        ErrorKind kind;
        int calls;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {false, false, true, "6", ErrorKind::Other, 3, {"between"}},
        {true, false, false, "no number 2", ErrorKind::NotFound, 1, {}},
        {false, true, false, "between failed", ErrorKind::Other, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Steps steps;
        const Result<std::string> got = describe(steps, c.fail_first, c.fail_second);
        ASSERT_EQ(got.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got.value(), c.text);
        } else {
            EXPECT_EQ(got.error(), c.text);
            EXPECT_EQ(got.error_kind(), c.kind);
        }
        EXPECT_EQ(steps.calls, c.calls) << "nothing after a failed step runs, and each step runs once";
        EXPECT_EQ(steps.ran, c.ran);
    }
}

Result<std::unique_ptr<int>> boxed(bool fail) {
    if (fail) return make_error("no box");
    return std::make_unique<int>(7);
}

Result<int> unboxed(bool fail) {
    std::unique_ptr<int> box = VOCARIA_TRY(boxed(fail));
    return *box + 1;
}

Result<int> unboxed_from_variable(bool fail) {
    Result<std::unique_ptr<int>> held = boxed(fail);
    std::unique_ptr<int> box = VOCARIA_TRY(std::move(held));
    return *box;
}

TEST(Try, MovesMoveOnlyValuesOutOfTemporariesAndVariables) {
    EXPECT_EQ(unboxed(false).value(), 8);
    EXPECT_EQ(unboxed(true).error(), "no box");
    EXPECT_EQ(unboxed_from_variable(false).value(), 7);
    EXPECT_EQ(unboxed_from_variable(true).error(), "no box");
}

Result<int> nested(Steps& steps, bool fail_inner, bool fail_outer) {
    // The inner one's value is an argument of the outer one; either failure returns from here.
    return VOCARIA_TRY(steps.number(fail_outer, VOCARIA_TRY(steps.number(fail_inner, 5)) + 1)) * 10;
}

TEST(Try, NestsInsideAnotherOne) {
    Steps steps;
    EXPECT_EQ(nested(steps, false, false).value(), 60);
    EXPECT_EQ(nested(steps, true, false).error(), "no number 5");
    EXPECT_EQ(nested(steps, false, true).error(), "no number 6");
}

Result<void> all_of(Steps& steps, const std::vector<bool>& failures) {
    for (std::size_t i = 0; i < failures.size(); ++i) VOCARIA_TRY(steps.act(failures[i], std::to_string(i)));
    return ok();
}

TEST(Try, ReturnsFromInsideALoopOfResultVoid) {
    Steps steps;
    EXPECT_TRUE(all_of(steps, {false, false}).ok());
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"0", "1"}));
    Steps stopped;
    const Result<void> got = all_of(stopped, {false, true, false});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "1 failed");
    EXPECT_EQ(stopped.ran, (std::vector<std::string>{"0"}));
}

TEST(ErrorKind, IsOtherUnlessGivenAndSurvivesEveryHolder) {
    EXPECT_EQ(make_error("x").kind, ErrorKind::Other);
    EXPECT_EQ(Error{"x"}.kind, ErrorKind::Other);
    for (const ErrorKind kind : {ErrorKind::Other, ErrorKind::NotFound}) {
        const Result<std::string> text = make_error("gone", kind);
        EXPECT_EQ(text.error(), "gone");
        EXPECT_EQ(text.error_kind(), kind);
        const Result<void> none = make_error("gone", kind);
        EXPECT_EQ(none.error(), "gone");
        EXPECT_EQ(none.error_kind(), kind);
        const Error taken = Result<void>(make_error("gone", kind)).take_error();
        EXPECT_EQ(taken.message, "gone");
        EXPECT_EQ(taken.kind, kind);
        const Error moved = Result<int>(make_error("gone", kind)).take_error();
        EXPECT_EQ(moved.message, "gone");
        EXPECT_EQ(moved.kind, kind);
    }
}

}  // namespace
}  // namespace vocaria
