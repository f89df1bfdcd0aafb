"""Process helpers shared by the integration tests: the processes below a parent, ending one process with a
grace time, and ending a WebDriver browser together with its driver.

WebKitWebDriver starts build/vocaria as its child and is meant to end it when the session is deleted;
when the driver itself is terminated first, or the session never came up, the app would outlive the
test and every later launch in the same session bus would hand its command line to that leftover
instance. So the browser is always found and ended here, whatever the driver did."""

import contextlib
import os
import signal
import subprocess
import time


def descendants(pid):
    """Process ids below pid (children first, then theirs), read from /proc."""
    found = []
    todo = [pid]
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                kids = [int(k) for k in f.read().split()]
        except OSError:
            kids = []
        found.extend(kids)
        todo.extend(kids)
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:  # a zombie has ended; its parent simply has not reaped it yet
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_gone(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not alive(pid):
            return True
        time.sleep(0.05)
    return not alive(pid)


def end_process(pid, grace=5.0):
    """Terminates one process by id, then kills it if it is still there after the grace time."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    if not wait_gone(pid, grace):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        wait_gone(pid, grace)


def end_driver(proc, delete_session=None, grace=5.0):
    """Ends a WebKitWebDriver process started with subprocess.Popen and the browser it launched.
    delete_session, when given, deletes the session first (the driver then ends the browser itself);
    a failure there does not keep the processes alive."""
    browsers = descendants(proc.pid)
    try:
        if delete_session:
            delete_session()
    finally:
        deadline = time.monotonic() + grace
        for pid in browsers:
            wait_gone(pid, max(0.0, deadline - time.monotonic()))
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for pid in browsers:
            end_process(pid, grace)


@contextlib.contextmanager
def stopped(pid):
    """Holds a process stopped (SIGSTOP: how a hung or starved server looks) for the block, and always lets
    it go on afterwards (SIGCONT), also when the block fails."""
    os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(pid, signal.SIGCONT)


def named_below(pid, name):
    """The processes below pid whose command name (/proc/<pid>/comm) is name."""
    found = []
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() == name:
                    found.append(p)
        except OSError:
            pass
    return found
