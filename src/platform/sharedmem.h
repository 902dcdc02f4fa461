// Shared memory blocks of the platform layer: committed, readable and
// writable memory that another process may map (the display client's frame
// buffer and packet, for the full-screen display server). Any thread.
//
// A block is a file "shm-PID-XXXXXXXX" (mode 0600) in the run directory
// (see ipc.h), named by its owner's process id and its 32-bit id, which
// another process of the same user maps with SharedOpen. The files of blocks
// still allocated are removed when the process exits; those of processes
// that ended otherwise (killed) are removed by the next allocation. Without
// a usable run directory the block is private anonymous shared memory and
// its id is 0.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qplat {

struct SharedBlock {
    void* address = nullptr;
    size_t size = 0;
    int handle = -1;     // the descriptor of its file
    uint32_t id = 0;     // the name another process opens it by; 0 for none
    bool owner = false;  // allocated here (its file is removed when freed)
};

// Allocates SIZE bytes, zero-filled. False (and an empty block) on failure or
// a size of 0. QUORIX_SHM_LIMIT=BYTES makes larger requests fail, for tests.
bool SharedAlloc(size_t size, SharedBlock* out);
// Maps the block of id ID that process OWNER allocated. False when there is
// none, or when its file is not a private file of ours.
bool SharedOpen(pid_t owner, uint32_t id, SharedBlock* out);
void SharedFree(SharedBlock* block);  // empties the block; an empty one is fine

}  // namespace qplat
