/*
 * Tests KeyLoans, which lends slots (a spare keycode plus level 0 or 1) to keysyms and records
 * when each slot was last typed. `choose` reuses a slot already holding the keysym without a
 * remap; otherwise it takes a free slot, level 0 first; otherwise it takes the least recently
 * typed slot, ready only `kLoanHold` after its last use. Slots busy in the batch being prepared
 * are skipped. The tests also cover the idle and release times, each code's keysym pair and the
 * text form of loan records.
 */
#include "platform/key_loans.h"

#include <gtest/gtest.h>

#include <vector>

namespace vocaria::platform {
namespace {

using namespace std::chrono_literals;

// Two codes with two levels each give four slots.
const std::vector<std::uint8_t> kSpares = {200, 201};
// A start 100 s after the clock's epoch keeps every loan time apart from the default time point,
// which `choose` returns as `ready_at` for free slots.
const LoanClock::time_point t0 = LoanClock::time_point{} + 100s;

// Fills every slot of the two spare codes, one keysym each, at the given times.
KeyLoans full(std::initializer_list<LoanClock::time_point> times) {
    // Fill order is {200,0}, {201,0}, {200,1}, {201,1}, with keysyms from 0x1000 upward, so 0x1002
    // lands on {200,1}.
    KeyLoans loans;
    std::uint32_t sym = 0x1000;
    auto at = times.begin();
    for (int level = 0; level < 2; ++level)
        for (const std::uint8_t code : kSpares) loans.lend({code, level}, sym++, *at++);
    return loans;
}

TEST(KeyLoans, AKeysymAlreadyLentIsTypedOnItsSlotWithoutARemap) {
    KeyLoans loans = full({t0, t0, t0, t0});
    // {200,1} is listed as busy, but it already holds 0x1002, so it is returned anyway and needs
    // no remap.
    const auto choice = loans.choose(0x1002, kSpares, 2, {{200, 1}});
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->slot, (LoanSlot{200, 1}));
    EXPECT_FALSE(choice->remap);
}

TEST(KeyLoans, FreeSlotsComeFirstLevelZeroBeforeShiftLevel) {
    KeyLoans loans;
    std::set<LoanSlot> busy;
    std::vector<LoanSlot> order;
    // Four keysyms on an empty table take the four slots, all level-0 slots before any level-1
    // slot.
    for (std::uint32_t sym = 1; sym <= 4; ++sym) {
        const auto choice = loans.choose(sym, kSpares, 2, busy);
        ASSERT_TRUE(choice);
        EXPECT_TRUE(choice->remap);
        EXPECT_EQ(choice->ready_at, LoanClock::time_point{});
        loans.lend(choice->slot, sym, t0);
        busy.insert(choice->slot);
        order.push_back(choice->slot);
    }
    EXPECT_EQ(order, (std::vector<LoanSlot>{{200, 0}, {201, 0}, {200, 1}, {201, 1}}));
    // Every slot busy with another keysym: none is left for a fifth.
    EXPECT_FALSE(loans.choose(5, kSpares, 2, busy));
}

TEST(KeyLoans, OneLevelWithoutShift) {
    KeyLoans loans;
    loans.lend({200, 0}, 1, t0);
    loans.lend({201, 0}, 2, t0 + 10ms);
    // With one level only level-0 slots count; both are lent, so the older one, {200,0}, is taken.
    const auto choice = loans.choose(3, kSpares, 1, {});
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->slot, (LoanSlot{200, 0}));
}

struct ReuseCase {
    const char* name;
    std::vector<std::chrono::milliseconds> last_used;  // per slot, in the order of `full`
    LoanSlot expected;
    // Expected `ready_at` is t0 plus this offset: the chosen slot's last use plus `kLoanHold`.
    std::chrono::milliseconds ready_after;  // after t0
};

class KeyLoansReuse : public ::testing::TestWithParam<ReuseCase> {};

// With every slot lent, the one typed on longest ago is taken, and only once no program reading its
// input up to the hold time late can still need its old keysym.
TEST_P(KeyLoansReuse, TakesTheLeastRecentlyTypedSlotOnceItsHoldIsOver) {
    const auto& c = GetParam();
    KeyLoans loans =
        full({t0 + c.last_used[0], t0 + c.last_used[1], t0 + c.last_used[2], t0 + c.last_used[3]});
    const auto choice = loans.choose(0x9999, kSpares, 2, {});
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->remap);
    EXPECT_EQ(choice->slot, c.expected);
    EXPECT_EQ(choice->ready_at, t0 + c.ready_after);
}

// In "TypedAgainLater" the times 3000, 2000, 2500 and 2600 ms map to {200,0}, {201,0}, {200,1} and
// {201,1}. The least recent is 2000 ms on {201,0}, ready at 2000 ms plus the hold.
INSTANTIATE_TEST_SUITE_P(
    Slots, KeyLoansReuse,
    ::testing::Values(ReuseCase{"FirstOldest", {0ms, 5ms, 6ms, 7ms}, {200, 0}, kLoanHold},
                      ReuseCase{"ShiftLevelOldest", {9ms, 5ms, 6ms, 1ms}, {201, 1}, 1ms + kLoanHold},
                      ReuseCase{
                          "TypedAgainLater", {3000ms, 2000ms, 2500ms, 2600ms}, {201, 0}, 2000ms + kLoanHold}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyLoans, TypingASlotAgainMovesItsHold) {
    KeyLoans loans = full({t0, t0 + 1ms, t0 + 2ms, t0 + 3ms});
    // Typing {200,0} at 500 ms makes {201,0}, last used at 1 ms, the oldest.
    loans.typed({200, 0}, t0 + 500ms);
    const auto choice = loans.choose(0x9999, kSpares, 2, {});
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->slot, (LoanSlot{201, 0}));
    EXPECT_EQ(choice->ready_at, t0 + 1ms + kLoanHold);
    // A slot busy in the batch being prepared is never taken, however old.
    const auto other = loans.choose(0x9999, kSpares, 2, {{201, 0}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->slot, (LoanSlot{200, 1}));
}

TEST(KeyLoans, LoansGoBackAfterIdleAndNeverBeforeTheHold) {
    KeyLoans loans;
    // An empty table has no idle or release time.
    EXPECT_FALSE(loans.idle_until());
    EXPECT_FALSE(loans.releasable_at());
    loans.lend({200, 0}, 1, t0);
    loans.lend({201, 1}, 2, t0 + 300ms);
    // Both times count from the latest loan, at 300 ms. Idle uses the longer of `kLoanIdle` and
    // `kLoanHold`, so it never comes before the hold ends.
    EXPECT_EQ(loans.idle_until(), t0 + 300ms + std::max<LoanClock::duration>(kLoanIdle, kLoanHold));
    EXPECT_EQ(loans.releasable_at(), t0 + 300ms + kLoanHold);
    EXPECT_GE(kLoanHold, 1s);
}

TEST(KeyLoans, ACodeCarriesItsTwoKeysymsAndAFreeLevelRepeatsTheOther) {
    KeyLoans loans;
    loans.lend({200, 0}, 0x10, t0);
    // A code with only one level lent repeats that keysym on its other level; an unlent code gives
    // nothing.
    EXPECT_EQ(loans.keysyms_of(200), (std::pair<std::uint32_t, std::uint32_t>{0x10, 0x10}));
    loans.lend({200, 1}, 0x11, t0);
    EXPECT_EQ(loans.keysyms_of(200), (std::pair<std::uint32_t, std::uint32_t>{0x10, 0x11}));
    loans.lend({201, 1}, 0x12, t0);
    EXPECT_EQ(loans.keysyms_of(201), (std::pair<std::uint32_t, std::uint32_t>{0x12, 0x12}));
    EXPECT_FALSE(loans.keysyms_of(202));
    EXPECT_EQ(loans.codes(), (std::set<std::uint8_t>{200, 201}));
    loans.forget(200);
    EXPECT_EQ(loans.codes(), (std::set<std::uint8_t>{201}));
}

TEST(LoanRecords, WrittenRecordsReadBackAndMalformedLinesAreLeftOut) {
    std::vector<LoanRecord> records(2);
    records[0].pid = 42, records[0].host = "box", records[0].code = 200, records[0].keysyms[0] = 0x1004e00,
    records[0].keysyms[1] = 0x1004e00;
    records[1].pid = 7, records[1].host = "other", records[1].code = 8, records[1].keysyms[0] = 0x6c1,
    records[1].keysyms[1] = 0x6e1;
    const std::string text = format_loan_records(records);
    // Each record is a line of pid, host, code and both keysyms, the numbers in decimal, so 0x6c1
    // is written as 1729.
    EXPECT_EQ(text, "42 box 200 16797184 16797184\n7 other 8 1729 1761\n");
    EXPECT_EQ(parse_loan_records(text), records);
    // Each noisy line is left out: text that is not a record, code 300, pid 0, too few or too many
    // fields, a negative pid, a leading blank, and a double blank. Only the valid lines around
    // them are read back.
    const std::string noisy = "garbage\n" + text.substr(0, text.find('\n') + 1) +
                              "1 box 300 1 1\n0 box 200 1 1\n5 box 200 1\n5 box 200 1 1 9\n-3 box 9 1 1\n"
                              " 5 box 200 1 1\n5  box 200 1 1\n" +
                              text.substr(text.find('\n') + 1);
    EXPECT_EQ(parse_loan_records(noisy), records);
    EXPECT_TRUE(parse_loan_records("").empty());
}

}  // namespace
}  // namespace vocaria::platform
