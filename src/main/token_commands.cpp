// The session token and API base kept in AppState, and the token's entry in the credential store.

#include <string>

#include "config/app_config.h"
#include "main/command_bodies.h"
#include "main/token_store.h"
#include "platform/credential_store.h"
#include "platform/platform.h"

namespace vocaria {

namespace {
Result<std::unique_ptr<platform::CredentialEntry>> open_entry(platform::CredentialStore& store) {
    return store.open(std::string(config::kCredentialService), std::string(config::kCredentialUser));
}
}  // namespace

Result<std::optional<std::string>> read_stored_token(platform::CredentialStore& store) {
    auto entry = open_entry(store);
    if (!entry) return std::move(entry).take_error();
    return entry.value()->get();
}

void restore_session_token(platform::CredentialStore& store, AppState& state) {
    auto stored = read_stored_token(store);
    if (!stored || !stored.value() || stored.value()->empty()) return;  // errors are dropped silently
    state.session_token.set(std::move(*stored.value()));
}

namespace commands {

Result<std::string> set_api_url(CommandContext& c) {
    c.state->api_url.set(c.args.text("url"));
    return answer_null();
}

Result<std::string> set_auth_token(CommandContext& c) {
    c.state->session_token.set(c.args.optional_text("token"));
    return answer_null();
}

Result<std::string> get_auth_token(CommandContext& c) {
    return answer_optional_text(c.state->session_token.get());
}

Result<std::string> store_token(CommandContext& c) {
    auto entry = open_entry(*c.app.platform().credentials);
    if (!entry) return std::move(entry).take_error();
    if (auto set = entry.value()->set(c.args.text("token")); !set) return std::move(set).take_error();
    return answer_null();
}

Result<std::string> get_stored_token(CommandContext& c) {
    auto stored = read_stored_token(*c.app.platform().credentials);
    if (!stored) return std::move(stored).take_error();
    return answer_optional_text(stored.value());
}

Result<std::string> delete_stored_token(CommandContext& c) {
    auto entry = open_entry(*c.app.platform().credentials);
    if (!entry) return std::move(entry).take_error();
    if (auto removed = entry.value()->remove(); !removed) return std::move(removed).take_error();
    return answer_null();
}

}  // namespace commands
}  // namespace vocaria
