// A page's request as the webview hands it over: its text and the texts of the byte vectors it carries.
// Holds for every input: a request is read or refused with a text; a read request names the window it
// came from and a text command, and it took the posted bytes of each part that names some, once; admission
// is granted only to the app's own pages in an allowed window, and the origin is set exactly then.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/assets.h"
#include "host/page_request.h"

using namespace vocaria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Fields fields(fuzz::as_text(data, size));
    const std::uint8_t flags = fields.byte();
    const std::uint8_t part_count = fields.byte() % 4;
    const std::string_view url = fields.field();
    host::PageMessage message;
    for (std::uint8_t i = 0; i < part_count; ++i) {
        const std::string_view part = fields.field();
        if ((flags >> i) & 1)
            message.parts.push_back(std::nullopt);
        else
            message.parts.emplace_back(part);
    }
    if (!(flags & 0x10)) message.head = std::string(fields.rest());

    // Posted bytes: every name of one letter holds one byte; a name is taken once.
    std::string taken;
    std::size_t asked = 0;
    auto lookup = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        ++asked;
        if (name.size() != 1 || taken.find(name[0]) != std::string::npos) return std::nullopt;
        taken += name[0];
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(name[0])};
    };
    const std::string window = (flags & 0x20) ? "main" : "other";
    auto request = host::decode_page_request(message, lookup, window);
    if (!request) {
        FUZZ_CHECK(!request.error().empty());
        return 0;
    }
    FUZZ_CHECK(request->window == window);
    FUZZ_CHECK(request->origin.empty());
    std::size_t posted_parts = 0;
    for (const auto& part : message.parts) {
        FUZZ_CHECK(part.has_value());  // every part was a text that decoded
        if (part->starts_with('@')) ++posted_parts;
    }
    FUZZ_CHECK(asked == posted_parts);

    const std::vector<std::string> allowed = {"main", "overlay"};
    const bool app_page = host::is_app_origin_url(url);
    auto admitted =
        host::admit_page_request(*request, (flags & 0x40) ? std::nullopt : std::optional(url), allowed);
    const bool expected = app_page && !(flags & 0x40) && window == "main";
    FUZZ_CHECK(static_cast<bool>(admitted) == expected);
    FUZZ_CHECK(request->origin == (expected ? std::string(host::kAppOrigin) : std::string()));
    if (!admitted) FUZZ_CHECK(admitted.error().find(request->command) != std::string::npos);
    return 0;
}
