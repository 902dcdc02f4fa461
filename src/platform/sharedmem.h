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
//
// A block that another process owns may be cut short by its owner at any
// time; SharedRead and SharedWrite reach such a block without the bus error
// that a plain access past the cut would end this process with.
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

// Copies BYTES at OFFSET of BLOCK into TO, or from FROM into BLOCK. False
// (TO then holds zeros) when the range lies outside the block, when the
// block's file is shorter than its mapping, or when the file was cut during
// the copy: the part past the cut then reads as zeros and takes no writes
// until the copy ends, and the block is mapped from its file again after it,
// so the next copy succeeds once the owner gives the file back its size.
// One thread at a time copies from or to a block.
bool SharedRead(const SharedBlock& block, size_t offset, void* to, size_t bytes);
bool SharedWrite(const SharedBlock& block, size_t offset, const void* from, size_t bytes);

}  // namespace qplat
