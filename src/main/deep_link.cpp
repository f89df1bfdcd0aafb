#include "main/deep_link.h"

#include "config/app_config.h"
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
    std::string out = "Some(\"";
    for (char c : *value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

void handle_deep_link(host::App& app, const std::vector<ParsedUrl>& urls) {
    for (const auto& url : urls) {
        log::info(log::kShell, "[deep-link] Received URL: {}", url.text);
        if (url.scheme != config::kDeepLinkScheme) continue;
        log::warn(log::kShell, "[deep-link] Unknown deep link host: {}", debug_optional(url.host));
        host::activate_main_window(app);
    }
}

void on_second_instance(host::App& app, const std::vector<std::string>& args, const std::string&) {
    if (auto service = app.state().try_get<DeepLinkService>()) service->handle_cli_arguments(app, args);
    host::activate_main_window(app);
}

}  // namespace vocaria
