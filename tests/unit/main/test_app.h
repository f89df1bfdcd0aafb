#pragma once
// A fake application with AppState registered and in-memory platform services, and a helper that
// invokes a command the way a page does.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/ipc.h"
#include "main/app_state.h"
#include "main/commands.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_platform.h"

namespace vocaria::testing {

struct Answer {
    bool ok = false;
    std::string text;  // JSON text of the value, or the rejection message
};

class TestApp {
  public:
    TestApp() {
        app.platform_.credentials = credentials;
        app.platform_.process = process;
        app.platform_.opener = opener;
        app.state().manage(state);
    }

    // Invokes a command with a JSON text of arguments; waits for asynchronous answers.
    Answer invoke(const std::string& command, const std::string& args_json = "{}") {
        host::InvokeRequest request;
        request.command = command;
        auto args = json::parse(args_json, {.bytes_as_binary = true});
        request.args = args.ok() ? args.value() : json::Json();
        return invoke(std::move(request));
    }

    Answer invoke(host::InvokeRequest request) {
        auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto answer = std::make_shared<std::optional<Answer>>();
        host::Responder responder([done, answer](bool ok, std::string text) {
            std::lock_guard lock(done->first);
            *answer = Answer{ok, std::move(text)};
            done->second.notify_all();
        });
        router.invoke(app, std::move(request), responder);
        std::unique_lock lock(done->first);
        done->second.wait_for(lock, std::chrono::seconds(10), [&] { return answer->has_value(); });
        return answer->value_or(Answer{false, "<no answer>"});
    }

    fake::FakeApp app;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<fake::FakeCredentialStore> credentials = std::make_shared<fake::FakeCredentialStore>();
    std::shared_ptr<fake::FakeProcess> process = std::make_shared<fake::FakeProcess>();
    std::shared_ptr<fake::FakeOpener> opener = std::make_shared<fake::FakeOpener>();
    host::IpcRouter router = [] {
        host::IpcRouter r;
        r.set_command_handler(dispatch_command);
        return r;
    }();
};

}  // namespace vocaria::testing
