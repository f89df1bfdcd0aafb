#pragma once
// A per-user store of secrets addressed by service and user name, kept across runs.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/result.h"

namespace vocaria::platform {

// The text of a store that did not answer by the deadline of its call.
inline constexpr const char* kCredentialStoreSilent = "The keyring does not answer";

using CredentialDeadline = std::chrono::steady_clock::time_point;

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
    // Every operation of the entry returns by `deadline`: a store that has not answered by then fails
    // with kCredentialStoreSilent. Calls may block until then, so they belong off the event loop.
    virtual Result<std::unique_ptr<CredentialEntry>> open(const std::string& service, const std::string& user,
                                                          CredentialDeadline deadline) = 0;
};

}  // namespace vocaria::platform
