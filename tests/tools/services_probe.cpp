// services_probe: runs the desktop-service plugins with their real Linux backends, for the integration
// tests.
//
//   services_probe invoke <window> <command> <json-args> [--origin <origin>] [--run <seconds>]
//       Routes one IPC request through the permission check and the plugins, prints the answer as one
//       JSON line {"ok": <value>} or {"err": "<text>"}, then every channel message as {"channel": N,
//       "message": <value>}. With --run it initialises GTK (clipboard, shortcuts) and keeps the event
//       loop running that long after the answer, so other programs can paste or press keys; it prints
//       "ready" once the answer is out.
//   services_probe credential set <text> | get | delete
//       The session token's entry in the Secret Service: prints "stored", "value <text>", "none",
//       "deleted", or "error <text>" (exit 1).
//   services_probe keysyms
//       Prints every key code of the accelerator parser that the X11 backend cannot map, one a line.
//   services_probe (no arguments)
//       What the start-at-login entry starts: appends "started" to $VOCARIA_AUTOSTART_MARKER.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "config/log_targets.h"
#include "config/permissions.h"
#include "host/ipc.h"
#include "host/json.h"
#include "host/log.h"
#include "host/plugins/accelerator.h"
#include "host/plugins/service_plugins.h"
#include "platform/credential_store.h"
#include "platform/fake/fake_app.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/x11_shortcuts.h"

namespace {

using vocaria::json::Json;

std::mutex g_out;

void print_line(const std::string& line) {
    std::lock_guard lock(g_out);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int credential(int argc, char** argv) {
    vocaria::linux_backend::SecretStore store;
    auto entry = store.open(std::string(vocaria::config::kCredentialService),
                            std::string(vocaria::config::kCredentialUser),
                            std::chrono::steady_clock::now() + std::chrono::seconds(20));
    auto fail = [](const std::string& text) {
        print_line("error " + text);
        return 1;
    };
    if (!entry) return fail(entry.error());
    const std::string op = argc > 2 ? argv[2] : "";
    if (op == "set" && argc > 3) {
        if (auto r = entry.value()->set(argv[3]); !r) return fail(r.error());
        print_line("stored");
    } else if (op == "get") {
        auto r = entry.value()->get();
        if (!r) return fail(r.error());
        print_line(r.value() ? "value " + *r.value() : "none");
    } else if (op == "delete") {
        if (auto r = entry.value()->remove(); !r) return fail(r.error());
        print_line("deleted");
    } else {
        std::fputs("usage: services_probe credential set <text> | get | delete\n", stderr);
        return 2;
    }
    return 0;
}

int invoke(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: services_probe invoke <window> <command> <json-args> [--origin O] [--run S]\n",
                   stderr);
        return 2;
    }
    std::string origin(vocaria::config::kAppOrigin);
    int run_seconds = -1;
    for (int i = 5; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--origin") == 0)
            origin = argv[i + 1];
        else if (std::strcmp(argv[i], "--run") == 0)
            run_seconds = std::atoi(argv[i + 1]);
    }
    auto args = vocaria::json::parse(argv[4]);
    if (!args) {
        std::fprintf(stderr, "bad arguments: %s\n", args.error().c_str());
        return 2;
    }

    const bool desktop = run_seconds >= 0;
    if (desktop && !gtk_init_check(&argc, &argv)) {
        print_line("{\"err\":\"no display\"}");
        return 1;
    }
    vocaria::fake::FakeApp app;
    const vocaria::linux_backend::AppIdentity identity{std::string(vocaria::config::kIdentifier),
                                                       std::string(vocaria::config::kProductName)};
    if (desktop)
        vocaria::linux_backend::add_desktop_services(app.platform_, identity);
    else
        vocaria::linux_backend::add_headless_services(app.platform_, identity);
    app.channel_sink = [](const vocaria::fake::FakeApp::ChannelMessage& m) {
        print_line("{\"channel\":" + std::to_string(m.channel) +
                   ",\"message\":" + vocaria::json::write(m.message) + "}");
    };

    vocaria::host::IpcRouter router;
    router.set_permission_check(
        [](const vocaria::host::InvokeRequest& r) { return vocaria::config::check_plugin_permission(r); });
    vocaria::plugins::register_service_plugins(router, vocaria::config::check_opener_url);

    vocaria::host::InvokeRequest request;
    request.window = argv[2];
    request.command = argv[3];
    request.origin = origin;
    request.args = std::move(args).value();
    std::optional<bool> answered;
    vocaria::host::Responder responder([&](bool ok, std::string text) {
        print_line(ok ? "{\"ok\":" + text + "}" : "{\"err\":" + vocaria::json::quote(text) + "}");
        answered = ok;
    });
    router.invoke(app, std::move(request), responder);
    app.runtime().wait_idle();
    if (!desktop) return answered.value_or(false) ? 0 : 1;

    print_line("ready");
    g_timeout_add_seconds(
        static_cast<guint>(run_seconds),
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return answered.value_or(false) ? 0 : 1;
}

int started() {
    const char* marker = std::getenv("VOCARIA_AUTOSTART_MARKER");
    if (marker == nullptr || *marker == '\0') return 1;
    std::ofstream(marker, std::ios::app) << "started\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return started();
    vocaria::log::init_console_logger(vocaria::config::log_target_names());
    if (std::strcmp(argv[1], "credential") == 0) return credential(argc, argv);
    if (std::strcmp(argv[1], "invoke") == 0) return invoke(argc, argv);
    if (std::strcmp(argv[1], "keysyms") == 0) {
        for (const auto& code : vocaria::plugins::accelerator_key_codes())
            if (vocaria::linux_backend::keysym_for_code(code) == 0) print_line(code);
        return 0;
    }
    std::fputs("usage: services_probe invoke ... | credential ...\n", stderr);
    return 2;
}
