#include "main/run_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "config/context.h"
#include "config/log_targets.h"
#include "host/assets.h"
#include "host/desktop.h"
#include "host/fatal.h"
#include "host/log.h"
#include "host/memory.h"
#include "main/app_state.h"
#include "main/builtin_plugins.h"
#include "main/command_line.h"
#include "main/commands.h"
#include "main/deep_link.h"
#include "main/setup.h"
#include "platform/program_end.h"

namespace vocaria {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<host::AppContext> context;
};

host::AppContext context_thread_body() {
    return config::generate_app_context(host::embedded_assets(), host::host_scripts(),
                                        host::embedded_icons());
}

void* context_thread_main(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context.emplace(context_thread_body());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to create the application context: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "failed to create the application context\n");
    }
    return nullptr;
}

// Builds the (large) application context on a thread of its own with an 8 MiB stack, set explicitly so
// that it does not depend on the default thread stack size (ulimit -s, or a smaller libc default).
host::AppContext build_context_on_startup_thread() {
    pthread_attr_t attr;
    pthread_t thread;
    ContextJob job;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
        pthread_create(&thread, &attr, &context_thread_main, &job) != 0)
        host::fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*job.context);
}

}  // namespace

int run_app(int argc, char** argv) {
    host::share_one_malloc_arena();
    // Questions about the program are answered here, before logging, the toolkit or the bus: they
    // neither start the app nor reach a running instance.
    const LaunchRequest launch = read_launch_arguments(std::vector<std::string>(argv, argv + argc));
    switch (launch.kind) {
        case LaunchRequest::Kind::Help:
        case LaunchRequest::Kind::Version:
            std::fputs(launch.message.c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case LaunchRequest::Kind::Refused:
            std::fputs(launch.message.c_str(), stderr);
            return kExitUsage;
        case LaunchRequest::Kind::Run:
            break;
    }
    if (!log::init_console_logger(config::log_target_names())) {
        std::fputs("fatal: cannot set the console logger's level variable\n", stderr);
        std::_Exit(101);
    }
    log::info(config::kLogShell, "startup: main");

    auto builder = host::make_desktop_builder();
    // The services, in start-up order; the single-instance hand-over comes last so a second launch's
    // arguments find the deep-link service.
    register_builtin_plugins(*builder);
    builder->single_instance(on_second_instance);

    builder->state().manage(std::make_shared<AppState>());

    builder->on_window_event(hide_on_close);
    builder->setup(setup_app);
    builder->invoke_handler(dispatch_command);

    host::AppContext context = build_context_on_startup_thread();

    auto result = builder->run(std::move(context), argc, argv);
    if (!result) host::fatal("error while running Vocaria: " + result.error());
    // Nothing of the program runs at exit: a recording or upload in progress is abandoned. Only what
    // the backends lent from the system outside the process is given back.
    platform::run_program_end();
    std::fflush(nullptr);
    std::_Exit(result.value());
}

}  // namespace vocaria
