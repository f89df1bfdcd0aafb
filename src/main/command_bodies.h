#pragma once
// The bodies of the IPC commands, one function each; the command table names them.

#include "main/commands.h"

namespace vocaria::commands {

// Session token, API base and credential store.
Result<std::string> set_api_url(CommandContext& c);
Result<std::string> set_auth_token(CommandContext& c);
Result<std::string> get_auth_token(CommandContext& c);
Result<std::string> store_token(CommandContext& c);
Result<std::string> get_stored_token(CommandContext& c);
Result<std::string> delete_stored_token(CommandContext& c);

// Simple commands.
Result<std::string> get_platform(CommandContext& c);
Result<std::string> is_recording(CommandContext& c);
Result<std::string> restart_app(CommandContext& c);
Result<std::string> no_work(CommandContext& c);  // commands with nothing to do on this platform
Result<std::string> get_indicator_theme(CommandContext& c);
Result<std::string> set_indicator_theme(CommandContext& c);
Result<std::string> show_main_window(CommandContext& c);
Result<std::string> get_fn_usage_type(CommandContext& c);
Result<std::string> check_accessibility_permission(CommandContext& c);

// Recording.
Result<std::string> start_recording(CommandContext& c);
Result<std::string> stop_recording(CommandContext& c);

// Overlay window.
Result<std::string> reposition_overlay(CommandContext& c);
Result<std::string> resize_overlay(CommandContext& c);
Result<std::string> show_overlay(CommandContext& c);
Result<std::string> set_overlay_clickthrough(CommandContext& c);
Result<std::string> open_overlay_url(CommandContext& c);

// Asynchronous commands.
Result<std::string> transcribe(CommandContext& c);
Result<std::string> transcribe_stream(CommandContext& c);
Result<std::string> type_text(CommandContext& c);

}  // namespace vocaria::commands
