#include "platform/fake/fake_platform.h"

namespace vocaria::fake {

namespace {
class FakeEntry : public platform::CredentialEntry {
  public:
    FakeEntry(FakeCredentialStore& store, std::string key) : store_(store), key_(std::move(key)) {}
    Result<void> set(const std::string& secret) override {
        std::lock_guard lock(store_.mutex);
        if (store_.failure) return make_error(*store_.failure);
        store_.entries[key_] = secret;
        return ok();
    }
    Result<std::optional<std::string>> get() override {
        std::lock_guard lock(store_.mutex);
        if (store_.failure) return make_error(*store_.failure);
        auto it = store_.entries.find(key_);
        if (it == store_.entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> remove() override {
        std::lock_guard lock(store_.mutex);
        if (store_.failure) return make_error(*store_.failure);
        store_.entries.erase(key_);
        return ok();
    }

  private:
    FakeCredentialStore& store_;
    std::string key_;
};
}  // namespace

Result<std::unique_ptr<platform::CredentialEntry>> FakeCredentialStore::open(const std::string& service,
                                                                             const std::string& user) {
    return std::unique_ptr<platform::CredentialEntry>(
        std::make_unique<FakeEntry>(*this, service + "/" + user));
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
