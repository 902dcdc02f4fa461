// Threads, priorities and sleeps of the platform layer.
//
// Owns every thread the front end and the display client start: each gets a
// 32-bit id that the caller keeps (the client's record stores its window
// thread's id, the host waits for it at exit). Threads end by returning from
// their body and are joined, never killed. Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qplat {

using ThreadId = uint32_t;  // 0 means no thread

// Stacks are never smaller than this, whatever the caller asks for.
constexpr size_t kMinThreadStack = 256 * 1024;

// Scheduling classes a thread may ask for. TimeCritical and ForegroundServer
// try a real-time policy; a refusal (no privilege) leaves the thread as it is.
enum class ThreadPriority { Regular, ForegroundServer, TimeCritical };

// Starts BODY on a new thread with at least STACKBYTES of stack (raised to
// kMinThreadStack). NAME (at most 15 characters kept) shows in the system's
// thread lists. Returns its id, or 0 when no thread could be started.
ThreadId ThreadStart(std::function<void()> body, size_t stackBytes, const char* name = nullptr);

// Waits until thread ID has ended and forgets it. Returns false for an id
// that is unknown (never started, already waited for) or the caller's own.
bool ThreadWait(ThreadId id);

// True while thread ID has been started and not yet waited for.
bool ThreadKnown(ThreadId id);

// The caller's id: its start id for threads of ThreadStart; a fresh id,
// fixed for the rest of its life, for any other thread (the process's first).
ThreadId ThreadCurrent();

// Sets thread ID's scheduling class (DELTA, -31..31, orders threads within a
// class). Returns true when the system took it; callers may ignore refusal.
bool ThreadSetPriority(ThreadId id, ThreadPriority priority, int delta);

void SleepMs(uint32_t milliseconds);

// Milliseconds of a steady clock, for timeouts and pacing.
uint64_t NowMs();

}  // namespace qplat
