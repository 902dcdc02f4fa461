// The frame timer device: the stand-in for the high-resolution timer that the
// front end's timer thread sleeps on for one frame period at a time.
//
// A wait of N milliseconds ends N milliseconds after the end of the previous
// wait, not after the call: deadlines are absolute, so a thread that is woken
// a little late makes up for it on the next wait and periods do not drift.
// A thread held up for long (a stopped process, a debugger) starts afresh
// from the current time instead of returning at once for every period missed.
//
// The clock is a parameter so that tests can run thousands of periods without
// sleeping. One device belongs to one thread (the timer thread); opening and
// closing happen on the emulation thread while that thread is not running.
#pragma once

#include <atomic>
#include <cstdint>

// A monotonic clock that can sleep until a point on its own time line.
class QplatClock {
public:
    virtual ~QplatClock() = default;
    virtual uint64_t NowNanos() = 0;
    // Returns at or after `deadline` (nanoseconds on the NowNanos time line).
    virtual void SleepUntil(uint64_t deadline) = 0;
};

// The system's monotonic clock, sleeping with clock_nanosleep on absolute times.
QplatClock& QplatSystemClock();

class QplatTimerDevice {
public:
    explicit QplatTimerDevice(QplatClock& clock = QplatSystemClock());
    // Waits `ms` milliseconds after the end of the previous wait (after the
    // open for the first one). Returns 0 when the time has passed, non-zero
    // when the device has been closed.
    int Wait(uint32_t ms);
    // Makes every later wait fail at once.
    void Close();

    // A deadline further than this in the past restarts the time line at now.
    static constexpr uint64_t kResyncNanos = 250'000'000;

private:
    QplatClock& clock_;
    uint64_t deadline_;
    std::atomic<bool> closed_{false};
};
