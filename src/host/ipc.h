#pragma once
// IPC between the pages and the native side: a request names a command and carries a JSON object of
// arguments; the responder answers it exactly once with a JSON value or a rejection text.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"

namespace vocaria::host {

class App;

struct InvokeRequest {
    std::string command;
    std::string window = "main";  // label of the calling window
    std::string origin;           // origin of the calling page, when known
    json::Value args = json::Value::object();
    bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
};

class Responder {
  public:
    // ok: `text` is the JSON text of the answer; otherwise `text` is the rejection message.
    using Sink = std::function<void(bool ok, std::string text)>;
    // A byte-vector answer as its bytes, for a transport that carries bytes better than their JSON text.
    using BytesSink = std::function<void(std::vector<std::uint8_t> bytes)>;

    explicit Responder(Sink sink, BytesSink bytes_sink = nullptr)
        : state_(std::make_shared<State>(std::move(sink), std::move(bytes_sink))) {}

    void resolve_json(std::string json_text) const { finish(true, std::move(json_text)); }
    void resolve(const json::Json& value) const { finish(true, json::write(value)); }
    // The answer is the byte vector: its bytes where the sink takes them, else the JSON array of numbers
    // it is written as ([102,76,97,67]).
    void resolve_bytes(std::vector<std::uint8_t> bytes) const {
        if (state_->answered.exchange(true)) return;
        if (state_->bytes_sink)
            state_->bytes_sink(std::move(bytes));
        else
            state_->sink(true, json::write_byte_array(bytes));
    }
    void reject(std::string message) const { finish(false, std::move(message)); }
    bool answered() const { return state_->answered.load(); }

  private:
    struct State {
        State(Sink s, BytesSink b) : sink(std::move(s)), bytes_sink(std::move(b)) {}
        Sink sink;
        BytesSink bytes_sink;
        std::atomic<bool> answered{false};
    };
    void finish(bool ok, std::string text) const {
        if (state_->answered.exchange(true)) return;  // a request is answered once
        state_->sink(ok, std::move(text));
    }
    std::shared_ptr<State> state_;
};

// The program's handler of application commands; false when it has no command of that name.
using CommandHandler = std::function<bool(App& app, InvokeRequest& request, const Responder& responder)>;

// A plugin answers the commands "plugin:<name>|<command>".
class Plugin {
  public:
    virtual ~Plugin() = default;
    // False when the plugin has no such command.
    virtual bool handle(App& app, std::string_view command, InvokeRequest& request,
                        const Responder& responder) = 0;
};

// Decides whether a window may run a plugin command; answers the rejection text when it may not.
using PermissionCheck = std::function<std::optional<std::string>(const InvokeRequest& request)>;

class IpcRouter {
  public:
    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }
    void set_permission_check(PermissionCheck check) { permission_check_ = std::move(check); }
    void add_plugin(std::string name, std::shared_ptr<Plugin> plugin) {
        plugins_[std::move(name)] = std::move(plugin);
    }

    // Routes one request; every request is answered (possibly later, for asynchronous commands).
    void invoke(App& app, InvokeRequest request, const Responder& responder);

  private:
    CommandHandler commands_;
    PermissionCheck permission_check_;
    std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
};

}  // namespace vocaria::host
