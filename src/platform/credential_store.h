#pragma once
// A per-user store of secrets addressed by service and user name, kept across runs.

#include <memory>
#include <optional>
#include <string>

#include "host/result.h"

namespace vocaria::platform {

class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;
    virtual Result<void> set(const std::string& secret) = 0;
    // The stored text; nullopt is the distinct outcome "no entry".
    virtual Result<std::optional<std::string>> get() = 0;
    // Success also when nothing was stored.
    virtual Result<void> remove() = 0;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual Result<std::unique_ptr<CredentialEntry>> open(const std::string& service, const std::string& user) = 0;
};

}  // namespace vocaria::platform
