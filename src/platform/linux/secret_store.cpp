#include "platform/linux/secret_store.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vocaria::linux_backend {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"com.vocaria.desktop.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    return &s;
}

constexpr const char* kLocked = "the keyring that holds the credential is locked; unlock it and try again";

// Cancels the calls of one operation when its deadline passes first. GDBus returns a cancelled call at
// once, so a keyring that is stopped, never appears on the bus or is busy elsewhere costs the caller
// its bound, not D-Bus's 25 s per call.
class Watchdog {
  public:
    explicit Watchdog(platform::CredentialDeadline deadline)
        : cancellable_(g_cancellable_new()), thread_([this, deadline] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_until(lock, deadline, [this] { return done_; }))
                  g_cancellable_cancel(cancellable_);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
        g_object_unref(cancellable_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once everything above exists
};

bool no_answer(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// The error's text; a call cut off by the deadline, or one that timed out on the bus, is a keyring
// that does not answer.
Error gerror_text(GError* error, std::string_view fallback) {
    std::string text = error && error->message ? error->message : std::string(fallback);
    if (error && no_answer(error)) text = platform::kCredentialStoreSilent;
    if (error) g_error_free(error);
    return make_error(std::move(text));
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, Unref>;

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

class SecretEntry : public platform::CredentialEntry {
  public:
    SecretEntry(std::string service, std::string user, platform::CredentialDeadline deadline)
        : service_(std::move(service)), user_(std::move(user)), deadline_(deadline) {}

    Result<void> set(const std::string& secret) override {
        Watchdog watchdog(deadline_);
        const ServicePtr svc = VOCARIA_TRY(connect(watchdog));
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(
            svc.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, watchdog.cancellable(), &error);
        if (error) return gerror_text(error, "the keyring cannot be read");
        if (!collection) return make_error("there is no default keyring to keep the credential in");
        const bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        if (locked) return make_error(kLocked);

        // The value carries its length, so a token with NUL characters is kept whole; a password
        // string would end at the first one.
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GHashTable* attributes = build_attributes();
        const std::string label = fmt::format("{} ({})", service_, user_);
        const gboolean stored =
            secret_service_store_sync(svc.get(), schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value, watchdog.cancellable(), &error);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (!stored) return gerror_text(error, "the credential could not be stored");
        return ok();
    }

    Result<std::optional<std::string>> get() override {
        Watchdog watchdog(deadline_);
        const ServicePtr svc = VOCARIA_TRY(connect(watchdog));
        ItemList found;
        VOCARIA_TRY(search(svc.get(), found, watchdog));
        if (found.items == nullptr) return std::optional<std::string>();
        SecretItem* item = nullptr;
        for (GList* l = found.items; l; l = l->next)
            if (!secret_item_get_locked(SECRET_ITEM(l->data))) item = SECRET_ITEM(l->data);
        if (item == nullptr) return make_error(kLocked);
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, watchdog.cancellable(), &error))
            return gerror_text(error, "the credential could not be read");
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) return make_error("the credential could not be read");
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        std::string text(data ? data : "", data ? length : 0);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(text));
    }

    Result<void> remove() override {
        Watchdog watchdog(deadline_);
        const ServicePtr svc = VOCARIA_TRY(connect(watchdog));
        ItemList found;
        VOCARIA_TRY(search(svc.get(), found, watchdog));
        for (GList* l = found.items; l; l = l->next)
            if (secret_item_get_locked(SECRET_ITEM(l->data))) return make_error(kLocked);
        for (GList* l = found.items; l; l = l->next) {
            GError* error = nullptr;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), watchdog.cancellable(), &error))
                return gerror_text(error, "the credential could not be removed");
        }
        return ok();
    }

  private:
    // A service object of this call's own, never libsecret's shared one: that one stays bound to the
    // bus name of the daemon it first met, so after a restart of the keyring every call would go to
    // the name that has gone. A fresh one finds (or starts) whoever owns the name now.
    // It lives for the whole operation: the items found hold no reference to it, and an item whose
    // service is gone cannot load its secret.
    static Result<ServicePtr> connect(Watchdog& watchdog) {
        GError* error = nullptr;
        SecretService* svc = secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, watchdog.cancellable(), &error);
        if (!svc) return gerror_text(error, "the Secret Service is not available");
        return ServicePtr(svc);
    }

    GHashTable* build_attributes() const {
        return secret_attributes_build(schema(), "service", service_.c_str(), "user", user_.c_str(), nullptr);
    }

    // Every matching item, locked ones included; nothing is unlocked, so nothing prompts.
    Result<void> search(SecretService* svc, ItemList& out, Watchdog& watchdog) const {
        GHashTable* attributes = build_attributes();
        GError* error = nullptr;
        out.items = secret_service_search_sync(svc, schema(), attributes, SECRET_SEARCH_ALL,
                                               watchdog.cancellable(), &error);
        g_hash_table_unref(attributes);
        if (error) return gerror_text(error, "the keyring cannot be searched");
        return ok();
    }

    std::string service_;
    std::string user_;
    platform::CredentialDeadline deadline_;
};

}  // namespace

Result<std::unique_ptr<platform::CredentialEntry>> SecretStore::open(const std::string& service,
                                                                     const std::string& user,
                                                                     platform::CredentialDeadline deadline) {
    return std::unique_ptr<platform::CredentialEntry>(std::make_unique<SecretEntry>(service, user, deadline));
}

}  // namespace vocaria::linux_backend
