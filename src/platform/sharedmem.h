// Shared memory blocks of the platform layer: committed, readable and
// writable memory that another process may map (the display client's frame
// buffer and packet, for the full-screen display server). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qplat {

struct SharedBlock {
    void* address = nullptr;
    size_t size = 0;
    int handle = -1;  // the descriptor another process maps it through
};

// Allocates SIZE bytes, zero-filled. False (and an empty block) on failure or
// a size of 0. QUORIX_SHM_LIMIT=BYTES makes larger requests fail, for tests.
bool SharedAlloc(size_t size, SharedBlock* out);
void SharedFree(SharedBlock* block);  // empties the block; an empty one is fine

}  // namespace qplat
