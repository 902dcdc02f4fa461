// The headless window backend: windows without a display, driven by a script
// of input events (QUORIX_SCRIPT) and writing each presented frame and each
// clipboard picture as PNG (QUORIX_DUMP_DIR). The file format is described at
// the top of src/ambilux/ambilux.h. Runs on the window thread; Wake from any.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "dialog.h"
#include "threads.h"
#include "ui_backend.h"

namespace qplat::detail {
namespace {

// Fixed desktop size, since there is no monitor to ask. It also bounds the pointer:
// SetPointerPosition clamps to 0..1279 by 0..1023, and the pointer starts at the centre, 640,512.
constexpr int32_t kDesktopWidth = 1280;
constexpr int32_t kDesktopHeight = 1024;

// One parsed script line without its time or present count. Arguments the verb doesn't take stay
// 0.
struct ScriptEvent {
    std::string verb;
    int32_t a = 0, b = 0;
};

// Geometry kept purely as numbers. The client rectangle and the frame rectangle are the same here,
// because nothing is drawn around the client.
struct HeadlessFrame {
    Window client = 0;
    UiRect rect;
    bool shown = false;
};

// Reads a number in decimal, 0x hex or $ hex; false when it is none.
bool ParseNumber(const std::string& text, int32_t* out) {
    // On failure OUT is left untouched, so callers can preset a default.
    if (text.empty()) return false;
    const char* begin = text.c_str();
    int base = 10;
    if (text[0] == '$') {
        ++begin;
        base = 16;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 lets strtol recognise the 0x prefix itself; it also reads a leading zero as octal, so
    // "010" gives 8. "$1F" skips the dollar sign and is read in base 16 as 31.
    const long value = std::strtol(begin, &end, base == 16 ? 16 : 0);
    // The whole text must be consumed: "12x" stops at the x and is refused, and a lone "$" leaves
    // nothing to convert. The range test matters where long is 64 bits wide, since the result is
    // narrowed to 32.
    if (errno != 0 || end == begin || *end != '\0' || value < -0x80000000L || value > 0x7FFFFFFFL) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Number of arguments VERB takes. The -1 for an unknown verb can't equal an argument count, so
// LoadScript refuses unknown verbs and wrong counts with one comparison. A new verb needs an entry
// here as well as a branch in Apply.
int ArgumentsOf(const std::string& verb) {
    if (verb == "keydown" || verb == "keyup" || verb == "keyrepeat" || verb == "buttondown" || verb == "buttonup" ||
        verb == "focus")
        return 1;
    if (verb == "move" || verb == "pointer") return 2;
    if (verb == "close" || verb == "unmap" || verb == "map") return 0;
    if (verb == "menu") return 1;
    return -1;
}

// Writes tightly packed 8-bit RGB rows. The picture goes to a temporary name beside the target and
// is then renamed, so a program watching the directory doesn't pick up a half-written PNG under
// the final name.
bool WritePng(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const std::string temporary = path + ".tmp";
    const bool ok = png_image_write_to_file(&image, temporary.c_str(), 0, rgb, width * 3, nullptr) != 0;
    png_image_free(&image);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Pads to six digits so that names sort in order: stem "frame" and 12 give "/frame-000012.png".
// Larger numbers simply get longer, and still fit the buffer with the stems used here.
std::string Numbered(const std::string& dir, const char* stem, uint64_t n) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%06llu.png", stem, static_cast<unsigned long long>(n));
    return dir + name;
}

class HeadlessBackend final : public UiBackend {
public:
    HeadlessBackend() {
        if (const char* dir = std::getenv("QUORIX_DUMP_DIR")) dumpDir_ = dir;
        if (const char* every = std::getenv("QUORIX_DUMP_EVERY")) {
            int32_t n = 1;
            // Zero, negative or unreadable values leave the default of 1, which keeps the modulo
            // in ShowImage from dividing by zero.
            if (ParseNumber(every, &n) && n > 0) dumpEvery_ = static_cast<uint32_t>(n);
        }
        if (const char* script = std::getenv("QUORIX_SCRIPT")) LoadScript(script);
    }

    bool InitThread(std::string*) override { return true; }
    void EndThread() override {}

    bool CreateFrame(Window frame, Window client, const std::string&, uint32_t, int32_t width,
                     int32_t height) override {
        frames_[frame] = HeadlessFrame{client, UiRect{0, 0, width, height}, false};
        // The newest frame becomes the target of script events; see Apply.
        lastClient_ = client;
        return true;
    }

    void DestroyFrame(Window frame) override {
        auto it = frames_.find(frame);
        if (it == frames_.end()) return;
        if (captured_ == it->second.client) captured_ = 0;
        // No earlier frame takes over as the target: Apply drops script events until another frame
        // is created.
        if (lastClient_ == it->second.client) lastClient_ = 0;
        frames_.erase(it);
    }

    UiRect Desktop() override { return UiRect{0, 0, kDesktopWidth, kDesktopHeight}; }
    UiRect FrameForClient(Window, int32_t width, int32_t height) override { return UiRect{0, 0, width, height}; }

    void PlaceFrame(Window frame, const UiRect& rect, bool move) override {
        auto it = frames_.find(frame);
        if (it == frames_.end()) return;
        it->second.rect.width = rect.width;
        it->second.rect.height = rect.height;
        if (move) {
            it->second.rect.x = rect.x;
            it->second.rect.y = rect.y;
        }
    }

    void ShowFrame(Window frame) override {
        if (auto it = frames_.find(frame); it != frames_.end()) it->second.shown = true;
    }

    void SetFocus(Window) override {}

    UiRect ClientRect(Window client) override {
        for (auto& [id, f] : frames_)
            if (f.client == client) return f.rect;
        return UiRect{};
    }

    void Wake() override {
        // The flag is set under the lock and stays set until Run clears it, so a wake that arrives
        // while Run is still draining is not lost: Run then skips its wait and drains again.
        std::lock_guard<std::mutex> held(wakeLock_);
        woken_ = true;
        wakeup_.notify_one();
    }

    void Run(const std::function<bool()>& drain) override {
        // A modal dialog's loop runs inside the outer one: the script's
        // clock and its first events belong to the outermost loop.
        struct Depth {
            int& n;
            ~Depth() { --n; }
        } depth{++depth_};
        // Nested loops share start_ and nextTimed_, so an event at @500 still means 500 ms after
        // the outermost loop began, and one taken by a dialog's loop is not replayed by the outer
        // loop.
        if (depth_ == 1) {
            start_ = NowMs();
            ApplyCounted(0);
        }
        const uint64_t start = start_;
        for (;;) {
            if (!drain()) return;
            const uint64_t elapsed = NowMs() - start;
            std::vector<PostedMessage> due;
            while (nextTimed_ < timed_.size() && timed_[nextTimed_].first <= elapsed)
                Apply(timed_[nextTimed_++].second, &due);
            // Posted as one batch because PostAhead inserts at the head of the queue: posting A
            // and then B separately would deliver B first.
            if (!due.empty()) PostAhead(lastClient_, due);
            // The events just posted are handled before sleeping; the wait below looks at woken_
            // alone, not at the queue.
            if (!drain()) return;
            std::unique_lock<std::mutex> held(wakeLock_);
            if (!woken_) {
                if (nextTimed_ < timed_.size()) {
                    // Sleeps until the next timed event or a wake, whichever is first. With start
                    // 1000, an event at @500 and the clock at 1200, the wait is 300 ms. An event
                    // already due skips the wait and is taken on the next round.
                    const uint64_t due = start + timed_[nextTimed_].first;
                    const uint64_t now = NowMs();
                    if (due > now) wakeup_.wait_for(held, std::chrono::milliseconds(due - now), [&] { return woken_; });
                } else {
                    wakeup_.wait(held, [&] { return woken_; });
                }
            }
            woken_ = false;
        }
    }

    void PointerPosition(int32_t* x, int32_t* y) override {
        if (x) *x = pointerX_;
        if (y) *y = pointerY_;
    }

    void SetPointerPosition(int32_t x, int32_t y) override {
        pointerX_ = std::clamp(x, 0, kDesktopWidth - 1);
        pointerY_ = std::clamp(y, 0, kDesktopHeight - 1);
    }

    void CapturePointer(Window window) override { captured_ = window; }
    bool HidePointer(Window) override { return true; }
    void Beep(UiAlarm) override {}

    bool ClipboardSetImage(const uint8_t* rgb, int32_t width, int32_t height) override {
        // Without a dump directory the picture is discarded and reported as a success.
        if (dumpDir_.empty()) return true;
        // Keeps one copy numbered by the present count and one under a fixed name holding the
        // latest picture. The first result is stored so that the second write is attempted even
        // when the first fails.
        const bool numbered = WritePng(Numbered(dumpDir_, "clipboard", presents_), rgb, width, height);
        return WritePng(dumpDir_ + "/clipboard.png", rgb, width, height) && numbered;
    }

    // Every present is dumped whole, changed or not.
    void ShowImage(Window window, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride, bool newFrame,
                   bool drawn, const BlitRows&) override {
        if (!newFrame) return;
        // Counted before any visibility test, so script events tied to a present count still come
        // due while the window is hidden or its output detached.
        ++presents_;
        // An unmapped or closing window shows nothing, whatever was already
        // on its way to it when the script unmapped or closed it.
        const HeadlessFrame* frame = FrameOfClient(window);
        // A client with no known frame counts as visible. closing_ is never reset, so dumping ends
        // for good once a scripted close has been applied.
        const bool visible = (frame == nullptr || frame->shown) && !closing_;
        // With dumpEvery_ at 3, presents 3, 6 and 9 are written, under those numbers.
        if (drawn && visible && pixels && !dumpDir_.empty() && presents_ % dumpEvery_ == 0) {
            rgb_.resize(static_cast<size_t>(width) * height * 3);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    // STRIDE counts words and may exceed WIDTH, while the output rows are packed.
                    // The word 0x00123456 becomes the bytes 0x12, 0x34, 0x56.
                    const uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
                    uint8_t* d = &rgb_[(static_cast<size_t>(y) * width + x) * 3];
                    d[0] = static_cast<uint8_t>(p >> 16);
                    d[1] = static_cast<uint8_t>(p >> 8);
                    d[2] = static_cast<uint8_t>(p);
                }
            if (!WritePng(Numbered(dumpDir_, "frame", presents_), rgb_.data(), width, height) && !dumpFailed_) {
                dumpFailed_ = true;  // said once, not for every frame
                std::fprintf(stderr, "headless: cannot write frame %llu to %s\n",
                             static_cast<unsigned long long>(presents_), dumpDir_.c_str());
            }
        }
        // Runs after the dump, so an event scripted for present 5 can't affect picture 5: an unmap
        // there first hides present 6.
        ApplyCounted(presents_);
    }

private:
    // Parses lines of the form "when verb arguments". "@250 move 10 20" acts 250 ms after the
    // outermost loop starts; "3 keydown 0x1E" acts after the third present. A bad line is reported
    // and skipped, and the rest of the script still loads.
    void LoadScript(const std::string& path) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "headless: cannot read script %s\n", path.c_str());
            return;
        }
        std::string line;
        int lineNo = 0;
        std::vector<std::pair<uint64_t, ScriptEvent>> timed;
        while (std::getline(in, line)) {
            ++lineNo;
            if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string when, verb;
            // Blank lines and lines holding just a comment end here without a message.
            if (!(words >> when)) continue;
            ScriptEvent ev;
            std::vector<std::string> args;
            std::string word;
            words >> verb;
            while (words >> word) args.push_back(word);
            ev.verb = verb;
            const bool isTimed = when[0] == '@';
            int32_t at = -1;
            bool ok = ParseNumber(isTimed ? when.substr(1) : when, &at) && at >= 0 &&
                      ArgumentsOf(verb) == static_cast<int>(args.size());
            if (ok && !args.empty()) ok = ParseNumber(args[0], &ev.a);
            if (ok && args.size() > 1) ok = ParseNumber(args[1], &ev.b);
            if (!ok) {
                std::fprintf(stderr, "headless: %s:%d: bad script line skipped\n", path.c_str(), lineNo);
                continue;
            }
            if (isTimed)
                timed.emplace_back(static_cast<uint64_t>(at), ev);
            else
                counted_.emplace(static_cast<uint64_t>(at), ev);
        }
        // Run looks only at the next entry, so the list must be in time order. The stable sort
        // keeps lines with equal times in script order; the multimap does the same for equal
        // present counts.
        std::stable_sort(timed.begin(), timed.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        timed_ = std::move(timed);
    }

    // Script events go ahead of the messages already queued (later presents
    // among them), so they act right after their present or at their time.
    void ApplyCounted(uint64_t presents) {
        // Entries are not erased. The present count only grows, so a positive count is looked up
        // once.
        auto [first, last] = counted_.equal_range(presents);
        std::vector<PostedMessage> messages;
        for (auto it = first; it != last; ++it) Apply(it->second, &messages);
        if (!messages.empty()) PostAhead(lastClient_, messages);
    }

    HeadlessFrame* FrameOfClient(Window client) {
        for (auto& [id, f] : frames_)
            if (f.client == client) return &f;
        return nullptr;
    }

    // Turns EV into the client's messages, appended to MESSAGES.
    void Apply(const ScriptEvent& ev, std::vector<PostedMessage>* out) {
        // With no target frame the event is dropped, not kept for later.
        HeadlessFrame* frame = FrameOfClient(lastClient_);
        if (!frame) return;
        std::vector<PostedMessage>& messages = *out;
        const auto send = [&](uint32_t message, MsgParam p1, MsgParam p2) {
            messages.push_back(PostedMessage{message, p1, p2});
        };
        const auto key = [&](uint32_t flags) {
            // The scan code sits in the upper 16 bits and the flags below it: 0x1E contributes
            // 0x1E0000.
            send(kUiChar, kKeyHasScanCode | flags | (static_cast<MsgParam>(static_cast<uint16_t>(ev.a)) << 16), 0);
        };
        // Button events carry the pointer relative to the client. With the pointer at 640,512 and
        // the frame at 100,50, that is 540,462. It is computed afresh for each event, so a button
        // after a move in the same batch uses the moved position.
        const MsgParam at = PackXY(pointerX_ - frame->rect.x, pointerY_ - frame->rect.y);
        if (ev.verb == "keydown")
            key(0);
        else if (ev.verb == "keyrepeat")
            key(kKeyRepeat);
        else if (ev.verb == "keyup")
            key(kKeyUp);
        else if (ev.verb == "buttondown")
            send(kUiButtonDown, static_cast<MsgParam>(ev.a), at);
        else if (ev.verb == "buttonup")
            send(kUiButtonUp, static_cast<MsgParam>(ev.a), at);
        else if (ev.verb == "pointer")
            SetPointerPosition(ev.a, ev.b);
        else if (ev.verb == "move") {
            // The script gives client coordinates, while the stored pointer is in desktop
            // coordinates.
            SetPointerPosition(frame->rect.x + ev.a, frame->rect.y + ev.b);
            send(kUiMouseMove, PackXY(ev.a, ev.b), 0);
        } else if (ev.verb == "focus")
            send(kUiFocus, 0, ev.a ? 1 : 0);
        else if (ev.verb == "unmap") {
            // Changed now, before the client has handled the message, so that presents already
            // queued behind it are not dumped. The close branch sets closing_ early for the same
            // reason.
            frame->shown = false;
            send(kUiVisibleRegionDisabled, 0, 0);
        } else if (ev.verb == "map") {
            frame->shown = true;
            send(kUiVisibleRegionEnabled, 0, 0);
        } else if (ev.verb == "close") {
            closing_ = true;
            send(kUiClose, 0, 0);
        } else if (ev.verb == "menu" && UiMenuEnabled(UiPartnerOf(lastClient_), static_cast<uint16_t>(ev.a))) {
            // Whether the item is enabled is judged when the event is applied, not when the
            // message is delivered. A disabled item sends nothing and prints nothing.
            send(kUiCommand, static_cast<MsgParam>(ev.a), 0);  // as choosing it: only an enabled item
        }
    }

    std::string dumpDir_;
    uint32_t dumpEvery_ = 1;
    bool dumpFailed_ = false;
    bool closing_ = false;
    std::multimap<uint64_t, ScriptEvent> counted_;
    std::vector<std::pair<uint64_t, ScriptEvent>> timed_;
    // Index of the first timed event not yet applied; everything before it is done.
    size_t nextTimed_ = 0;
    std::map<Window, HeadlessFrame> frames_;
    Window lastClient_ = 0, captured_ = 0;
    // Each coordinate is atomic by itself, not the pair: a reader on another thread could see a
    // new x with an old y.
    std::atomic<int32_t> pointerX_{kDesktopWidth / 2}, pointerY_{kDesktopHeight / 2};
    uint64_t presents_ = 0;
    int depth_ = 0;  // loops running, the outermost first
    uint64_t start_ = 0;
    // Kept between frames so its storage can be reused.
    std::vector<uint8_t> rgb_;
    std::mutex wakeLock_;
    std::condition_variable wakeup_;
    // Guarded by wakeLock_.
    bool woken_ = false;
};

}  // namespace

// The constructor reads the environment and loads the script, so the QUORIX_ variables must be set
// before this call.
UiBackend* MakeHeadlessBackend() { return new HeadlessBackend(); }

}  // namespace qplat::detail
