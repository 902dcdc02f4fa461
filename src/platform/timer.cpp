// The frame timer device (see timer.h). Used by the front end's timer thread.
#include "timer.h"

#include <cerrno>
#include <ctime>

namespace {

class SystemClock final : public QplatClock {
public:
    uint64_t NowNanos() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
    }
    void SleepUntil(uint64_t deadline) override {
        timespec until{};
        until.tv_sec = static_cast<time_t>(deadline / 1'000'000'000u);
        until.tv_nsec = static_cast<long>(deadline % 1'000'000'000u);
        // Interrupted by a signal: sleep on towards the same absolute time.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
    }
};

}  // namespace

QplatClock& QplatSystemClock() {
    static SystemClock clock;
    return clock;
}

QplatTimerDevice::QplatTimerDevice(QplatClock& clock) : clock_(clock), deadline_(clock.NowNanos()) {}

int QplatTimerDevice::Wait(uint32_t ms) {
    if (closed_) return 1;
    const uint64_t now = clock_.NowNanos();
    if (now > deadline_ + kResyncNanos) deadline_ = now;
    deadline_ += static_cast<uint64_t>(ms) * 1'000'000u;
    clock_.SleepUntil(deadline_);
    return closed_ ? 1 : 0;
}

void QplatTimerDevice::Close() { closed_ = true; }
