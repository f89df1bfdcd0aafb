#pragma once
// Byte vectors the pages and the host hand each other by name instead of inside a script message.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vocaria::linux_backend {

// Byte vectors a page sends ahead of the request that carries them. A script message moves a page's text
// to the host at tens of milliseconds per megabyte, while the engine hands a request body over as a
// whole: so the page posts each vector's bytes to <app origin>/__bytes/<name>, a name it chose, and names
// them in its request as "@<name>". A vector is taken once, only by the view that sent it; the few a page
// sent without their request (it went away meanwhile) are dropped, oldest first.
// The other way, a big byte vector the host answers stays here under a name the host chose: the page gets
// its name and length, reads the bytes from <app origin>/__bytes/<name> only if its code looks at them (a
// response body reaches the page in small pieces, slower still than an answer's text), and names it
// again as "@<name>" when it passes the vector back unchanged, so a recording that only goes back to the
// host never crosses to the page at all. The last few answers are kept, each readable and nameable any
// number of times by the view it was answered to. Main thread only.
class PostedBytes {
  public:
    static constexpr std::string_view kPathPrefix = "/__bytes/";
    // True when `name` can name a vector: 1 to 64 letters, digits and dashes.
    static bool valid_name(std::string_view name);
    void put(const void* view, std::string name, std::vector<std::uint8_t> bytes);
    // A vector the page sent ahead under `name`, taken; else a copy of the answer kept under `name`.
    std::optional<std::vector<std::uint8_t>> take(const void* view, std::string_view name);
    // Keeps an answer for `view` and gives its name.
    std::string keep_answer(const void* view, std::vector<std::uint8_t> bytes);
    std::shared_ptr<const std::vector<std::uint8_t>> answer(const void* view, std::string_view name) const;

  private:
    static constexpr std::size_t kKept = 8;
    static constexpr std::size_t kAnswersKept = 2;
    struct Answer {
        const void* view;
        std::string name;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    std::deque<Answer> answers_;
    std::uint64_t next_answer_ = 1;
    struct Entry {
        const void* view;
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Entry> entries_;
};

}  // namespace vocaria::linux_backend
