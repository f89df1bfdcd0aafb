#pragma once
// The application builder of the desktop host. The program adds its services, managed state and handlers,
// then builds the application from the application context and runs its event loop. The desktop backend
// (src/platform/linux) provides the real builder; nothing here names a toolkit.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/app_context.h"
#include "host/ipc.h"
#include "host/result.h"
#include "host/state_registry.h"

namespace vocaria::host {

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed } kind = Kind::CloseRequested;
    bool prevent_close = false;  // set by the handler of a close request to keep the window
};

using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;
using SetupHook = std::function<Result<void>(App& app)>;
// A second launch: its arguments (the program path first) and its working directory.
using SecondInstanceHandler =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;
// Called once when the application exists, before the set-up step, with the process's own arguments.
using ServiceInit = std::function<void(App& app, const std::vector<std::string>& argv)>;

class AppBuilder {
  public:
    virtual ~AppBuilder() = default;

    // A service: an optional plugin answering "plugin:<name>|..." and an optional initialiser; services
    // initialise in the order they were added.
    virtual void add_service(std::string name, std::shared_ptr<Plugin> plugin, ServiceInit init = {}) = 0;
    // One instance per user session: a later launch hands its command line to this handler and ends.
    virtual void single_instance(SecondInstanceHandler handler) = 0;

    virtual StateRegistry& state() = 0;
    virtual platform::Platform& platform() = 0;
    virtual IpcRouter& router() = 0;

    virtual void on_window_event(WindowEventHandler handler) = 0;
    virtual void setup(SetupHook hook) = 0;
    virtual void invoke_handler(CommandHandler handler) = 0;

    // Builds the application and runs the event loop on the calling thread. Answers the exit code once an
    // exit was requested (or a second launch was handed over), or why the application could not be built.
    virtual Result<int> run(AppContext context, int argc, char** argv) = 0;
};

// The desktop builder of this platform.
std::unique_ptr<AppBuilder> make_desktop_builder();

}  // namespace vocaria::host
