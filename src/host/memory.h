#pragma once
// How the process gives freed memory back to the system.

namespace vocaria::host {

// glibc raises its threshold for giving a block a mapping of its own to the size of the biggest block
// freed so far, and its trim threshold with it. After the first dictation every later recording's
// buffers (the samples, the FLAC, its copies for the page and the upload) then come from the arenas of
// the threads that made them and stay resident there when freed; the top of a thread's arena is never
// trimmed. A fixed threshold keeps big blocks in mappings of their own, returned whole when freed.
// Call once, early.
void keep_big_blocks_in_own_mappings();

// Returns the free pages inside the malloc arenas to the system. Walks every arena under its lock: call
// it where nothing waits on the calling thread.
void release_free_memory();

}  // namespace vocaria::host
