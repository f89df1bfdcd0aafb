// The session token and API base kept in AppState, and the token's entry in the credential store.
//
// The store's calls go through the CredentialQueue: the three store commands are read and checked on
// the event loop, queued there in the order the pages sent them, and answered from the queue's thread
// with the same answers and texts as a call in place would give.

#include <string>

#include "config/app_config.h"
#include "host/app.h"
#include "main/command_bodies.h"
#include "main/token_store.h"
#include "platform/credential_store.h"
#include "platform/platform.h"

namespace vocaria {

namespace {

using Clock = std::chrono::steady_clock;

Result<std::unique_ptr<platform::CredentialEntry>> open_entry(platform::CredentialStore& store,
                                                              platform::CredentialDeadline deadline) {
    return store.open(std::string(config::kCredentialService), std::string(config::kCredentialUser),
                      deadline);
}

bool not_answered(const Result<std::optional<std::string>>& read) {
    return !read && read.error() == platform::kCredentialStoreSilent;
}

void answer_read(const host::Responder& responder, const Result<std::optional<std::string>>& read) {
    if (!read)
        responder.reject(read.error());
    else
        responder.resolve_json(answer_optional_text(read.value()));
}

}  // namespace

Result<std::optional<std::string>> read_stored_token(platform::CredentialStore& store,
                                                     platform::CredentialDeadline deadline) {
    return VOCARIA_TRY(open_entry(store, deadline))->get();
}

void restore_rule(const Result<std::optional<std::string>>& stored, AppState& state) {
    if (!stored || !stored.value() || stored.value()->empty()) return;  // errors are dropped silently
    // The start-up read no longer holds up the pages, so a token a page has set meanwhile is newer than
    // the stored one and stays.
    auto token = state.session_token.lock();
    if (!token->has_value()) *token = *stored.value();
}

CredentialQueue::CredentialQueue(std::shared_ptr<platform::CredentialStore> store,
                                 std::chrono::milliseconds call_bound, std::chrono::milliseconds start_bound)
    : store_(std::move(store)),
      call_bound_(call_bound),
      start_bound_(start_bound),
      worker_([this] { work(); }),
      watcher_([this] { watch(); }) {}

CredentialQueue::~CredentialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
    watcher_.join();
    // Whatever never ran is answered all the same: every request gets its answer.
    for (auto& pending : queue_)
        if (!pending->claimed && pending->expire) pending->expire();
}

std::shared_ptr<CredentialQueue> CredentialQueue::of(host::App& app) {
    if (auto queue = app.state().try_get<CredentialQueue>()) return queue;
    auto queue = std::make_shared<CredentialQueue>(app.platform().credentials);
    app.state().manage(queue);
    return queue;
}

void CredentialQueue::submit(Deadline deadline, Run run, std::function<void()> expire) {
    enqueue(deadline, std::move(run), std::move(expire), false);
}

void CredentialQueue::enqueue(Deadline deadline, Run run, std::function<void()> expire, bool start_read) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::make_shared<Pending>(Pending{deadline, std::move(run), std::move(expire)}));
        start_read_open_ = start_read;
    }
    changed_.notify_all();
}

void CredentialQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Pending> next = queue_.front();
        queue_.pop_front();
        if (next->claimed) continue;  // its deadline passed while it waited: already answered
        next->claimed = true;
        running_ = true;
        lock.unlock();
        if (store_)
            next->run(*store_, next->deadline);
        else if (next->expire)
            next->expire();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

// Answers the calls whose deadline passes while an earlier call still holds the store.
void CredentialQueue::watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        std::optional<Deadline> earliest;
        for (auto& pending : queue_)
            if (!pending->claimed && (!earliest || pending->deadline < *earliest))
                earliest = pending->deadline;
        if (!earliest) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_until(lock, *earliest) == std::cv_status::no_timeout) continue;
        std::vector<std::function<void()>> expired;
        const auto now = Clock::now();
        for (auto& pending : queue_)
            if (!pending->claimed && pending->deadline <= now) {
                pending->claimed = true;
                expired.push_back(std::move(pending->expire));
            }
        lock.unlock();
        for (auto& expire : expired)
            if (expire) expire();
        lock.lock();
        changed_.notify_all();
    }
}

void CredentialQueue::start_restore(std::shared_ptr<AppState> state) {
    const Deadline deadline = Clock::now() + start_bound_;
    auto self = this;
    enqueue(
        deadline,
        [self, state](platform::CredentialStore& store, Deadline until) {
            // A keyring that is still starting, or stalled for a while, answers later: keep asking
            // until it does or the start-up bound has passed.
            Result<std::optional<std::string>> read = read_stored_token(store, until);
            while (not_answered(read) && Clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                read = read_stored_token(store, until);
            }
            restore_rule(read, *state);
            self->finish_start_read(read);
        },
        [self] { self->finish_start_read(make_error(platform::kCredentialStoreSilent)); }, true);
}

bool CredentialQueue::join_start_read(const host::Responder& responder) {
    std::lock_guard lock(mutex_);
    if (!start_read_open_) return false;  // it has ended, or other calls came after it
    start_read_waiters_.push_back(responder);
    return true;
}

void CredentialQueue::finish_start_read(const Result<std::optional<std::string>>& outcome) {
    std::vector<host::Responder> waiters;
    {
        std::lock_guard lock(mutex_);
        start_read_open_ = false;
        waiters.swap(start_read_waiters_);
    }
    for (auto& responder : waiters) answer_read(responder, outcome);
}

void CredentialQueue::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        if (running_) return false;
        for (auto& pending : queue_)
            if (!pending->claimed) return false;
        return true;
    });
}

namespace commands {

Result<std::string> set_api_url(CommandContext& c, const SetApiUrlArgs& a) {
    c.state->api_url.set(a.url);
    return answer_null();
}

Result<std::string> set_auth_token(CommandContext& c, const SetAuthTokenArgs& a) {
    c.state->session_token.set(a.token);
    return answer_null();
}

Result<std::string> get_auth_token(CommandContext& c) {
    return answer_optional_text(c.state->session_token.get());
}

namespace {

// Queues one store call for the command; it is answered from the queue's thread, or as not answered
// when its deadline passes first.
Result<std::string> queue_call(CommandContext& c, CredentialQueue::Run run) {
    c.deferred = true;
    const host::Responder responder = *c.responder;
    auto queue = CredentialQueue::of(c.app);
    queue->submit(Clock::now() + queue->call_bound(), std::move(run),
                  [responder] { responder.reject(platform::kCredentialStoreSilent); });
    return answer_null();
}

}  // namespace

Result<std::string> store_token(CommandContext& c, const StoreTokenArgs& a) {
    const host::Responder responder = *c.responder;
    return queue_call(c, [responder, token = a.token](platform::CredentialStore& store,
                                                      platform::CredentialDeadline deadline) {
        auto entry = open_entry(store, deadline);
        if (!entry) return responder.reject(entry.error());
        if (auto set = entry.value()->set(token); !set) return responder.reject(set.error());
        responder.resolve_json(answer_null());
    });
}

Result<std::string> get_stored_token(CommandContext& c) {
    const host::Responder responder = *c.responder;
    // The page's first query at start joins the start-up read, so it waits for the keyring as long as
    // that read does and gets the token the restore found.
    if (CredentialQueue::of(c.app)->join_start_read(responder)) {
        c.deferred = true;
        return answer_null();
    }
    return queue_call(c,
                      [responder](platform::CredentialStore& store, platform::CredentialDeadline deadline) {
                          answer_read(responder, read_stored_token(store, deadline));
                      });
}

Result<std::string> delete_stored_token(CommandContext& c) {
    const host::Responder responder = *c.responder;
    return queue_call(c,
                      [responder](platform::CredentialStore& store, platform::CredentialDeadline deadline) {
                          auto entry = open_entry(store, deadline);
                          if (!entry) return responder.reject(entry.error());
                          if (auto removed = entry.value()->remove(); !removed)
                              return responder.reject(removed.error());
                          responder.resolve_json(answer_null());
                      });
}

}  // namespace commands
}  // namespace vocaria
