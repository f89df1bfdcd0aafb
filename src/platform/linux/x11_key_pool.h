#pragma once
// The key codes a process lends to keysyms on one X display, and the thread that gives them back.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/key_loans.h"

// X headers define macros (None, Bool, Status, ...) that collide with C++ names: they come last.
#include <X11/Xlib.h>

namespace vocaria::linux_backend {

// The key codes this process has lent to keysyms, shared by every simulator of the process on one
// display, and the restorer thread that gives them back once typing has been idle, at the end of the
// program and on SIGTERM or SIGINT. What is lent is also written to the root window, so that a start
// after a crash restores what the crashed process left.
class X11KeyPool {
  public:
    explicit X11KeyPool(std::string display_name);

    ~X11KeyPool();

    // Gives every lent code back (as soon as no reader can still need it) and ends the restorer.
    void shutdown();

    const std::string& display_name() const { return display_name_; }

    // Held by a simulator for the whole of its typing, and by the restorer while it restores.
    std::mutex mutex;
    platform::KeyLoans loans;
    // Set when the program is ending: typing stops at its next batch.
    std::atomic<bool> ending{false};

    // Once per process and display, under a server grab: codes that a process of this host that no
    // longer runs lent and that still hold what it put there go back to having no symbols.
    void recover_once(Display* display);

    // Writes this process's loans to the root window beside those of other processes (server grabbed).
    void publish(Display* display);

    // Called after typing that lent codes, so the restorer plans their return.
    void wake();

  private:
    void restore_loop();

    // Gives every lent code back its empty entry, unless it holds something else by now (another
    // keyboard map was loaded). Called with `mutex` held.
    void restore_all();

    std::string display_name_;
    std::string host_;
    long pid_;
    int wake_[2];
    bool owns_signals_ = false;
    bool recovered_ = false;
    bool published_ = false;  // the root window lists loans of this process
    std::atomic<bool> stopping_{false};
    std::mutex shutdown_mutex_;
    std::thread restorer_;
    static inline std::atomic<bool> signals_taken_{false};
};

// One pool per display for the whole process, so a code lent by one call is still known to the next.
// At the end of the program every pool gives its codes back, whoever still holds a factory.
std::shared_ptr<X11KeyPool> pool_for(const std::string& display_name);

}  // namespace vocaria::linux_backend
