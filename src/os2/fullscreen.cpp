// The first switch to full screen (see fullscreen.h).
#include "fullscreen.h"

#include "ambilux/ambilux.h"
#include "apu.h"
#include "dart.h"
#include "os2.h"
#include "port.h"
#include "quorix.h"
#include "soundux.h"

std::atomic<qplat::SemHandle> dartTempShutdown{0};
std::atomic<uint8_t> sound_temp_disabled{0};

namespace {

constexpr int32_t kSuspendStepMs = 50;

// The pause state the game had before the suspension.
std::atomic<uint8_t> haltedBeforeSuspension{0};

// Waits for the emulation loop to report the audio closed; false when the
// game stopped first.
bool AwaitSuspension(qplat::SemHandle sem) {
    for (;;) {
        if (qplat::EventWait(sem, kSuspendStepMs) == qplat::kSemOk) return true;
        if (!gamestarted || exitemu) return false;
    }
}

}  // namespace

bool FirstSwitchWanted() {
    const Smglclient* client = TSRKC_clientState();
    return !client->fullScreen && client->serverProcess == 0 && Settings.SoundCpuActive;
}

void FirstSwitchToFullScreen() {
    qplat::SemHandle sem = 0;
    qplat::EventCreate("\\SEM32\\Quorix Temp DART shutdown", false, &sem);
    dartTempShutdown = sem;
    qplat::EventPost(haltSem);
    const bool suspended = sem != 0 && AwaitSuspension(sem);
    dartTempShutdown = 0;
    if (sem != 0) qplat::EventClose(sem);
    const qplat::Window window = TSRKC_clientState()->clientWindow;
    if (!suspended) {
        // The game stopped before its loop closed the audio: no suspension
        // to end; the toggle goes its ordinary way.
        qplat::UiPost(window, WM_TOGGLE_FULLSCREEN, 0, 0);
        return;
    }
    qplat::MutexRequest(timer0mtx, qplat::kWaitForever);
    qplat::UiSend(window, WM_TOGGLE_FULLSCREEN, 0, 0);
    sound_temp_disabled = 1;
    qplat::EventPost(haltSem);
    qplat::MutexRelease(timer0mtx);
}

void SuspendAudioIfAsked() {
    const qplat::SemHandle sem = dartTempShutdown;
    if (sem == 0) return;
    TSRKC_mouseGrab(0);
    DART_shutdown();
    DebugText("Audio output closed for the switch to full screen.\n");
    haltedBeforeSuspension = haltflag.load();
    haltflag = 1;
    qplat::EventReset(haltSem, nullptr);
    qplat::EventPost(sem);
}

bool ResumeAfterPause() {
    if (!sound_temp_disabled) {
        // Woken for the suspension: the pause stays as it was, for the
        // suspension step to remember.
        if (dartTempShutdown != 0 && !exitemu) return true;
        haltflag = 0;
        return false;
    }
    Settings.Samples16Bit = 1;
    // The game's sound goes on where it was: a reset here would silence its voices and leave
    // the DSP muted until the game unmutes it again, which most games do only once.
    QrxReopenSound(Settings.SoundRateIndex, Settings.StereoOutput != 0, Settings.AudioBufferBytes);
    DebugText("Audio output reopened.\n");
    sound_temp_disabled = 0;
    if (haltedBeforeSuspension && !exitemu) {
        haltflag = 1;
        qplat::EventReset(haltSem, nullptr);
        qplat::EventWait(haltSem, qplat::kWaitForever);
    }
    haltflag = 0;
    return false;
}

void LeaveFullScreen() {
    const Smglclient* client = TSRKC_clientState();
    if (client->fullScreen) qplat::UiPost(client->clientWindow, WM_TOGGLE_FULLSCREEN, 0, 0);
}
