// What shows the dialog layer's records (dialog.cpp): the GTK view builds
// widgets from them, the headless view shows nothing. Internal to the
// platform layer; every call is made on the window thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dialog.h"

namespace qplat::detail {

struct MenuItemRec {
    MenuEntry entry;
    bool enabled = true;
    bool submenu = false;
};

struct MenuRec {
    Window frame = 0;
    std::vector<MenuItemRec> items;
};

struct ControlRec {
    ControlEntry entry;
    bool checked = false;
    bool enabled = true;
    std::string text;
    size_t textLimit = 0;                  // 0: none
    int32_t low = 0, high = 0, value = 0;  // spin limits and value; scroll range and position
    std::vector<std::string> items;
    int32_t selection = -1;
};

struct DialogRec {
    Window window = 0;
    Window owner = 0;
    WindowProc proc = nullptr;
    std::string title;
    UiRect rect;  // pixels, desktop coordinates
    std::vector<ControlRec> controls;
    uint16_t focus = 0;
    bool ended = false;
    MsgResult result = 0;
    bool shown = false;
    ControlRec* Find(uint16_t id) {
        for (auto& c : controls)
            if (c.entry.id == id) return &c;
        return nullptr;
    }
};

class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void MenuBuilt(const MenuRec& menu) = 0;
    virtual void MenuItemChanged(const MenuRec& menu, const MenuItemRec& item) = 0;
    virtual void MenuGone(Window frame) = 0;
    virtual void DialogBuilt(DialogRec& dialog) = 0;
    virtual void DialogShown(DialogRec& dialog) = 0;
    virtual void DialogMoved(DialogRec& dialog) = 0;
    virtual void DialogGone(DialogRec& dialog) = 0;
    virtual void ControlChanged(DialogRec& dialog, const ControlRec& control) = 0;
    virtual void FocusChanged(DialogRec& dialog) = 0;
    virtual MsgResult MessageBox(const MessageBoxInfo& info) = 0;
    virtual bool FileOpen(Window owner, const FileOpenRequest& request, std::string* chosen) = 0;
};

// QUORIX_UI_REPORT=FILE: the layer appends a line to FILE for each change a
// user would see (menu states, dialogs opening and closing, control states,
// message boxes, the chooser, the client area), so tests outside the
// process read the states through the layer rather than from pixels.
void UiReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

DialogView* MakeGtkDialogView();
DialogView* MakeHeadlessDialogView();

}  // namespace qplat::detail
