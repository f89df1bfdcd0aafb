#!/usr/bin/env bash
# Start-up time and memory of the desktop host: bench/host_startup.sh BUILD_DIR
#   start-to-overlay  time from the launch until the overlay window is mapped (the tray icon is made
#                     before the set-up step, so it exists by then); goal <= 400 ms
#   pss               proportional set size of the app and its web processes with both pages loaded,
#                     from /proc/<pid>/smaps_rollup; goal <= 160 MiB
#   private           their private (unshared) memory
#   private dirty     the part of it that is written memory (heaps, relocated data): unlike PSS and private
#                     memory, which count clean library pages as private only while no other process on
#                     the machine maps the same library, other processes do not sway it
# The floor: bench/webkit_floor (GTK and WebKitGTK alone, the same two windows with the same built pages,
# nothing of the app) is started alternately with the app in the same run, so a change in the machine's
# load falls on both; the app's figures are printed beside it as ratios, goal <= 0.9 of the floor's
# start-to-overlay, PSS and private dirty memory: the floor runs on the engine's defaults, and the app's
# own choices (software drawing, the smallest cache, one web process) must win more than they cost.
# Uses the embedded pages when the page build exists, else the integration tests' pages (the floor needs
# the page build; without it the floor is left out). Starts its own X server and session bus
# (tests/env/up) unless both are already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-3}
# VOCARIA_BENCH_SMOKE=1: one start, to check the measurement still works.
[ "${VOCARIA_BENCH_SMOKE:-0}" = 1 ] && runs=1

if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # shellcheck source=../tests/env/up
  source "$root/tests/env/up"
  trap vocaria_env_down EXIT
fi

pages=""
[ -f "$root/ui/dist/index.html" ] || pages="$root/tests/integration/host_pages"

floor=""
[ -f "$root/ui/dist/index.html" ] && [ -x "$build/bench/webkit_floor" ] && floor="$build/bench/webkit_floor"

python3 - "$build/vocaria" "$pages" "$runs" "$here" "$floor" "$root/ui/dist" <<'PY'
import datetime, os, re, shutil, statistics, subprocess, sys, tempfile, time

exe, pages, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
floor, dist = sys.argv[5], sys.argv[6]
FLOOR_GOAL = 0.9
sys.path.insert(0, sys.argv[4])
from smaps_kinds import by_kind, top  # noqa: E402

APP_OVERLAY = r"\s*(0x[0-9a-f]+) \(has no name\): \(\"vocaria\""
# GTK names the floor's windows after the program; its small window is the one of 30 x 7.
FLOOR_OVERLAY = r"\s*(0x[0-9a-f]+) \"webkit_floor\": \(\"webkit_floor\" \"Webkit_floor\"\)\s+30x7"

def overlay_mapped(pattern=APP_OVERLAY):
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(pattern, line)
        if m:
            info = subprocess.run(["xwininfo", "-id", m.group(1)], capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return True
    return False

def children(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                kids.append(int(entry))
        except OSError:
            pass
    return kids

def rollup_kib(pid, keys):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = line.split(":")[0]
                if key in keys:
                    total += int(line.split()[1])
    except OSError:
        pass  # a process that just ended
    return total

STAMP = re.compile(r"^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z [^\]]*\] startup: (.*)$")

def steps(path, launched):
    """Milliseconds from the launch to each "startup:" record of the app's log, by step."""
    out = {}
    with open(path, errors="replace") as f:
        for line in f:
            m = STAMP.match(line)
            if m:
                stamp = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f")
                seconds = stamp.replace(tzinfo=datetime.timezone.utc).timestamp()
                out.setdefault(m.group(2), (seconds - launched) * 1000)
    return out

def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"

times, psses, privates, dirties, breakdowns = [], [], [], [], []
per_process = {}  # process name -> [(pss, private) per run]
kinds_of = {}  # process name -> {kind of mapping: [pss KiB per run]}
floor_times, floor_psses, floor_dirties = [], [], []


def start_floor():
    """One start of the floor program: (seconds to its small window mapped or None, PSS MiB, private dirty MiB)."""
    home = tempfile.mkdtemp(prefix="vocaria-floor-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_CONFIG_HOME=f"{home}/.config")
    start = time.monotonic()
    proc = subprocess.Popen([floor, dist], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - start < 30 and proc.poll() is None:
        if overlay_mapped(FLOOR_OVERLAY):
            shown = time.monotonic() - start
            break
        time.sleep(0.01)
    time.sleep(2.0)  # both pages loaded and settled, as for the app
    if proc.poll() is not None:
        print(f"the floor program ended during the measurement (exit {proc.returncode})", file=sys.stderr)
        sys.exit(1)
    procs = [proc.pid] + children(proc.pid)
    procs += [g for k in procs[1:] for g in children(k)]
    pss = sum(rollup_kib(p, ("Pss",)) for p in set(procs)) / 1024
    dirty = sum(rollup_kib(p, ("Private_Dirty",)) for p in set(procs)) / 1024
    proc.terminate()
    proc.wait(5)
    shutil.rmtree(home, ignore_errors=True)
    return shown, pss, dirty


for _ in range(runs):
    if floor:
        shown, pss, dirty = start_floor()
        if shown is None:
            print("floor: the small window was never shown", file=sys.stderr)
        else:
            floor_times.append(shown)
        floor_psses.append(pss)
        floor_dirties.append(dirty)
    home = tempfile.mkdtemp(prefix="vocaria-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_CONFIG_HOME=f"{home}/.config")
    if pages:
        env["VOCARIA_TEST_PAGES_DIR"] = pages
    log = open(f"{home}/log", "wb")
    launched = time.time()
    start = time.monotonic()
    proc = subprocess.Popen([exe], env=env, stdout=log, stderr=subprocess.STDOUT)
    shown = None
    while time.monotonic() - start < 30 and proc.poll() is None:
        if overlay_mapped():
            shown = time.monotonic() - start
            break
        time.sleep(0.01)
    time.sleep(2.0)  # both pages loaded and settled
    if proc.poll() is not None:
        print(f"the application ended during the measurement (exit {proc.returncode}); log: {home}/log",
              file=sys.stderr)
        sys.exit(1)
    procs = [proc.pid] + [k for c in [proc.pid] for k in children(c)]
    procs += [g for k in procs[1:] for g in children(k)]
    total = sum(rollup_kib(p, ("Pss",)) for p in set(procs))
    private = sum(rollup_kib(p, ("Private_Clean", "Private_Dirty")) for p in set(procs))
    dirty = sum(rollup_kib(p, ("Private_Dirty",)) for p in set(procs))
    counts = {}
    for p in set(procs):
        name = name_of(p)
        counts[name] = counts.get(name, 0) + 1
        entry = per_process.setdefault(name, [])
        entry.append((rollup_kib(p, ("Pss",)) / 1024, rollup_kib(p, ("Private_Clean", "Private_Dirty")) / 1024,
                      rollup_kib(p, ("Private_Dirty",)) / 1024))
        for kind, fields in by_kind(p).items():
            kinds_of.setdefault(name, {}).setdefault(kind, []).append((fields["Pss"], fields["Private_Dirty"]))
    if any(n > 1 for n in counts.values()):
        print("processes of one run: " + ", ".join(f"{n} x {k}" for k, n in sorted(counts.items())),
              file=sys.stderr)
    proc.terminate()
    proc.wait(5)
    breakdowns.append(steps(f"{home}/log", launched))
    if shown is None:
        print("start-to-overlay: the overlay window was never shown", file=sys.stderr)
    else:
        times.append(shown)
    psses.append(total / 1024)
    privates.append(private / 1024)
    dirties.append(dirty / 1024)

if times:
    print(f"start-to-overlay  median {statistics.median(times)*1000:.0f} ms  (runs: "
          + ", ".join(f"{t*1000:.0f}" for t in times) + ")  goal <= 400 ms")
# Each step as logged by the app, from the launch; "started" is the first answer of the web process.
print("start breakdown, median ms from the launch:")
for step, label in (("main", "process started (main entered)"), ("running", "application context built"), ("toolkit ready", "toolkit ready"),
                    ("loading main", "main page load asked"), ("started main", "web process up: main load started"),
                    ("loading overlay", "overlay page load asked"),
                    ("committed main", "main page committed"),
                    ("committed overlay", "overlay page committed"), ("loaded main", "main page loaded"),
                    ("loaded overlay", "overlay page loaded"), ("mapped overlay", "overlay mapped")):
    values = [b[step] for b in breakdowns if step in b]
    if values:
        print(f"  {label:38} {statistics.median(values):6.0f}")
print(f"pss               median {statistics.median(psses):.1f} MiB  (runs: "
      + ", ".join(f"{p:.1f}" for p in psses) + ")  goal <= 160 MiB")
# PSS shares library pages with every other process that maps them, and a clean library page counts as
# private only while no other process maps it: another WebKit application on the machine lowers both.
print(f"private           median {statistics.median(privates):.1f} MiB  (runs: "
      + ", ".join(f"{p:.1f}" for p in privates) + ")")
print(f"private dirty     median {statistics.median(dirties):.1f} MiB  (runs: "
      + ", ".join(f"{p:.1f}" for p in dirties) + ")")
print("per process, median MiB pss / private / private dirty:")
for name, values in sorted(per_process.items()):
    print(f"  {name:20} {statistics.median(v[0] for v in values):6.1f} / "
          f"{statistics.median(v[1] for v in values):6.1f} / {statistics.median(v[2] for v in values):6.1f}  (runs: "
          + ", ".join(f"{v[0]:.0f}/{v[1]:.0f}/{v[2]:.0f}" for v in values) + ")")
# Where the memory lies: the biggest kinds of mapping of each process ([anon] holds the engine's heaps
# and the script heap, [heap] malloc's main heap, [shared memory] the drawn pages' buffers).
print("biggest mappings per process, median MiB pss / private dirty:")
for name, kinds in sorted(kinds_of.items()):
    medians = {k: {"Pss": statistics.median(v[0] for v in values), "Private_Dirty": statistics.median(v[1] for v in values)}
               for k, values in kinds.items()}
    print(f"  {name:20} " + ", ".join(f"{k} {v / 1024:.1f}/{medians[k]['Private_Dirty'] / 1024:.1f}"
                                      for k, v in top(medians, "Pss", 10)))
if floor and times and floor_times:
    app_figures = (statistics.median(times) * 1000, statistics.median(psses), statistics.median(dirties))
    floor_figures = (statistics.median(floor_times) * 1000, statistics.median(floor_psses),
                     statistics.median(floor_dirties))
    print(f"floor: GTK and WebKitGTK alone with the same two windows and pages ({runs} starts, alternating with the app):")
    smoke = os.environ.get("VOCARIA_BENCH_SMOKE") == "1"
    for (label, unit), a, f in zip((("start-to-overlay", "ms"), ("pss", "MiB"), ("private dirty", "MiB")),
                                   app_figures, floor_figures):
        ratio = a / f
        over = "" if smoke or ratio <= FLOOR_GOAL else "   OVER"
        print(f"  {label:17} app {a:7.1f} {unit:3}  floor {f:7.1f} {unit:3}  ratio {ratio:.2f}  "
              f"(goal <= {FLOOR_GOAL}){over}")
elif not floor:
    print("floor: left out (needs the page build in ui/dist and build/bench/webkit_floor)")
sys.exit(0 if times else 1)
PY
