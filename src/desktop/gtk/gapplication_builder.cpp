// The desktop builder: GApplication on the session bus for the single instance, GTK for the event loop.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/gtk/appindicator_tray.h"
#include "desktop/gtk/gtk_app.h"
#include "host/desktop.h"
#include "host/fatal.h"
#include "host/log.h"
#include "platform/display_session.h"
#include "platform/linux/gobject_ref.h"
#include "platform/linux/gtk_platform.h"

namespace vocaria::linux_backend {

namespace {

// This process draws nothing with GL (GTK's GL is off, the pages are drawn in software), yet the
// engine opens an EGL display here at the first page load, which loads the Mesa driver and the LLVM it
// links: some 25 MiB. The EGL loader reads its driver list once, at its first call. Make that call
// while the list names no driver, so this process never loads one, and restore the list before any web
// process starts: a web process needs its EGL display to draw. Runs before any other thread exists,
// as it changes the environment.
void keep_gl_drivers_out_of_this_process() {
    void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (egl == nullptr) return;  // not linked in: nothing would load a driver
    using QueryString = const char* (*)(void* display, int name);
    auto* query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
    if (query != nullptr) {
        constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
        constexpr int kExtensions = 0x3055;  // EGL_EXTENSIONS, asked of EGL_NO_DISPLAY
        const char* own = std::getenv(kVendorFiles);
        const std::optional<std::string> saved =
            own != nullptr ? std::optional<std::string>(own) : std::nullopt;
        setenv(kVendorFiles, "/nonexistent/vocaria-no-egl-vendor.json", 1);
        (void)query(nullptr, kExtensions);
        if (saved)
            setenv(kVendorFiles, saved->c_str(), 1);
        else
            unsetenv(kVendorFiles);
    }
    dlclose(egl);
}

// How long a second launch waits for a running instance to take its command line. An instance that
// answers nothing for this long is stalled (stopped, or its event loop blocked), not busy: the launch
// gives up rather than start a second instance beside it.
constexpr std::chrono::milliseconds kHandOverWait{10'000};

using Clock = std::chrono::steady_clock;

// GApplication's object path for an application id.
std::string object_path_for(std::string_view id) {
    std::string path = "/";
    for (char c : id) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(reply),
                                       G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr, nullptr);
}

// The unique name of the connection that owns `name`, if any. The bus itself answers, never the owner,
// so this cannot stall on a stalled instance.
std::optional<std::string> name_owner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = call_bus(bus, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)");
    if (reply == nullptr) return std::nullopt;
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string out = owner;
    g_variant_unref(reply);
    return out;
}

std::string owner_process(GDBusConnection* bus, const std::string& owner) {
    GVariant* reply = call_bus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", owner.c_str()), "(u)");
    if (reply == nullptr) return "";
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return fmt::format(" (process {})", pid);
}

struct HandOver {
    std::optional<int> exit_status;  // the running instance's answer
    bool owner_gone = false;         // it ended before it answered: this launch may take its place
    std::string failure;             // why nothing was handed over, for the terminal
};

// Hands the whole command line, untouched, and the working directory to the instance at `owner`, as a
// GApplication command line, waiting at most `wait` for its answer.
HandOver hand_over(GDBusConnection* bus, const std::string& owner, const std::string& id,
                   const std::vector<std::string>& args, std::chrono::milliseconds wait) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("aay"));
    for (const auto& arg : args)
        g_variant_builder_add_value(&arguments, g_variant_new_bytestring(arg.c_str()));
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    gchar* cwd = g_get_current_dir();
    g_variant_builder_add(&platform_data, "{sv}", "cwd", g_variant_new_bytestring(cwd));
    g_free(cwd);
    // The first argument names an object of this process the instance may print through; it never
    // does, so none is exported.
    GVariant* params =
        g_variant_new("(o@aay@a{sv})", "/org/gtk/Application/CommandLine", g_variant_builder_end(&arguments),
                      g_variant_builder_end(&platform_data));
    GError* error = nullptr;
    const auto started = Clock::now();
    GVariant* reply = g_dbus_connection_call_sync(
        bus, owner.c_str(), object_path_for(id).c_str(), "org.gtk.Application", "CommandLine", params,
        G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(std::max<long>(wait.count(), 1)), nullptr, &error);
    HandOver out;
    if (reply != nullptr) {
        gint status = 0;
        g_variant_get(reply, "(i)", &status);
        g_variant_unref(reply);
        out.exit_status = status;
        return out;
    }
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    out.owner_gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (timed_out)
        out.failure = fmt::format("the running instance{} did not answer within {:.1f} s",
                                  owner_process(bus, owner), static_cast<double>(waited.count()) / 1000.0);
    else
        out.failure = fmt::format("the running instance{} refused the command line: {}",
                                  owner_process(bus, owner), error->message);
    g_clear_error(&error);
    return out;
}

struct Claim {
    GApplication* app = nullptr;     // registered and primary; none when there is no session bus
    std::optional<int> exit_status;  // set when this launch is over: handed over, or given up
};

// Becomes the one instance of `id`, or hands this launch's command line to the instance that is.
// While another process owns the name this never answers "go on": it hands over, or gives up with a
// message on standard error and exit status 1. Only a missing session bus, where no instance can be
// found, lets the caller start an instance that is not single.
Result<Claim> claim_single_instance(const std::string& id, const std::vector<std::string>& args) {
    GError* error = nullptr;
    auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        log::warn(log::kShell, "no session bus: a second launch will start a second instance ({})",
                  error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return Claim{};
    }
    const auto deadline = Clock::now() + kHandOverWait;
    auto give_up = [&](const std::string& why) {
        std::fprintf(stderr, "vocaria: %s; nothing was started\n", why.c_str());
        log::error(log::kShell, "second launch: {}", why);
        return Claim{nullptr, 1};
    };
    std::string last_failure = "the running instance ended while this launch handed over";
    while (Clock::now() < deadline) {
        if (auto owner = name_owner(bus.get(), id)) {
            log::info(log::kShell, "handing the command line to the running instance");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            HandOver handed = hand_over(bus.get(), *owner, id, args, left);
            if (handed.exit_status) return Claim{nullptr, handed.exit_status};
            if (!handed.owner_gone) return give_up(handed.failure);
            // The instance ended meanwhile: this launch may become the instance. It may also be
            // ending still, name released or not: a short pause keeps this from spinning on the bus.
            last_failure = handed.failure;
            g_usleep(20'000);
            continue;
        }
        auto app = GObjectRef<GApplication>::adopt(
            g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
        if (!g_application_register(app.get(), nullptr, &error)) {
            const std::string why = error->message;
            g_clear_error(&error);
            app.reset();
            if (name_owner(bus.get(), id)) continue;  // another launch took the name first: hand over to it
            return make_error("cannot register " + id + " on the session bus: " + why);
        }
        // The instance's application lives as long as the process.
        if (!g_application_get_is_remote(app.get())) return Claim{app.release(), std::nullopt};
        // Another launch took the name first: hand over to it.
    }
    return give_up(last_failure);
}

class GtkBuilder : public host::AppBuilder {
  public:
    GtkBuilder() { fill_linux_platform(platform_); }

    void add_service(std::string name, std::shared_ptr<host::Plugin> plugin,
                     host::ServiceInit init) override {
        if (plugin) router_.add_plugin(name, std::move(plugin));
        if (init) inits_.push_back(std::move(init));
    }
    void single_instance(host::SecondInstanceHandler handler) override {
        second_instance_ = std::move(handler);
    }
    host::StateRegistry& state() override { return state_; }
    platform::Platform& platform() override { return platform_; }
    host::IpcRouter& router() override { return router_; }
    void on_window_event(host::WindowEventHandler handler) override { window_event_ = std::move(handler); }
    void setup(host::SetupHook hook) override { setup_ = std::move(hook); }
    void invoke_handler(host::CommandHandler handler) override {
        router_.set_command_handler(std::move(handler));
    }

    Result<int> run(host::AppContext context, int argc, char** argv) override;

  private:
    static gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data);

    host::StateRegistry state_;
    platform::Platform platform_;
    host::IpcRouter router_;
    std::vector<host::ServiceInit> inits_;
    host::SecondInstanceHandler second_instance_;
    host::WindowEventHandler window_event_;
    host::SetupHook setup_;
    std::unique_ptr<GtkApp> app_;
    std::vector<std::string> argv_;
};

gint GtkBuilder::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<GtkBuilder*>(data);
    // The process's own command line was taken by the services when they initialised.
    if (!g_application_command_line_get_is_remote(command_line)) return 0;
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    const std::string dir = cwd != nullptr ? cwd : "";
    if (self->second_instance_ && self->app_) self->second_instance_(*self->app_, args, dir);
    return 0;
}

Result<int> GtkBuilder::run(host::AppContext context, int argc, char** argv) {
    argv_.assign(argv, argv + argc);
    keep_gl_drivers_out_of_this_process();
    log::info(log::kShell, "startup: running");
    GApplication* gapp = nullptr;
    if (second_instance_) {
        const auto claimed = VOCARIA_TRY(claim_single_instance(context.identifier, argv_));
        if (claimed.exit_status) return *claimed.exit_status;
        gapp = claimed.app;
    }
    if (gapp == nullptr) {
        gapp = g_application_new(
            context.identifier.c_str(),
            GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    }
    g_signal_connect(gapp, "command-line", G_CALLBACK(on_command_line), this);

    // The pages are drawn in software (see the shared web settings): neither GTK nor the web views
    // need a GL or DMA-BUF path, whose drivers cost memory in every process. A user's own value wins.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    if (auto choice = platform::choose_display_backend([](const char* name) { return std::getenv(name); });
        choice.force_x11) {
        setenv("GDK_BACKEND", "x11", 1);
        log::warn(log::kShell, "{}", choice.warning);
    }
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    log::info(log::kShell, "startup: toolkit ready");
    add_display_services(platform_, {context.identifier, context.product_name});

    const std::string tray_icon =
        context.tray ? tray_icon_source(context.identifier, context.tray_image.png) : "";
    if (context.permission_check) router_.set_permission_check(context.permission_check);
    auto tray_config = context.tray;
    auto windows = context.windows;
    app_ = std::make_unique<GtkApp>(std::move(context), state_, platform_, router_,
                                    GtkApp::Hooks{.window_event = window_event_});
    GtkApp& app = *app_;
    const std::string bus_name = app.context().identifier;
    app.set_quit(
        [gapp, bus_name] {
            GDBusConnection* bus = g_application_get_dbus_connection(gapp);
            if (bus == nullptr) return;
            GVariant* released = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000,
                nullptr, nullptr);
            if (released != nullptr) g_variant_unref(released);
        },
        [gapp] { g_application_quit(gapp); });

    // The tray icon exists before the set-up step gives it its menu.
    if (tray_config) {
        const std::string id = tray_config->id.value_or("main");
        app.set_tray(std::make_shared<AppIndicatorTray>(app, id, "vocaria", tray_icon, tray_config->tooltip));
    }
    for (auto& init : inits_) init(app, argv_);

    // When the event loop is ready: the configured windows, then the set-up step.
    auto ready = [this, windows = std::move(windows)] {
        GtkApp& a = *app_;
        for (const auto& settings : windows) {
            auto created = a.create_window(settings);
            if (!created) host::fatal("cannot create the window " + settings.label + ": " + created.error());
        }
        if (setup_) {
            auto done = setup_(a);
            if (!done) host::fatal("Failed to setup app: " + done.error());
        }
    };
    if (automation_enabled()) {
        app.set_automation_ready(std::move(ready));
    } else {
        auto* work = new std::function<void()>(std::move(ready));
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            work, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    g_application_hold(gapp);
    // The program path alone: GApplication's own option parsing would take "--gapplication-service"
    // or strip a "--" from what is the user's; the services have read the real arguments already.
    char* program_only[] = {argv_.empty() ? nullptr : argv_[0].data(), nullptr};
    g_application_run(gapp, argv_.empty() ? 0 : 1, program_only);
    // Threads that wait for the loop (a request to the toolkit) are answered now instead of for ever.
    app.main_loop_ended();
    return app.exit_code();
}

}  // namespace

}  // namespace vocaria::linux_backend

namespace vocaria::host {

std::unique_ptr<AppBuilder> make_desktop_builder() {
    return std::make_unique<linux_backend::GtkBuilder>();
}

}  // namespace vocaria::host
