// Shared memory blocks on files of the run directory (or anonymous memory
// files when there is none), mapped shared so that another process can map
// the same pages.
//
// Guarded copies: an access to a page of a mapped file that lies wholly past
// the file's end raises SIGBUS on the accessing thread. While a thread copies
// from or to a block, the block's span is noted in that thread's guard; the
// handler of SIGBUS puts anonymous zero pages over the whole span when the
// fault lies inside it, marks the copy cut, and returns, so the copy runs to
// its end on zeros. Faults anywhere else go on to the handler that was there
// before, or end the process as they would have.
#include "sharedmem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "ipc.h"

namespace qplat {
namespace {

std::string BlockPath(const std::string& dir, pid_t owner, uint32_t id) {
    char name[40];
    std::snprintf(name, sizeof name, "shm-%d-%08x", static_cast<int>(owner), id);
    return dir + "/" + name;
}

// Removes the blocks of processes that ended without freeing them.
void SweepStaleBlocks(const std::string& dir) {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* entry = readdir(listing)) {
        int owner = 0;
        unsigned id = 0;
        if (std::sscanf(entry->d_name, "shm-%d-%8x", &owner, &id) != 2 || owner <= 0) continue;
        if (kill(owner, 0) != 0 && errno == ESRCH) unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

// A new file in the run directory with a fresh id, or -1.
int CreateBlockFile(uint32_t* id) {
    std::string dir;
    if (!RunDirectory(&dir)) return -1;
    SweepStaleBlocks(dir);
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t candidate = 0;
        if (getrandom(&candidate, sizeof candidate, 0) != sizeof candidate || candidate == 0) continue;
        const int fd =
            open(BlockPath(dir, getpid(), candidate).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *id = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void RemoveBlockFile(uint32_t id) {
    std::string dir;
    if (id != 0 && RunDirectory(&dir)) unlink(BlockPath(dir, getpid(), id).c_str());
}

// The ids of this process's blocks whose files still exist. Their files are
// removed when the process exits, even when a block outlives every thread
// that could free it (the frame buffer, which the emulation thread may draw
// into to the end); the pages themselves go with the process.
std::mutex gLiveLock;
std::set<uint32_t>* gLiveBlocks = nullptr;

void RemoveLiveBlocksAtExit() {
    std::lock_guard<std::mutex> held(gLiveLock);
    if (!gLiveBlocks) return;
    for (uint32_t id : *gLiveBlocks) RemoveBlockFile(id);
    gLiveBlocks->clear();
}

void NoteLive(uint32_t id, bool live) {
    if (id == 0) return;
    std::lock_guard<std::mutex> held(gLiveLock);
    if (!gLiveBlocks) {
        gLiveBlocks = new std::set<uint32_t>;  // kept to the end: the exit handler reads it
        std::atexit(RemoveLiveBlocksAtExit);
    }
    if (live)
        gLiveBlocks->insert(id);
    else
        gLiveBlocks->erase(id);
}

// The span of the block that the current thread is copying from or to.
struct GuardedSpan {
    uintptr_t begin = 0, end = 0;
    volatile sig_atomic_t cut = 0;
};
thread_local std::atomic<GuardedSpan*> tGuarded{nullptr};

struct sigaction gEarlierBusAction {};
std::once_flag gBusHandlerInstalled;

void PassOnBusError(int signal, siginfo_t* info, void* context) {
    const struct sigaction& earlier = gEarlierBusAction;
    if ((earlier.sa_flags & SA_SIGINFO) && earlier.sa_sigaction) {
        earlier.sa_sigaction(signal, info, context);
        return;
    }
    if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
        earlier.sa_handler(signal);
        return;
    }
    // The default action: the signal stays pending until this handler
    // returns, and then ends the process as the fault would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    GuardedSpan* span = tGuarded.load(std::memory_order_relaxed);
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    const int savedErrno = errno;
    if (span && at >= span->begin && at < span->end &&
        mmap(reinterpret_cast<void*>(span->begin), span->end - span->begin, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        span->cut = 1;
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    PassOnBusError(signal, info, context);
}

void InstallBusHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &gEarlierBusAction);
}

size_t MappedBytes(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// True when the block's file still holds every byte of its mapping.
bool FileCoversBlock(const SharedBlock& block) {
    struct stat st {};
    return block.handle >= 0 && fstat(block.handle, &st) == 0 && st.st_size >= 0 &&
           static_cast<size_t>(st.st_size) >= block.size;
}

// Copies BYTES from FROM to TO, one of which lies in BLOCK, under the guard.
// False when the block's file was cut during the copy; its pages then come
// from the file again.
bool GuardedCopy(const SharedBlock& block, void* to, const void* from, size_t bytes) {
    GuardedSpan span;
    span.begin = reinterpret_cast<uintptr_t>(block.address);
    span.end = span.begin + MappedBytes(block.size);
    tGuarded.store(&span, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, bytes);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuarded.store(nullptr, std::memory_order_relaxed);
    if (!span.cut) return true;
    // Where this fails the zero pages stay: the block reads as zeros.
    mmap(block.address, block.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, block.handle, 0);
    return false;
}

bool RangeInside(const SharedBlock& block, size_t offset, size_t bytes) {
    return block.address && offset <= block.size && bytes <= block.size - offset;
}

}  // namespace

bool SharedAlloc(size_t size, SharedBlock* out) {
    if (!out) return false;
    *out = SharedBlock{};
    if (size == 0) return false;
    if (const char* limit = std::getenv("QUORIX_SHM_LIMIT"); limit && *limit) {
        if (size > std::strtoull(limit, nullptr, 0)) return false;
    }
    uint32_t id = 0;
    int fd = CreateBlockFile(&id);
    if (fd < 0) fd = memfd_create("quorix-shared", MFD_CLOEXEC);
    if (fd < 0) return false;
    // Reserve the pages now, so that a machine without the memory refuses
    // here rather than faulting when the renderer first touches them.
    void* address = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0 && posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0)
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        RemoveBlockFile(id);
        return false;
    }
    NoteLive(id, true);
    *out = SharedBlock{address, size, fd, id, true};
    return true;
}

bool SharedOpen(pid_t owner, uint32_t id, SharedBlock* out) {
    if (!out) return false;
    *out = SharedBlock{};
    std::string dir;
    if (id == 0 || !RunDirectory(&dir)) return false;
    const int fd = open(BlockPath(dir, owner, id).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size <= 0) {
        close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        return false;
    }
    *out = SharedBlock{address, size, fd, id, false};
    return true;
}

void SharedFree(SharedBlock* block) {
    if (!block) return;
    if (block->address) munmap(block->address, block->size);
    if (block->handle >= 0) close(block->handle);
    if (block->owner) {
        RemoveBlockFile(block->id);
        NoteLive(block->id, false);
    }
    *block = SharedBlock{};
}

bool SharedRead(const SharedBlock& block, size_t offset, void* to, size_t bytes) {
    std::call_once(gBusHandlerInstalled, InstallBusHandler);
    if (RangeInside(block, offset, bytes) && FileCoversBlock(block) &&
        GuardedCopy(block, to, static_cast<const uint8_t*>(block.address) + offset, bytes))
        return true;
    if (bytes > 0) std::memset(to, 0, bytes);
    return false;
}

bool SharedWrite(const SharedBlock& block, size_t offset, const void* from, size_t bytes) {
    std::call_once(gBusHandlerInstalled, InstallBusHandler);
    return RangeInside(block, offset, bytes) && FileCoversBlock(block) &&
           GuardedCopy(block, static_cast<uint8_t*>(block.address) + offset, from, bytes);
}

}  // namespace qplat
