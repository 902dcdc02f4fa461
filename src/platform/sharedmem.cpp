// Shared memory blocks on anonymous memory files (memfd), mapped shared so
// that another process can map the same pages through the descriptor.
#include "sharedmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qplat {

bool SharedAlloc(size_t size, SharedBlock* out)
{
    if (!out) return false;
    *out = SharedBlock{};
    if (size == 0) return false;
    if (const char* limit = std::getenv("QUORIX_SHM_LIMIT"); limit && *limit) {
        if (size > std::strtoull(limit, nullptr, 0)) return false;
    }
    const int fd = memfd_create("quorix-shared", MFD_CLOEXEC);
    if (fd < 0) return false;
    // Reserve the pages now, so that a machine without the memory refuses
    // here rather than faulting when the renderer first touches them.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
    }
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        return false;
    }
    *out = SharedBlock{address, size, fd};
    return true;
}

void SharedFree(SharedBlock* block)
{
    if (!block) return;
    if (block->address) munmap(block->address, block->size);
    if (block->handle >= 0) close(block->handle);
    *block = SharedBlock{};
}

}  // namespace qplat
