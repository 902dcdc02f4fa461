// The front end's start-up, game loop and teardown, and its frame pacing.
//
// `QuorixMain` is the program: it sets the settings up (defaults, the
// profile, the command line), opens the display through the display client,
// then serves one game after another: waits until an image is named, loads
// it with its battery RAM and cheat file, starts sound and the frame timer,
// runs the console one frame per pass until the game is stopped, stops
// everything the game started, and waits for the next image. Closing the
// window ends it.
//
// Threads: QuorixMain is the emulation thread. The timer thread
// (TimerThread) waits one frame period at a time on the frame timer device,
// posts `framesem` and runs the client's input pump; QrxSyncSpeed, called by
// the console at each frame end on the emulation thread, waits for that post
// and decides whether the next frame is drawn. PM_Window_Closed runs on the
// client's window thread. A signal asking the program to end (SIGINT, SIGHUP,
// SIGTERM) is handed by the platform's watcher thread to the window as its
// close, so the program ends the way closing the window ends it, with the
// exit status 128 + the signal's number. The flags below are shared by these
// threads.
//
// The front end keeps the names of the services it was first written for;
// here each stands for a piece of the platform layer (src/platform):
//   PM            GTK 3 windows, menus, dialogs, file dialog and clipboard (ui_gtk,
//                 dialog_gtk), or the headless backend with QUORIX_UI=headless
//   DIVE          the blitter that turns the 8-bit or 16-bit frame into the window's
//                 picture (blitter)
//   DART          SDL2 audio output, or the null and WAV devices of QUORIX_AUDIO (audio)
//   TIMER0        the deadline timer: clock_nanosleep on absolute deadlines (timer)
//   GAME$         the SDL2 joystick, polled into a snapshot (joystick)
//   \SEM32\...    named event and mutex semaphores (semaphores); \QUEUES\... are
//                 Unix-domain sockets and shared blocks are files in the per-user
//                 run directory (ipc, sharedmem)
//   sessions      child processes started without a shell that end with quorix (ipc)
//   MGL           SDL2 inside tessark, the full-screen display server built beside
//                 quorix (src/tessark)
//   Display Doctor  its mode tool GAMode.EXE is a small program built beside quorix
//                 that lists the modes tessark can show; adding one has nothing to
//                 do there (tools/gamode)
//   profile (Prf) QUORIX.INI, a small text file of applications and keys (profile)
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/semaphores.h"
#include "platform/threads.h"
#include "platform/timer.h"

// Shared flags (see the game loop).
extern std::atomic<uint8_t> exitall;      // end the program after the current game
extern std::atomic<uint8_t> exitemu;      // leave the emulation loop of the current game
extern std::atomic<uint8_t> haltflag;     // the emulation loop is paused
extern std::atomic<uint8_t> gamestarted;  // a game is loaded; control keys act
extern std::atomic<uint8_t> stretchblit;  // stretch small frames in full screen

// The image to run next; empty for none. Set by the command line (and the
// file dialog), emptied after each game, after a refused name and when the
// window closes.
std::string GetRomFilename();
void SetRomFilename(const std::string& name);

// The host's semaphores.
extern qplat::SemHandle framesem;       // posted once a frame period by the timer thread
extern qplat::SemHandle romSelected;    // an image has been named (or the window closed)
extern qplat::SemHandle haltSem;        // wakes the paused emulation loop
extern qplat::SemHandle timer0mtx;      // held around each frame timer wait
extern qplat::SemHandle mainLoopMutex;  // held around each emulated frame
void CreateHostSemaphores();
void CloseHostSemaphores();

// Frame pacing state.
extern std::atomic<uint32_t> frames_per_second;
extern std::atomic<uint32_t> waitbase;      // whole ms of a period; above 999999 ends the timer thread
extern std::atomic<uint32_t> waittime;      // ms of the next wait
extern float wait_adder;                    // fractional ms of a period
extern float wait_leftovers;                // fractions carried from period to period
extern std::atomic<uint32_t> howfarbehind;  // periods counted since the emulation caught up
extern QplatTimerDevice* timer;             // the open frame timer device, or null
extern qplat::ThreadId timer_tid;

// Sets the period state for a frame rate (60 or 50) at the start of a game.
void SetFramePeriod(uint32_t framesPerSecond);
// Opens the frame timer device on CLOCK (the system clock in the program).
bool OpenFrameTimer(QplatClock& clock);
void CloseFrameTimer();
// One turn of the timer thread: the wait, the carried fraction, the count,
// the post and the input pump.
void TimerStep();
void TimerThread();
// The pacing forgets the periods counted so far (after a pause, a saved-state
// key, the clipboard key), so the time spent there is not caught up.
void ForgetLostTime();

// The debug log "debug.log", opened at start (each run starts it empty).
// Any thread may write; each call writes whole lines. Each returns false
// when the log is not open or the text did not reach it (known at once only
// when the text is flushed: a full disk shows at the flush).
void OpenDebugLog();
void CloseDebugLog();
bool DebugLine(const std::string& text, bool flush = true);  // text and a line end
bool DebugText(const std::string& text, bool flush = true);  // text as it is
bool DebugPrintf(bool flush, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The sound and full-screen choices of `setup` into the console's settings
// and the front end's flags (at start-up and on the configuration's Ok; the
// sound output that runs is not re-opened).
void ApplySoundAndBlitSetup();

// The program (main calls it); its exit status.
int QuorixMain(int argc, char** argv);
// Opens the display client's window with its frame buffer (the renderer draws
// into buffers of its own; each presented frame is copied into the client's).
// False, with a log line and a line on standard error, when the client
// cannot start.
bool QrxInitDisplay(int argc, char** argv);
// The client's window-closed callback: ends the program after the current game.
void PM_Window_Closed();
