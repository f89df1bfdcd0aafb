// Deep links: the URL argument of a launch (from a browser or a second launch) and the URLs of a
// deep-link event. Holds for every input: an event is emitted exactly when the one argument parses as a
// URL of the application's scheme, carrying that URL's normalised text; a listener gets a list of
// parsed URLs exactly when the payload is a list of texts that all parse. A parsed URL's text and its
// host's debug form, both logged, never hold a control character.

#include "main/deep_link.h"
#include "fuzz_support.h"
#include "platform/fake/fake_app.h"

using namespace vocaria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fake::FakeApp* app = [] {
        auto* a = new fake::FakeApp();
        a->keep_history = false;
        return a;
    }();
    static const auto parser = make_url_parser();
    static const DeepLinkService service({"vocaria"}, parser);

    fuzz::Fields fields(fuzz::as_text(data, size));
    const std::uint8_t count = fields.byte() % 4;
    std::vector<std::string> argv = {"/usr/bin/vocaria"};
    for (std::uint8_t i = 1; i < count; ++i) argv.emplace_back(fields.field());
    const std::string_view payload_text = fields.rest();

    std::vector<json::Json> seen;
    const auto listener = app->listen(kDeepLinkEvent, [&](const json::Json& p) { seen.push_back(p); });
    std::vector<std::vector<ParsedUrl>> handled;
    const auto handler = service.on_open_url(
        *app, [&](host::App&, const std::vector<ParsedUrl>& urls) { handled.push_back(urls); });

    const bool emitted = service.handle_cli_arguments(*app, argv);
    std::optional<ParsedUrl> url;
    if (argv.size() == 2) url = parser->parse(argv[1]);
    const bool expected = url && url->scheme == "vocaria";
    auto no_controls = [](std::string_view s) {
        for (char ch : s)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
        return true;
    };
    if (url) {
        FUZZ_CHECK(no_controls(url->text));
        FUZZ_CHECK(no_controls(debug_optional(url->host)));
    }
    FUZZ_CHECK(emitted == expected);
    FUZZ_CHECK(seen.size() == (expected ? 1u : 0u));
    if (expected) {
        FUZZ_CHECK(seen[0] == json::Json::array({url->text}));
        FUZZ_CHECK(handled.size() <= 1);
    }

    // A page may emit the event itself, with any payload.
    if (auto payload = json::parse(payload_text); payload) {
        handled.clear();
        (void)app->emit(kDeepLinkEvent, payload.value().to_json());
        bool all_parse = payload.value().is_array();
        std::size_t count_urls = 0;
        if (all_parse)
            for (const auto& item : payload.value()) {
                all_parse = all_parse && item.is_string() && parser->parse(item.get<std::string>());
                ++count_urls;
            }
        FUZZ_CHECK(handled.size() == (all_parse ? 1u : 0u));
        if (all_parse) FUZZ_CHECK(handled[0].size() == count_urls);
    }
    app->unlisten(listener);
    app->unlisten(handler);
    return 0;
}
