// A small host of the display client for the suites that run it as a
// program (headless with a script, or under Xvfb): it starts the client,
// fills the frame with a pattern, presents it every few milliseconds, and
// prints every callback on standard output, one line each:
//   init RESULT | event TYPE VALUE1 VALUE2 | closed | command ID | presents N
//   region E A (after each visible-region message: E 1 enabled, 0 disabled;
//               A whether the blitter output is attached after its handling)
// The release of F3 asks for a clipboard copy, as the host's key does.
// Options (after WIDTH HEIGHT DEPTH):
//   --fill HEX        every pixel this value (else a pattern of all colours)
//   --joystick        ask the client for a joystick; prints "joystick P N B"
//   --grab            grab the pointer and pump input every period
//   --absolute        absolute pointer mode (TSRKC_setMouseModeRelative 0)
//   --clipboard-at N  ask for a clipboard copy after N presents
//   --scale-at N F    ask for window scale F (centred) after N presents (repeatable)
//   --scale-on-usr1 F ask for window scale F (centred) when SIGUSR1 comes
//   --close-at N      close the window after N presents
//   --period MS       present period (default 10)
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ambilux/ambilux.h"

namespace {

std::atomic<bool> gClosed{false};
volatile std::sig_atomic_t gScaleAsked = 0;

void OnUsr1(int) { gScaleAsked = 1; }

constexpr int16_t kF3 = 61;

void OnEvent(InputEventType type, int16_t v1, int16_t v2) {
    std::printf("event %d %d %d\n", static_cast<int>(type), v1, v2);
    std::fflush(stdout);
    // As the host's clipboard key does.
    if (type == IE_KEYUP && v1 == kF3) qplat::UiPost(TSRKC_clientState()->clientWindow, WM_CAPTURE_CLIPBOARD, 0, 0);
}

void OnClosed() {
    gClosed = true;
    std::printf("closed\n");
    std::fflush(stdout);
}

void OnCommand(uint32_t id) {
    std::printf("command %u\n", id);
    std::fflush(stdout);
}

qplat::MsgResult OnExtra(qplat::Window w, uint32_t m, qplat::MsgParam p1, qplat::MsgParam p2) {
    // Called as the client window's default processing, after the client's
    // own handling.
    if (m == qplat::kUiVisibleRegionEnabled || m == qplat::kUiVisibleRegionDisabled) {
        std::printf("region %d %d\n", m == qplat::kUiVisibleRegionEnabled,
                    qplat::BlitterQuery(TSRKC_clientState()->diveInstance).attached);
        std::fflush(stdout);
    }
    return qplat::UiDefaultWindowProc(w, m, p1, p2);
}

// Pixels whose value follows x and y, so that a shifted or scaled picture
// differs.
void FillPattern(Smglclient* c, bool useFill, uint32_t fill) {
    std::lock_guard<std::mutex> held(c->frameLock);  // as a host writes its frames
    const int32_t w = c->width, h = c->height, bytes = c->depth / 8;
    uint8_t* frame = c->frameBuffer;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = useFill ? fill : static_cast<uint32_t>(x * 0x0841 + y * 0x1003);
            for (int32_t b = 0; b < bytes; ++b) frame[(static_cast<size_t>(y) * w + x) * bytes + b] = v >> (8 * b);
        }
    if (c->depth == 8) {
        for (int i = 0; i < 256; ++i) {
            c->packet->palette[4 * i] = static_cast<uint8_t>(i);            // blue
            c->packet->palette[4 * i + 1] = static_cast<uint8_t>(255 - i);  // green
            c->packet->palette[4 * i + 2] = static_cast<uint8_t>(i * 7);    // red
        }
        c->paletteChanged = 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ambilux-probe WIDTH HEIGHT DEPTH [options]\n");
        return 2;
    }
    const int32_t width = std::atoi(argv[1]), height = std::atoi(argv[2]), depth = std::atoi(argv[3]);
    bool useFill = false, joystick = false, grab = false, absolute = false;
    uint32_t fill = 0, period = 10;
    long clipboardAt = -1, closeAt = -1, scaleOnUsr1 = 0;
    std::vector<std::pair<long, long>> scales;  // present, factor
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 0) : 0L; };
        if (a == "--fill") {
            useFill = true;
            fill = static_cast<uint32_t>(next());
        } else if (a == "--joystick")
            joystick = true;
        else if (a == "--grab")
            grab = true;
        else if (a == "--absolute")
            absolute = true;
        else if (a == "--clipboard-at")
            clipboardAt = next();
        else if (a == "--scale-at") {
            const long at = next();
            scales.emplace_back(at, next());
        } else if (a == "--scale-on-usr1")
            scaleOnUsr1 = next();
        else if (a == "--close-at")
            closeAt = next();
        else if (a == "--period")
            period = static_cast<uint32_t>(next());
    }
    static const Smglmode modes[] = {{256, 239, 8}, {256, 239, 16}, {0, 0, 0}};
    const Smglevents events{OnExtra, nullptr, OnEvent, OnClosed, OnCommand};
    const int32_t rc =
        TSRKC_init(width, height, depth, &events, "Quorix Main Window", "Quorix for OS/2", modes, 0x3F, 1, joystick);
    std::printf("init %d\n", rc);
    std::fflush(stdout);
    if (rc != TSRKC_INIT_OK) {
        std::fprintf(stderr, "%s\n", TSRKC_initResultText(rc));
        return 1;
    }
    Smglclient* c = TSRKC_clientState();
    if (joystick)
        std::printf("joystick %d %d %d\n", TSRKC_isJoystickPresent(), TSRKC_getNumJoysticks(),
                    TSRKC_getNumJoyButtons());
    FillPattern(c, useFill, fill);
    if (grab) TSRKC_mouseGrab(1);
    if (absolute) TSRKC_setMouseModeRelative(0);
    if (scaleOnUsr1 != 0) std::signal(SIGUSR1, OnUsr1);
    long presents = 0;
    while (!gClosed && qplat::UiPost(c->clientWindow, WM_PRESENT_FRAME, 0, 0)) {
        ++presents;
        if (presents == clipboardAt) qplat::UiPost(c->clientWindow, WM_CAPTURE_CLIPBOARD, 0, 0);
        for (const auto& [at, factor] : scales)
            if (presents == at) qplat::UiPost(c->clientWindow, WM_SET_WINDOW_SCALE, factor, 1);
        if (presents == closeAt) qplat::UiPost(c->clientWindow, qplat::kUiClose, 0, 0);
        if (gScaleAsked) {
            gScaleAsked = 0;
            qplat::UiPost(c->clientWindow, WM_SET_WINDOW_SCALE, scaleOnUsr1, 1);
        }
        if (grab) TSRKC_flushUserInput();
        qplat::SleepMs(period);
    }
    qplat::ThreadWait(c->windowThread);
    std::printf("presents %ld\n", presents);
    return 0;
}
