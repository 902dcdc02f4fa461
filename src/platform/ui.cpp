// The platform's window core: window records, classes, the ordered message
// queue of each window thread, posting and sending, and the loop that drains
// the queue between the backend's events. The backend (ui_gtk.cpp or
// ui_headless.cpp) does the drawing and the window system's own events.
// UiPost and UiSend may come from any thread; everything else runs on the
// window thread that owns the window.
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "threads.h"
#include "ui_backend.h"

namespace qplat {
namespace {

using detail::UiBackend;

// A send from another thread waits here for its handling.
struct SendWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    MsgResult result = 0;

    // The result is stored before finished is set, both under the lock, so a sender that sees
    // finished also sees its result. The queue's shared pointer keeps this object alive even if
    // the sender wakes and returns before this call has let go of the lock.
    void Finish(MsgResult value) {
        std::lock_guard<std::mutex> held(lock);
        result = value;
        finished = true;
        done.notify_all();
    }
};

struct QueuedMessage {
    Window window;
    uint32_t message;
    MsgParam p1, p2;
    // Null for a post. When set, whoever takes the message off the queue must call Finish on it,
    // or the sender blocks for good.
    std::shared_ptr<SendWait> wait;  // set for a cross-thread send
};

// The queue of one window thread. Closed once its loop has taken kUiQuit:
// posts are dropped from then on.
struct UiThread {
    ThreadId owner = 0;
    std::mutex lock;
    std::deque<QueuedMessage> queue;
    bool closed = false;
    // Holds an entry only for pairs given to UiCoalescePosts; a message without one is queued each
    // time it is posted.
    std::map<uint64_t, uint32_t> coalesced;  // (window, message) -> how many are queued
};

// Window in the high 32 bits, message in the low: window 2 with message 0x1000 gives 0x200001000,
// so different pairs cannot share a key.
uint64_t CoalesceKey(Window window, uint32_t message) { return (uint64_t{window} << 32) | message; }

// Counts a message leaving the queue. The thread's lock is held.
void Dequeued(UiThread& thread, const QueuedMessage& m) {
    auto it = thread.coalesced.find(CoalesceKey(m.window, m.message));
    // Sends and PostAhead queue messages without counting them, so one may leave while the count
    // is 0; the test keeps the unsigned count from wrapping.
    if (it != thread.coalesced.end() && it->second > 0) --it->second;
}

struct WindowRec {
    WindowProc proc = nullptr;
    // Shared with tThread, so a poster that copied this record can still lock the queue after the
    // window thread has ended.
    std::shared_ptr<UiThread> thread;
    Window partner = 0;  // the frame's client, the client's frame
    bool isFrame = false;
};

// No function here holds this together with a queue's lock: each looks the window up, releases
// this, then locks the queue. Keeping to that rules out a deadlock between the two.
std::mutex gUiLock;  // guards the maps below
std::map<std::string, WindowProc> gClasses;
std::map<Window, WindowRec> gWindows;
Window gNextWindow = 1;
// Null on a thread that has not called UiInitThread or has called UiEndThread; such a thread can
// create no windows and run no loop.
thread_local std::shared_ptr<UiThread> tThread;

std::once_flag gBackendOnce;
UiBackend* gBackend = nullptr;

// Hands out a copy, so callers work on the record with gUiLock released. The window may be
// destroyed in the meantime; the copy stays usable.
bool FindWindow(Window window, WindowRec* out) {
    std::lock_guard<std::mutex> held(gUiLock);
    auto it = gWindows.find(window);
    if (it == gWindows.end()) return false;
    *out = it->second;
    return true;
}

// Drops the queued messages of WINDOW (or all when 0), releasing senders.
void DropQueued(UiThread& thread, Window window) {
    std::deque<QueuedMessage> dropped;
    {
        std::lock_guard<std::mutex> held(thread.lock);
        for (auto it = thread.queue.begin(); it != thread.queue.end();) {
            if (window == 0 || it->window == window) {
                dropped.push_back(*it);
                Dequeued(thread, *it);
                it = thread.queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Senders are released with result 0 only after the queue's lock is free, so other threads can
    // go on posting meanwhile.
    for (auto& m : dropped)
        if (m.wait) m.wait->Finish(0);
}

// Handles every queued message; false once kUiQuit was taken.
bool Drain(UiThread& thread) {
    for (;;) {
        QueuedMessage m;
        {
            std::lock_guard<std::mutex> held(thread.lock);
            // Stays false once closed, so when a nested loop (UiRunLoopWhile in a handler) takes
            // kUiQuit, the outer loop's next Drain reports the end too. Messages behind kUiQuit
            // stay queued; UiEndThread drops them and releases their senders.
            if (thread.closed) return false;
            if (thread.queue.empty()) return true;
            m = thread.queue.front();
            thread.queue.pop_front();
            Dequeued(thread, m);
            if (m.message == kUiQuit) {
                thread.closed = true;
                if (m.wait) m.wait->Finish(0);
                return false;
            }
        }
        // Runs without the queue's lock, since the procedure may itself post, send or start a
        // nested loop that drains this same queue.
        const MsgResult result = detail::Deliver(m.window, m.message, m.p1, m.p2);
        if (m.wait) m.wait->Finish(result);
    }
}

// A window thread that falls this far behind (nobody paces its posters)
// drops further posts rather than growing without end.
constexpr size_t kMaxQueued = 65536;

bool Enqueue(Window window, uint32_t message, MsgParam p1, MsgParam p2, std::shared_ptr<SendWait> wait) {
    WindowRec rec;
    if (!FindWindow(window, &rec) || !rec.thread) return false;
    {
        std::lock_guard<std::mutex> held(rec.thread->lock);
        if (rec.thread->closed || rec.thread->queue.size() >= kMaxQueued) return false;
        // Sends are never merged, because each sender needs a handling and a result of its own.
        if (!wait) {
            auto it = rec.thread->coalesced.find(CoalesceKey(window, message));
            // The first post finds 0, raises the count to 1 and is queued. A second finds 1,
            // raises it to 2, puts it back to 1 and returns without queueing: its p1 and p2 are
            // discarded and the queued message keeps the first post's.
            if (it != rec.thread->coalesced.end() && it->second++ > 0) {
                --it->second;
                return true;  // one is waiting already
            }
        }
        rec.thread->queue.push_back(QueuedMessage{window, message, p1, p2, std::move(wait)});
    }
    detail::Backend().Wake();
    return true;
}

}  // namespace

namespace detail {

UiBackend& Backend() {
    // The environment is read for this choice once, by the first caller; threads arriving at the
    // same time wait until the backend exists.
    std::call_once(gBackendOnce,
                   [] { gBackend = UiBackendName() == "headless" ? MakeHeadlessBackend() : MakeGtkBackend(); });
    return *gBackend;
}

bool PostAhead(Window window, const std::vector<PostedMessage>& messages) {
    WindowRec rec;
    if (!FindWindow(window, &rec) || !rec.thread) return false;
    {
        std::lock_guard<std::mutex> held(rec.thread->lock);
        if (rec.thread->closed) return false;
        auto at = rec.thread->queue.begin();
        // Inserting into a deque invalidates iterators, so the position is taken anew from each
        // insert and moved one past it. This keeps the given order: A and B put ahead of a queued
        // X give A, B, X.
        for (const auto& m : messages)
            at = std::next(rec.thread->queue.insert(at, QueuedMessage{window, m.message, m.p1, m.p2, nullptr}));
    }
    Backend().Wake();
    return true;
}

MsgResult Deliver(Window window, uint32_t message, MsgParam p1, MsgParam p2) {
    WindowRec rec;
    // A message can outlive its window in the queue; it then gives 0, and Drain still releases its
    // sender.
    if (!FindWindow(window, &rec)) return 0;
    if (!rec.proc) return UiDefaultWindowProc(window, message, p1, p2);
    // Called with no lock held, so the procedure may create, destroy or look up windows.
    return rec.proc(window, message, p1, p2);
}

}  // namespace detail

std::string UiBackendName() {
    const char* name = std::getenv("QUORIX_UI");
    return name && std::string(name) == "headless" ? "headless" : "gtk";
}

bool UiInitThread(std::string* why) {
    // The backend comes first: when it fails, tThread stays as it was and the thread does not
    // become a window thread.
    if (!detail::Backend().InitThread(why)) return false;
    tThread = std::make_shared<UiThread>();
    tThread->owner = ThreadCurrent();
    return true;
}

void UiEndThread() {
    if (!tThread) return;
    {
        std::lock_guard<std::mutex> held(tThread->lock);
        // Closing before dropping matters: a send queued after the drop would never be handled and
        // its sender would wait for ever.
        tThread->closed = true;
    }
    DropQueued(*tThread, 0);
    detail::Backend().EndThread();
    tThread.reset();
}

bool UiRegisterClass(const std::string& className, WindowProc proc) {
    if (className.empty()) return false;
    std::lock_guard<std::mutex> held(gUiLock);
    // Registering a name again replaces the procedure for later frames; existing clients keep the
    // one copied into their record.
    gClasses[className] = proc;
    return true;
}

Window UiCreateFrame(const std::string& className, const std::string& title, uint32_t frameFlags, int32_t clientWidth,
                     int32_t clientHeight, Window* client) {
    if (client) *client = 0;
    if (!tThread || clientWidth <= 0 || clientHeight <= 0) return 0;
    Window frame, inner;
    {
        std::lock_guard<std::mutex> held(gUiLock);
        auto cls = gClasses.find(className);
        if (cls == gClasses.end()) return 0;
        // Both records are entered before the backend is called, so that kUiCreate below finds the
        // client's procedure. The first frame of a process gets 1 and its client 2.
        frame = gNextWindow++;
        inner = gNextWindow++;
        gWindows[frame] = WindowRec{nullptr, tThread, inner, true};
        gWindows[inner] = WindowRec{cls->second, tThread, frame, false};
    }
    auto forget = [&] {
        std::lock_guard<std::mutex> held(gUiLock);
        gWindows.erase(frame);
        gWindows.erase(inner);
    };
    if (!detail::Backend().CreateFrame(frame, inner, title, frameFlags, clientWidth, clientHeight)) {
        forget();
        return 0;
    }
    // On refusal the backend's frame and both records go again, without a kUiDestroy to the
    // client.
    if (detail::Deliver(inner, kUiCreate, 0, 0) == kUiRefuse) {
        detail::Backend().DestroyFrame(frame);
        forget();
        return 0;
    }
    if (client) *client = inner;
    return frame;
}

void UiDestroyFrame(Window frame) {
    WindowRec rec;
    if (!FindWindow(frame, &rec) || !rec.isFrame) return;
    // Delivered while the records still exist, so the procedure can still use the window and its
    // partner.
    detail::Deliver(rec.partner, kUiDestroy, 0, 0);
    detail::Backend().DestroyFrame(frame);
    {
        std::lock_guard<std::mutex> held(gUiLock);
        gWindows.erase(frame);
        gWindows.erase(rec.partner);
    }
    // The records are gone by now, so new lookups fail before the queue is cleared of both
    // windows' messages.
    if (rec.thread) {
        DropQueued(*rec.thread, frame);
        DropQueued(*rec.thread, rec.partner);
    }
}

UiRect UiDesktop() { return detail::Backend().Desktop(); }
UiRect UiFrameForClient(Window frame, int32_t w, int32_t h) { return detail::Backend().FrameForClient(frame, w, h); }
void UiPlaceFrame(Window frame, const UiRect& rect, bool move) { detail::Backend().PlaceFrame(frame, rect, move); }
void UiShowFrame(Window frame) { detail::Backend().ShowFrame(frame); }
void UiSetFocus(Window window) { detail::Backend().SetFocus(window); }
UiRect UiClientRect(Window client) { return detail::Backend().ClientRect(client); }

void UiCoalescePosts(Window window, uint32_t message) {
    WindowRec rec;
    if (!FindWindow(window, &rec) || !rec.thread) return;
    std::lock_guard<std::mutex> held(rec.thread->lock);
    // emplace leaves an existing entry alone, so a repeated call does not reset the count of a
    // message that is waiting.
    rec.thread->coalesced.emplace(CoalesceKey(window, message), 0);
}

bool UiPost(Window window, uint32_t message, MsgParam p1, MsgParam p2) {
    return Enqueue(window, message, p1, p2, nullptr);
}

MsgResult UiSend(Window window, uint32_t message, MsgParam p1, MsgParam p2) {
    WindowRec rec;
    if (!FindWindow(window, &rec) || !rec.thread) return 0;
    // Queueing here would make the thread wait for itself. The direct call also means the message
    // overtakes those already queued.
    if (rec.thread == tThread) return detail::Deliver(window, message, p1, p2);
    auto wait = std::make_shared<SendWait>();
    if (!Enqueue(window, message, p1, p2, wait)) return 0;
    std::unique_lock<std::mutex> held(wait->lock);
    // The predicate covers a handling that finished before the wait began, as well as spurious
    // wake-ups.
    wait->done.wait(held, [&] { return wait->finished; });
    return wait->result;
}

bool UiWindowAlive(Window window) {
    WindowRec rec;
    if (!FindWindow(window, &rec) || !rec.thread) return false;
    std::lock_guard<std::mutex> held(rec.thread->lock);
    // A window whose thread has taken kUiQuit counts as dead although its record remains, since
    // its queue accepts nothing more.
    return !rec.thread->closed;
}

void UiRunLoop() {
    if (!tThread) return;
    // The copy keeps the queue alive for the loop even if a handler resets tThread.
    std::shared_ptr<UiThread> thread = tThread;
    detail::Backend().Run([thread] { return Drain(*thread); });
}

bool UiRunLoopWhile(const std::function<bool()>& keepGoing) {
    if (!tThread) return false;
    std::shared_ptr<UiThread> thread = tThread;
    bool quit = false;
    detail::Backend().Run([&] {
        quit = !Drain(*thread);
        // After kUiQuit, keepGoing is not asked again.
        return !quit && keepGoing();
    });
    return !quit;
}

Window UiCreateWindow(WindowProc proc) {
    if (!tThread) return 0;
    std::lock_guard<std::mutex> held(gUiLock);
    const Window window = gNextWindow++;
    gWindows[window] = WindowRec{proc, tThread, 0, false};
    return window;
}

Window UiPartnerOf(Window window) {
    WindowRec rec;
    return FindWindow(window, &rec) ? rec.partner : 0;
}

void UiDestroyWindow(Window window) {
    WindowRec rec;
    if (!FindWindow(window, &rec) || rec.isFrame) return;
    {
        std::lock_guard<std::mutex> held(gUiLock);
        gWindows.erase(window);
    }
    if (rec.thread) DropQueued(*rec.thread, window);
}

MsgResult UiDefaultWindowProc(Window window, uint32_t message, MsgParam, MsgParam) {
    // Goes through the queue, so messages posted before it are still handled.
    if (message == kUiClose) UiPost(window, kUiQuit, 0, 0);
    return 0;
}

void UiPointerPosition(int32_t* x, int32_t* y) { detail::Backend().PointerPosition(x, y); }
void UiSetPointerPosition(int32_t x, int32_t y) { detail::Backend().SetPointerPosition(x, y); }
void UiCapturePointer(Window window) { detail::Backend().CapturePointer(window); }
bool UiHidePointer(Window window) { return detail::Backend().HidePointer(window); }
void UiBeep(UiAlarm alarm) { detail::Backend().Beep(alarm); }

uint32_t UiScanCodeOfKeycode(uint32_t keycode) {
    // X11 keycodes of the grey keys (evdev code + 8) and their scan codes.
    static constexpr struct {
        uint16_t keycode, scan;
    } kGreyKeys[] = {
        {104, 90},   // keypad Enter
        {105, 91},   // right Control
        {106, 92},   // keypad /
        {107, 93},   // Print Screen
        {108, 94},   // right Alt
        {127, 95},   // Pause
        {110, 96},   // Home
        {111, 97},   // Up
        {112, 98},   // Page Up
        {113, 99},   // Left
        {114, 100},  // Right
        {115, 101},  // End
        {116, 102},  // Down
        {117, 103},  // Page Down
        {118, 104},  // Insert
        {119, 105},  // Delete
    };
    constexpr uint32_t kFirstKey = 9, kLastKey = 96, kNoScanCode = 0x100;
    // Keycode 9 gives 1 and 96 gives 88.
    if (keycode >= kFirstKey && keycode <= kLastKey) return keycode - 8;
    for (const auto& key : kGreyKeys)
        if (key.keycode == keycode) return key.scan;
    // Keycode 120, in neither range nor table, gives 0x100 + 120 = 376, clear of the codes 1 to
    // 105 above.
    return kNoScanCode + keycode;
}

bool UiClipboardSetImage(const uint8_t* rgb, int32_t width, int32_t height) {
    if (!rgb || width <= 0 || height <= 0) return false;
    return detail::Backend().ClipboardSetImage(rgb, width, height);
}

}  // namespace qplat
