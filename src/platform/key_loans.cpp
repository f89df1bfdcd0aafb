#include "platform/key_loans.h"

#include <algorithm>
#include <charconv>

namespace vocaria::platform {

std::optional<LoanChoice> KeyLoans::choose(std::uint32_t keysym, std::span<const std::uint8_t> spares,
                                           int levels, const std::set<LoanSlot>& busy) const {
    // A slot of the keystrokes being prepared that holds this keysym serves them all.
    for (const auto& [slot, loan] : loans_)
        if (loan.keysym == keysym) return LoanChoice{slot, false, {}};
    // Never lent: first levels before second levels, so a code's Shift level is taken last.
    for (int level = 0; level < levels; ++level)
        for (const std::uint8_t code : spares) {
            const LoanSlot slot{code, level};
            if (!busy.count(slot) && !loans_.count(slot)) return LoanChoice{slot, true, {}};
        }
    std::optional<LoanChoice> oldest;
    for (const std::uint8_t code : spares)
        for (int level = 0; level < levels; ++level) {
            const LoanSlot slot{code, level};
            auto it = loans_.find(slot);
            if (busy.count(slot) || it == loans_.end()) continue;
            const auto ready = it->second.last_used + kLoanHold;
            if (!oldest || ready < oldest->ready_at) oldest = LoanChoice{slot, true, ready};
        }
    return oldest;
}

void KeyLoans::lend(LoanSlot slot, std::uint32_t keysym, LoanClock::time_point now) {
    loans_[slot] = Loan{keysym, now};
}

void KeyLoans::typed(LoanSlot slot, LoanClock::time_point now) {
    if (auto it = loans_.find(slot); it != loans_.end())
        it->second.last_used = std::max(it->second.last_used, now);
}

std::optional<LoanClock::time_point> KeyLoans::idle_until() const {
    if (loans_.empty()) return std::nullopt;
    LoanClock::time_point last{};
    for (const auto& [slot, loan] : loans_) last = std::max(last, loan.last_used);
    return last + std::max<LoanClock::duration>(kLoanIdle, kLoanHold);
}

std::optional<LoanClock::time_point> KeyLoans::releasable_at() const {
    if (loans_.empty()) return std::nullopt;
    LoanClock::time_point last{};
    for (const auto& [slot, loan] : loans_) last = std::max(last, loan.last_used);
    return last + kLoanHold;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> KeyLoans::keysyms_of(std::uint8_t code) const {
    const auto first = loans_.find({code, 0});
    const auto second = loans_.find({code, 1});
    if (first == loans_.end() && second == loans_.end()) return std::nullopt;
    const std::uint32_t level0 = first != loans_.end() ? first->second.keysym : second->second.keysym;
    const std::uint32_t level1 = second != loans_.end() ? second->second.keysym : level0;
    return std::pair{level0, level1};
}

std::set<std::uint8_t> KeyLoans::codes() const {
    std::set<std::uint8_t> out;
    for (const auto& [slot, loan] : loans_) out.insert(slot.code);
    return out;
}

void KeyLoans::forget(std::uint8_t code) {
    loans_.erase({code, 0});
    loans_.erase({code, 1});
}

std::string format_loan_records(std::span<const LoanRecord> records) {
    std::string out;
    for (const LoanRecord& r : records) {
        out += std::to_string(r.pid) + ' ' + r.host + ' ' + std::to_string(r.code) + ' ' +
               std::to_string(r.keysyms[0]) + ' ' + std::to_string(r.keysyms[1]) + '\n';
    }
    return out;
}

namespace {

// The next field up to a space or the end of the line; empty when there is none.
std::string_view field(std::string_view& line) {
    const auto end = line.find(' ');
    const std::string_view out = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 1);
    return out;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<LoanRecord> parse_loan_records(std::string_view text) {
    std::vector<LoanRecord> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto pid = number<long>(field(line));
        const std::string_view host = field(line);
        const auto code = number<unsigned>(field(line));
        const auto sym0 = number<std::uint32_t>(field(line));
        const auto sym1 = number<std::uint32_t>(field(line));
        if (!pid || *pid <= 0 || host.empty() || !code || *code < 8 || *code > 255 || !sym0 || !sym1 ||
            !line.empty())
            continue;
        LoanRecord record;
        record.pid = *pid;
        record.host = std::string(host);
        record.code = static_cast<std::uint8_t>(*code);
        record.keysyms[0] = *sym0;
        record.keysyms[1] = *sym1;
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace vocaria::platform
