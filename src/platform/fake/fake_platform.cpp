#include "platform/fake/fake_platform.h"

namespace vocaria::fake {

namespace {
class FakeEntry : public platform::CredentialEntry {
  public:
    FakeEntry(FakeCredentialStore& store, std::string key, platform::CredentialDeadline deadline)
        : store_(store), key_(std::move(key)), deadline_(deadline) {}
    Result<void> set(const std::string& secret) override {
        std::unique_lock lock(store_.mutex);
        if (!answered(lock)) return make_error(platform::kCredentialStoreSilent);
        if (store_.failure) return make_error(*store_.failure);
        store_.entries[key_] = secret;
        return ok();
    }
    Result<std::optional<std::string>> get() override {
        std::unique_lock lock(store_.mutex);
        if (!answered(lock)) return make_error(platform::kCredentialStoreSilent);
        if (store_.failure) return make_error(*store_.failure);
        auto it = store_.entries.find(key_);
        if (it == store_.entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> remove() override {
        std::unique_lock lock(store_.mutex);
        if (!answered(lock)) return make_error(platform::kCredentialStoreSilent);
        if (store_.failure) return make_error(*store_.failure);
        store_.entries.erase(key_);
        return ok();
    }

  private:
    // False when the store stayed stalled until the deadline.
    bool answered(std::unique_lock<std::mutex>& lock) {
        ++store_.operations;
        store_.stall_changed.notify_all();
        return store_.stall_changed.wait_until(lock, deadline_, [&] { return !store_.stalled; });
    }

    FakeCredentialStore& store_;
    std::string key_;
    platform::CredentialDeadline deadline_;
};
}  // namespace

Result<std::unique_ptr<platform::CredentialEntry>> FakeCredentialStore::open(
    const std::string& service, const std::string& user, platform::CredentialDeadline deadline) {
    return std::unique_ptr<platform::CredentialEntry>(
        std::make_unique<FakeEntry>(*this, service + "/" + user, deadline));
}

void FakeCredentialStore::stall(bool on) {
    {
        std::lock_guard lock(mutex);
        stalled = on;
    }
    stall_changed.notify_all();
}

Result<std::string> FakeProcess::current_exe() {
    return exe;
}

Result<void> FakeProcess::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    if (spawn_failure) return make_error(*spawn_failure);
    spawned.emplace_back(program, args);
    return ok();
}

Result<void> FakeOpener::open_url(const std::string& url) {
    std::lock_guard lock(mutex);
    if (failure) return make_error(*failure);
    opened.push_back(url);
    return ok();
}

Result<void> FakeOpener::reveal_item_in_dir(const std::string& path) {
    std::lock_guard lock(mutex);
    if (failure) return make_error(*failure);
    opened.push_back("reveal:" + path);
    return ok();
}

}  // namespace vocaria::fake
