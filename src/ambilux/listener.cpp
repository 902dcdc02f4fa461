// The client's listener thread: reads the display server's events from the
// listener queue (session switches, keys, pointer, buttons) and hands them
// to the host; on the server's return it runs a pending renegotiation.
//
// Started by TSRKC_MGL_init; it ends when its queue is shut down (its read
// then fails at once) and is joined, never killed: by StopListener, or, when
// the stop came from the listener itself (a failed renegotiation), by the
// next StopListener or JoinStoppedListener on another thread.
#include <mutex>

#include "client.h"
#include "platform/ipc.h"
#include "tessark/protocol.h"

namespace {

// A listener that stopped itself, waiting to be joined, with its queue.
std::mutex gStoppedLock;
qplat::ThreadId gStoppedThread = 0;
qplat::QueueHandle gStoppedQueue = 0;

void HandleModeSwitch(uint32_t value) {
    Smglclient& c = mglclient;
    c.fullScreen = static_cast<uint8_t>(value & 0xFF);
    c.paletteChanged = 1;
    ClientLog("Video mode switch notification received.  Mode = %d\n", static_cast<int>(value));
    if (!c.fullScreen) {
        // A command waiting for its reply returns at once; the window shows
        // the frames again and takes the keyboard back from the hidden
        // server window (no window manager need hand it over).
        qplat::SharedEventPost(c.wakeupSem);
        qplat::UiPost(c.clientWindow, qplat::kUiVisibleRegionEnabled, 0, 0);
        qplat::UiPost(c.clientWindow, WM_TAKE_KEYBOARD, 0, 0);
        return;
    }
    if (c.modeChangePending) {
        c.presentSuspended = 1;
        RenegotiateServerMode();
        c.presentSuspended = 0;
    }
    if (c.windowReady) qplat::UiPost(c.clientWindow, WM_PRESENT_FRAME, 0, 0);
}

void HandlePointer(uint32_t value) {
    const int32_t x = static_cast<int32_t>(value & 0xFFFF), y = static_cast<int32_t>(value >> 16);
    if (!mouseRel) {
        mglevents.eventHandler(IE_MOUSEMOVE, static_cast<int16_t>(x), static_cast<int16_t>(y));
        return;
    }
    if (lastServerMouseX < 0) {
        lastServerMouseX = mglclient.width / 2;
        lastServerMouseY = mglclient.height / 2;
    }
    mglevents.eventHandler(IE_MOUSEMOVE, static_cast<int16_t>(x - lastServerMouseX),
                           static_cast<int16_t>(y - lastServerMouseY));
    lastServerMouseX = x;
    lastServerMouseY = y;
}

void HandleEvent(const qplat::QueueElement& e) {
    if (e.request == tsrk::kEvtModeSwitch) {
        HandleModeSwitch(e.data);
        return;
    }
    if (!mglevents.eventHandler) return;
    const int16_t low = static_cast<int16_t>(e.data & 0xFFFF);
    switch (e.request) {
    case tsrk::kEvtKeyDown: mglevents.eventHandler(IE_KEYDOWN, low, 0); break;
    case tsrk::kEvtKeyUp: mglevents.eventHandler(IE_KEYUP, low, 0); break;
    case tsrk::kEvtMouseMove: HandlePointer(e.data); break;
    case tsrk::kEvtButtonDown: mglevents.eventHandler(IE_BUTTONDOWN, low, 0); break;
    case tsrk::kEvtButtonUp: mglevents.eventHandler(IE_BUTTONUP, low, 0); break;
    default: break;
    }
}

void JoinAndClose(qplat::ThreadId thread, qplat::QueueHandle queue) {
    if (thread) qplat::ThreadWait(thread);
    if (queue) qplat::QueueClose(queue);
}

}  // namespace

void ClientListenerThread() {
    Smglclient& c = mglclient;
    qplat::ThreadSetPriority(qplat::ThreadCurrent(), qplat::ThreadPriority::TimeCritical, 0);
    const qplat::QueueHandle queue = c.listenerQueue;
    for (;;) {
        qplat::QueueElement e;
        const int rc = qplat::QueueRead(queue, &e);
        if (rc != qplat::kIpcOk) {
            ClientLog("Client listener queue has shut down.  DosReadQueue rc=%d.\n", rc);
            qplat::SharedEventPost(c.wakeupSem);
            return;
        }
        // Only the server the client started speaks on this queue.
        if (static_cast<uint32_t>(e.sender) != c.serverProcess) continue;
        HandleEvent(e);
    }
}

void StopListener() {
    Smglclient& c = mglclient;
    const qplat::ThreadId thread = c.listenerThread;
    const qplat::QueueHandle queue = c.listenerQueue;
    c.listenerThread = 0;
    c.listenerQueue = 0;
    if (queue) qplat::QueueShutdown(queue);
    if (thread && thread == qplat::ThreadCurrent()) {
        std::lock_guard<std::mutex> held(gStoppedLock);
        gStoppedThread = thread;
        gStoppedQueue = queue;
        return;
    }
    JoinAndClose(thread, queue);
}

void JoinStoppedListener() {
    qplat::ThreadId thread;
    qplat::QueueHandle queue;
    {
        std::lock_guard<std::mutex> held(gStoppedLock);
        if (gStoppedThread == qplat::ThreadCurrent()) return;
        thread = gStoppedThread;
        queue = gStoppedQueue;
        gStoppedThread = 0;
        gStoppedQueue = 0;
    }
    JoinAndClose(thread, queue);
}
