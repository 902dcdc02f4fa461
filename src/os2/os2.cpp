// The front end's start-up, game loop, teardown and frame pacing (see os2.h).
//
// The renderer draws into buffers of its own, sized for the largest frame;
// each presented frame is copied into the display client's frame buffer
// before the window is asked to show it. So a game's picture can never reach
// past the client's buffer, the window never shows a frame half drawn, and the
// client may replace or free its buffer without the renderer noticing.
#include "os2.h"

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ambilux/ambilux.h"
#include "apu.h"
#include "cheats.h"
#include "cpu.h"
#include "dart.h"
#include "frontend.h"
#include "fullscreen.h"
#include "gfx.h"
#include "memmap.h"
#include "platform/signals.h"
#include "port.h"
#include "ppu.h"
#include "present.h"
#include "quorix.h"
#include "soundux.h"

std::atomic<uint8_t> exitall{0}, exitemu{0}, haltflag{0}, gamestarted{0}, stretchblit{0};

qplat::SemHandle framesem = 0, romSelected = 0, haltSem = 0, timer0mtx = 0, mainLoopMutex = 0;

std::atomic<uint32_t> frames_per_second{60}, waitbase{16}, waittime{16}, howfarbehind{0};
float wait_adder = 0, wait_leftovers = 0;
QplatTimerDevice* timer = nullptr;
qplat::ThreadId timer_tid = 0;

namespace {

std::mutex romNameLock;
std::string rom_filename;

std::mutex logLock;
FILE* dbfp = nullptr;

// A timer thread that stopped the game itself is waited for by the next stop.
qplat::ThreadId timerToJoin = 0;
std::unique_ptr<QplatTimerDevice> timerDevice;

// Figures of the running game, written to the log when it stops: frames run
// and drawn, and the time the emulation spent on them apart from the pacing
// wait.
struct GameFigures {
    std::chrono::steady_clock::time_point started;
    uint64_t frames = 0;
    uint64_t drawn = 0;      // frames the console was told to draw
    uint64_t busyNanos = 0;  // in the console's frame, including the wait
    uint64_t waitNanos = 0;  // waiting for the next period
};
GameFigures Figures;

uint64_t NanosSince(std::chrono::steady_clock::time_point start) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

void LogFigures() {
    const double seconds = NanosSince(Figures.started) / 1e9;
    if (Figures.frames == 0 || seconds <= 0) return;
    const double frameMs = (Figures.busyNanos - std::min(Figures.busyNanos, Figures.waitNanos)) / 1e6 / Figures.frames;
    DebugPrintf(true,
                "Ran %llu frames in %.2f s (%.1f a second), %llu drawn; emulation %.2f ms a frame (%.0f%% of a "
                "period).\n",
                static_cast<unsigned long long>(Figures.frames), seconds, Figures.frames / seconds,
                static_cast<unsigned long long>(Figures.drawn), frameMs, frameMs * frames_per_second / 10.0);
    const DartFigures audio = DART_figures();
    if (audio.buffersMixed == 0 || audio.bufferSize == 0) return;
    const double bufferMs = audio.bufferSize / 4.0 * 1000.0 / (so.PlaybackRate > 0 ? so.PlaybackRate : 22050);
    const double mixMs = audio.mixNanos / 1e6 / audio.buffersMixed;
    DebugPrintf(true,
                "Audio: %u buffers of %u bytes; %llu mixed, %.3f ms each (%.1f%% of a buffer's time); %llu played "
                "again because the mixer was late.\n",
                audio.bufferCount, audio.bufferSize, static_cast<unsigned long long>(audio.buffersMixed), mixMs,
                100.0 * mixMs / bufferMs, static_cast<unsigned long long>(audio.buffersReplayed));
}

// The full-screen modes offered to the display server.
const Smglmode Quorix_modes[] = {
    {256, 239, 8},  {256, 239, 16}, {640, 480, 8},   {640, 480, 16}, {800, 600, 8},
    {800, 600, 16}, {1024, 768, 8}, {1024, 768, 16}, {0, 0, 0},
};

const Smglevents kCallbacks = {AdditionalWindowProc, PM_Window_Initializer, ProcessEvent, PM_Window_Closed,
                               PM_Menu_Action};

// The file-name part of a path: its name and extension, without directories.
std::string FileNamePart(const std::string& path) { return os2::basename(path.c_str()); }

std::string RomDirectory() {
    for (const char* name : {"QUORIX_ROM_DIR", "HOLLIX_ROM_DIR"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return ".";
}

// Start-up step 3: the profile's choices into the console's settings.
void ApplySetupToSettings() {
    Settings.Output16Bit = setup.sixteenBit;
    Settings.ColourMathOn = setup.transparency;
    ApplySoundAndBlitSetup();
}

void StartSound() {
    if (!Settings.SoundCpuActive) {
        DebugLine("Sound emulation has been disabled.");
        return;
    }
    Settings.Samples16Bit = 1;
    QrxInitSound(Settings.SoundRateIndex, Settings.StereoOutput != 0, Settings.AudioBufferBytes);
}

Smglclient* Client() { return TSRKC_clientState(); }

void PostToClient(uint32_t message) {
    Smglclient* client = Client();
    if (client != nullptr) qplat::UiPost(client->clientWindow.load(), message, 0, 0);
}

// Shows a black frame in the window once a game has stopped.
void ShowBlackFrame() {
    ClearClientFrame();
    PostToClient(WM_PRESENT_FRAME);
}

// Loads the named image, as named and then under the ROM directory. False
// (after the log line and the stop) when neither loads.
bool LoadImage(const std::string& name) {
    if (Memory.LoadROM(name.c_str())) return true;
    const std::string retry = JoinPath(RomDirectory(), FileNamePart(name));
    if (!retry.empty() && Memory.LoadROM(retry.c_str())) return true;
    DebugLine("Error opening ROM.\n");
    QrxExit();
    return false;
}

// A name the game loop refuses: forgotten, and the selection wait re-armed.
void RefuseName(const char* line) {
    DebugLine(line);
    SetRomFilename("");
    qplat::EventReset(romSelected, nullptr);
}

// Game-loop steps 2 and 3: the name must exist and must not be a directory.
// The test does not change the current directory.
bool NameIsPlayable(const std::string& name) {
    if (name.size() >= PATH_MAX) {
        RefuseName("The ROM file name is longer than the system allows; refused.");
        return false;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (error || !std::filesystem::exists(status)) {
        RefuseName("Could not open ROM file.\n");
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        RefuseName("Error:  Directory specified instead of ROM name.\n");
        return false;
    }
    return true;
}

void RunEmulationLoop() {
    while (!exitemu) {
        SuspendAudioIfAsked();
        if (haltflag) {
            TSRKC_mouseGrab(0);
            QrxSetSoundMute(true);
            qplat::EventWait(haltSem, qplat::kWaitForever);
            const bool again = ResumeAfterPause();
            QrxSetSoundMute(false);
            ForgetLostTime();
            TSRKC_mouseGrab(setup.grabMouse != 0);
            if (again) continue;
        }
        qplat::MutexRequest(mainLoopMutex, qplat::kWaitForever);
        const auto frameStart = std::chrono::steady_clock::now();
        // Decided by the pacing at the end of the frame before.
        const bool drawn = IPPU.DrawThisFrame != 0;
        QrxMainLoop();
        Figures.busyNanos += NanosSince(frameStart);
        ++Figures.frames;
        if (drawn) ++Figures.drawn;
        qplat::MutexRelease(mainLoopMutex);
    }
}

// One game: from a named image to its stop.
void RunGame(const std::string& name) {
    if (LoadImage(name)) {
        Memory.LoadSRAM(QrxGetFilename(".srm").c_str());
        // The image's cheat file replaces the list; the command line's codes
        // are added again after its entries, so both are in force. Those
        // codes were typed for the first game: later images get only their
        // own cheat files.
        QrxLoadCheatFile(QrxGetFilename(".cht").c_str());
        QrxAddCommandLineCheats();
        QrxForgetCommandLineCheats();
        StartSound();
        gamestarted = 1;
        SetFramePeriod(Settings.NtscFrameMicros == Settings.FrameMicros ? 60 : 50);
        if (!OpenFrameTimer(QplatSystemClock())) {
            DebugLine("Could not open TIMER0 device driver.\n");
            QrxExit();
        }
        if (stretchblit) Client()->stretchBlit = 1;
        timer_tid = qplat::ThreadStart(TimerThread, 8192);
        if (timer_tid == 0) {
            // Without the timer thread the frame-end wait would never end.
            DebugLine("Could not start the timer thread.");
            QrxExit();
        }
        qplat::ThreadSetPriority(timer_tid, qplat::ThreadPriority::TimeCritical, 31);
        TSRKC_mouseGrab(setup.grabMouse != 0);
        TSRKC_setMouseModeRelative(0);
        PostToClient(WM_EMULATION_STARTED);
        Figures = GameFigures{};
        Figures.started = std::chrono::steady_clock::now();
        RunEmulationLoop();
    }
    LeaveFullScreen();
    TSRKC_mouseGrab(0);
    QrxExit();
    // The list goes with its game, so the next image's one-time application
    // at load never writes this game's patches into it.
    Cheat.entry_count = 0;
    exitemu = 0;
    qplat::EventReset(romSelected, nullptr);
    SetRomFilename("");
    if (!exitall) ShowBlackFrame();
}

// A signal asking the program to end (a terminal's Ctrl+C or hang-up, a
// logout, kill) closes the window as the user would: the game is stopped
// with its battery RAM saved, the display server is ended and the program
// ends. On the signal watcher's thread.
void CloseOnEndRequest(int signal) {
    DebugPrintf(true, "Signal %d received: closing the window.\n", signal);
    PostToClient(qplat::kUiClose);
}

// The end requests are watched from the start to the end of the program.
struct EndRequestWatch {
    EndRequestWatch() { qplat::EndRequestsWatch(CloseOnEndRequest); }
    ~EndRequestWatch() { qplat::EndRequestsStop(); }
    EndRequestWatch(const EndRequestWatch&) = delete;
    EndRequestWatch& operator=(const EndRequestWatch&) = delete;
};

// The program's exit status: 128 + the number of a signal that ended it.
int ExitStatus(bool failed) {
    if (const int signal = qplat::EndRequestSignal(); signal != 0) return 128 + signal;
    return failed ? 1 : 0;
}

// The semaphores are closed once the window thread has ended: while the
// window closes, its thread still takes the loop mutex and posts the events.
void Teardown() {
    DebugText("Exitting main loop.\n");
    QrxDeinitAPU();
    DebugText("Waiting for PM thread to exit.\n");
    qplat::ThreadWait(Client()->windowThread);
    CloseHostSemaphores();
    DebugText("Done.\n", false);
}

}  // namespace

void ApplySoundAndBlitSetup() {
    Settings.SoundRateIndex = setup.soundQuality & 7;
    Settings.StereoOutput = setup.stereo;
    Settings.InterpolateVoices = setup.interpolate;
    Settings.AudioBufferBytes = setup.audioBufferSize;
    Settings.MasterVolumeOff = 0;
    stretchblit = setup.stretchBlit;
}

// ---- the image name ----------------------------------------------------------------

std::string GetRomFilename() {
    std::lock_guard<std::mutex> guard(romNameLock);
    return rom_filename;
}

void SetRomFilename(const std::string& name) {
    std::lock_guard<std::mutex> guard(romNameLock);
    rom_filename = name;
}

// ---- the debug log -----------------------------------------------------------------

void OpenDebugLog() {
    std::lock_guard<std::mutex> guard(logLock);
    if (dbfp == nullptr) dbfp = std::fopen("debug.log", "w");
}

void CloseDebugLog() {
    std::lock_guard<std::mutex> guard(logLock);
    if (dbfp != nullptr) std::fclose(dbfp);
    dbfp = nullptr;
}

bool DebugText(const std::string& text, bool flush) {
    std::lock_guard<std::mutex> guard(logLock);
    if (dbfp == nullptr) return false;
    bool written = std::fputs(text.c_str(), dbfp) >= 0;
    if (flush) written = std::fflush(dbfp) == 0 && written;
    return written;
}

bool DebugLine(const std::string& text, bool flush) { return DebugText(text + "\n", flush); }

bool DebugPrintf(bool flush, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return DebugText(line, flush);
}

// ---- semaphores ---------------------------------------------------------------------

void CreateHostSemaphores() {
    qplat::EventCreate("\\SEM32\\Quorix Frame Throttle Semaphore", false, &framesem);
    qplat::EventCreate("\\SEM32\\Quorix ROM selected", false, &romSelected);
    qplat::EventCreate("\\SEM32\\Quorix Emu Reenabler", false, &haltSem);
    qplat::MutexCreate("\\SEM32\\Quorix Hardware Timer mutex", &timer0mtx);
    qplat::MutexCreate("\\SEM32\\Quorix Emulation Loop Enabler", &mainLoopMutex);
}

// The selection event stays open until the process ends: the window thread
// may still post it.
void CloseHostSemaphores() {
    for (qplat::SemHandle* event : {&framesem, &haltSem}) {
        if (*event != 0) qplat::EventClose(*event);
        *event = 0;
    }
    if (timer0mtx != 0) qplat::MutexClose(timer0mtx);
    timer0mtx = 0;
    if (mainLoopMutex != 0) qplat::MutexClose(mainLoopMutex);
    mainLoopMutex = 0;
}

// ---- frame pacing --------------------------------------------------------------------

void SetFramePeriod(uint32_t framesPerSecond) {
    frames_per_second = framesPerSecond;
    wait_leftovers = 0;
    waitbase = waittime = 1000 / framesPerSecond;
    wait_adder = static_cast<float>(1000.0 / framesPerSecond - waitbase.load());
}

bool OpenFrameTimer(QplatClock& clock) {
    timerDevice = std::make_unique<QplatTimerDevice>(clock);
    timer = timerDevice.get();
    return timer != nullptr;
}

void CloseFrameTimer() {
    if (timer != nullptr) timer->Close();
    timer = nullptr;
    timerDevice.reset();
}

void TimerStep() {
    qplat::MutexRequest(timer0mtx, qplat::kWaitForever);
    if (timer == nullptr || timer->Wait(waittime) != 0) {
        DebugLine("DevIOCtl call to TIMER0 device driver failed!\n");
        QrxExit();
    }
    qplat::MutexRelease(timer0mtx);
    // The fraction is summed in double and kept in float, so the carry of
    // two thirds a period gives whole milliseconds every third period.
    const double sum = static_cast<double>(wait_leftovers) + static_cast<double>(wait_adder);
    const uint32_t whole = static_cast<uint32_t>(sum);
    wait_leftovers = static_cast<float>(sum);
    waittime = waitbase.load();
    if (whole != 0) {
        waittime = waitbase + whole;
        wait_leftovers = static_cast<float>(sum - whole);
    }
    howfarbehind.fetch_add(1);
    qplat::EventPost(framesem);
    TSRKC_flushUserInput();
}

void TimerThread() {
    while (waitbase <= 999999 && timer != nullptr) TimerStep();
}

void ForgetLostTime() {
    howfarbehind = 0;
    qplat::EventReset(framesem, nullptr);
}

void QrxSyncSpeed() {
    if (framesem == 0) {
        IPPU.DrawThisFrame = 1;
        return;
    }
    const auto waitStart = std::chrono::steady_clock::now();
    qplat::EventWait(framesem, qplat::kWaitForever);
    Figures.waitNanos += NanosSince(waitStart);
    if (setup.autoFrameSkip) {
        if (howfarbehind > 1) {
            // Behind: skip frames (at most maxSkip in a row) without waiting,
            // leaving the post in place so the next call returns at once.
            howfarbehind.fetch_sub(1);
            if (IPPU.SkippedInRow >= static_cast<uint32_t>(setup.maxSkip)) {
                IPPU.SkippedInRow = 0;
                IPPU.DrawThisFrame = 1;
                howfarbehind = 0;
            } else {
                ++IPPU.SkippedInRow;
                IPPU.DrawThisFrame = 0;
            }
        } else {
            IPPU.SkippedInRow = 0;
            IPPU.DrawThisFrame = 1;
            howfarbehind = 0;
            qplat::EventReset(framesem, nullptr);
        }
        return;
    }
    if (IPPU.SkippedInRow >= static_cast<uint32_t>(setup.forcedSkip)) {
        IPPU.SkippedInRow = 0;
        IPPU.DrawThisFrame = 1;
    } else {
        ++IPPU.SkippedInRow;
        IPPU.DrawThisFrame = 0;
    }
    qplat::EventReset(framesem, nullptr);
}

// ---- the orderly stop of a game -------------------------------------------------------

void QrxExit() {
    DebugText("Quorix exitting.\n");
    haltflag = 0;
    qplat::EventPost(haltSem);
    QrxSetSoundMute(true);
    DebugText("Waiting for timer thread to end.\n");
    PostToClient(WM_EMULATION_STOPPED);
    const bool onTimerThread = timer_tid != 0 && qplat::ThreadCurrent() == timer_tid;
    if (timer_tid != 0) {
        waitbase = 1000000;
        if (onTimerThread)
            timerToJoin = timer_tid;
        else
            qplat::ThreadWait(timer_tid);
        timer_tid = 0;
    } else if (timerToJoin != 0 && qplat::ThreadCurrent() != timerToJoin) {
        qplat::ThreadWait(timerToJoin);
        timerToJoin = 0;
    }
    if (timer != nullptr) CloseFrameTimer();
    if (gamestarted) {
        DebugText("Saving SRAM.\n");
        Memory.SaveSRAM(QrxGetFilename(".srm").c_str());
        gamestarted = 0;
        DebugText("Shutting down audio.\n");
        DART_shutdown();
        LogFigures();
    }
    exitemu = 1;
}

// ---- the window closing ---------------------------------------------------------------

void PM_Window_Closed() {
    qplat::MutexRequest(mainLoopMutex, qplat::kWaitForever);
    exitall = 1;
    exitemu = 1;
    haltflag = 0;
    SetRomFilename("");
    qplat::EventPost(haltSem);
    qplat::EventPost(romSelected);
    qplat::MutexRelease(mainLoopMutex);
}

// ---- the display -----------------------------------------------------------------------

bool QrxInitDisplay(int /*argc*/, char** /*argv*/) {
    const int32_t width = Settings.HiResOutput ? 512 : 256;
    const int32_t height = Settings.HiResOutput ? 478 : 239;
    DebugPrintf(false, "Attempting video mode: %ldx%ld\n", static_cast<long>(width), static_cast<long>(height));
    const int32_t depth = Settings.Output16Bit ? 16 : 8;
    const int32_t result = TSRKC_init(width, height, depth, &kCallbacks, "Quorix Main Window", "Quorix for OS/2",
                                      Quorix_modes, 0x3F, setup.noCustomModes ? 0 : 1, setup.joystick);
    if (result != TSRKC_INIT_OK) {
        DebugLine(TSRKC_initResultText(result));
        std::fprintf(stderr, "quorix: %s\n", TSRKC_initResultText(result));
        return false;
    }
    ClearClientFrame();
    const Smglclient* client = Client();
    DebugPrintf(false, "Mode chosen: %ldx%ld %dbpp\n", static_cast<long>(client->width.load()),
                static_cast<long>(client->height.load()), static_cast<int>(client->depth.load()));
    return true;
}

// ---- the program ------------------------------------------------------------------------

int QuorixMain(int argc, char** argv) {
    OpenDebugLog();
    const EndRequestWatch endRequests;
    QrxSetDefaultSettings();
    LoadSetupFromINI();
    ApplySetupToSettings();
    num_keys = 0;
    while (controls[num_keys].name != nullptr) ++num_keys;

    if (const char* image = QrxParseArgs(argc, argv)) SetRomFilename(image);
    if (Settings.ColourMathOn) Settings.Output16Bit = 1;
    Settings.HBlankStartCycle = QrxHBlankStartFor(Settings.LineCycles);
    setup.joystick = 0;

    // A start-up failure ends the program at once with a failure status: no
    // image may be loaded into memory that was not allocated.
    if (!Memory.Init() || !QrxInitAPU()) {
        OutOfMemory();
        CloseDebugLog();
        return ExitStatus(true);
    }
    CreateHostSemaphores();
    if (!QrxInitDisplay(argc, argv)) {
        CloseHostSemaphores();
        CloseDebugLog();
        return ExitStatus(true);
    }
    // A request that came before the window existed closes it now.
    if (qplat::EndRequestSignal() != 0) PostToClient(qplat::kUiClose);
    bool failed = false;
    // The renderer draws into buffers of its own (see the top of this file).
    if (!QrxAllocateRenderBuffers() || !QrxGraphicsInit()) {
        OutOfMemory();
        failed = true;
        PostToClient(qplat::kUiClose);
    }

    while (!exitall) {
        if (failed) {
            qplat::EventWait(romSelected, qplat::kWaitForever);
            continue;
        }
        std::string name = GetRomFilename();
        if (name.empty()) {
            qplat::EventWait(romSelected, qplat::kWaitForever);
            name = GetRomFilename();
            if (name.empty()) continue;
        }
        if (!NameIsPlayable(name)) continue;
        RunGame(name);
    }
    Teardown();
    CloseDebugLog();
    return ExitStatus(failed);
}
