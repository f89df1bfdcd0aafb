// vocaria-ipc: drives the native command table without a webview.
//
// Reads one JSON object per line on standard input:
//   {"id": 1, "cmd": "get_platform", "args": {}, "window": "main"}
// and writes one JSON line per answer, {"id": 1, "ok": <value>} or {"id": 1, "err": "<text>"}, and one
// per application event, {"event": "<name>", "payload": <value>}. Asynchronous answers come when they
// finish. At the end of input it waits for outstanding answers and running tasks (the events of a
// streamed transcription), then exits 0. Plugin commands reach the application's own plugins through
// its permission check, as a request from the named window's page; nothing written out is kept, so a
// long run stays small.

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "config/log_targets.h"
#include "config/permissions.h"
#include "host/assets.h"
#include "host/ipc.h"
#include "host/json.h"
#include "host/log.h"
#include "main/app_state.h"
#include "main/builtin_plugins.h"
#include "main/commands.h"
#include "main/token_store.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/router_builder.h"
#include "platform/linux/gio_opener.h"
#include "platform/linux/process_linux.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/x11_keyboard.h"
#include "platform/program_end.h"

namespace {

using vocaria::json::Json;

constexpr const char* kHelp = R"(usage: vocaria-ipc [--help] [--restore-token]

Reads IPC requests as JSON lines on standard input and writes answers and events as JSON lines.
  request: {"id": N, "cmd": "<command>", "args": {...}, "window": "main"}
  answer:  {"id": N, "ok": <value>}  or  {"id": N, "err": "<text>"}
  event:   {"event": "<name>", "payload": <value>}
A line that is not a request is answered with its "id" when it has one, else with null.
--restore-token starts the read of the stored session token that the app's set-up step starts: the
token goes into the app state, and a get_stored_token sent while it runs gets its outcome.
Plugin commands ("plugin:<module>|<command>") pass the application's permission check as a request of
the page in the window "window" names (default main), then run the application's plugin.

Backends:
  process (restart_app)          real: posix_spawn of /proc/self/exe
  credential store               real: the Secret Service on the session bus when one is set
                                 (DBUS_SESSION_BUS_ADDRESS); otherwise fake: in memory, this run only
  URL opener                     real: the default handler through GIO
  audio capture                  real: PulseAudio default source (PULSE_SERVER selects the server)
  keyboard simulation            real: XTEST on $DISPLAY when it is set (type_text); else none
  windows and displays           fake: one 1920x1080 display at scale 1; windows main and overlay
)";

std::mutex g_out_mutex;

void write_line(const std::string& line) {
    std::lock_guard lock(g_out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Why a parsed line is not a request; nothing when it is one.
std::optional<std::string> not_a_request(const vocaria::json::Value& line) {
    if (!line.is_object() || !line["cmd"].is_string()) return "a request is an object with a text \"cmd\"";
    // A window named by anything but a text would otherwise count as the main window in the
    // permission check.
    if (auto w = line.find("window"); w && !w->is_string())
        return "a request's \"window\" is the text of a window label";
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    bool restore_token = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--restore-token") == 0) {
            restore_token = true;
            continue;
        }
        std::fprintf(stderr, "vocaria-ipc: unknown argument %s\n", argv[i]);
        return 2;
    }
    // The app runs under the locale the toolkit sets from the environment; so do the commands here.
    std::setlocale(LC_ALL, "");
    if (!vocaria::log::init_console_logger(vocaria::config::log_target_names())) return 1;
    // Requests carry recordings of megabytes; the stdio-synchronised stream reads them a byte at a time.
    std::ios::sync_with_stdio(false);

    vocaria::fake::FakeApp app;
    // Every event and request is written out as it happens; keeping them would grow without bound.
    app.keep_history = false;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus != nullptr && *bus != '\0')
        app.platform_.credentials = std::make_shared<vocaria::linux_backend::SecretStore>();
    else
        app.platform_.credentials = std::make_shared<vocaria::fake::FakeCredentialStore>();
    app.platform_.process = std::make_shared<vocaria::linux_backend::LinuxProcess>();
    app.platform_.opener = std::make_shared<vocaria::linux_backend::GioOpener>();
    app.platform_.audio = std::make_shared<vocaria::linux_backend::PulseCapture>();
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        app.platform_.new_keyboard = vocaria::linux_backend::x11_keyboard_factory();
    app.display_list = {vocaria::host::Display{0, 0, 1920, 1080, 1.0, "fake-0"}};
    app.primary = app.display_list.front();
    app.add_window({.label = "main",
                    .url = "index.html",
                    .title = "Vocaria",
                    .width = 520,
                    .height = 750,
                    .center = true,
                    .visible = false});
    app.event_sink = [](std::string_view event, std::string_view payload) {
        write_line("{\"event\":" + vocaria::json::quote(event) + ",\"payload\":" + std::string(payload) +
                   "}");
    };
    auto state = std::make_shared<vocaria::AppState>();
    app.state().manage(state);
    if (restore_token) vocaria::CredentialQueue::of(app)->start_restore(state);

    vocaria::host::IpcRouter router;
    router.set_command_handler(vocaria::dispatch_command);
    router.set_permission_check(vocaria::config::check_plugin_permission);
    vocaria::fake::RouterBuilder builder(app, router);
    vocaria::register_builtin_plugins(builder);

    std::atomic<int> outstanding{0};
    std::atomic<bool> input_done{false};

    // Lines read but not yet taken up by the event loop. The reader waits while a few are queued, so a
    // producer faster than the commands is held back by the pipe instead of filling memory.
    constexpr int kMaxQueuedLines = 16;
    std::mutex queue_mutex;
    std::condition_variable queue_space;
    int queued = 0;

    // Standard input is read on its own thread; requests run on this (the event-loop) thread in order.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            {
                std::unique_lock lock(queue_mutex);
                queue_space.wait(lock, [&] { return queued < kMaxQueuedLines; });
                ++queued;
            }
            outstanding.fetch_add(1);
            app.run_on_main_thread([&, line = std::move(line)] {
                {
                    std::lock_guard lock(queue_mutex);
                    --queued;
                }
                queue_space.notify_one();
                auto parsed = vocaria::json::parse(line, {.bytes_as_binary = true});
                const std::optional<std::string> refusal =
                    parsed ? not_a_request(parsed.value()) : std::optional<std::string>(parsed.error());
                if (refusal) {
                    std::string id = "null";
                    // A malformed line still answers with its id where the id came before the fault.
                    const auto found = parsed ? (parsed->is_object() ? parsed->find("id") : std::nullopt)
                                              : vocaria::json::leading_member(line, "id");
                    if (found) id = vocaria::json::write(*found);
                    write_line("{\"id\":" + id + ",\"err\":" + vocaria::json::quote(*refusal) + "}");
                    outstanding.fetch_sub(1);
                    return;
                }
                const vocaria::json::Value& request_json = parsed.value();
                const std::string id = vocaria::json::write(request_json["id"]);
                vocaria::host::InvokeRequest request;
                request.command = request_json["cmd"].get<std::string>();
                // The lines stand for the application's own pages, the only ones whose messages the
                // desktop host takes.
                request.origin = std::string(vocaria::host::kAppOrigin);
                if (auto w = request_json.find("window"); w && w->is_string())
                    request.window = w->get<std::string>();
                if (auto a = request_json.find("args")) request.args = std::move(*a);
                vocaria::host::Responder responder([&, id](bool ok, std::string text) {
                    if (ok)
                        write_line("{\"id\":" + id + ",\"ok\":" + text + "}");
                    else
                        write_line("{\"id\":" + id + ",\"err\":" + vocaria::json::quote(text) + "}");
                    outstanding.fetch_sub(1);
                });
                router.invoke(app, std::move(request), responder);
            });
        }
        input_done.store(true);
        app.run_on_main_thread([] {});  // wake the loop
    });

    while (!app.exit_code()) {
        app.run_pending(50);
        if (input_done.load() && outstanding.load() == 0) break;
    }
    if (!app.exit_code()) {
        // A streamed transcription goes on after its command answered: let its events out before exiting.
        std::thread([&app] {
            app.runtime().wait_idle();
            app.exit(0);
        }).detach();
        while (!app.exit_code()) app.run_pending(50);
    }
    reader.detach();                       // may still block on input after an exit request
    vocaria::platform::run_program_end();  // key codes lent to characters go back
    std::fflush(stdout);
    std::_Exit(app.exit_code().value_or(0));
}
