#include "main/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "main/command_binding.h"
#include "main/command_bodies.h"

namespace vocaria {

using json::Json;

const std::vector<CommandSpec>& command_table() {
    using namespace binding;
    namespace c = commands;
    static const std::vector<CommandSpec> table = {
        command<c::set_api_url>("set_api_url", with_state, field<&c::SetApiUrlArgs::url>("url")),
        command<c::set_auth_token>("set_auth_token", with_state, field<&c::SetAuthTokenArgs::token>("token")),
        command<c::get_auth_token>("get_auth_token", with_state),
        command<c::store_token>("store_token", field<&c::StoreTokenArgs::token>("token")),
        command<c::get_stored_token>("get_stored_token"),
        command<c::delete_stored_token>("delete_stored_token"),
        command<c::get_platform>("get_platform"),
        command<c::is_recording>("is_recording", with_state),
        command<c::start_recording>("start_recording", with_app, with_state),
        command<c::stop_recording>("stop_recording", with_app, with_state),
        command<c::restart_app>("restart_app", with_app),
        command<c::no_work>("start_hotkey", with_app, unused<std::string>("shortcut")),
        command<c::no_work>("stop_hotkey"),
        command<c::no_work>("update_hotkey", unused<std::string>("shortcut")),
        command<c::no_work>("start_shortcut_capture", with_app),
        command<c::no_work>("stop_shortcut_capture"),
        command<c::get_indicator_theme>("get_indicator_theme", with_state),
        command<c::set_indicator_theme>("set_indicator_theme", with_app, with_state,
                                        field<&c::SetIndicatorThemeArgs::theme>("theme")),
        command<c::reposition_overlay>("reposition_overlay", with_app),
        command<c::resize_overlay>("resize_overlay", with_app, field<&c::ResizeOverlayArgs::width>("width"),
                                   field<&c::ResizeOverlayArgs::height>("height")),
        command<c::show_overlay>("show_overlay", with_app),
        command<c::show_main_window>("show_main_window", with_app),
        command<c::set_overlay_clickthrough>("set_overlay_clickthrough", with_app,
                                             field<&c::SetOverlayClickthroughArgs::enabled>("enabled")),
        command<c::open_overlay_url>("open_overlay_url", with_app, field<&c::OpenOverlayUrlArgs::url>("url")),
        command<c::get_fn_usage_type>("get_fn_usage_type"),
        command<c::no_work>("set_fn_usage_type", unused<std::int32_t>("value")),
        command<c::no_work>("open_keyboard_settings"),
        command<c::no_work>("open_accessibility_settings"),
        command<c::check_accessibility_permission>("check_accessibility_permission"),
        async_command<c::transcribe>("transcribe", with_app, with_state,
                                     field<&c::TranscribeArgs::audio>("audioData"),
                                     field<&c::TranscribeArgs::language>("language"),
                                     field<&c::TranscribeArgs::enhancement_level>("enhancementLevel")),
        async_command<c::transcribe_stream>(
            "transcribe_stream", with_app, with_state, field<&c::TranscribeStreamArgs::audio>("audioData"),
            field<&c::TranscribeStreamArgs::language>("language"),
            field<&c::TranscribeStreamArgs::enhancement_level>("enhancementLevel"),
            field<&c::TranscribeStreamArgs::type_direct>("typeDirect")),
        async_command<c::type_text>("type_text", field<&c::TypeTextArgs::text>("text")),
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
    args.reserve(spec.args.size());
    for (const ArgSpec& arg : spec.args) {
        if (arg.kind == ArgKind::App) {  // always available
            args.emplace_back();
            continue;
        }
        if (arg.kind == ArgKind::State) {
            state = app.state().try_get<AppState>();
            if (!state)
                return make_error(
                    fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` "
                                "before using this "
                                "command",
                                arg.key, spec.name));
            args.emplace_back();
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
        args.push_back(std::move(read).value());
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
    CommandContext context{app, std::move(state), &bytes, &responder, false, request.window};
    auto answer = spec.invoke(context, args.value());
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
