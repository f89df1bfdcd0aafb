#pragma once
// In-memory stand-ins for the operating system: they behave like the real services and remember what
// was asked of them, so tests can check it. vocaria-ipc uses them where no real backend exists.

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace vocaria::fake {

class FakeCredentialStore : public platform::CredentialStore {
  public:
    Result<std::unique_ptr<platform::CredentialEntry>> open(const std::string& service,
                                                            const std::string& user,
                                                            platform::CredentialDeadline deadline) override;

    // When set, every operation fails with this text.
    std::optional<std::string> failure;
    // While set, every operation waits (as a stalled keyring does) until it is cleared, then goes on, or
    // until its deadline, then fails with kCredentialStoreSilent. Change it with stall().
    bool stalled = false;
    void stall(bool on);
    std::condition_variable stall_changed;
    std::size_t operations = 0;                  // operations begun (counted before any stall)
    std::map<std::string, std::string> entries;  // "service/user" -> secret
    std::mutex mutex;
};

class FakeProcess : public platform::Process {
  public:
    Result<std::string> current_exe() override;
    Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override;

    std::string exe = "/usr/bin/vocaria";
    std::optional<std::string> spawn_failure;
    std::vector<std::pair<std::string, std::vector<std::string>>> spawned;
};

class FakeOpener : public platform::Opener {
  public:
    Result<void> open_url(const std::string& url) override;
    Result<void> reveal_item_in_dir(const std::string& path) override;

    std::optional<std::string> failure;
    std::vector<std::string> opened;
    std::mutex mutex;
};

}  // namespace vocaria::fake
