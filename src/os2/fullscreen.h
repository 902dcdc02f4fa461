// The first switch to full screen: the display server is started for the
// first time while the audio output is closed, and the emulation loop's
// audio suspension that goes with it.
//
// FirstSwitchToFullScreen runs on the client's window thread (the
// full-screen key's release); SuspendAudioIfAsked and ResumeAfterPause on the
// emulation thread, at the top of each pass of the emulation loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"

// "\SEM32\Quorix Temp DART shutdown": exists only during the first switch.
extern std::atomic<qplat::SemHandle> dartTempShutdown;
// Sound output was closed for the first switch and must be reopened.
extern std::atomic<uint8_t> sound_temp_disabled;

// True when the full-screen key should run the first switch: no server has
// been started yet, the window is the active one, and sound emulation is on.
bool FirstSwitchWanted();
// Closes the audio through the emulation loop, starts the display server
// (the toggle handled at once, under the timer mutex) and lets the loop
// reopen the audio. The wait for the loop is made in timed steps and given
// up once the game has stopped, so a stop just before never blocks it.
void FirstSwitchToFullScreen();
// Emulation loop, step 1: when the first switch asks, releases the grab,
// shuts the audio down, holds the loop paused and tells the window thread.
void SuspendAudioIfAsked();
// Emulation loop, after a pause's wait: when the suspension is over, reopens
// the sound and, if the game had been paused before, waits again; returns
// false with haltflag cleared. Woken only so that the suspension can run, it
// keeps haltflag and returns true: the loop goes round without a frame.
bool ResumeAfterPause();
// After a game's loop: back to the program's own window when the display
// server's session is the active one.
void LeaveFullScreen();
