#include "platform/linux/x11_key_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <vector>

#include "platform/program_end.h"

// X headers define macros (None, Bool, Status, ...) that collide with C++ names: they come last.
#include <X11/Xatom.h>

namespace vocaria::linux_backend {

namespace {

using Clock = platform::LoanClock;
using platform::LoanRecord;

// The root window property where every program of the X session finds what was lent where.
constexpr const char* kRecordsProperty = "_VOCARIA_KEY_LOANS";

std::string host_name() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "unknown";
    std::string out(buffer);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

bool process_alive(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The first two keysyms the server holds for a code (its two levels in the first group).
std::pair<KeySym, KeySym> current_keysyms(Display* display, KeyCode code) {
    int width = 0;
    KeySym* syms = XGetKeyboardMapping(display, code, 1, &width);
    std::pair<KeySym, KeySym> out{NoSymbol, NoSymbol};
    if (syms) {
        if (width > 0) out.first = syms[0];
        if (width > 1) out.second = syms[1];
        XFree(syms);
    }
    return out;
}

std::vector<LoanRecord> read_records(Display* display, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<LoanRecord> out;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1 << 16, False, XA_STRING, &type,
                           &format, &items, &after, &data) == Success &&
        data) {
        if (type == XA_STRING && format == 8)
            out = platform::parse_loan_records(
                std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(items)));
        XFree(data);
    }
    return out;
}

void write_records(Display* display, Atom property, const std::vector<LoanRecord>& records) {
    const std::string text = platform::format_loan_records(records);
    if (text.empty()) {
        XDeleteProperty(display, DefaultRootWindow(display), property);
        return;
    }
    XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// SIGTERM and SIGINT reach the restorer through this pipe, so it gives the codes back before the
// program ends the way the signal would have ended it.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const auto written = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

// Installs the handlers once, only where the program left a signal's default action in place.
bool watch_signals() {
    static const bool installed = [] {
        if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        for (const int signo : {SIGTERM, SIGINT}) {
            struct sigaction current {};
            if (sigaction(signo, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(signo, &action, nullptr);
        }
        return true;
    }();
    return installed;
}

}  // namespace

X11KeyPool::X11KeyPool(std::string display_name)
    : display_name_(std::move(display_name)), host_(host_name()), pid_(getpid()) {
    wake_[0] = wake_[1] = -1;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    owns_signals_ = watch_signals() && !signals_taken_.exchange(true);
    restorer_ = std::thread([this] { restore_loop(); });
}

X11KeyPool::~X11KeyPool() {
    shutdown();
    for (const int fd : wake_)
        if (fd >= 0) close(fd);
}

void X11KeyPool::shutdown() {
    std::lock_guard lock(shutdown_mutex_);
    if (!restorer_.joinable()) return;
    stopping_ = true;
    wake();
    restorer_.join();
}

void X11KeyPool::recover_once(Display* display) {
    if (recovered_) return;
    recovered_ = true;
    const Atom property = XInternAtom(display, kRecordsProperty, False);
    std::vector<LoanRecord> kept;
    for (const LoanRecord& r : read_records(display, property)) {
        if (r.host != host_ || r.pid == pid_ || process_alive(r.pid)) {
            if (!(r.host == host_ && r.pid == pid_)) kept.push_back(r);
            continue;
        }
        const auto [level0, level1] = current_keysyms(display, r.code);
        if (level0 == r.keysyms[0] && level1 == r.keysyms[1]) {
            KeySym empty = NoSymbol;
            XChangeKeyboardMapping(display, r.code, 1, &empty, 1);
        }
    }
    write_records(display, property, kept);
}

void X11KeyPool::publish(Display* display) {
    const Atom property = XInternAtom(display, kRecordsProperty, False);
    std::vector<LoanRecord> records;
    for (const LoanRecord& r : read_records(display, property))
        if (!(r.host == host_ && r.pid == pid_)) records.push_back(r);
    for (const std::uint8_t code : loans.codes()) {
        const auto syms = loans.keysyms_of(code);
        LoanRecord r;
        r.pid = pid_;
        r.host = host_;
        r.code = code;
        r.keysyms[0] = syms->first;
        r.keysyms[1] = syms->second;
        records.push_back(std::move(r));
    }
    write_records(display, property, records);
    published_ = !loans.empty();
}

void X11KeyPool::wake() {
    if (wake_[1] < 0) return;
    const unsigned char byte = 0;
    [[maybe_unused]] const auto written = write(wake_[1], &byte, 1);
}

void X11KeyPool::restore_loop() {
    // What a process that ended without giving its codes back left: restored at once.
    if (Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str())) {
        std::lock_guard lock(mutex);
        XGrabServer(display);
        recover_once(display);
        XUngrabServer(display);
        XSync(display, False);
        XCloseDisplay(display);
    }
    int signo = 0;
    for (;;) {
        if (stopping_ || signo) break;
        // While a text is being typed the loans are not idle: look again a little later, and stay
        // ready for a signal meanwhile.
        int timeout = 100;
        if (std::unique_lock lock(mutex, std::try_to_lock); lock.owns_lock()) {
            timeout = -1;
            if (const auto due = loans.idle_until()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
                timeout = static_cast<int>(std::max<long>(0, left.count()));
            }
        }
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {owns_signals_ ? g_signal_pipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, timeout);
        unsigned char buffer[64];
        while (wake_[0] >= 0 && read(wake_[0], buffer, sizeof buffer) > 0) {
        }
        if (owns_signals_) {
            ssize_t n;
            while ((n = read(g_signal_pipe[0], buffer, sizeof buffer)) > 0) signo = buffer[n - 1];
        }
        if (signo || stopping_) break;
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock()) continue;
        const auto idle = loans.idle_until();
        if (idle && Clock::now() >= *idle) restore_all();
    }
    // The end of the program: the codes go back as soon as no reader can still need them.
    ending = true;
    {
        std::lock_guard lock(mutex);
        if (const auto at = loans.releasable_at()) std::this_thread::sleep_until(*at);
        if (!loans.empty() || published_) restore_all();
    }
    if (signo) {
        signal(signo, SIG_DFL);
        raise(signo);
    }
}

void X11KeyPool::restore_all() {
    Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (display) {
        XGrabServer(display);
        for (const std::uint8_t code : loans.codes()) {
            const auto syms = loans.keysyms_of(code);
            const auto [level0, level1] = current_keysyms(display, code);
            if (level0 != syms->first || level1 != syms->second) continue;
            KeySym empty = NoSymbol;
            XChangeKeyboardMapping(display, code, 1, &empty, 1);
        }
        loans.clear();
        publish(display);
        XUngrabServer(display);
        XSync(display, False);
        XCloseDisplay(display);
    }
    loans.clear();
}

std::shared_ptr<X11KeyPool> pool_for(const std::string& display_name) {
    struct Registry {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<X11KeyPool>> pools;
        void shutdown() {
            std::lock_guard lock(mutex);
            for (auto& [name, pool] : pools) pool->shutdown();
        }
        ~Registry() { shutdown(); }
    };
    static Registry registry;
    std::lock_guard lock(registry.mutex);
    if (registry.pools.empty()) platform::at_program_end([] { registry.shutdown(); });
    auto& pool = registry.pools[display_name];
    if (!pool) pool = std::make_shared<X11KeyPool>(display_name);
    return pool;
}

}  // namespace vocaria::linux_backend
