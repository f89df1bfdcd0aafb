#pragma once
// The session token's entry in the credential store, and the thread its calls run on.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/ipc.h"
#include "host/result.h"
#include "main/app_state.h"
#include "platform/credential_store.h"

namespace vocaria {
namespace host {
class App;
}

// How long a token command may take before it answers that the keyring does not answer.
inline constexpr std::chrono::seconds kCredentialCallBound{5};
// How long the start-up read of the stored token keeps trying. It is longer than a command's bound:
// the page's first token query waits for it, and an answer that comes too early (an error while the
// keyring is still starting) would make the page open a new guest session over the stored one.
inline constexpr std::chrono::seconds kCredentialStartBound{30};

// The token kept in the credential store: the text, nullopt for no entry, or the store's error.
Result<std::optional<std::string>> read_stored_token(platform::CredentialStore& store,
                                                     platform::CredentialDeadline deadline);

// The set-up step's restore rule, on the outcome of the start-up read: a stored non-empty token goes
// into AppState unless a page has set one meanwhile; anything else (no entry, an empty text, a store
// error) changes nothing and is not logged.
void restore_rule(const Result<std::optional<std::string>>& stored, AppState& state);

// Runs the credential store's calls one at a time, in the order they were asked for, on a thread of its
// own: a keyring that is slow, stalled or never starts holds up the token commands only, never the
// event loop, the windows or any other command. Each call has a deadline; one still waiting in the
// queue when its deadline passes is answered as not answered and never runs.
class CredentialQueue {
  public:
    static constexpr std::string_view kStateTypeName = "vocaria_desktop::CredentialQueue";

    using Deadline = platform::CredentialDeadline;
    using Run = std::function<void(platform::CredentialStore& store, Deadline deadline)>;

    explicit CredentialQueue(std::shared_ptr<platform::CredentialStore> store,
                             std::chrono::milliseconds call_bound = kCredentialCallBound,
                             std::chrono::milliseconds start_bound = kCredentialStartBound);
    ~CredentialQueue();  // lets the running call end (it is bounded) and answers the queued ones
    CredentialQueue(const CredentialQueue&) = delete;
    CredentialQueue& operator=(const CredentialQueue&) = delete;

    // The app's queue, made on first use (on the event-loop thread, where commands and set-up run).
    static std::shared_ptr<CredentialQueue> of(host::App& app);

    // Queues `run`; `expire` answers for it instead when the deadline passes before it starts.
    void submit(Deadline deadline, Run run, std::function<void()> expire);

    // Queues the start-up read (bounded by kCredentialStartBound, and asked again while the keyring
    // does not answer): restores the stored token into `state` (restore_rule) and gives its outcome to
    // a page's get_stored_token that arrives meanwhile (join_start_read).
    void start_restore(std::shared_ptr<AppState> state);
    // While the start-up read runs and nothing else was queued after it, adds the responder to those
    // that get its outcome, and answers true; otherwise false.
    bool join_start_read(const host::Responder& responder);

    // Blocks until nothing is queued or running (for tests).
    void wait_idle();

    std::chrono::milliseconds call_bound() const { return call_bound_; }

  private:
    struct Pending {
        Deadline deadline;
        Run run;
        std::function<void()> expire;
        bool claimed = false;  // started or expired
    };

    void enqueue(Deadline deadline, Run run, std::function<void()> expire, bool start_read);
    void work();
    void watch();
    void finish_start_read(const Result<std::optional<std::string>>& outcome);

    std::shared_ptr<platform::CredentialStore> store_;
    const std::chrono::milliseconds call_bound_;
    const std::chrono::milliseconds start_bound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    bool start_read_open_ = false;  // the start-up read runs and is the newest call
    std::vector<host::Responder> start_read_waiters_;
    std::thread worker_;
    std::thread watcher_;
};

}  // namespace vocaria
