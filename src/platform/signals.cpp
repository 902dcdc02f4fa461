// End requests on POSIX signals (see signals.h): a handler that marks the
// request in a lock-free word and posts a semaphore (both safe in a signal
// handler), and a watcher thread that waits on the semaphore.
#include "signals.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "threads.h"

namespace qplat {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGHUP, SIGTERM};

std::atomic<int> gFirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free words");
std::atomic<bool> gStopping{false};
sem_t gWake;
bool gWakeReady = false;
ThreadId gWatcher = 0;

// A second request (but a hang-up, which a closing terminal sends again) ends the program at
// once: the signal's own default action, taken as soon as the handler returns, so nothing of the
// shutdown under way runs on.
void EndAtOnce(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

void OnEndSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (gFirstSignal.compare_exchange_strong(none, signal))
        sem_post(&gWake);
    else if (signal != SIGHUP)
        EndAtOnce(signal);
    errno = savedErrno;
}

void InstallHandler(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    struct sigaction wanted {};
    wanted.sa_handler = OnEndSignal;
    wanted.sa_flags = SA_RESTART;
    sigemptyset(&wanted.sa_mask);
    for (int other : kEndSignals) sigaddset(&wanted.sa_mask, other);
    sigaction(signal, &wanted, nullptr);
}

void Watch(const std::function<void(int)>& onRequest) {
    for (;;) {
        while (sem_wait(&gWake) != 0 && errno == EINTR) {}
        if (gStopping) return;
        if (const int signal = gFirstSignal.load(); signal != 0) {
            onRequest(signal);
            return;
        }
    }
}

}  // namespace

bool EndRequestsWatch(std::function<void(int)> onRequest) {
    if (gWatcher != 0) return true;
    if (!gWakeReady) {
        if (sem_init(&gWake, 0, 0) != 0) return false;
        gWakeReady = true;
    }
    while (sem_trywait(&gWake) == 0) {}  // wake-ups left from an earlier watcher
    gStopping = false;
    gWatcher = ThreadStart([onRequest = std::move(onRequest)] { Watch(onRequest); }, 0, "qrx-signals");
    if (gWatcher == 0) return false;
    for (int signal : kEndSignals) InstallHandler(signal);
    return true;
}

void EndRequestsStop() {
    if (gWatcher == 0) return;
    gStopping = true;
    sem_post(&gWake);
    ThreadWait(gWatcher);
    gWatcher = 0;
}

int EndRequestSignal() { return gFirstSignal.load(); }

}  // namespace qplat
