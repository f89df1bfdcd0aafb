// URL parsing for deep links, with GLib's RFC 3986 parser.

#include <glib.h>

#include <string>

#include "platform/url_parser.h"

namespace vocaria::platform {

namespace {

bool is_control(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
}

// GLib decodes the host ("a%1Bb" becomes a, ESC, b) and writes it back as it is: the normalised text
// keeps every control character percent-encoded, so it can be logged and handed on as one line.
std::string encode_controls(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (!is_control(ch)) {
            out += ch;
            continue;
        }
        const auto c = static_cast<unsigned char>(ch);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

class GUriParser : public UrlParser {
  public:
    std::optional<ParsedUrl> parse(std::string_view text) const override {
        // A raw control character (a newline, an ESC) has no place in a URL: such a text is none.
        for (char ch : text)
            if (is_control(ch)) return std::nullopt;
        const std::string input(text);
        GUri* uri = g_uri_parse(input.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        if (uri == nullptr) return std::nullopt;
        ParsedUrl out;
        gchar* normalised = g_uri_to_string(uri);
        // GLib parses some texts with bytes that are not UTF-8 and then cannot write them back: such an
        // argument is no URL we can hand on.
        if (normalised == nullptr) {
            g_uri_unref(uri);
            return std::nullopt;
        }
        out.text = encode_controls(normalised);
        g_free(normalised);
        const char* scheme = g_uri_get_scheme(uri);  // lower-cased by the parser
        out.scheme = scheme != nullptr ? scheme : "";
        if (const char* host = g_uri_get_host(uri); host != nullptr) out.host = host;
        g_uri_unref(uri);
        return out;
    }
};

}  // namespace

std::shared_ptr<const UrlParser> make_url_parser() {
    return std::make_shared<GUriParser>();
}

}  // namespace vocaria::platform
