// The GTK 3 window backend (GDK on X11): a toplevel per frame holding one
// drawing area as the client window. GTK is touched only on the window
// thread; other threads reach it through the core's queue, which this
// backend drains from a GLib idle callback scheduled by Wake. Window-system
// events (keys, buttons, motion, focus, map, unmap, resize, close) go to the
// client's procedure as they arrive.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "ui_backend.h"

namespace qplat::detail {
namespace {

struct GtkFrame {
    Window frame = 0, client = 0;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    cairo_surface_t* surface = nullptr;
    std::set<uint32_t> heldKeys;
    int32_t width = 0, height = 0;  // last allocation of the area
    bool pointerHidden = false;
    bool covered = false;  // fully obscured by other windows
};

class GtkBackend;
GtkBackend* gGtk = nullptr;

class GtkBackend final : public UiBackend {
public:
    GtkBackend() { gGtk = this; }

    bool InitThread(std::string* why) override {
        if (initialised_) return true;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            if (why) *why = "No display: DISPLAY is not set; run with QUORIX_UI=headless to run without one.";
            return false;
        }
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) {
            if (why)
                *why = std::string("No display: cannot open display ") + display +
                       "; run with QUORIX_UI=headless to run without one.";
            return false;
        }
        initialised_ = true;
        // Another X client may destroy our windows at any time (a window
        // manager, xdotool); the requests already on their way then fail,
        // and GDK would end the process for it. Such errors are ignored for
        // the life of the window thread.
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        if (GdkDevice* pointer = Pointer()) {
            int px = 0, py = 0;
            gdk_device_get_position(pointer, nullptr, &px, &py);
            pointerX_ = px;
            pointerY_ = py;
        }
        return true;
    }

    void EndThread() override {
        Flush();
        if (initialised_) gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        initialised_ = false;
    }

    bool CreateFrame(Window frame, Window client, const std::string& title, uint32_t flags, int32_t width,
                     int32_t height) override {
        GtkFrame f;
        f.frame = frame;
        f.client = client;
        f.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(f.window), title.c_str());
        gtk_window_set_decorated(GTK_WINDOW(f.window), (flags & kFrameTitleBar) != 0);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(f.window), (flags & kFrameTaskList) == 0);
        f.area = gtk_drawing_area_new();
        gtk_widget_set_size_request(f.area, width, height);
        gtk_widget_set_can_focus(f.area, TRUE);
        gtk_widget_add_events(f.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        gtk_widget_add_events(f.window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                            GDK_STRUCTURE_MASK | GDK_VISIBILITY_NOTIFY_MASK);
        gtk_container_add(GTK_CONTAINER(f.window), f.area);
        gtk_window_set_default_size(GTK_WINDOW(f.window), width, height);
        gpointer id = GUINT_TO_POINTER(frame);
        g_signal_connect(f.window, "delete-event", G_CALLBACK(OnDelete), id);
        g_signal_connect(f.window, "destroy", G_CALLBACK(OnDestroyed), id);
        g_signal_connect(f.window, "key-press-event", G_CALLBACK(OnKey), id);
        g_signal_connect(f.window, "key-release-event", G_CALLBACK(OnKey), id);
        g_signal_connect(f.window, "focus-in-event", G_CALLBACK(OnFocus), id);
        g_signal_connect(f.window, "focus-out-event", G_CALLBACK(OnFocus), id);
        g_signal_connect(f.window, "map-event", G_CALLBACK(OnMap), id);
        g_signal_connect(f.window, "unmap-event", G_CALLBACK(OnUnmap), id);
        g_signal_connect(f.window, "visibility-notify-event", G_CALLBACK(OnVisibility), id);
        g_signal_connect(f.area, "draw", G_CALLBACK(OnDraw), id);
        g_signal_connect(f.area, "size-allocate", G_CALLBACK(OnAllocate), id);
        g_signal_connect(f.area, "button-press-event", G_CALLBACK(OnButton), id);
        g_signal_connect(f.area, "button-release-event", G_CALLBACK(OnButton), id);
        g_signal_connect(f.area, "motion-notify-event", G_CALLBACK(OnMotion), id);
        frames_[frame] = f;
        return true;
    }

    void DestroyFrame(Window frame) override {
        auto it = frames_.find(frame);
        if (it == frames_.end()) return;
        GtkFrame f = it->second;
        frames_.erase(it);  // events of the dying window find no frame
        if (captured_ == f.client) CapturePointer(0);
        if (f.window) gtk_widget_destroy(f.window);
        if (f.surface) cairo_surface_destroy(f.surface);
        Flush();
    }

    UiRect Desktop() override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return UiRect{0, 0, 1024, 768};
        GdkRectangle r;
        gdk_monitor_get_geometry(monitor, &r);
        return UiRect{r.x, r.y, r.width, r.height};
    }

    UiRect FrameForClient(Window frame, int32_t width, int32_t height) override {
        GtkFrame* f = Find(frame);
        return UiRect{0, 0, width, height + (f ? RowsAboveClient(*f) : 0)};
    }

    void PlaceFrame(Window frame, const UiRect& rect, bool move) override {
        GtkFrame* f = Find(frame);
        if (!f) return;
        gtk_widget_set_size_request(f->area, rect.width, std::max(1, rect.height - RowsAboveClient(*f)));
        gtk_window_resize(GTK_WINDOW(f->window), rect.width, rect.height);
        if (move) gtk_window_move(GTK_WINDOW(f->window), rect.x, rect.y);
        if (GdkWindow* w = gtk_widget_get_window(f->window)) gdk_window_raise(w);
    }

    void ShowFrame(Window frame) override {
        if (GtkFrame* f = Find(frame)) gtk_widget_show_all(f->window);
    }

    void SetFocus(Window window) override {
        for (auto& [id, f] : frames_)
            if (f.window && (f.client == window || f.frame == window)) {
                // Presented at the server's time, not at this program's last
                // input: the keyboard may have gone to another program since
                // (the full-screen server), and the X server ignores a focus
                // request older than the last change.
                GdkWindow* w = gtk_widget_get_window(f.window);
                gtk_window_present_with_time(GTK_WINDOW(f.window),
                                             w && GDK_IS_X11_WINDOW(w) ? gdk_x11_get_server_time(w) : GDK_CURRENT_TIME);
                gtk_widget_grab_focus(f.area);
            }
    }

    UiRect ClientRect(Window client) override {
        GtkFrame* f = FindClient(client);
        if (!f) return UiRect{};
        UiRect r;
        int requestW = 0, requestH = 0;
        gtk_widget_get_size_request(f->area, &requestW, &requestH);
        r.width = f->width > 0 ? f->width : requestW;
        r.height = f->height > 0 ? f->height : requestH;
        if (GdkWindow* w = gtk_widget_get_window(f->area)) gdk_window_get_origin(w, &r.x, &r.y);
        return r;
    }

    void* NativeFrame(Window frame) override {
        GtkFrame* f = Find(frame);
        return f ? f->window : nullptr;
    }

    void Wake() override {
        if (!pending_.exchange(true)) g_idle_add(OnIdle, nullptr);
    }

    void Run(const std::function<bool()>& drain) override {
        // Modal dialogs run a loop inside a handler of the outer one: each
        // loop keeps its own drain and end, the outer one's come back after.
        const std::function<bool()>* outerDrain = drain_;
        const bool outerQuit = quit_;
        drain_ = &drain;
        quit_ = !drain();
        while (!quit_) g_main_context_iteration(nullptr, TRUE);
        drain_ = outerDrain;
        quit_ = outerQuit;
        if (outerDrain) Wake();  // the outer loop looks at the queue (and a quit) again
    }

    // Other threads read the pointer, so it is cached from motion events
    // and warps rather than asked of GDK.
    void PointerPosition(int32_t* x, int32_t* y) override {
        if (x) *x = pointerX_.load();
        if (y) *y = pointerY_.load();
    }

    void SetPointerPosition(int32_t x, int32_t y) override {
        pointerX_ = x;
        pointerY_ = y;
        if (GdkDevice* pointer = Pointer()) gdk_device_warp(pointer, gdk_screen_get_default(), x, y);
    }

    void CapturePointer(Window window) override {
        GdkSeat* seat = Seat();
        if (!seat) return;
        if (captured_) gdk_seat_ungrab(seat);
        captured_ = 0;
        GtkFrame* f = FindClient(window);
        if (!f) return;
        GdkWindow* w = gtk_widget_get_window(f->area);
        if (w && gdk_seat_grab(seat, w, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr, nullptr) ==
                     GDK_GRAB_SUCCESS)
            captured_ = window;
    }

    bool HidePointer(Window window) override {
        GtkFrame* f = FindClient(window);
        GdkWindow* w = f ? gtk_widget_get_window(f->area) : nullptr;
        if (!w) return false;
        if (!f->pointerHidden) {
            GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(w), GDK_BLANK_CURSOR);
            gdk_window_set_cursor(w, blank);
            g_object_unref(blank);
            f->pointerHidden = true;
        }
        return true;
    }

    void Beep(UiAlarm) override {
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
    }

    bool ClipboardSetImage(const uint8_t* rgb, int32_t width, int32_t height) override {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        if (!pixbuf) return false;
        guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * stride, rgb + static_cast<size_t>(y) * width * 3,
                        static_cast<size_t>(width) * 3);
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
        g_object_unref(pixbuf);
        return true;
    }

    // Only the rows that changed are copied and redrawn: a picture that
    // stands still costs GTK nothing.
    void ShowImage(Window client, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride, bool,
                   bool drawn, const BlitRows& changed) override {
        GtkFrame* f = FindClient(client);
        if (!f || !drawn || !pixels) return;
        BlitRows rows = changed;
        if (!f->surface || cairo_image_surface_get_width(f->surface) != width ||
            cairo_image_surface_get_height(f->surface) != height) {
            if (f->surface) cairo_surface_destroy(f->surface);
            f->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
            rows = BlitRows{0, height};
        }
        rows.first = std::clamp(rows.first, 0, height);
        rows.count = std::clamp(rows.count, 0, height - rows.first);
        if (rows.count == 0) return;
        cairo_surface_flush(f->surface);
        unsigned char* dst = cairo_image_surface_get_data(f->surface);
        const int dstStride = cairo_image_surface_get_stride(f->surface);
        for (int32_t y = rows.first; y < rows.first + rows.count; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * dstStride, pixels + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(width) * 4);
        cairo_surface_mark_dirty_rectangle(f->surface, 0, rows.first, width, rows.count);
        gtk_widget_queue_draw_area(f->area, 0, rows.first, width, rows.count);
    }

private:
    // The rows the toplevel holds above the client area: the menu bar, when
    // the dialog layer has put one beside the area.
    static int32_t RowsAboveClient(GtkFrame& f) {
        GtkWidget* box = f.area ? gtk_widget_get_parent(f.area) : nullptr;
        if (!box || box == f.window) return 0;
        int32_t rows = 0;
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        for (GList* c = children; c; c = c->next) {
            if (GTK_WIDGET(c->data) == f.area) continue;
            gint minimum = 0, natural = 0;
            gtk_widget_get_preferred_height(GTK_WIDGET(c->data), &minimum, &natural);
            rows += natural;
        }
        g_list_free(children);
        return rows;
    }

    // Frames whose widgets still exist.
    GtkFrame* Find(Window frame) {
        auto it = frames_.find(frame);
        return it == frames_.end() || !it->second.window ? nullptr : &it->second;
    }

    GtkFrame* FindClient(Window client) {
        for (auto& [id, f] : frames_)
            if (f.client == client && f.window) return &f;
        return nullptr;
    }

    static GtkFrame* FrameOf(gpointer id) { return gGtk->Find(GPOINTER_TO_UINT(id)); }

    GdkSeat* Seat() {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gdk_display_get_default_seat(display) : nullptr;
    }

    GdkDevice* Pointer() {
        GdkSeat* seat = Seat();
        return seat ? gdk_seat_get_pointer(seat) : nullptr;
    }

    void Flush() {
        if (!initialised_) return;
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }

    static gboolean OnIdle(gpointer) {
        gGtk->pending_ = false;
        if (gGtk->drain_ && !(*gGtk->drain_)()) gGtk->quit_ = true;
        return G_SOURCE_REMOVE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer id) {
        if (GtkFrame* f = FrameOf(id)) Deliver(f->client, kUiClose, 0, 0);
        return TRUE;  // the procedure decides; the window goes when the thread destroys it
    }

    // The toplevel went without our asking (another client destroyed its X
    // window): the widget is gone, so treat it as the user closing it.
    static void OnDestroyed(GtkWidget*, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (!f) return;
        f->window = nullptr;
        f->area = nullptr;
        Deliver(f->client, kUiVisibleRegionDisabled, 0, 0);
        Deliver(f->client, kUiClose, 0, 0);
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (!f) return TRUE;
        // Alt and a menu's marked letter opens that menu; every other key,
        // Alt itself included, belongs to the game.
        if (event->type == GDK_KEY_PRESS && (event->state & GDK_MOD1_MASK) &&
            gtk_window_mnemonic_activate(GTK_WINDOW(f->window), event->keyval, GDK_MOD1_MASK))
            return TRUE;
        const uint32_t scan = UiScanCodeOfKeycode(event->hardware_keycode);
        uint32_t flags = kKeyHasScanCode;
        if (event->type == GDK_KEY_RELEASE) {
            // Only the release of a press this window took is the window's:
            // a key pressed in a menu, a dialog or another program and let go
            // here (Esc closing a menu) would otherwise act in the game.
            if (f->heldKeys.erase(scan) == 0) return TRUE;
            flags |= kKeyUp;
        } else if (!f->heldKeys.insert(scan).second) {
            flags |= kKeyRepeat;
        }
        DeliverKey(f->client, flags, scan);
        return TRUE;
    }

    static void DeliverKey(Window client, uint32_t flags, uint32_t scan) {
        Deliver(client, kUiChar, flags | (static_cast<MsgParam>(scan & 0xFFFF) << 16), 0);
    }

    // The keys held when the keyboard goes elsewhere are released there, out
    // of this window's sight: each one is let go here, marked as such.
    static void ReleaseHeldKeys(GtkFrame& f) {
        const Window client = f.client;
        const std::set<uint32_t> held = std::move(f.heldKeys);
        f.heldKeys.clear();
        for (uint32_t scan : held) DeliverKey(client, kKeyHasScanCode | kKeyUp | kKeyFocusLost, scan);
    }

    static gboolean OnFocus(GtkWidget*, GdkEventFocus* event, gpointer id) {
        if (GtkFrame* f = FrameOf(id); f && !event->in) ReleaseHeldKeys(*f);
        // Looked up again: the releases went through the window procedure.
        if (GtkFrame* f = FrameOf(id)) Deliver(f->client, kUiFocus, 0, event->in ? 1 : 0);
        return FALSE;
    }

    static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer id) {
        if (GtkFrame* f = FrameOf(id)) UiPost(f->client, kUiVisibleRegionEnabled, 0, 0);
        return FALSE;
    }

    static gboolean OnUnmap(GtkWidget*, GdkEvent*, gpointer id) {
        if (GtkFrame* f = FrameOf(id)) Deliver(f->client, kUiVisibleRegionDisabled, 0, 0);
        return FALSE;
    }

    // A window fully covered by others shows nothing: its output is detached
    // until part of it shows again.
    static gboolean OnVisibility(GtkWidget*, GdkEventVisibility* event, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (!f) return FALSE;
        const bool covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
        if (covered != f->covered) {
            f->covered = covered;
            UiPost(f->client, covered ? kUiVisibleRegionDisabled : kUiVisibleRegionEnabled, 0, 0);
        }
        return FALSE;
    }

    static void OnAllocate(GtkWidget*, GdkRectangle* allocation, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (!f || (allocation->width == f->width && allocation->height == f->height)) return;
        f->width = allocation->width;
        f->height = allocation->height;
        if (gtk_widget_get_mapped(f->window)) {
            UiPost(f->client, kUiVisibleRegionDisabled, 0, 0);
            UiPost(f->client, kUiVisibleRegionEnabled, 0, 0);
        }
    }

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (f && f->surface) {
            cairo_set_source_surface(cr, f->surface, 0, 0);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
        }
        cairo_paint(cr);
        return TRUE;
    }

    static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (!f || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)) return TRUE;
        // The window system's buttons: 1 left, 2 right, 3 middle.
        uint32_t button = event->button == 1 ? 1 : event->button == 3 ? 2 : event->button == 2 ? 3 : 0;
        if (button == 0) return TRUE;
        Deliver(f->client, event->type == GDK_BUTTON_PRESS ? kUiButtonDown : kUiButtonUp, button,
                PackXY(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y)));
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer id) {
        GtkFrame* f = FrameOf(id);
        if (!f) return TRUE;
        if (f->pointerHidden && gGtk->captured_ != f->client) {
            gdk_window_set_cursor(gtk_widget_get_window(widget), nullptr);
            f->pointerHidden = false;
        }
        gGtk->pointerX_ = static_cast<int32_t>(event->x_root);
        gGtk->pointerY_ = static_cast<int32_t>(event->y_root);
        Deliver(f->client, kUiMouseMove, PackXY(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y)), 0);
        return TRUE;
    }

    std::map<Window, GtkFrame> frames_;
    Window captured_ = 0;
    bool initialised_ = false;
    std::atomic<bool> pending_{false};
    const std::function<bool()>* drain_ = nullptr;
    bool quit_ = false;
    std::atomic<int32_t> pointerX_{0}, pointerY_{0};
};

}  // namespace

UiBackend* MakeGtkBackend() { return new GtkBackend(); }

}  // namespace qplat::detail
