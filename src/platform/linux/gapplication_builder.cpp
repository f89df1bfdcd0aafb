// The desktop builder: GApplication on the session bus for the single instance, GTK for the event loop.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop.h"
#include "host/log.h"
#include "platform/display_session.h"
#include "platform/linux/appindicator_tray.h"
#include "platform/linux/gtk_app.h"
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

    GApplication* gapp = g_application_new(context.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(gapp, "command-line", G_CALLBACK(on_command_line), this);
    GError* error = nullptr;
    bool single = static_cast<bool>(second_instance_);
    if (single && !g_application_register(gapp, nullptr, &error)) {
        log::warn(log::kShell, "single instance is unavailable: {}", error->message);
        g_clear_error(&error);
        single = false;
    }
    if (!single) {
        g_object_unref(gapp);
        gapp = g_application_new(
            context.identifier.c_str(),
            GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
        g_signal_connect(gapp, "command-line", G_CALLBACK(on_command_line), this);
    }
    if (single && g_application_get_is_remote(gapp)) {
        // Another instance runs: hand it this command line and end with its answer, before any window.
        log::info(log::kShell, "handing the command line to the running instance");
        const int status = g_application_run(gapp, argc, argv);
        g_object_unref(gapp);
        return status;
    }
    if (single && g_application_get_dbus_connection(gapp) == nullptr)
        log::warn(log::kShell, "no session bus: a second launch will start a second instance");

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
    g_application_run(gapp, argc, argv);
    return app.exit_code();
}

}  // namespace

}  // namespace vocaria::linux_backend

namespace vocaria::host {

std::unique_ptr<AppBuilder> make_desktop_builder() {
    return std::make_unique<linux_backend::GtkBuilder>();
}

}  // namespace vocaria::host
