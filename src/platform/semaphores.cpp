// Named event and mutex semaphores: a mutex, a condition variable and a
// posted flag (or an owner) each, in one registry per process that maps
// handles and names to them. Any thread.
#include "semaphores.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "threads.h"

namespace qplat {
namespace {

// Maps handles and names to shared Sem objects and blocks callers on each object's own condition.
// Posts, resets, waits, requests and releases find their Sem under gRegistryLock, let that go, and
// then work under the Sem's own lock, so a long wait holds up no other semaphore. Closing takes
// the entry out of the registry and then sets `closed`, which wakes the waiters with kSemInvalid.
// A released mutex passes straight to its longest waiter through HandOn.
enum class SemKind { Event, Mutex };

// `lock` guards the changing fields; kind and name are set by Create before the Sem enters gSems
// and stay fixed.
struct Sem {
    SemKind kind;
    std::string name;
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    // event
    bool posted = false;
    uint32_t postCount = 0;
    // mutex
    ThreadId owner = 0;
    uint32_t depth = 0;
    std::deque<ThreadId> waiters;  // in the order they asked
};

// Gives a released mutex to its first waiter, or frees it. The lock is held.
void HandOn(Sem& sem) {
    if (sem.waiters.empty()) {
        sem.owner = 0;
        sem.depth = 0;
        return;
    }
    sem.owner = sem.waiters.front();
    sem.waiters.pop_front();
    sem.depth = 1;
    // The waiters share one condition, so all are woken and each tests whether it is now the
    // owner; waking just one could pick the wrong thread.
    sem.changed.notify_all();
}

// Guards both maps and gNextHandle. MutexClose takes a Sem's lock while holding this one, so
// taking them the other way round could deadlock.
std::mutex gRegistryLock;
std::map<SemHandle, std::shared_ptr<Sem>> gSems;
std::map<std::string, SemHandle> gNames;
SemHandle gNextHandle = 1;

int Create(SemKind kind, const char* name, SemHandle* out, bool posted) {
    if (!out) return kSemInvalid;
    *out = 0;
    std::lock_guard<std::mutex> guard(gRegistryLock);
    const std::string key = name ? name : "";
    // Both kinds share one set of names: a mutex cannot take the name of an existing event.
    if (!key.empty() && gNames.count(key)) return kSemExists;
    auto sem = std::make_shared<Sem>();
    sem->kind = kind;
    sem->name = key;
    sem->posted = posted;
    SemHandle handle = gNextHandle++;
    // The counter skips 0 when it wraps past 0xFFFFFFFF, since 0 is never a handle.
    if (gNextHandle == 0) gNextHandle = 1;
    gSems[handle] = sem;
    if (!key.empty()) gNames[key] = handle;
    *out = handle;
    return kSemOk;
}

int Open(SemKind kind, const char* name, SemHandle* out) {
    if (!out || !name || !*name) return kSemInvalid;
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = gNames.find(name);
    if (it == gNames.end()) return kSemNotFound;
    if (gSems[it->second]->kind != kind) return kSemInvalid;
    *out = it->second;
    return kSemOk;
}

std::shared_ptr<Sem> Find(SemHandle handle, SemKind kind) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = gSems.find(handle);
    if (it == gSems.end() || it->second->kind != kind) return nullptr;
    // The returned pointer shares ownership, so a Sem closed by another thread lives on until the
    // last call using it has returned.
    return it->second;
}

void Forget(SemHandle handle) {
    // The caller holds gRegistryLock and its own pointer to the Sem, which outlives the erase
    // here. The name becomes free for a new Create.
    auto it = gSems.find(handle);
    if (it == gSems.end()) return;
    if (!it->second->name.empty()) gNames.erase(it->second->name);
    gSems.erase(it);
}

// Waits on SEM's condition until READY or the timeout; the lock is held.
template <typename Ready>
bool WaitFor(Sem& sem, std::unique_lock<std::mutex>& held, int32_t timeoutMs, Ready ready) {
    if (timeoutMs < 0) {
        sem.changed.wait(held, ready);
        return true;
    }
    // Returns what `ready` says at the deadline, so a timeout of 0 simply tests the condition.
    return sem.changed.wait_for(held, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

int EventCreate(const char* name, bool posted, SemHandle* out) { return Create(SemKind::Event, name, out, posted); }
int EventOpen(const char* name, SemHandle* out) { return Open(SemKind::Event, name, out); }

int EventPost(SemHandle handle) {
    auto sem = Find(handle, SemKind::Event);
    if (!sem) return kSemInvalid;
    std::lock_guard<std::mutex> held(sem->lock);
    sem->posted = true;
    ++sem->postCount;
    sem->changed.notify_all();
    return kSemOk;
}

int EventReset(SemHandle handle, uint32_t* postCount) {
    auto sem = Find(handle, SemKind::Event);
    if (!sem) return kSemInvalid;
    std::lock_guard<std::mutex> held(sem->lock);
    // Read and cleared under one lock, so no post is lost between: after three posts this gives 3,
    // and a second reset gives 0.
    if (postCount) *postCount = sem->postCount;
    sem->posted = false;
    sem->postCount = 0;
    return kSemOk;
}

int EventWait(SemHandle handle, int32_t timeoutMs) {
    auto sem = Find(handle, SemKind::Event);
    if (!sem) return kSemInvalid;
    std::unique_lock<std::mutex> held(sem->lock);
    // Waiting does not clear `posted`: later waits return at once until EventReset.
    if (!WaitFor(*sem, held, timeoutMs, [&] { return sem->posted || sem->closed; })) return kSemTimeout;
    return sem->closed ? kSemInvalid : kSemOk;
}

int EventClose(SemHandle handle) {
    std::shared_ptr<Sem> sem;
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        auto it = gSems.find(handle);
        if (it == gSems.end() || it->second->kind != SemKind::Event) return kSemInvalid;
        sem = it->second;
        Forget(handle);
    }
    std::lock_guard<std::mutex> held(sem->lock);
    sem->closed = true;
    sem->changed.notify_all();
    return kSemOk;
}

int MutexCreate(const char* name, SemHandle* out) { return Create(SemKind::Mutex, name, out, false); }
int MutexOpen(const char* name, SemHandle* out) { return Open(SemKind::Mutex, name, out); }

int MutexRequest(SemHandle handle, int32_t timeoutMs) {
    auto sem = Find(handle, SemKind::Mutex);
    if (!sem) return kSemInvalid;
    const ThreadId me = ThreadCurrent();
    std::unique_lock<std::mutex> held(sem->lock);
    if (sem->owner == me) {
        ++sem->depth;
        return kSemOk;
    }
    if (sem->owner == 0 && sem->waiters.empty()) {
        sem->owner = me;
        sem->depth = 1;
        return kSemOk;
    }
    // Waiters are served in order: a release hands the mutex to the first,
    // so a thread that releases and requests again at once (the emulation
    // thread between frames) cannot keep it from them.
    sem->waiters.push_back(me);
    const bool got = WaitFor(*sem, held, timeoutMs, [&] { return sem->owner == me || sem->closed; });
    if (!got || sem->closed) {
        // A request that ran out must leave the queue, or a later release would hand the mutex to
        // a thread no longer waiting for it.
        std::erase(sem->waiters, me);
        if (sem->owner == me) HandOn(*sem);  // granted just as the wait ran out
        return sem->closed ? kSemInvalid : kSemTimeout;
    }
    return kSemOk;
}

int MutexRelease(SemHandle handle) {
    auto sem = Find(handle, SemKind::Mutex);
    if (!sem) return kSemInvalid;
    std::lock_guard<std::mutex> held(sem->lock);
    if (sem->owner != ThreadCurrent()) return kSemNotOwner;
    // After two requests the first release takes the depth from 2 to 1 and the caller stays owner;
    // the second hands the mutex on.
    if (--sem->depth == 0) HandOn(*sem);
    return kSemOk;
}

int MutexClose(SemHandle handle) {
    std::shared_ptr<Sem> sem;
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        auto it = gSems.find(handle);
        if (it == gSems.end() || it->second->kind != SemKind::Mutex) return kSemInvalid;
        sem = it->second;
        std::lock_guard<std::mutex> held(sem->lock);
        // Checked under the Sem's lock, which is kept until `closed` is set, so no other thread
        // can become owner in between.
        if (sem->owner != 0 && sem->owner != ThreadCurrent()) return kSemBusy;
        Forget(handle);
        sem->closed = true;
    }
    sem->changed.notify_all();
    return kSemOk;
}

}  // namespace qplat
