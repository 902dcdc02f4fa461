// The display server session of the client: its start (TSRKC_MGL_init), the
// synchronous commands with their 2000 ms reply limit, the mode search,
// presenting a frame in full screen, renegotiation after a size change, the
// selects between the server's session and the host's desktop, and the end
// (TSRK_shutdown).
//
// Commands come from the window thread (start, presenting, renegotiation by
// TSRKC_reinit, shutdown) and the listener thread (renegotiation when the
// server comes back); one lock around each command's fill, send and wait,
// and around each whole mode search or renegotiation, keeps them from mixing
// in the shared packet and the one reply event. The session keeper's thread
// tells the window thread when the server's process has ended; a server that
// ends on its own gives the window back at once, whatever its replies did.
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client.h"
#include "platform/ipc.h"
#include "tessark/protocol.h"

namespace {

constexpr int32_t kReplyLimitMs = 2000;
constexpr int kQueueTries = 5;
constexpr uint32_t kQueueTryMs = 1000;
constexpr uint32_t kServerGraceMs = 1000;

std::recursive_mutex gCommandLock;
qplat::SessionHandle gSession = 0;

// Figures of full-screen presenting, for the log at the server's end: each
// blit's round trip from the command to the server's reply.
struct PresentFigures {
    uint64_t blits = 0, missed = 0;
    uint64_t totalMicros = 0, maxMicros = 0;
    uint64_t firstMs = 0, lastMs = 0;
};
PresentFigures gFigures;

uint64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Sends a blit and counts its round trip.
void TimedBlit(uint32_t command);

uint8_t* PacketBytes() { return reinterpret_cast<uint8_t*>(mglclient.packet); }

void SetWord(size_t offset, int32_t value) { std::memcpy(PacketBytes() + offset, &value, sizeof value); }
int32_t Word(size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, PacketBytes() + offset, sizeof value);
    return value;
}

// One synchronous command: true when the server replied in time. Nothing is
// sent while the server's session is in the background.
bool SyncCommand(uint32_t command) {
    Smglclient& c = mglclient;
    std::lock_guard<std::recursive_mutex> held(gCommandLock);
    qplat::SharedEventReset(c.wakeupSem);
    if (!c.fullScreen) return false;
    if (qplat::QueueWrite(c.commandQueue, command, tsrk::kCommandLength[command], PacketId()) != qplat::kIpcOk)
        return false;
    return qplat::SharedEventWait(c.wakeupSem, kReplyLimitMs) == qplat::kIpcOk;
}

// The display server program: QUORIX_DISPLAY_SERVER, else tessark beside
// the running program.
std::string ServerProgram() {
    if (const char* chosen = std::getenv("QUORIX_DISPLAY_SERVER"); chosen && *chosen) return chosen;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "tessark";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1) + "tessark";
}

// Walks the mode list; the accepted entry, or null. A command without a
// reply in time is a refusal, whatever the result word holds.
const Smglmode* SearchMode() {
    Smglclient& c = mglclient;
    std::lock_guard<std::recursive_mutex> held(gCommandLock);
    SetWord(tsrk::kWordModeResult, 0);
    for (const Smglmode* m = c.modeList; m && m->width != 0; ++m) {
        const int32_t depth = static_cast<int8_t>(m->depth & 0xFF);
        if (m->width < c.width || m->height < c.height || depth < c.depth) continue;
        ClientLog("Attempting FS mode %d x %d %dbpp.\n", m->width, m->height, depth);
        SetWord(tsrk::kWordMode, m->width);
        SetWord(tsrk::kWordModeHeight, m->height);
        SetWord(tsrk::kWordModeDepth, depth);
        SetWord(tsrk::kWordModeResult, c.customModes ? 1 : 0);
        if (SyncCommand(tsrk::kCmdSetMode) && (Word(tsrk::kWordModeResult) & 1)) return m;
    }
    return nullptr;
}

void SendBuffer() {
    Smglclient& c = mglclient;
    std::lock_guard<std::recursive_mutex> held(gCommandLock);
    SetWord(tsrk::kWordBufferId, static_cast<int32_t>(FrameId()));
    SetWord(tsrk::kWordBufferWidth, c.width);
    SetWord(tsrk::kWordBufferHeight, c.height);
    SetWord(tsrk::kWordBufferDepth, c.depth);
    SyncCommand(tsrk::kCmdSetBuffer);
}

void WriteName(size_t offset, const char* name) { std::memcpy(PacketBytes() + offset, name, std::strlen(name) + 1); }

void CloseCommandQueue() {
    Smglclient& c = mglclient;
    if (c.commandQueue) qplat::QueueClose(c.commandQueue);
    c.commandQueue = 0;
}

void CloseWakeup() {
    Smglclient& c = mglclient;
    if (c.wakeupSem) qplat::SharedEventClose(c.wakeupSem);
    c.wakeupSem = 0;
}

// Ends the server's process and reaps it (it was told to end, or has to be).
void EndSession() {
    if (gSession) qplat::SessionEnd(gSession, kServerGraceMs);
    gSession = 0;
    mglclient.serverSession = 0;
}

// After a failure with the server running, or once it has ended: the
// listener, both queues and the reply event go, the server is ended, and the
// window presents again (with the packet palette) and takes the keyboard
// back, as after the server's switch back.
void AbandonServer() {
    Smglclient& c = mglclient;
    StopListener();
    CloseCommandQueue();
    CloseWakeup();
    EndSession();
    c.fullScreen = 0;
    c.paletteChanged = 1;
    MGLup = 0;
    qplat::UiPost(c.clientWindow, qplat::kUiVisibleRegionEnabled, 0, 0);
    qplat::UiPost(c.clientWindow, WM_TAKE_KEYBOARD, 0, 0);
}

// The server process has ended (on the session keeper's thread): the window
// thread looks at it.
void NoteServerExit() { qplat::UiPost(mglclient.clientWindow, WM_SERVER_ENDED, 0, 0); }

// The listener queue's name lies over palette entries 3 to 10 of the packet
// until the server has read it at INIT. The bytes under it are kept and put
// back afterwards, each one only where the name's byte still stands (the
// host may have written the palette meanwhile), so no frame, in the window,
// in full screen or on the clipboard, shows the name as colours.
class PaletteUnderName {
public:
    PaletteUnderName() { std::memcpy(kept_, PacketBytes() + tsrk::kListenerNameOffset, kLength); }
    void PutBack() {
        uint8_t* field = PacketBytes() + tsrk::kListenerNameOffset;
        for (size_t i = 0; i < kLength; ++i)
            if (field[i] == static_cast<uint8_t>(tsrk::kListenerQueueName[i])) field[i] = kept_[i];
        mglclient.paletteChanged = 1;
    }

private:
    static constexpr size_t kLength = std::char_traits<char>::length(tsrk::kListenerQueueName) + 1;
    static_assert(kLength <= tsrk::kNameFieldBytes && tsrk::kListenerNameOffset >= tsrk::kPaletteOffset);
    uint8_t kept_[kLength];
};

}  // namespace

int SelectServerSession() { return gSession ? qplat::SessionSelect(gSession, true) : qplat::kIpcInvalid; }

void SelectHostSession() {
    if (gSession) qplat::SessionSelect(gSession, false);
}

int32_t TSRKC_MGL_init() {
    Smglclient& c = mglclient;
    JoinStoppedListener();
    ClientLog("Create wakeup sem\n");
    qplat::SharedEventHandle wakeup = 0;
    if (qplat::SharedEventCreate(tsrk::kWakeupSemName, &wakeup) != qplat::kIpcOk) return 1;
    c.wakeupSem = wakeup;
    ClientLog("Check if server is already running\n");
    qplat::QueueHandle queue = 0;
    pid_t owner = 0;
    const int open = qplat::QueueOpen(tsrk::kCommandQueueName, &queue, &owner);
    if (open == qplat::kIpcOk) {
        c.serverProcess = static_cast<uint32_t>(owner);
        qplat::QueueClose(queue);
        CloseWakeup();
        return 2;
    }
    if (open != qplat::kIpcNotFound) {
        CloseWakeup();
        return 3;
    }
    ClientLog("Start up new server\n");
    pid_t pid = 0;
    if (qplat::SessionStart(ServerProgram(), {}, &gSession, &pid, NoteServerExit) != qplat::kIpcOk) {
        CloseWakeup();
        return 4;
    }
    c.serverSession = gSession;
    c.serverProcess = static_cast<uint32_t>(pid);
    ClientLog("Set session properties\n");
    ClientLog("Wait for command queue to exist\n");
    for (int attempt = 0; attempt < kQueueTries && !c.commandQueue; ++attempt) {
        qplat::SleepMs(kQueueTryMs);
        if (qplat::QueueOpen(tsrk::kCommandQueueName, &queue, &owner) == qplat::kIpcOk) {
            if (owner == pid)
                c.commandQueue = queue;
            else
                qplat::QueueClose(queue);  // another process's queue, not our server's
        }
    }
    if (!c.commandQueue) {
        CloseWakeup();
        EndSession();
        return 6;
    }
    ClientLog("Create listener queue\n");
    if (qplat::QueueCreate(tsrk::kListenerQueueName, &queue) != qplat::kIpcOk) {
        CloseCommandQueue();
        CloseWakeup();
        EndSession();
        return 7;
    }
    c.listenerQueue = queue;
    PaletteUnderName palette;
    WriteName(tsrk::kSemNameOffset, tsrk::kWakeupSemName);
    WriteName(tsrk::kListenerNameOffset, tsrk::kListenerQueueName);
    ClientLog("Launch listener thread\n");
    c.listenerThread = qplat::ThreadStart(ClientListenerThread, qplat::kMinThreadStack);
    ClientLog("Client listener thread (%d) started.\n", static_cast<int>(c.listenerThread));
    ClientLog("Go full screen\n");
    if (!c.listenerThread || SelectServerSession() != qplat::kIpcOk) {
        palette.PutBack();
        AbandonServer();
        return 8;
    }
    c.fullScreen = 1;
    ClientLog("Init server\n");
    const Smglmode* mode = nullptr;
    {
        std::lock_guard<std::recursive_mutex> held(gCommandLock);
        SyncCommand(tsrk::kCmdInit);
        palette.PutBack();
        mode = SearchMode();
        if (!mode) {
            SyncCommand(tsrk::kCmdShutdown);
            SelectHostSession();
            AbandonServer();
            return 9;
        }
        ClientLog("Success using FS mode %d x %d %dbpp.\n", mode->width, mode->height,
                  static_cast<int8_t>(mode->depth & 0xFF));
        c.modeWidth = mode->width;
        c.modeHeight = mode->height;
        SendBuffer();
    }
    c.windowReady = 1;
    return 0;
}

void ForgetEndedServer() {
    if (!MGLup || !gSession || qplat::SessionRunning(gSession)) return;
    ClientLog("Tessark has ended; back to the window.\n");
    AbandonServer();
}

void PresentToServer() {
    Smglclient& c = mglclient;
    std::lock_guard<std::recursive_mutex> held(gCommandLock);
    if (c.paletteChanged)
        qplat::QueueWrite(c.commandQueue, tsrk::kCmdSetPalette, tsrk::kCommandLength[tsrk::kCmdSetPalette], PacketId());
    const int32_t width = c.width, height = c.height;
    SetWord(tsrk::kWordSourceX, 0);
    SetWord(tsrk::kWordSourceY, 0);
    SetWord(tsrk::kWordAreaWidth, width);
    SetWord(tsrk::kWordAreaHeight, height);
    if (width < c.modeWidth || height < c.modeHeight) {
        if (c.stretchBlit) {
            SetWord(tsrk::kWordDestX, 0);
            SetWord(tsrk::kWordDestY, 0);
            SetWord(tsrk::kWordDestWidth, c.modeWidth);
            SetWord(tsrk::kWordDestHeight, c.modeHeight);
            TimedBlit(tsrk::kCmdStretchBlit);
            return;
        }
        SetWord(tsrk::kWordDestX, (c.modeWidth - width) / 2);
        SetWord(tsrk::kWordDestY, (c.modeHeight - height) / 2);
    } else {
        SetWord(tsrk::kWordDestX, 0);
        SetWord(tsrk::kWordDestY, 0);
    }
    TimedBlit(tsrk::kCmdBlit);
}

void RenegotiateServerMode() {
    Smglclient& c = mglclient;
    std::lock_guard<std::recursive_mutex> held(gCommandLock);
    SyncCommand(tsrk::kCmdFreeBuffer);
    SyncCommand(tsrk::kCmdEndMode);
    const Smglmode* mode = SearchMode();
    if (!mode) {
        SyncCommand(tsrk::kCmdShutdown);
        SelectHostSession();
        AbandonServer();
        c.modeChangePending = 0;
        c.presentSuspended = 0;
        return;
    }
    c.modeWidth = mode->width;
    c.modeHeight = mode->height;
    SendBuffer();
    c.modeChangePending = 0;
    c.presentSuspended = 0;
}

void PumpFullScreenInput() {
    Smglclient& c = mglclient;
    if (c.commandQueue) qplat::QueueWrite(c.commandQueue, tsrk::kCmdPollInput, 0, 0);
    if (!hEJoy || !mglevents.eventHandler || num_joysticks < 1) return;
    for (int i = 0; i < num_joysticks; ++i) {
        ejoy_ext_get_info(static_cast<uint32_t>(i));
        int16_t x, y, buttons;
        std::memcpy(&x, ejoy_info + qplat::kJoyStateX, sizeof x);
        std::memcpy(&y, ejoy_info + qplat::kJoyStateY, sizeof y);
        std::memcpy(&buttons, ejoy_info + qplat::kJoyStateButtons, sizeof buttons);
        mglevents.eventHandler(i == 0 ? IE_JOY1_AXES : IE_JOY2_AXES, x, y);
        mglevents.eventHandler(i == 0 ? IE_JOY1_BUTTONS : IE_JOY2_BUTTONS, buttons, 0);
    }
}

namespace {

void TimedBlit(uint32_t command) {
    const uint64_t start = NowMicros();
    const bool replied = SyncCommand(command);
    const uint64_t took = NowMicros() - start;
    PresentFigures& f = gFigures;
    if (!replied) {
        ++f.missed;
        return;
    }
    if (f.blits++ == 0) f.firstMs = start / 1000;
    f.lastMs = (start + took) / 1000;
    f.totalMicros += took;
    f.maxMicros = std::max(f.maxMicros, took);
}

void LogPresentFigures() {
    PresentFigures& f = gFigures;
    if (f.blits > 1 && f.lastMs > f.firstMs)
        ClientLog("Full-screen blits: %llu (%.1f a second), round trip %.3f ms on average, %.3f ms at most; %llu "
                  "without a reply.\n",
                  static_cast<unsigned long long>(f.blits), 1000.0 * (f.blits - 1) / (f.lastMs - f.firstMs),
                  f.totalMicros / 1000.0 / f.blits, f.maxMicros / 1000.0, static_cast<unsigned long long>(f.missed));
    f = PresentFigures{};
}

}  // namespace

void TSRK_shutdown() {
    Smglclient& c = mglclient;
    SelectServerSession();
    // Commands go only to a server whose session is the active one; give its
    // switch event a moment to arrive.
    for (int wait = 0; wait < 100 && !c.fullScreen && c.listenerThread; ++wait) qplat::SleepMs(10);
    ClientLog("Telling Tessark to free buffer.\n");
    SyncCommand(tsrk::kCmdFreeBuffer);
    ClientLog("Telling Tessark to shut down video mode.\n");
    SyncCommand(tsrk::kCmdEndMode);
    ClientLog("Telling Tessark itself to shut down.\n");
    SyncCommand(tsrk::kCmdShutdown);
    // The packet and the frame buffer stay until the host has joined the
    // window thread: the emulation thread may still draw one more frame.
    ClientLog("Free up video buffer and shared packet storage.\n");
    ClientLog("Close command and listener queues.\n");
    c.fullScreen = 0;
    StopListener();
    JoinStoppedListener();
    CloseCommandQueue();
    CloseWakeup();
    EndSession();
    LogPresentFigures();
    ClientLog("Tessark shutdown succeeded.\n");
}
