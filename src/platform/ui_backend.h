// What a window-system backend (GTK or headless) provides to the platform's
// window core (ui.cpp). Internal to the platform layer. Every call is made on
// the window thread except Wake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui.h"

namespace qplat::detail {

// Rows FIRST .. FIRST + COUNT - 1 of a converted frame.
struct BlitRows {
    int32_t first = 0, count = 0;
};

class UiBackend {
public:
    virtual ~UiBackend() = default;
    virtual bool InitThread(std::string* why) = 0;
    virtual void EndThread() = 0;
    virtual bool CreateFrame(Window frame, Window client, const std::string& title, uint32_t flags, int32_t width,
                             int32_t height) = 0;
    virtual void DestroyFrame(Window frame) = 0;
    virtual UiRect Desktop() = 0;
    virtual UiRect FrameForClient(Window frame, int32_t width, int32_t height) = 0;
    virtual void PlaceFrame(Window frame, const UiRect& rect, bool move) = 0;
    virtual void ShowFrame(Window frame) = 0;
    virtual void SetFocus(Window window) = 0;
    virtual UiRect ClientRect(Window client) = 0;
    // The backend's own toplevel of FRAME (a GtkWindow*), for the dialog
    // layer's menu bar; null when it has none.
    virtual void* NativeFrame(Window) { return nullptr; }
    // Any thread: the window thread's queue has something.
    virtual void Wake() = 0;
    // Runs backend events and DRAIN (which handles the queue and answers
    // false once kUiQuit was taken) until DRAIN answers false.
    virtual void Run(const std::function<bool()>& drain) = 0;
    virtual void PointerPosition(int32_t* x, int32_t* y) = 0;
    virtual void SetPointerPosition(int32_t x, int32_t y) = 0;
    virtual void CapturePointer(Window window) = 0;
    virtual bool HidePointer(Window window) = 0;
    virtual void Beep(UiAlarm alarm) = 0;
    virtual bool ClipboardSetImage(const uint8_t* rgb, int32_t width, int32_t height) = 0;
    // Shows a converted frame (0x00RRGGBB words, WIDTH x HEIGHT, STRIDE words
    // a row) in CLIENT; NEWFRAME as for BlitterShow. DRAWN is false when the
    // output was detached: the backend only counts the frame then. CHANGED
    // holds the rows that differ from the frame shown before in CLIENT (none
    // when the picture stands still); the others are as they were.
    virtual void ShowImage(Window client, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                           bool newFrame, bool drawn, const BlitRows& changed) = 0;
};

UiBackend* MakeGtkBackend();
UiBackend* MakeHeadlessBackend();

// The backend of this process (chosen by QUORIX_UI on first use).
UiBackend& Backend();

struct PostedMessage {
    uint32_t message;
    MsgParam p1, p2;
};
// For backends: puts MESSAGES (in their order) at the head of WINDOW's queue,
// before anything already waiting there. False when the window is gone.
bool PostAhead(Window window, const std::vector<PostedMessage>& messages);

// For backends: hand a window-system event to WINDOW's procedure now.
MsgResult Deliver(Window window, uint32_t message, MsgParam p1, MsgParam p2);

inline MsgParam PackXY(int32_t x, int32_t y) {
    return static_cast<MsgParam>(static_cast<uint16_t>(x)) | (static_cast<MsgParam>(static_cast<uint16_t>(y)) << 16);
}

}  // namespace qplat::detail
