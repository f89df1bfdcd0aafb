#pragma once
// How the process keeps and gives back freed memory.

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

}  // namespace vocaria::host
