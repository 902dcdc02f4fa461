// Threads, priorities and sleeps on POSIX threads.
//
// Keeps one registry of the threads it started (id -> pthread) so that ids
// can be stored in plain records and waited for later; threads it did not
// start get an id on their first ThreadCurrent call. Any thread.
#include "threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qplat {
namespace {

struct ThreadRec {
    pthread_t handle{};
    bool joinable = false;  // started here (else a thread that merely asked for its id)
};

std::mutex gThreadLock;
std::map<ThreadId, ThreadRec> gThreads;
ThreadId gNextThreadId = 1;
thread_local ThreadId tCurrentId = 0;

struct StartBlock {
    std::function<void()> body;
    ThreadId id;
    std::string name;
};

void* Trampoline(void* arg) {
    std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(arg));
    tCurrentId = start->id;
    if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

ThreadId NewIdLocked() {
    ThreadId id = gNextThreadId++;
    if (gNextThreadId == 0) gNextThreadId = 1;
    return id;
}

}  // namespace

ThreadId ThreadStart(std::function<void()> body, size_t stackBytes, const char* name) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setstacksize(&attr, std::max(stackBytes, kMinThreadStack));
    std::lock_guard<std::mutex> lock(gThreadLock);
    const ThreadId id = NewIdLocked();
    auto* start = new StartBlock{std::move(body), id, name ? name : ""};
    pthread_t handle;
    const int rc = pthread_create(&handle, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return 0;
    }
    gThreads[id] = ThreadRec{handle, true};
    return id;
}

bool ThreadWait(ThreadId id) {
    pthread_t handle;
    {
        std::lock_guard<std::mutex> lock(gThreadLock);
        auto it = gThreads.find(id);
        if (it == gThreads.end() || !it->second.joinable || id == tCurrentId) return false;
        handle = it->second.handle;
        gThreads.erase(it);
    }
    return pthread_join(handle, nullptr) == 0;
}

bool ThreadKnown(ThreadId id) {
    std::lock_guard<std::mutex> lock(gThreadLock);
    auto it = gThreads.find(id);
    return it != gThreads.end() && it->second.joinable;
}

ThreadId ThreadCurrent() {
    if (tCurrentId == 0) {
        std::lock_guard<std::mutex> lock(gThreadLock);
        tCurrentId = NewIdLocked();
        gThreads[tCurrentId] = ThreadRec{pthread_self(), false};
    }
    return tCurrentId;
}

bool ThreadSetPriority(ThreadId id, ThreadPriority priority, int delta) {
    pthread_t handle;
    {
        std::lock_guard<std::mutex> lock(gThreadLock);
        auto it = gThreads.find(id);
        if (it == gThreads.end()) return false;
        handle = it->second.handle;
    }
    sched_param param{};
    int policy = SCHED_OTHER;
    if (priority != ThreadPriority::Regular) {
        policy = priority == ThreadPriority::TimeCritical ? SCHED_FIFO : SCHED_RR;
        const int low = sched_get_priority_min(policy);
        const int high = sched_get_priority_max(policy);
        // The time-critical class sits in the upper half, the server class in
        // the lower; the delta moves a thread within its half.
        const int base = priority == ThreadPriority::TimeCritical ? (low + high) / 2 + 1 : low;
        const int span = (high - low) / 2;
        param.sched_priority = std::clamp(base + std::clamp(delta, -31, 31) * span / 62 + span / 2, low, high);
    }
    return pthread_setschedparam(handle, policy, &param) == 0;
}

void SleepMs(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {}
}

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qplat
