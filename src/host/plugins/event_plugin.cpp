#include "host/plugins/event_plugin.h"

#include <fmt/format.h>

#include "host/app.h"

namespace vocaria::host {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

constexpr std::string_view kBadName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The event name argument, or the rejection text.
Result<std::string> event_name(std::string_view command, const json::Value& args) {
    auto it = args.find("event");
    if (!it || it->is_null())
        return make_error(
            fmt::format("invalid args `event` for command `{}`: missing required key event", command));
    if (!it->is_string())
        return make_error(fmt::format("invalid args `event` for command `{}`: {}", command,
                                      json::invalid_type(*it, "a string")));
    auto name = it->get<std::string>();
    if (!is_valid_event_name(name)) return make_error(std::string(kBadName));
    return name;
}

json::Value payload_of(const json::Value& args) {
    auto it = args.find("payload");
    return it ? *it : json::Value();
}

}  // namespace

bool EventPlugin::handle(App& app, std::string_view command, InvokeRequest& request,
                         const Responder& responder) {
    const json::Value& args = request.args;
    if (!args.is_object()) {
        if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
            return false;
        responder.reject(fmt::format("invalid args for command `{}`: expected an object", command));
        return true;
    }
    if (command == "listen") {
        auto name = event_name(command, args);
        if (!name) return responder.reject(name.error()), true;
        auto id = app.listen_page(request.window, *name);
        if (!id) return responder.reject(id.error()), true;
        responder.resolve(*id);
        return true;
    }
    if (command == "unlisten") {
        auto name = event_name(command, args);
        if (!name) return responder.reject(name.error()), true;
        auto it = args.find("eventId");
        if (!it || !it->is_number_integer() || it->get<std::int64_t>() < 0) {
            responder.reject("invalid args `eventId` for command `unlisten`: expected a listener id");
            return true;
        }
        app.unlisten_page(request.window, it->get<std::uint64_t>());
        responder.resolve(json::Json());
        return true;
    }
    if (command == "emit") {
        auto name = event_name(command, args);
        if (!name) return responder.reject(name.error()), true;
        (void)app.emit_read(*name, payload_of(args), std::nullopt);
        responder.resolve(json::Json());
        return true;
    }
    if (command == "emit_to") {
        auto name = event_name(command, args);
        if (!name) return responder.reject(name.error()), true;
        auto target = args.find("target");
        std::string kind = "Any";
        std::string label;
        if (target && target->is_object()) {
            if (auto k = target->find("kind"); k && k->is_string()) kind = k->get<std::string>();
            if (auto l = target->find("label"); l && l->is_string()) label = l->get<std::string>();
        } else if (target && target->is_string()) {
            kind = "AnyLabel";
            label = target->get<std::string>();
        }
        const bool everyone = kind == "Any" && label.empty();
        (void)app.emit_read(*name, payload_of(args),
                            everyone ? std::nullopt : std::optional<std::string_view>(label));
        responder.resolve(json::Json());
        return true;
    }
    return false;
}

}  // namespace vocaria::host
