#pragma once
// The credential store over the Secret Service (gnome-keyring, KeePassXC, ...) on the session bus.
//
// Entries are items of the default collection with the attributes service and user. The store never
// asks the user for anything: it searches without unlocking and refuses to touch a locked collection or
// item (a clear error, never "no entry"), so no call can open a password prompt. Each call is a few
// D-Bus round trips, cut off at the deadline given to open(); a keyring that is stalled or never starts
// would otherwise hold the caller 25 s per round trip, so callers keep these calls off the event loop.

#include "platform/credential_store.h"

namespace vocaria::linux_backend {

class SecretStore : public platform::CredentialStore {
  public:
    Result<std::unique_ptr<platform::CredentialEntry>> open(const std::string& service,
                                                            const std::string& user,
                                                            platform::CredentialDeadline deadline) override;
};

}  // namespace vocaria::linux_backend
