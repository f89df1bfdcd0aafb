#include "main/deep_link.h"

#include <fmt/format.h>

#include "config/app_config.h"
#include "config/log_targets.h"
#include "config/windows.h"
#include "host/log.h"

namespace vocaria {

DeepLinkService::DeepLinkService(std::vector<std::string> schemes, std::shared_ptr<const UrlParser> parser)
    : schemes_(std::move(schemes)), parser_(std::move(parser)) {}

bool DeepLinkService::handle_cli_arguments(host::App& app, const std::vector<std::string>& args) const {
    if (args.size() != 2) return false;
    auto url = parser_->parse(args[1]);
    if (!url) return false;
    bool configured = false;
    for (const auto& scheme : schemes_) configured = configured || url->scheme == scheme;
    if (!configured) return false;
    (void)app.emit(kDeepLinkEvent, json::Json::array({url->text}));
    return true;
}

std::uint64_t DeepLinkService::on_open_url(host::App& app, Handler handler) const {
    auto parser = parser_;
    return app.listen(kDeepLinkEvent,
                      [&app, parser, handler = std::move(handler)](const json::Json& payload) {
                          if (!payload.is_array()) return;
                          std::vector<ParsedUrl> urls;
                          for (const auto& item : payload) {
                              if (!item.is_string()) return;
                              auto url = parser->parse(item.get<std::string>());
                              if (!url) return;
                              urls.push_back(std::move(*url));
                          }
                          handler(app, urls);
                      });
}

std::string debug_optional(const std::optional<std::string>& value) {
    if (!value) return "None";
    // As a debug form writes a text: quotes and backslashes escaped, and no control character raw, so
    // a host decoded from "%1B" or "%0A" cannot colour the log or start a record of its own.
    std::string out = "Some(\"";
    const std::string& s = *value;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += s[i];
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls: some terminals act on them as they do on ESC.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[++i]));
        } else {
            out += s[i];
        }
    }
    out += "\")";
    return out;
}

void handle_deep_link(host::App& app, const std::vector<ParsedUrl>& urls) {
    for (const auto& url : urls) {
        log::info(config::kLogShell, "[deep-link] Received URL: {}", url.text);
        if (url.scheme != config::kDeepLinkScheme) continue;
        log::warn(config::kLogShell, "[deep-link] Unknown deep link host: {}", debug_optional(url.host));
        host::activate_window(app, config::kMainWindow);
    }
}

void on_second_instance(host::App& app, const std::vector<std::string>& args, const std::string&) {
    if (auto service = app.state().try_get<DeepLinkService>()) service->handle_cli_arguments(app, args);
    host::activate_window(app, config::kMainWindow);
}

}  // namespace vocaria
