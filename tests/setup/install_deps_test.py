#!/usr/bin/env python3
"""scripts/install-deps on a PipeWire desktop never removes a package.

Builds a private copy of this machine's package state as a stock PipeWire desktop would have it: none
of the packages the scripts install, no pulseaudio, and pipewire-audio (with pipewire-alsa,
pipewire-pulse and wireplumber) installed. apt's simulation against that copy (APT_CONFIG naming it)
then plans what each list of the README's commands would install: nothing may be removed, and the one
list that asks for pulseaudio must stop, naming the conflict, before installing anything. Needs the apt
lists (any `apt-get update`); changes nothing on the machine and needs no root.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "install-deps")
PIPEWIRE_DESKTOP = ["pipewire-audio", "pipewire-alsa", "pipewire-pulse", "wireplumber"]
# What a desktop has anyway: kept in the copy, so the removal that makes it leaves a working system.
DESKTOP_BASE = {"ca-certificates", "python3", "git", "openssl", "procps", "psmisc", "locales", "dbus", "dbus-x11",
                "fonts-dejavu-core", "fonts-noto-color-emoji", "libglib2.0-bin", "xdg-utils", "desktop-file-utils",
                "xauth", "gnome-keyring", "x11-utils", "x11-xserver-utils", "x11-xkb-utils", "xserver-xorg-core",
                "nodejs", "npm", "dpkg-dev"}
# Fields of an archive's stanza that a dpkg status stanza does not carry.
ARCHIVE_ONLY = ("Filename", "Size", "MD5sum", "SHA1", "SHA256", "SHA512", "Description-md5", "Tag")


def script_lists():
    """Every package named in the script's lists (the array bodies, comments aside)."""
    text = open(SCRIPT).read()
    names = set()
    for body in re.findall(r"^\w+_packages=\((.*?)^\)", text, re.S | re.M):
        for line in body.splitlines():
            names.update(line.split("#", 1)[0].split())
    for body in re.findall(r"^\w+_packages=\(([^\n]*?)\)$", text, re.M):
        names.update(body.split())
    return names - {"(", ")"} | {"pulseaudio", "nodejs", "npm"}


def stanzas(text):
    return [s for s in text.strip().split("\n\n") if s.strip()]


def name_of(stanza):
    return re.search(r"^Package: (\S+)", stanza, re.M).group(1)


def simulate(env, *args):
    out = subprocess.run(["apt-get", "-s", *args], env=env, capture_output=True, text=True)
    return out.returncode, out.stdout + out.stderr


def plan(output):
    inst = re.findall(r"^Inst (\S+) (?:\[\S+\] )?\((\S+)", output, re.M)
    remv = re.findall(r"^Remv (\S+)", output, re.M)
    return inst, remv


def pipewire_state(folder):
    """A dpkg admin folder and an APT_CONFIG file for the PipeWire desktop described above."""
    admin = os.path.join(folder, "dpkg")
    os.makedirs(os.path.join(admin, "updates"))
    os.makedirs(os.path.join(admin, "info"))
    for name in ("status", "arch"):
        if os.path.exists(f"/var/lib/dpkg/{name}"):
            shutil.copy(f"/var/lib/dpkg/{name}", os.path.join(admin, name))
    states = os.path.join(folder, "extended_states")
    if os.path.exists("/var/lib/apt/extended_states"):
        shutil.copy("/var/lib/apt/extended_states", states)
    else:
        open(states, "w").close()
    config = os.path.join(folder, "apt.conf")
    with open(config, "w") as f:
        f.write(f'Dir::State::status "{admin}/status";\n'
                f'Dir::State::extended_states "{folder}/extended_states";\n'
                'Debug::NoLocking "true";\n')
    env = dict(os.environ, APT_CONFIG=config, LC_ALL="C")
    status_path = os.path.join(admin, "status")

    def rewrite(drop, add):
        kept = [s for s in stanzas(open(status_path).read()) if name_of(s) not in drop]
        with open(status_path, "w") as f:
            f.write("\n\n".join(kept + add) + "\n")

    # Take away what the scripts would install, as apt would remove it (with what depends on it).
    installed = set(re.findall(r"^Package: (\S+)\nStatus: install ok installed", open(status_path).read(), re.M))
    present = sorted((script_lists() - DESKTOP_BASE) & installed)
    if present:
        code, out = simulate(env, "remove", *present)
        assert code == 0, out
        rewrite(set(plan(out)[1]), [])
    # Then install the PipeWire desktop's audio packages, as apt would.
    code, out = simulate(env, "install", "--no-install-recommends", *PIPEWIRE_DESKTOP)
    assert code == 0, out
    inst, remv = plan(out)
    show = subprocess.run(["apt-cache", "show", *(f"{n}={v}" for n, v in inst)], env=env, capture_output=True,
                          text=True)
    assert show.returncode == 0, show.stderr
    add = []
    for stanza in stanzas(show.stdout):
        lines = [l for l in stanza.splitlines() if not l.startswith(tuple(f + ":" for f in ARCHIVE_ONLY))]
        lines.insert(1, "Status: install ok installed")
        add.append("\n".join(lines))
    assert len(add) == len(inst), show.stdout
    rewrite(set(remv) | {n for n, _ in inst}, add)
    code, out = simulate(env, "check")
    assert code == 0, "the copied package state is not consistent:\n" + out
    return env, admin


def installed_in(admin, name):
    out = subprocess.run(["dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", name],
                         capture_output=True, text=True)
    return out.stdout == "install ok installed"


def main():
    if not any(f.endswith("_Packages") or "_Packages." in f for f in os.listdir("/var/lib/apt/lists")):
        print("no apt lists on this machine: run apt-get update first", file=sys.stderr)
        return 1
    failures = []
    with tempfile.TemporaryDirectory(prefix="vocaria-apt-") as folder:
        env, admin = pipewire_state(folder)
        # The fixture is the desktop meant: PipeWire's audio, no pulseaudio, none of the app's packages,
        # and a plain install of pulseaudio there would remove PipeWire's packages.
        for name in PIPEWIRE_DESKTOP:
            if not installed_in(admin, name):
                failures.append(f"fixture: {name} is not installed")
        for name in ("pulseaudio", "libgtk-3-dev", "libwebkit2gtk-4.1-dev"):
            if installed_in(admin, name):
                failures.append(f"fixture: {name} is installed")
        _, out = simulate(env, "install", "--no-install-recommends", "pulseaudio")
        if not {"pipewire-audio", "pipewire-alsa"} <= set(plan(out)[1]):
            failures.append("fixture: installing pulseaudio would not remove pipewire-audio and pipewire-alsa:\n" + out)

        # list -> (exit code, packages the plan must install, packages it must not, words the message names)
        cases = {
            "app": (0, ["libgtk-3-dev", "libwebkit2gtk-4.1-dev", "libpulse-dev"],
                    ["pulseaudio", "chromium", "clang", "xserver-xorg-video-dummy", "webkit2gtk-driver",
                     "espeak-ng", "sox"], []),
            "test": (0, ["libgtk-3-dev", "libgtest-dev", "xvfb", "pulseaudio-utils"], ["pulseaudio"], []),
            "packaging": (0, ["libgtk-3-dev", "lintian"], ["pulseaudio", "chromium"], []),
            "ci": (1, [], [], ["pulseaudio", "pipewire-alsa", "nothing was changed"]),
        }
        for name, (want_code, must, must_not, words) in cases.items():
            run = subprocess.run([SCRIPT, "--simulate", name], env=env, capture_output=True, text=True)
            out = run.stdout + run.stderr
            inst, remv = plan(out)
            inst = {n for n, _ in inst}
            problems = []
            if run.returncode != want_code:
                problems.append(f"exit {run.returncode}, expected {want_code}")
            if remv:
                problems.append(f"removes {remv}")
            problems += [f"does not install {p}" for p in must if p not in inst]
            problems += [f"installs {p}" for p in must_not if p in inst]
            problems += [f"does not name {w}" for w in words if w not in out]
            if want_code != 0 and inst:
                problems.append("went on to install after refusing")
            if problems:
                failures.append(f"install-deps {name}: " + "; ".join(problems) + "\n" + out[-3000:])
    for failure in failures:
        print(failure, file=sys.stderr)
    print("ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
