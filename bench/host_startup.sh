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
# Uses the embedded pages when the page build exists, else the integration tests' pages. Starts its own
# X server and session bus (tests/env/up) unless both are already there.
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

python3 - "$build/vocaria" "$pages" "$runs" "$here" <<'PY'
import datetime, os, re, statistics, subprocess, sys, tempfile, time

exe, pages, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from smaps_kinds import by_kind, top  # noqa: E402

def overlay_mapped():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"\s*(0x[0-9a-f]+) \(has no name\): \(\"vocaria\"", line)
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
for _ in range(runs):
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
sys.exit(0 if times else 1)
PY
