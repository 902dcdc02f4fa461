// tessark: the full-screen display server. Started by the display client as
// a session of the host, it shows the client's frames in a window covering
// the desktop, letterboxed at the mode the client asked for, and sends the
// keys, pointer and buttons back as events. It offers every mode that fits
// on the desktop, or, when the client allows no custom modes, only the
// desktop's own size.
//
// Threads: the main thread owns SDL (window, renderer, events); the command
// thread reads the command queue, checks each packet and carries the
// command out on the screen image, replies, and asks the main thread to
// show; the control thread turns the host's selects into forward and back.
// Both are joined before the program ends. TESSARK_LOG=FILE writes a line
// for each refused command.
#include <SDL.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/threads.h"
#include "tessark/protocol.h"

namespace {

constexpr int kControlFd = 3;

// Events of the program's own for the main thread.
enum UserCode : int32_t { kShow = 1, kSelect = 2, kQuit = 3 };
uint32_t gUserEvent = 0;

// The key code of each SDL key: the key table's code for the key's
// keyboard scan code.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> BuildKeyCodes() {
    std::array<uint8_t, SDL_NUM_SCANCODES> codes{};
    const SDL_Scancode letters1[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
                                     SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P};
    const SDL_Scancode letters2[] = {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G,
                                     SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L};
    const SDL_Scancode letters3[] = {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V,
                                     SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M};
    for (int i = 0; i < 10; ++i) codes[letters1[i]] = static_cast<uint8_t>(16 + i);
    for (int i = 0; i < 9; ++i) codes[letters2[i]] = static_cast<uint8_t>(30 + i);
    for (int i = 0; i < 7; ++i) codes[letters3[i]] = static_cast<uint8_t>(44 + i);
    for (int i = 0; i < 9; ++i) codes[SDL_SCANCODE_1 + i] = static_cast<uint8_t>(2 + i);
    codes[SDL_SCANCODE_0] = 11;
    for (int i = 0; i < 10; ++i) codes[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(59 + i);
    const struct {
        SDL_Scancode key;
        uint8_t code;
    } others[] = {
        {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_MINUS, 12},        {SDL_SCANCODE_EQUALS, 13},
        {SDL_SCANCODE_BACKSPACE, 14},    {SDL_SCANCODE_TAB, 15},          {SDL_SCANCODE_LEFTBRACKET, 26},
        {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},       {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_SEMICOLON, 39},    {SDL_SCANCODE_APOSTROPHE, 40},   {SDL_SCANCODE_GRAVE, 41},
        {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_BACKSLASH, 43},    {SDL_SCANCODE_COMMA, 51},
        {SDL_SCANCODE_PERIOD, 52},       {SDL_SCANCODE_SLASH, 53},        {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_KP_MULTIPLY, 55},  {SDL_SCANCODE_LALT, 56},         {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
        {SDL_SCANCODE_KP_7, 104},        {SDL_SCANCODE_KP_8, 100},        {SDL_SCANCODE_KP_9, 106},
        {SDL_SCANCODE_KP_MINUS, 74},     {SDL_SCANCODE_KP_4, 98},         {SDL_SCANCODE_KP_5, 76},
        {SDL_SCANCODE_KP_6, 99},         {SDL_SCANCODE_KP_PLUS, 78},      {SDL_SCANCODE_KP_1, 105},
        {SDL_SCANCODE_KP_2, 101},        {SDL_SCANCODE_KP_3, 107},        {SDL_SCANCODE_KP_0, 102},
        {SDL_SCANCODE_KP_PERIOD, 103},   {SDL_SCANCODE_SYSREQ, 84},       {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},          {SDL_SCANCODE_KP_ENTER, 96},     {SDL_SCANCODE_RCTRL, 108},
        {SDL_SCANCODE_KP_DIVIDE, 97},    {SDL_SCANCODE_PRINTSCREEN, 84},  {SDL_SCANCODE_RALT, 109},
        {SDL_SCANCODE_HOME, 71},         {SDL_SCANCODE_UP, 72},           {SDL_SCANCODE_PAGEUP, 73},
        {SDL_SCANCODE_LEFT, 75},         {SDL_SCANCODE_RIGHT, 77},        {SDL_SCANCODE_END, 79},
        {SDL_SCANCODE_DOWN, 80},         {SDL_SCANCODE_PAGEDOWN, 81},     {SDL_SCANCODE_INSERT, 82},
        {SDL_SCANCODE_DELETE, 83},
    };
    for (const auto& o : others) codes[o.key] = o.code;
    return codes;
}
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kKeyCodes = BuildKeyCodes();

// Button numbers as the client window gives them: 1 left, 2 right, 3 middle.
uint32_t ButtonNumber(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
    }
}

// What the command thread and the main thread share.
struct Screen {
    std::mutex lock;
    tsrk::ServerState state;
    std::vector<uint32_t> pixels;  // the mode's image, ARGB
    int32_t width = 0, height = 0;
    int32_t desktopWidth = 0, desktopHeight = 0;
    std::vector<std::pair<uint32_t, uint32_t>> input;  // events waiting for the next poll
    bool forward = false;
};
Screen gScreen;
FILE* gLog = nullptr;

// A mode is the picture's size, shown on the desktop keeping its shape.
// The desktop's own size is the one mode the display has; any other that
// fits on it is a mode made for the client, offered only when it allows.
bool ModeOffered(const Screen& s, int32_t width, int32_t height, bool custom) {
    if (width == s.desktopWidth && height == s.desktopHeight) return true;
    return custom && width <= s.desktopWidth && height <= s.desktopHeight;
}

void PushUser(int32_t code, int32_t value = 0) {
    SDL_Event e{};
    e.type = gUserEvent;
    e.user.code = code;
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(value));
    SDL_PushEvent(&e);
}

void Refused(uint32_t command, const std::string& why) {
    if (!gLog) return;
    std::fprintf(gLog, "refused %u: %s\n", command, why.c_str());
    std::fflush(gLog);
}

// Copies the checked area of the copied source into the screen image
// (nearest pixel when stretching).
void Blit(Screen& s, const tsrk::BlitRect& r) {
    uint8_t rgb[3];
    for (int32_t y = 0; y < r.destHeight; ++y) {
        const int32_t sy = r.sy + static_cast<int32_t>(int64_t{y} * r.height / r.destHeight);
        uint32_t* out = &s.pixels[static_cast<size_t>(r.dy + y) * s.width + r.dx];
        for (int32_t x = 0; x < r.destWidth; ++x) {
            const int32_t sx = r.sx + static_cast<int32_t>(int64_t{x} * r.width / r.destWidth);
            tsrk::FramePixelRgb(s.state, sx, sy, rgb);
            out[x] = 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
        }
    }
}

// Carries one command out; false once the server is to end.
bool Carry(const qplat::QueueElement& e) {
    Screen& s = gScreen;
    std::lock_guard<std::mutex> held(s.lock);
    std::string why;
    if (e.request == tsrk::kCmdPollInput) {
        for (const auto& [event, value] : s.input) tsrk::ServerSendEvent(s.state, event, value);
        s.input.clear();
        return true;
    }
    if (!tsrk::ServerTakePacket(&s.state, e, &why)) {
        Refused(e.request, why);
        return true;
    }
    bool show = false, keepOn = true;
    switch (e.request) {
    case tsrk::kCmdInit:
        if (!tsrk::ServerInit(&s.state, &why)) Refused(e.request, why);
        break;
    case tsrk::kCmdShutdown: keepOn = false; break;
    case tsrk::kCmdSetMode: {
        int32_t w, h, d;
        bool accepted = tsrk::ServerModeRequest(s.state, &w, &h, &d, &why);
        if (!accepted) Refused(e.request, why);
        accepted = accepted && ModeOffered(s, w, h, tsrk::CustomModesAllowed(s.state));
        tsrk::SetPacketWord(&s.state, tsrk::kWordModeResult, accepted ? 1 : 0);
        if (accepted) {
            s.state.modeWidth = s.width = w;
            s.state.modeHeight = s.height = h;
            s.state.modeDepth = d;
            s.pixels.assign(static_cast<size_t>(w) * h, 0xFF000000u);
            show = true;
        }
        break;
    }
    case tsrk::kCmdEndMode: s.state.modeWidth = s.state.modeHeight = 0; break;
    case tsrk::kCmdSetBuffer:
        if (!tsrk::ServerSetBuffer(&s.state, &why)) Refused(e.request, why);
        break;
    case tsrk::kCmdFreeBuffer: tsrk::ServerFreeBuffer(&s.state); break;
    case tsrk::kCmdBlit:
    case tsrk::kCmdStretchBlit: {
        tsrk::BlitRect r;
        if (tsrk::ServerBlitRect(s.state, e.request == tsrk::kCmdStretchBlit, &r, &why) &&
            tsrk::ServerCopySource(&s.state, r, &why)) {
            Blit(s, r);
            show = true;
        } else {
            Refused(e.request, why);
        }
        break;
    }
    case tsrk::kCmdSetPalette: break;  // read with each 8-bit blit
    default: Refused(e.request, "unknown command"); break;
    }
    if (e.request != tsrk::kCmdSetPalette) tsrk::ServerReply(s.state);
    if (show) PushUser(kShow);
    return keepOn;
}

void CommandThread() {
    for (;;) {
        qplat::QueueElement e;
        if (qplat::QueueRead(gScreen.state.commands, &e) != qplat::kIpcOk) break;
        if (!Carry(e)) break;
    }
    PushUser(kQuit);
}

void ControlThread() {
    for (;;) {
        const int select = qplat::ControlNextSelect(-1);
        if (select == -2) continue;
        if (select < 0) break;
        PushUser(kSelect, select);
    }
    PushUser(kQuit);
}

class Display {
public:
    bool Open(std::string* why) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(0, &bounds) != 0) {
            *why = SDL_GetError();
            return false;
        }
        gScreen.desktopWidth = bounds.w;
        gScreen.desktopHeight = bounds.h;
        window_ = SDL_CreateWindow("Tessark", bounds.x, bounds.y, bounds.w, bounds.h,
                                   SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_ && window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            *why = SDL_GetError();
            return false;
        }
        return true;
    }
    ~Display() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }
    // Forward: the host hears of it first, so its next present comes here.
    // Back: the window hides before the host hears of it, so the host's
    // window can take the keyboard once this one has let it go.
    void Select(bool forward) {
        if (!forward) SDL_HideWindow(window_);
        {
            std::lock_guard<std::mutex> held(gScreen.lock);
            gScreen.forward = forward;
            tsrk::ServerSendEvent(gScreen.state, tsrk::kEvtModeSwitch, forward ? 1 : 0);
        }
        if (forward) {
            SDL_ShowWindow(window_);
            SDL_RaiseWindow(window_);
            Show();
        }
    }
    void Show() {
        std::lock_guard<std::mutex> held(gScreen.lock);
        if (!gScreen.forward || gScreen.width == 0) return;
        if (texWidth_ != gScreen.width || texHeight_ != gScreen.height) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         gScreen.width, gScreen.height);
            texWidth_ = gScreen.width;
            texHeight_ = gScreen.height;
            SDL_RenderSetLogicalSize(renderer_, texWidth_, texHeight_);
        }
        if (!texture_) return;
        SDL_UpdateTexture(texture_, nullptr, gScreen.pixels.data(), gScreen.width * 4);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t texWidth_ = 0, texHeight_ = 0;
};

void Queue(uint32_t event, uint32_t value) {
    std::lock_guard<std::mutex> held(gScreen.lock);
    if (gScreen.input.size() < 4096) gScreen.input.emplace_back(event, value);
}

// One SDL event of the window: input is kept for the next poll. False to end.
bool Handle(Display& display, const SDL_Event& e) {
    if (e.type == gUserEvent) {
        if (e.user.code == kQuit) return false;
        if (e.user.code == kShow) display.Show();
        if (e.user.code == kSelect) display.Select(reinterpret_cast<intptr_t>(e.user.data1) != 0);
        return true;
    }
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (const uint8_t code = kKeyCodes[e.key.keysym.scancode]; code != 0)
            Queue(e.type == SDL_KEYDOWN ? tsrk::kEvtKeyDown : tsrk::kEvtKeyUp, code);
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.x >= 0 && e.motion.y >= 0)
            Queue(tsrk::kEvtMouseMove, (static_cast<uint32_t>(e.motion.y) << 16) | (e.motion.x & 0xFFFF));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (const uint32_t b = ButtonNumber(e.button.button); b != 0)
            Queue(e.type == SDL_MOUSEBUTTONDOWN ? tsrk::kEvtButtonDown : tsrk::kEvtButtonUp, b);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) display.Show();
        break;
    default: break;
    }
    return true;
}

}  // namespace

int main(int, char**) {
    qplat::DieWithHost();
    if (const char* log = std::getenv("TESSARK_LOG"); log && *log) gLog = std::fopen(log, "a");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tessark: %s\n", SDL_GetError());
        return 1;
    }
    gUserEvent = SDL_RegisterEvents(1);
    int status = 0;
    {
        Display display;
        std::string why;
        if (!display.Open(&why) || !tsrk::ServerOpen(&gScreen.state, &why)) {
            std::fprintf(stderr, "tessark: %s\n", why.c_str());
            status = 1;
        } else {
            std::thread commands(CommandThread), control(ControlThread);
            for (bool running = true; running;) {
                SDL_Event e;
                if (SDL_WaitEventTimeout(&e, 100)) running = Handle(display, e);
            }
            // Wake both threads: the queue's shutdown ends a blocked read,
            // the control channel's a blocked poll.
            qplat::QueueShutdown(gScreen.state.commands);
            shutdown(kControlFd, SHUT_RDWR);
            commands.join();
            control.join();
        }
        std::lock_guard<std::mutex> held(gScreen.lock);
        tsrk::ServerClose(&gScreen.state);
    }
    SDL_Quit();
    return status;
}
