// Named event and mutex semaphores of the platform layer.
//
// An event semaphore is a posted flag with waiters: posting sets it and wakes
// every waiter, resetting clears it. A mutex semaphore is a recursive lock
// owned by one thread. Both may carry a name (any text, e.g.
// "\SEM32\Quorix ROM selected"); a name is unique within the process and a
// second create of the same name fails with kSemExists, while open finds an
// existing one. Handles are small non-zero numbers; 0 is never a handle.
// Any thread may call these.
#pragma once

#include <cstdint>

namespace qplat {

using SemHandle = uint32_t;

// Results of the semaphore calls.
enum SemResult : int {
    kSemOk = 0,
    kSemTimeout = 1,   // the wait ran out
    kSemInvalid = 2,   // unknown or closed handle, wrong kind
    kSemExists = 3,    // a semaphore of that name exists already
    kSemNotFound = 4,  // no semaphore of that name
    kSemNotOwner = 5,  // releasing a mutex the caller does not own
    kSemBusy = 6,      // closing a mutex that another thread owns
};

constexpr int32_t kWaitForever = -1;

// Event semaphores. NAME may be null or empty for an unnamed one.
int EventCreate(const char* name, bool posted, SemHandle* out);
int EventOpen(const char* name, SemHandle* out);
int EventPost(SemHandle sem);                        // posting a posted event is kSemOk
int EventReset(SemHandle sem, uint32_t* postCount);  // posts since the last reset, may be null
int EventWait(SemHandle sem, int32_t timeoutMs);     // kSemOk once posted, else kSemTimeout
int EventClose(SemHandle sem);                       // waiters wake with kSemInvalid

// Mutex semaphores (recursive: the owner may request again and must release
// as often).
int MutexCreate(const char* name, SemHandle* out);
int MutexOpen(const char* name, SemHandle* out);
int MutexRequest(SemHandle sem, int32_t timeoutMs);
int MutexRelease(SemHandle sem);
int MutexClose(SemHandle sem);

}  // namespace qplat
