"""Where a process's memory lies, by kind of mapping, from /proc/PID/smaps: the brk heap, the malloc
arenas of worker threads, other anonymous memory (the engine's own heaps and the script heap),
anonymous executable memory (the script engine's compiled code), shared memory files (the drawn pages' buffers), stacks, and each mapped
file (libraries, fonts, caches) by its name. Figures in KiB."""

import os

FIELDS = ("Rss", "Pss", "Private_Dirty", "Private_Clean")


# glibc places each thread arena's heap at an address aligned to its largest size, 64 MiB on 64-bit
# machines; the engine's own allocators are not aligned that way.
ARENA_ALIGNMENT = 64 << 20


def kind_of(start, perms, path):
    if path == "[heap]":
        return "[heap]"
    if path.startswith("[stack") or path == "[anon:stack]":
        return "[stacks]"
    if path.startswith("[anon:"):
        return path
    if path.startswith("["):
        return "[kernel: vdso, vvar]"
    if not path:
        if "x" in perms:
            return "[anon exec]"
        return "[malloc arenas]" if start % ARENA_ALIGNMENT == 0 else "[anon]"
    if path.startswith("/memfd:") or path.startswith("/dev/shm/") or "(deleted)" in path:
        return "[shared memory]"
    return os.path.basename(path)


def by_kind(pid):
    """{kind: {field: KiB}} for one process; empty when the process has ended."""
    out = {}
    current = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 5)
                if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                    path = head[5].strip() if len(head) > 5 else ""
                    start = int(head[0].split("-")[0], 16)
                    current = out.setdefault(kind_of(start, head[1], path), dict.fromkeys(FIELDS, 0))
                elif current is not None and head[0].rstrip(":") in FIELDS:
                    current[head[0].rstrip(":")] += int(head[1])
    except OSError:
        return {}
    return out


def top(kinds, field, count):
    """The `count` biggest kinds by `field`, biggest first, as (kind, KiB)."""
    rows = sorted(((k, v[field]) for k, v in kinds.items()), key=lambda r: -r[1])
    return [r for r in rows[:count] if r[1] > 0]


def growth(before, after, field, count):
    """The kinds that grew most in `field` between two snapshots, as (kind, KiB before, KiB after)."""
    rows = []
    for kind in set(before) | set(after):
        old = before.get(kind, {}).get(field, 0)
        new = after.get(kind, {}).get(field, 0)
        rows.append((kind, old, new))
    rows.sort(key=lambda r: -(r[2] - r[1]))
    return [r for r in rows[:count] if r[2] != r[1]]
