#include "main/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/fatal.h"
#include "main/command_bodies.h"

namespace vocaria {

using json::Json;

ArgValue& Args::find(std::string_view key) const {
    for (auto& [k, v] : values_)
        if (k == key) return v;
    // Only the table's own keys are ever asked for, so this is a programming error.
    host::fatal("argument " + std::string(key) + " was not read");
}

const std::vector<CommandSpec>& command_table() {
    using K = ArgKind;
    namespace c = commands;
    static const std::vector<CommandSpec> table = {
        {"set_api_url", {{"state", K::State}, {"url", K::Text}}, false, c::set_api_url},
        {"set_auth_token", {{"state", K::State}, {"token", K::OptionalText}}, false, c::set_auth_token},
        {"get_auth_token", {{"state", K::State}}, false, c::get_auth_token},
        {"store_token", {{"token", K::Text}}, false, c::store_token},
        {"get_stored_token", {}, false, c::get_stored_token},
        {"delete_stored_token", {}, false, c::delete_stored_token},
        {"get_platform", {}, false, c::get_platform},
        {"is_recording", {{"state", K::State}}, false, c::is_recording},
        {"start_recording", {{"app", K::App}, {"state", K::State}}, false, c::start_recording},
        {"stop_recording", {{"app", K::App}, {"state", K::State}}, false, c::stop_recording},
        {"restart_app", {{"app", K::App}}, false, c::restart_app},
        {"start_hotkey", {{"app", K::App}, {"shortcut", K::Text}}, false, c::no_work},
        {"stop_hotkey", {}, false, c::no_work},
        {"update_hotkey", {{"shortcut", K::Text}}, false, c::no_work},
        {"start_shortcut_capture", {{"app", K::App}}, false, c::no_work},
        {"stop_shortcut_capture", {}, false, c::no_work},
        {"get_indicator_theme", {{"state", K::State}}, false, c::get_indicator_theme},
        {"set_indicator_theme",
         {{"app", K::App}, {"state", K::State}, {"theme", K::Text}},
         false,
         c::set_indicator_theme},
        {"reposition_overlay", {{"app", K::App}}, false, c::reposition_overlay},
        {"resize_overlay",
         {{"app", K::App}, {"width", K::Number}, {"height", K::Number}},
         false,
         c::resize_overlay},
        {"show_overlay", {{"app", K::App}}, false, c::show_overlay},
        {"show_main_window", {{"app", K::App}}, false, c::show_main_window},
        {"set_overlay_clickthrough",
         {{"app", K::App}, {"enabled", K::Boolean}},
         false,
         c::set_overlay_clickthrough},
        {"open_overlay_url", {{"app", K::App}, {"url", K::Text}}, false, c::open_overlay_url},
        {"get_fn_usage_type", {}, false, c::get_fn_usage_type},
        {"set_fn_usage_type", {{"value", K::Int32}}, false, c::no_work},
        {"open_keyboard_settings", {}, false, c::no_work},
        {"open_accessibility_settings", {}, false, c::no_work},
        {"check_accessibility_permission", {}, false, c::check_accessibility_permission},
        {"transcribe",
         {{"app", K::App},
          {"state", K::State},
          {"audioData", K::Bytes},
          {"language", K::OptionalText},
          {"enhancementLevel", K::OptionalText}},
         true,
         c::transcribe},
        {"transcribe_stream",
         {{"app", K::App},
          {"state", K::State},
          {"audioData", K::Bytes},
          {"language", K::OptionalText},
          {"enhancementLevel", K::OptionalText},
          {"typeDirect", K::Boolean}},
         true,
         c::transcribe_stream},
        {"type_text", {{"text", K::Text}}, true, c::type_text},
    };
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    const auto& table = command_table();
    auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& s) { return s.name == name; });
    return it == table.end() ? nullptr : &*it;
}

namespace {

// Reads one JSON value as the kind asks; the error is the reader's description of the mismatch.
Result<ArgValue> read_value(ArgKind kind, const json::Value* value) {
    switch (kind) {
        case ArgKind::Text:
            if (value->is_string()) return ArgValue(value->get<std::string>());
            return make_error(json::invalid_type(*value, "a string"));
        case ArgKind::OptionalText:
            if (value == nullptr || value->is_null()) return ArgValue(std::optional<std::string>());
            if (value->is_string()) return ArgValue(std::optional<std::string>(value->get<std::string>()));
            return make_error(json::invalid_type(*value, "a string"));
        case ArgKind::Number:
            if (value->is_number()) {
                // JSON text cannot carry NaN or an infinity, but a value built in code can; no window
                // size or place can be made of one.
                const double number = value->get<double>();
                if (!std::isfinite(number)) return make_error(json::invalid_value(*value, "f64"));
                return ArgValue(number);
            }
            return make_error(json::invalid_type(*value, "f64"));
        case ArgKind::Boolean:
            if (value->is_boolean()) return ArgValue(value->get<bool>());
            return make_error(json::invalid_type(*value, "a boolean"));
        case ArgKind::Int32: {
            constexpr auto lo = std::numeric_limits<std::int32_t>::min();
            constexpr auto hi = std::numeric_limits<std::int32_t>::max();
            if (value->is_number_unsigned()) {
                const auto v = value->get<std::uint64_t>();
                if (v <= static_cast<std::uint64_t>(hi)) return ArgValue(static_cast<std::int32_t>(v));
                return make_error(json::invalid_value(*value, "i32"));
            }
            if (value->is_number_integer()) {
                const auto v = value->get<std::int64_t>();
                if (v >= lo && v <= hi) return ArgValue(static_cast<std::int32_t>(v));
                return make_error(json::invalid_value(*value, "i32"));
            }
            return make_error(json::invalid_type(*value, "i32"));
        }
        case ArgKind::Bytes: {
            if (value->is_binary()) return ArgValue(ByteArg(*value));
            if (!value->is_array()) return make_error(json::invalid_type(*value, "a sequence"));
            std::vector<std::uint8_t> bytes;
            bytes.reserve(value->size());
            for (const json::Value element : *value) {
                // Values built in code hold non-negative integers as signed ones; both forms count.
                if (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
                    element.get<std::uint64_t>() <= 255) {
                    bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
                } else if (element.is_number_integer()) {
                    return make_error(json::invalid_value(element, "u8"));
                } else {
                    return make_error(json::invalid_type(element, "u8"));
                }
            }
            return ArgValue(ByteArg(std::move(bytes)));
        }
        case ArgKind::App:
        case ArgKind::State:
            break;
    }
    return ArgValue();
}

}  // namespace

Result<Args> read_args(const CommandSpec& spec, host::App& app, const host::InvokeRequest& request,
                       std::shared_ptr<AppState>& state) {
    Args args;
    for (const ArgSpec& arg : spec.args) {
        if (arg.kind == ArgKind::App) continue;  // always available
        if (arg.kind == ArgKind::State) {
            state = app.state().try_get<AppState>();
            if (!state)
                return make_error(
                    fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` "
                                "before using this "
                                "command",
                                arg.key, spec.name));
            continue;
        }
        auto reject = [&](std::string_view reason) {
            return make_error(
                fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, reason));
        };
        if (request.bytes_payload)
            return reject(
                fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                            spec.name, arg.key));
        const std::optional<json::Value> found = request.args.find(arg.key);
        const json::Value* value = found ? &*found : nullptr;
        if (value == nullptr && arg.kind != ArgKind::OptionalText)
            return reject(fmt::format("command {} missing required key {}", spec.name, arg.key));
        auto read = read_value(arg.kind, value);
        if (!read) return reject(read.error());
        args.add(arg.key, std::move(read).value());
    }
    return args;
}

namespace {

void run_command(const CommandSpec& spec, host::App& app, const host::InvokeRequest& request,
                 const host::Responder& responder) {
    std::shared_ptr<AppState> state;
    auto args = read_args(spec, app, request, state);
    if (!args) {
        responder.reject(args.error());
        return;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    CommandContext context{app, std::move(state), args.value(), &bytes, &responder, false, request.window};
    auto answer = spec.body(context);
    if (context.deferred) return;
    if (!answer)
        responder.reject(answer.error());
    else if (bytes)
        responder.resolve_bytes(std::move(*bytes));
    else
        responder.resolve_json(std::move(answer).value());
}

}  // namespace

bool dispatch_command(host::App& app, host::InvokeRequest& request, const host::Responder& responder) {
    const CommandSpec* spec = find_command(request.command);
    if (spec == nullptr) return false;
    if (!spec->asynchronous) {
        run_command(*spec, app, request, responder);
        return true;
    }
    // The task owns the request; the app outlives every task of its runtime.
    app.runtime().spawn([spec, &app, request = std::move(request), responder] {
        run_command(*spec, app, request, responder);
    });
    return true;
}

std::string answer_text(std::string_view text) {
    return json::quote(text);
}

std::string answer_optional_text(const std::optional<std::string>& text) {
    return text ? json::quote(*text) : answer_null();
}

std::string answer_bytes(std::span<const std::uint8_t> bytes) {
    return json::write_byte_array(bytes);
}

std::string answer_bytes(CommandContext& context, std::vector<std::uint8_t> bytes) {
    if (context.bytes_answer == nullptr) return answer_bytes(bytes);
    *context.bytes_answer = std::move(bytes);
    return std::string();
}

}  // namespace vocaria
