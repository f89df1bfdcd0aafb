// vocaria-ipc: drives the native command table without a webview.
//
// Reads one JSON object per line on standard input:
//   {"id": 1, "cmd": "get_platform", "args": {}, "window": "main"}
// and writes one JSON line per answer, {"id": 1, "ok": <value>} or {"id": 1, "err": "<text>"}, and one
// per application event, {"event": "<name>", "payload": <value>}. Asynchronous answers come when they
// finish. At the end of input it waits for outstanding answers and running tasks (the events of a
// streamed transcription), then exits 0.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "host/ipc.h"
#include "host/json.h"
#include "host/log.h"
#include "main/app_state.h"
#include "main/commands.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/gio_opener.h"
#include "platform/linux/process_linux.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/x11_keyboard.h"

namespace {

using vocaria::json::Json;

constexpr const char* kHelp = R"(usage: vocaria-ipc [--help]

Reads IPC requests as JSON lines on standard input and writes answers and events as JSON lines.
  request: {"id": N, "cmd": "<command>", "args": {...}, "window": "main"}
  answer:  {"id": N, "ok": <value>}  or  {"id": N, "err": "<text>"}
  event:   {"event": "<name>", "payload": <value>}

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

std::string id_text(const Json& id) {
    return vocaria::json::write(id);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::fprintf(stderr, "vocaria-ipc: unknown argument %s\n", argv[i]);
        return 2;
    }
    if (!vocaria::log::init_console_logger()) return 1;
    // Requests carry recordings of megabytes; the stdio-synchronised stream reads them a byte at a time.
    std::ios::sync_with_stdio(false);

    vocaria::fake::FakeApp app;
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
    app.event_sink = [](std::string_view event, const Json& payload) {
        write_line("{\"event\":" + vocaria::json::quote(event) +
                   ",\"payload\":" + vocaria::json::write(payload) + "}");
    };
    app.state().manage(std::make_shared<vocaria::AppState>());

    vocaria::host::IpcRouter router;
    router.set_command_handler(vocaria::dispatch_command);

    std::atomic<int> outstanding{0};
    std::atomic<bool> input_done{false};

    // Standard input is read on its own thread; requests run on this (the event-loop) thread in order.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            outstanding.fetch_add(1);
            app.run_on_main_thread([&, line] {
                auto parsed = vocaria::json::parse(line, {.bytes_as_binary = true});
                if (!parsed || !parsed->is_object() || !parsed->contains("cmd") ||
                    !(*parsed)["cmd"].is_string()) {
                    const std::string why =
                        parsed ? "a request is an object with a text \"cmd\"" : parsed.error();
                    write_line("{\"id\":null,\"err\":" + vocaria::json::quote(why) + "}");
                    outstanding.fetch_sub(1);
                    return;
                }
                Json& request_json = parsed.value();
                const std::string id = id_text(request_json.value("id", Json()));
                vocaria::host::InvokeRequest request;
                request.command = request_json["cmd"].get<std::string>();
                if (auto w = request_json.find("window"); w != request_json.end() && w->is_string())
                    request.window = w->get<std::string>();
                if (auto a = request_json.find("args"); a != request_json.end()) request.args = std::move(*a);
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
    reader.detach();  // may still block on input after an exit request
    std::fflush(stdout);
    std::_Exit(app.exit_code().value_or(0));
}
