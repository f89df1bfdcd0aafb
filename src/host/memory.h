#pragma once
// How the process keeps and gives back freed memory.

#include <cstddef>

namespace vocaria::host {

// glibc gives threads malloc arenas of their own, up to eight per core, and raises its threshold for
// giving a block a mapping of its own to the biggest block freed so far. After the first dictation a
// recording's buffers (the samples, the FLAC, its copies for the page and the upload) then come from
// the arenas of whichever threads made them and stay resident in each of them once freed, and the top
// of a thread's arena is never trimmed: some 12 MiB over ten dictations. With one arena for all
// threads the next dictation reuses what the last one freed, already in memory. The threads here
// allocate little while they run, and small blocks come from each thread's own cache without the
// arena's lock. Call before the process starts its first thread: glibc fixes the limit then.
void share_one_malloc_arena();

// Returns the free pages inside the malloc arenas to the system. Walks every arena under its lock:
// call it where nothing waits on the calling thread. The next use of a released page faults it in.
void release_free_memory();

// Maps in at once the pages of a buffer that is about to be written from its start to `bytes`. The
// first touch of each fresh page is a fault of its own, and on a virtual machine each costs several
// microseconds: some 3 ms for the 1.3 MB of a minute's recording, more than reading it. A hint that
// changes no byte; below 256 KiB (blocks mostly taken from memory already in use) it does nothing.
void prefault(void* data, std::size_t bytes);

// `out` resized to `bytes` (zero-filled where it grows, as resize does), the pages of what it grows by
// mapped in first.
template <typename Buffer>
void resize_prefaulted(Buffer& out, std::size_t bytes) {
    const std::size_t before = out.size();
    if (bytes > before) {
        out.reserve(bytes);
        prefault(out.data() + before, bytes - before);
    }
    out.resize(bytes);
}

}  // namespace vocaria::host
