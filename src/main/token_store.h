#pragma once

#include <optional>
#include <string>

#include "host/result.h"
#include "main/app_state.h"

namespace vocaria {
namespace platform {
class CredentialStore;
}

// The token kept in the credential store: the text, nullopt for no entry, or the store's error.
Result<std::optional<std::string>> read_stored_token(platform::CredentialStore& store);

// The set-up step's restore rule: a stored non-empty token goes into AppState; anything else (no entry,
// an empty text, a store error) changes nothing and is not logged.
void restore_session_token(platform::CredentialStore& store, AppState& state);

}  // namespace vocaria
