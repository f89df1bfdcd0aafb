#pragma once
// The bodies of the IPC commands, one function each, and the arguments each takes from the page; the
// command table names them and says which argument each member is read from.

#include "main/commands.h"

namespace vocaria::commands {

// Session token, API base and credential store.
struct SetApiUrlArgs {
    std::string url;
};
struct SetAuthTokenArgs {
    std::optional<std::string> token;
};
struct StoreTokenArgs {
    std::string token;
};
Result<std::string> set_api_url(CommandContext& c, const SetApiUrlArgs& a);
Result<std::string> set_auth_token(CommandContext& c, const SetAuthTokenArgs& a);
Result<std::string> get_auth_token(CommandContext& c);
Result<std::string> store_token(CommandContext& c, const StoreTokenArgs& a);
Result<std::string> get_stored_token(CommandContext& c);
Result<std::string> delete_stored_token(CommandContext& c);

// Simple commands.
struct SetIndicatorThemeArgs {
    std::string theme;
};
Result<std::string> get_platform(CommandContext& c);
Result<std::string> is_recording(CommandContext& c);
Result<std::string> restart_app(CommandContext& c);
Result<std::string> no_work(CommandContext& c);  // commands with nothing to do on this platform
Result<std::string> get_indicator_theme(CommandContext& c);
Result<std::string> set_indicator_theme(CommandContext& c, const SetIndicatorThemeArgs& a);
Result<std::string> show_main_window(CommandContext& c);
Result<std::string> get_fn_usage_type(CommandContext& c);
Result<std::string> check_accessibility_permission(CommandContext& c);

// Recording.
Result<std::string> start_recording(CommandContext& c);
Result<std::string> stop_recording(CommandContext& c);

// Overlay window.
struct ResizeOverlayArgs {
    double width = 0;
    double height = 0;
};
struct SetOverlayClickthroughArgs {
    bool enabled = false;
};
struct OpenOverlayUrlArgs {
    std::string url;
};
Result<std::string> reposition_overlay(CommandContext& c);
Result<std::string> resize_overlay(CommandContext& c, const ResizeOverlayArgs& a);
Result<std::string> show_overlay(CommandContext& c);
Result<std::string> set_overlay_clickthrough(CommandContext& c, const SetOverlayClickthroughArgs& a);
Result<std::string> open_overlay_url(CommandContext& c, const OpenOverlayUrlArgs& a);

// Asynchronous commands.
struct TranscribeArgs {
    ByteArg audio;
    std::optional<std::string> language;
    std::optional<std::string> enhancement_level;
};
struct TranscribeStreamArgs {
    ByteArg audio;
    std::optional<std::string> language;
    std::optional<std::string> enhancement_level;
    bool type_direct = false;
};
struct TypeTextArgs {
    std::string text;
};
Result<std::string> transcribe(CommandContext& c, const TranscribeArgs& a);
Result<std::string> transcribe_stream(CommandContext& c, const TranscribeStreamArgs& a);
Result<std::string> type_text(CommandContext& c, const TypeTextArgs& a);

}  // namespace vocaria::commands
