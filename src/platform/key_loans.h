#pragma once
// Bookkeeping of key codes lent to characters the keyboard map has no key for, without any window
// system header, so the choice of a code and its timing can be tested on their own.
//
// A receiving program translates a key code into a character when it reads the key event, with the
// keyboard map as it is at that moment. A code that gets another keysym while a program has not yet
// read an event of it makes that program read another character. So a lent code keeps its keysym for
// at least `kLoanHold` after its last keystroke, whatever the receiver does; a program that reads its
// input later than that is the one case left.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vocaria::platform {

using LoanClock = std::chrono::steady_clock;

// The shortest time between a lent slot's last keystroke and giving it another keysym, or none.
inline constexpr std::chrono::milliseconds kLoanHold{1200};
// All lent codes go back once none of them was typed for this long (never sooner than kLoanHold).
inline constexpr std::chrono::milliseconds kLoanIdle{2000};

// A lent place: a key code and its level (0 unshifted, 1 with Shift), so one code holds two keysyms.
struct LoanSlot {
    std::uint8_t code = 0;
    int level = 0;
    auto operator<=>(const LoanSlot&) const = default;
};

struct Loan {
    std::uint32_t keysym = 0;
    LoanClock::time_point last_used{};
};

struct LoanChoice {
    LoanSlot slot;
    bool remap = false;                // the slot must be given the keysym first
    LoanClock::time_point ready_at{};  // not before this may the slot be given the keysym
};

class KeyLoans {
  public:
    // Where a keysym is typed: a slot that holds it already; else a slot of a spare code never lent;
    // else the slot whose last keystroke lies furthest back, ready `kLoanHold` after that keystroke.
    // Slots in `busy` (given keysyms for the keystrokes being prepared) are not taken for another;
    // nothing when every slot is busy. `levels` is 2 when Shift can be pressed, else 1.
    std::optional<LoanChoice> choose(std::uint32_t keysym, std::span<const std::uint8_t> spares, int levels,
                                     const std::set<LoanSlot>& busy) const;

    // The slot holds the keysym from now on / was typed now.
    void lend(LoanSlot slot, std::uint32_t keysym, LoanClock::time_point now);
    void typed(LoanSlot slot, LoanClock::time_point now);

    // When every loan may go back because typing has been idle; none when nothing is lent.
    std::optional<LoanClock::time_point> idle_until() const;
    // The earliest time every loan may go back at all (at the end of the program).
    std::optional<LoanClock::time_point> releasable_at() const;

    // The keysyms a code carries on its two levels as written to the server: a free second level
    // repeats the first, so a pressed Shift still types the code's one character.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> keysyms_of(std::uint8_t code) const;
    std::set<std::uint8_t> codes() const;

    void forget(std::uint8_t code);
    void clear() { loans_.clear(); }
    bool empty() const { return loans_.empty(); }
    const std::map<LoanSlot, Loan>& loans() const { return loans_; }

  private:
    std::map<LoanSlot, Loan> loans_;
};

// What one program put on one code, kept where every program of the session finds it, so a program
// that ended without giving its codes back has them restored by the next one. One line per code:
// "<process id> <host name> <code> <keysym level 0> <keysym level 1>", numbers in decimal.
struct LoanRecord {
    long pid = 0;
    std::string host;
    std::uint8_t code = 0;
    std::uint32_t keysyms[2] = {0, 0};
    bool operator==(const LoanRecord& other) const {
        return pid == other.pid && host == other.host && code == other.code &&
               keysyms[0] == other.keysyms[0] && keysyms[1] == other.keysyms[1];
    }
};

std::string format_loan_records(std::span<const LoanRecord> records);
// Lines that are not a well-formed record are left out: another program may have written anything.
std::vector<LoanRecord> parse_loan_records(std::string_view text);

}  // namespace vocaria::platform
