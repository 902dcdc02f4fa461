// The dialog layer's records: menus by frame, dialogs by window, their
// controls' states, the registered bitmaps, and the user's actions turned
// into the dialog procedure's messages. The view (GTK or headless) only
// shows what the records hold. Runs on the window thread.
#include "dialog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "dialog_view.h"
#include "ui_backend.h"

namespace qplat {
namespace {

using detail::ControlRec;
using detail::DialogRec;
using detail::MenuItemRec;
using detail::MenuRec;

// One record per frame, replaced whole when UiSetMenu runs again. FindItem hands out pointers into
// a record's item vector, so they hold only until that frame's next UiSetMenu.
std::map<Window, MenuRec> gMenus;
// The records sit behind unique_ptr, so a DialogRec keeps its address from DlgCreate until
// DlgDestroy erases it. Pointers from FindDialog and FindControl end with that erase.
std::map<Window, std::unique_ptr<DialogRec>> gDialogs;
std::map<uint16_t, Bitmap> gBitmaps;
// Guards the two handlers below and nothing else. Callers copy a handler out under the lock and
// run it after releasing, so a handler may open another box or replace itself without deadlock.
std::mutex gHandlerLock;
std::function<MsgResult(const MessageBoxInfo&)> gBoxHandler;
std::function<std::string(const FileOpenRequest&)> gFileHandler;

// The text comes last because UiReport cuts long lines at the end: an overlong text then loses its
// own tail and not the state before it.
void ReportControl(const DialogRec& d, const ControlRec& c) {
    detail::UiReport("control \"%s\" %u checked=%d enabled=%d value=%d selection=%d text=%s", d.title.c_str(),
                     c.entry.id, c.checked, c.enabled, c.value, c.selection, c.text.c_str());
}

// The view is picked on the first call and kept for the life of the process, so a backend name
// that changes later has no effect.
detail::DialogView& View() {
    static detail::DialogView* view =
        UiBackendName() == "headless" ? detail::MakeHeadlessDialogView() : detail::MakeGtkDialogView();
    return *view;
}

DialogRec* FindDialog(Window dialog) {
    auto it = gDialogs.find(dialog);
    return it == gDialogs.end() ? nullptr : it->second.get();
}

// OWNER is filled in even when the control is missing, and is null when the dialog is gone. A
// non-null result therefore also means a valid owner, which Update and Usable rely on.
ControlRec* FindControl(Window dialog, uint16_t id, DialogRec** owner = nullptr) {
    DialogRec* d = FindDialog(dialog);
    if (owner) *owner = d;
    return d ? d->Find(id) : nullptr;
}

// Separators have no text and are passed over, so one that shares its id with a command cannot
// hide it. With duplicate ids the first entry of the table wins.
MenuItemRec* FindItem(Window frame, uint16_t id) {
    auto it = gMenus.find(frame);
    if (it == gMenus.end()) return nullptr;
    for (auto& item : it->second.items)
        if (item.entry.id == id && item.entry.text) return &item;
    return nullptr;
}

// Runs CHANGE on control ID and shows the result.
template <typename Change>
void Update(Window dialog, uint16_t id, Change change) {
    DialogRec* d = nullptr;
    ControlRec* c = FindControl(dialog, id, &d);
    if (!c) return;
    // The change comes first because both the report and the view read the record.
    change(*c);
    // Changes made before DlgRunModal, such as those during kDlgInit, are not reported one by one;
    // DlgRunModal reports each control once when it shows the dialog.
    if (d->shown) ReportControl(*d, *c);
    View().ControlChanged(*d, *c);
}

// Packs both values into p1: control 5 with kNotifyChange (3) gives 0x30005. Callers here do this
// last and touch no control pointer afterwards, since the procedure may have destroyed the dialog.
MsgResult Notify(Window dialog, uint16_t id, DlgNotify code) {
    return detail::Deliver(dialog, kDlgControl, id | (static_cast<MsgParam>(code) << 16), 0);
}

// A control the user may act on.
ControlRec* Usable(Window dialog, uint16_t id) {
    DialogRec* d = nullptr;
    ControlRec* c = FindControl(dialog, id, &d);
    // The null test on the control must stay first: it is what guarantees that the owner may be
    // read.
    if (!c || !c->enabled || d->ended) return nullptr;
    return c;
}

// Compared with the part of kUiChar's p1 from bit 16 up, where DlgUserKey puts the scan code.
constexpr MsgParam kEscapeScanCode = 1;

// A limit of 0 means no limit. The limit counts bytes: "abcdef" with 4 gives "abcd".
std::string Cut(const std::string& text, size_t limit) {
    return limit != 0 && text.size() > limit ? text.substr(0, limit) : text;
}

}  // namespace

// ---- menus ----------------------------------------------------------------------------------

std::string MenuPlainText(const char* text, char* mnemonic) {
    std::string plain;
    if (mnemonic) *mnemonic = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Only the tilde is dropped; the letter after it is appended on the next round. The first
        // marked letter becomes the mnemonic, and a tilde at the very end is kept as text, so "A~"
        // stays "A~".
        if (*p == '~' && p[1]) {
            if (mnemonic && !*mnemonic) *mnemonic = p[1];
            continue;
        }
        plain += *p;
    }
    return plain;
}

bool UiSetMenu(Window frame, const MenuEntry* entries, size_t count) {
    // A refused call leaves the frame's present menu as it was.
    if (!entries || count == 0 || !UiWindowAlive(frame)) return false;
    // The view lets go of the old menu before its record is overwritten below.
    if (gMenus.count(frame)) View().MenuGone(frame);
    MenuRec menu;
    menu.frame = frame;
    for (size_t i = 0; i < count; ++i) {
        MenuItemRec item;
        // This copies the pointer to the text and not the characters, so the table's strings have
        // to outlive the menu record.
        item.entry = entries[i];
        item.enabled = entries[i].text != nullptr;  // separators are disabled
        // An entry is a submenu when some other entry names it as parent. The text test matters
        // because action bar entries have parent 0: a separator with id 0 would otherwise pass for
        // their submenu.
        for (size_t j = 0; j < count; ++j)
            if (entries[j].parent == entries[i].id && entries[i].text) item.submenu = true;
        menu.items.push_back(item);
    }
    gMenus[frame] = menu;
    // Only commands are reported, not separators or submenu titles.
    for (const MenuItemRec& item : menu.items)
        if (item.entry.text && !item.submenu) detail::UiReport("menu %u %d", item.entry.id, item.enabled);
    // The view gets the stored record, not the local one, which ends with this function.
    View().MenuBuilt(gMenus[frame]);
    return true;
}

void UiMenuEnable(Window frame, uint16_t id, bool enabled) {
    MenuItemRec* item = FindItem(frame, id);
    // An unchanged state stops here, so programs can set it repeatedly without extra report lines
    // or view updates.
    if (!item || item->enabled == enabled) return;
    item->enabled = enabled;
    detail::UiReport("menu %u %d", id, enabled);
    View().MenuItemChanged(gMenus[frame], *item);
}

bool UiMenuEnabled(Window frame, uint16_t id) {
    const MenuItemRec* item = FindItem(frame, id);
    return item && item->enabled;
}

bool UiMenuChoose(Window frame, uint16_t id) {
    const MenuItemRec* item = FindItem(frame, id);
    // A submenu title is refused even though it is enabled, because it only opens its entries.
    if (!item || !item->enabled || item->submenu) return false;
    // The command is posted, not delivered on the spot, so it is handled when the window thread's
    // loop takes it up.
    return UiPost(UiPartnerOf(frame), kUiCommand, id, 0);
}

// ---- dialogs --------------------------------------------------------------------------------

Window DlgCreate(Window owner, const DialogTable& table, WindowProc proc) {
    if (table.controls.empty() || !proc) return 0;
    const Window window = UiCreateWindow(proc);
    if (!window) return 0;
    auto d = std::make_unique<DialogRec>();
    d->window = window;
    d->owner = owner;
    d->proc = proc;
    d->title = table.title ? table.title : "";
    // The dialog starts at the desktop origin until DlgMove or DlgCentre places it. A table of 200
    // by 100 units gives 400 by 200 pixels.
    d->rect = UiRect{0, 0, table.width * kDialogUnitPixels, table.height * kDialogUnitPixels};
    for (const ControlEntry& cs : table.controls) {
        ControlRec c;
        c.entry = cs;
        // Spin buttons and scroll bars show their value, so any table text is ignored for them; a
        // null text becomes an empty one.
        c.text = cs.kind == ControlKind::Spin || cs.kind == ControlKind::HScroll || !cs.text ? "" : cs.text;
        d->controls.push_back(c);
    }
    // Taken before the move because d is null afterwards. The record itself stays where it is, so
    // the reference remains good.
    DialogRec& rec = *d;
    gDialogs[window] = std::move(d);
    View().DialogBuilt(rec);
    // Sent only once the record is stored and the view has built its controls, so the procedure
    // can already use every Dlg call on this window. It may also end the dialog here, which DlgRun
    // checks.
    detail::Deliver(window, kDlgInit, 0, 0);
    return window;
}

MsgResult DlgRunModal(Window dialog) {
    DialogRec* d = FindDialog(dialog);
    if (!d) return 0;
    d->shown = true;
    View().DialogShown(*d);
    detail::UiReport("dialog open \"%s\" %d %d %d %d", d->title.c_str(), d->rect.x, d->rect.y, d->rect.width,
                     d->rect.height);
    for (const ControlRec& c : d->controls) ReportControl(*d, c);
    const bool running = UiRunLoopWhile([dialog] {
        // The record is looked up afresh on each pass, since a message handled by the loop may
        // have destroyed the dialog. The pointer fetched at the top must not be used after the
        // loop for the same reason.
        DialogRec* rec = FindDialog(dialog);
        return rec && !rec->ended;
    });
    // If the dialog was destroyed meanwhile, DlgEnded leaves this 0 in place and DlgDestroy does
    // nothing.
    MsgResult result = 0;
    DlgEnded(dialog, &result);
    DlgDestroy(dialog);
    return running ? result : 0;
}

MsgResult DlgRun(Window owner, const DialogTable& table, WindowProc proc) {
    const Window dialog = DlgCreate(owner, table, proc);
    if (!dialog) return 0;
    // A dialog destroyed during kDlgInit also counts as ended and gives 0. Either way it is never
    // shown, and neither an open nor a closed line is reported.
    if (DlgEnded(dialog)) {  // ended during kDlgInit
        MsgResult result = 0;
        DlgEnded(dialog, &result);
        DlgDestroy(dialog);
        return result;
    }
    return DlgRunModal(dialog);
}

void DlgEnd(Window dialog, MsgResult result) {
    DialogRec* d = FindDialog(dialog);
    // The first result stands; later calls are ignored. The record stays readable until
    // DlgDestroy, but the DlgUser calls no longer act on it.
    if (!d || d->ended) return;
    d->ended = true;
    d->result = result;
    detail::Backend().Wake();  // the modal loop looks again
}

bool DlgEnded(Window dialog, MsgResult* result) {
    DialogRec* d = FindDialog(dialog);
    // A dialog that is gone counts as ended, but RESULT is left untouched, so callers set it
    // beforehand.
    if (!d) return true;
    if (result) *result = d->result;
    return d->ended;
}

void DlgDestroy(Window dialog) {
    auto it = gDialogs.find(dialog);
    if (it == gDialogs.end()) return;
    // The procedure hears of the end while the record still exists and can read its controls one
    // last time. The erase comes last because the report and the view still use the record.
    detail::Deliver(dialog, kUiDestroy, 0, 0);
    if (it->second->shown)
        detail::UiReport("dialog closed \"%s\" %lu", it->second->title.c_str(),
                         static_cast<unsigned long>(it->second->result));
    View().DialogGone(*it->second);
    UiDestroyWindow(dialog);
    gDialogs.erase(it);
}

bool DlgAlive(Window dialog) { return FindDialog(dialog) != nullptr; }

MsgResult DlgDefaultProc(Window dialog, uint32_t message, MsgParam p1, MsgParam) {
    switch (message) {
    case kUiCommand: {
        const ControlRec* c = FindControl(dialog, static_cast<uint16_t>(p1 & 0xFFFF));
        // A command carrying the id of anything but a push button is ignored.
        if (c && (c->entry.kind == ControlKind::Button || c->entry.kind == ControlKind::DefaultButton))
            DlgEnd(dialog, p1 & 0xFFFF);
        return 0;
    }
    case kUiClose: DlgEnd(dialog, kMbCancel); return 0;
    // The low 16 bits of p1 hold flags and the high bits the scan code. Pressing Esc arrives as 1
    // << 16 with kKeyHasScanCode set; its release and its repeats are not taken.
    case kUiChar:
        // Esc cancels, as the Cancel button (id 2) does.
        if ((p1 & kKeyHasScanCode) && !(p1 & (kKeyUp | kKeyRepeat)) && (p1 >> 16) == kEscapeScanCode) {
            // Going through Deliver lets the dialog's own procedure see the same command as a
            // click on the button, so it can react in its own way before the default ends the
            // dialog.
            if (FindControl(dialog, kMbCancel))
                detail::Deliver(dialog, kUiCommand, kMbCancel, 0);
            else
                DlgEnd(dialog, kMbCancel);
            return 0;
        }
        return kDlgKeyNotUsed;
    default: return 0;
    }
}

UiRect DlgRect(Window dialog) {
    const DialogRec* d = FindDialog(dialog);
    return d ? d->rect : UiRect{};
}

void DlgMove(Window dialog, int32_t x, int32_t y) {
    DialogRec* d = FindDialog(dialog);
    if (!d) return;
    d->rect.x = x;
    d->rect.y = y;
    View().DialogMoved(*d);
}

void DlgCentre(Window dialog) {
    const UiRect desktop = UiDesktop();
    const UiRect r = DlgRect(dialog);
    // On a desktop 1024 wide, a dialog 401 wide lands at 311. One wider than the desktop gets a
    // negative offset: 901 on 800 gives -50.
    DlgMove(dialog, desktop.x + (desktop.width - r.width) / 2, desktop.y + (desktop.height - r.height) / 2);
}

void DlgSetCheck(Window dialog, uint16_t id, bool checked) {
    DialogRec* d = FindDialog(dialog);
    ControlRec* c = d ? d->Find(id) : nullptr;
    if (!c) return;
    if (checked && c->entry.kind == ControlKind::Radio) {
        // The other radios of its group (the run of radios around it) go out.
        auto self = std::find_if(d->controls.begin(), d->controls.end(), [&](auto& r) { return &r == c; });
        // The entry before is tested ahead of the step back, so the walk never leaves the vector.
        // In the order Text, Radio 10, Radio 11, Radio 12, Button, checking 11 clears 10 and 12
        // and stops at the other kinds.
        for (auto it = self; it != d->controls.begin() && (it - 1)->entry.kind == ControlKind::Radio;) {
            --it;
            Update(dialog, it->entry.id, [](ControlRec& r) { r.checked = false; });
        }
        for (auto it = self + 1; it != d->controls.end() && it->entry.kind == ControlKind::Radio; ++it)
            Update(dialog, it->entry.id, [](ControlRec& r) { r.checked = false; });
    }
    // The chosen radio is set after the others are out, so a view never shows two checked because
    // of this call. Unchecking a radio leaves the rest of its group alone.
    Update(dialog, id, [&](ControlRec& r) { r.checked = checked; });
}

bool DlgChecked(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    return c && c->checked;
}

void DlgEnable(Window dialog, uint16_t id, bool enabled) {
    Update(dialog, id, [&](ControlRec& c) { c.enabled = enabled; });
}

bool DlgEnabled(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    return c && c->enabled;
}

void DlgSetText(Window dialog, uint16_t id, const std::string& text) {
    Update(dialog, id, [&](ControlRec& c) { c.text = Cut(text, c.textLimit); });
}

std::string DlgText(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    if (!c) return "";
    // A spin button reads back its value; text given to it through DlgSetText does not show up
    // here.
    if (c->entry.kind == ControlKind::Spin) return std::to_string(c->value);
    return c->text;
}

void DlgSetTextLimit(Window dialog, uint16_t id, size_t limit) {
    Update(dialog, id, [&](ControlRec& c) {
        c.textLimit = limit;
        // A lower limit shortens the present text at once, and raising it later does not bring the
        // rest back.
        c.text = Cut(c.text, limit);
    });
}

void DlgSpinSetLimits(Window dialog, uint16_t id, int32_t low, int32_t high) {
    Update(dialog, id, [&](ControlRec& c) {
        // Limits given in the wrong order are swapped, because std::clamp needs low <= high here
        // and in every later change of the value. Limits 10 and 1 become 1 to 10, and a value of 0
        // moves to 1 without a notification.
        c.low = std::min(low, high);
        c.high = std::max(low, high);
        c.value = std::clamp(c.value, c.low, c.high);
    });
}

void DlgSpinSetValue(Window dialog, uint16_t id, int32_t value) {
    const ControlRec* c = FindControl(dialog, id);
    if (!c || c->entry.kind != ControlKind::Spin) return;
    Update(dialog, id, [&](ControlRec& r) { r.value = std::clamp(value, r.low, r.high); });
    // Sent even when the value did not change, so a procedure that sets the same spin button while
    // handling kNotifyChange triggers another one.
    Notify(dialog, id, kNotifyChange);
}

int32_t DlgSpinValue(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    return c ? c->value : 0;
}

void DlgScrollSetRange(Window dialog, uint16_t id, int32_t low, int32_t high) {
    // Scroll bars keep range and position in the same low, high and value fields as spin buttons.
    DlgSpinSetLimits(dialog, id, low, high);
}

void DlgScrollSetPos(Window dialog, uint16_t id, int32_t position) {
    // Unlike DlgSpinSetValue this sends no notification, so a procedure can set the position while
    // it handles kDlgScroll.
    Update(dialog, id, [&](ControlRec& c) { c.value = std::clamp(position, c.low, c.high); });
}

int32_t DlgScrollPos(Window dialog, uint16_t id) { return DlgSpinValue(dialog, id); }

void DlgListAdd(Window dialog, uint16_t id, const std::string& item) {
    Update(dialog, id, [&](ControlRec& c) { c.items.push_back(item); });
}

void DlgListSelect(Window dialog, uint16_t id, int32_t index) {
    const ControlRec* c = FindControl(dialog, id);
    // The size is widened to a signed type so that -1 compares as less than it; against an
    // unsigned size, -1 would look huge and clearing would be refused. An empty list accepts only
    // -1.
    if (!c || index < -1 || index >= static_cast<int64_t>(c->items.size())) return;
    Update(dialog, id, [&](ControlRec& r) { r.selection = index; });
    if (index >= 0) Notify(dialog, id, kNotifySelect);
}

int32_t DlgListSelection(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    return c ? c->selection : -1;
}

size_t DlgListCount(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    return c ? c->items.size() : 0;
}

void DlgSetFocus(Window dialog, uint16_t id) {
    DialogRec* d = FindDialog(dialog);
    if (!d || !d->Find(id)) return;
    // The program's own move of the focus goes to the view and sends no kUiFocus. DlgUserFocus
    // works the other way round: it sends the message and does not call the view.
    d->focus = id;
    View().FocusChanged(*d);
}

uint16_t DlgFocus(Window dialog) {
    const DialogRec* d = FindDialog(dialog);
    return d ? d->focus : 0;
}

UiRect DlgControlRect(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    if (!c) return UiRect{};
    return UiRect{c->entry.x * kDialogUnitPixels, c->entry.y * kDialogUnitPixels, c->entry.width * kDialogUnitPixels,
                  c->entry.height * kDialogUnitPixels};
}

// ---- the user's actions ---------------------------------------------------------------------

void DlgUserClick(Window dialog, uint16_t id) {
    ControlRec* c = Usable(dialog, id);
    if (!c) return;
    switch (c->entry.kind) {
    case ControlKind::Check:
        DlgSetCheck(dialog, id, !c->checked);
        Notify(dialog, id, kNotifyClicked);
        break;
    case ControlKind::Radio:
        // Clicking a radio that is already on keeps it on, and still notifies.
        DlgSetCheck(dialog, id, true);
        Notify(dialog, id, kNotifyClicked);
        break;
    case ControlKind::Button:
    case ControlKind::DefaultButton: detail::Deliver(dialog, kUiCommand, id, 0); break;
    default: break;
    }
}

void DlgUserType(Window dialog, uint16_t id, const std::string& text) {
    ControlRec* c = Usable(dialog, id);
    if (!c) return;
    if (c->entry.kind == ControlKind::Spin) {
        // Only digits are taken; the value stays inside the limits.
        std::string digits;
        // Other characters, signs included, are skipped: "-12a3" reads as 123. Nine digits at most
        // keep the number within int32_t, so std::stoi cannot throw.
        for (char ch : text)
            if (ch >= '0' && ch <= '9' && digits.size() < 9) digits += ch;
        // Text without a digit counts as the low limit. With limits 1 to 100, "250" becomes 100 in
        // the next step.
        const int32_t value = digits.empty() ? c->low : std::stoi(digits);
        Update(dialog, id, [&](ControlRec& r) { r.value = std::clamp(value, r.low, r.high); });
        Notify(dialog, id, kNotifyChange);
    } else if (c->entry.kind == ControlKind::Entry && !(c->entry.style & kCtlReadOnly)) {
        Update(dialog, id, [&](ControlRec& r) { r.text = Cut(text, r.textLimit); });
        Notify(dialog, id, kNotifyChange);
    }
}

void DlgUserSpin(Window dialog, uint16_t id, int32_t steps) {
    ControlRec* c = Usable(dialog, id);
    if (!c || c->entry.kind != ControlKind::Spin) return;
    // Added in 64 bits so that a step from 2147483647 does not overflow before the clamp brings it
    // back inside the limits.
    const int64_t wanted = int64_t{c->value} + steps;
    Update(dialog, id,
           [&](ControlRec& r) { r.value = static_cast<int32_t>(std::clamp<int64_t>(wanted, r.low, r.high)); });
    Notify(dialog, id, kNotifyChange);
}

void DlgUserScroll(Window dialog, uint16_t id, ScrollCommand command) {
    ControlRec* c = Usable(dialog, id);
    if (!c || c->entry.kind != ControlKind::HScroll) return;
    // The position is not touched here; the procedure decides and moves the bar with
    // DlgScrollSetPos.
    detail::Deliver(dialog, kDlgScroll, id, command);
}

void DlgUserSelect(Window dialog, uint16_t id, int32_t index) {
    // DlgListSelect itself accepts disabled lists and ended dialogs, so the check belongs here.
    // Negative indexes are refused, which leaves clearing the selection to the program.
    if (index >= 0 && Usable(dialog, id)) DlgListSelect(dialog, id, index);
}

bool DlgUserKey(Window dialog, uint32_t scanCode, bool release) {
    DialogRec* d = FindDialog(dialog);
    if (!d || d->ended) return false;
    const MsgParam flags = kKeyHasScanCode | (release ? MsgParam{kKeyUp} : MsgParam{0});
    // Any result other than kDlgKeyNotUsed counts as used, including a plain 0 from the procedure.
    return detail::Deliver(dialog, kUiChar, flags | (static_cast<MsgParam>(scanCode & 0xFFFF) << 16), 0) !=
           kDlgKeyNotUsed;
}

void DlgUserFocus(Window dialog, uint16_t id) {
    DialogRec* d = FindDialog(dialog);
    if (!d || d->ended) return;
    const uint16_t old = d->focus;
    // A view that reports back the focus DlgSetFocus has just stored causes no message.
    if (old == id) return;
    // Stored before the message, so DlgFocus already gives the new control while p1 carries the
    // old one. Leaving control 5 for 0 sends p1 = 5 and p2 = 0.
    d->focus = id;
    detail::Deliver(dialog, kUiFocus, old, id != 0 ? 1 : 0);
}

// ---- bitmaps --------------------------------------------------------------------------------

void UiRegisterBitmap(uint16_t id, Bitmap bitmap) {
    // The data must hold exactly three bytes per pixel, 12 for a 2 by 2 bitmap, since ScaleBitmap
    // indexes it by width and height alone. Anything else removes an earlier bitmap of this id.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgb.size() != static_cast<size_t>(bitmap.width) * bitmap.height * 3) {
        gBitmaps.erase(id);
        return;
    }
    gBitmaps[id] = std::move(bitmap);
}

const Bitmap* UiFindBitmap(uint16_t id) {
    auto it = gBitmaps.find(id);
    return it == gBitmaps.end() ? nullptr : &it->second;
}

Bitmap ScaleBitmap(const Bitmap& source, int32_t width, int32_t height) {
    Bitmap out;
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        // Samples at the centre of each destination row: shrinking 4 rows to 2 takes rows 1 and 3,
        // and stretching 2 to 4 takes 0, 0, 1, 1. The result is always below source.height, so no
        // bounds check is needed.
        const int64_t sy = (int64_t{y} * 2 + 1) * source.height / (int64_t{height} * 2);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t sx = (int64_t{x} * 2 + 1) * source.width / (int64_t{width} * 2);
            // Rows follow each other without padding, so a pixel starts at (row * width + column)
            // * 3.
            const uint8_t* s = &source.rgb[(static_cast<size_t>(sy) * source.width + sx) * 3];
            std::copy(s, s + 3, &out.rgb[(static_cast<size_t>(y) * width + x) * 3]);
        }
    }
    return out;
}

Bitmap DlgBitmapPicture(Window dialog, uint16_t id) {
    const ControlRec* c = FindControl(dialog, id);
    if (!c || c->entry.kind != ControlKind::Bitmap) return Bitmap{};
    const Bitmap* source = UiFindBitmap(c->entry.bitmap);
    if (!source) return Bitmap{};
    const UiRect r = DlgControlRect(dialog, id);
    return ScaleBitmap(*source, r.width, r.height);
}

// ---- message boxes and the file chooser -----------------------------------------------------

MsgResult UiMessageBox(Window owner, const std::string& text, const std::string& title, MessageBoxKind kind) {
    const MessageBoxInfo info{owner, text, title, kind};
    // Reported before the box opens, so the line is there while the box still waits for an answer.
    detail::UiReport("box \"%s\" %s", title.c_str(), text.c_str());
    std::function<MsgResult(const MessageBoxInfo&)> handler;
    {
        std::lock_guard<std::mutex> held(gHandlerLock);
        handler = gBoxHandler;
    }
    const MsgResult result = handler ? handler(info) : View().MessageBox(info);
    // The kind limits the answer, whatever the handler or view returned: an error box gives Cancel
    // and a notice Ok. Only a question passes the choice on, and anything but Ok counts as Cancel.
    if (kind == MessageBoxKind::Error) return kMbCancel;
    if (kind == MessageBoxKind::Notice) return kMbOk;
    return result == kMbOk ? kMbOk : kMbCancel;
}

void UiSetMessageBoxHandler(std::function<MsgResult(const MessageBoxInfo&)> handler) {
    std::lock_guard<std::mutex> held(gHandlerLock);
    gBoxHandler = std::move(handler);
}

bool UiFileOpen(Window owner, const FileOpenRequest& request, std::string* chosen) {
    std::function<std::string(const FileOpenRequest&)> handler;
    {
        std::lock_guard<std::mutex> held(gHandlerLock);
        handler = gFileHandler;
    }
    detail::UiReport("chooser \"%s\" %s", request.title.c_str(),
                     request.initialFile.empty() ? request.initialDirectory.c_str() : request.initialFile.c_str());
    std::string name;
    bool ok;
    if (handler) {
        name = handler(request);
        ok = !name.empty();
    } else {
        ok = View().FileOpen(owner, request, &name);
    }
    // CHOSEN may be null, and is left untouched on a cancel.
    if (ok && chosen) *chosen = name;
    return ok;
}

std::vector<std::string> UiFileListing(const std::string& directory, const FileOpenRequest& request,
                                       const std::string& type) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // Without a filter every name is listed.
        if (entry.is_directory(error) || !request.filter || request.filter(name, type)) names.push_back(name);
    }
    // The directory iterator gives names in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

void UiSetFileOpenHandler(std::function<std::string(const FileOpenRequest&)> handler) {
    std::lock_guard<std::mutex> held(gHandlerLock);
    gFileHandler = std::move(handler);
}

// ---- the report ----------------------------------------------------------------------------

namespace detail {

void UiReport(const char* format, ...) {
    // The environment is read once, on the first report; without the variable each later call
    // returns at once.
    static const char* path = std::getenv("QUORIX_UI_REPORT");
    if (!path || !*path) return;
    static std::mutex lock;
    // A line holds at most 1023 characters; vsnprintf cuts the rest.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> held(lock);
    // Opened and closed for each line, so another process can read the report while the program
    // runs, and lines already written survive a crash.
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

}  // namespace detail

// ---- the headless view ----------------------------------------------------------------------

namespace detail {
namespace {

// The records already hold the full state, so there is nothing to do when they change. Only the
// two calls that need an answer from a user have a body.
class HeadlessDialogView final : public DialogView {
public:
    void MenuBuilt(const MenuRec&) override {}
    void MenuItemChanged(const MenuRec&, const MenuItemRec&) override {}
    void MenuGone(Window) override {}
    void DialogBuilt(DialogRec&) override {}
    void DialogShown(DialogRec&) override {}
    void DialogMoved(DialogRec&) override {}
    void DialogGone(DialogRec&) override {}
    void ControlChanged(DialogRec&, const ControlRec&) override {}
    void FocusChanged(DialogRec&) override {}
    MsgResult MessageBox(const MessageBoxInfo& info) override {
        std::fprintf(stderr, "headless message box \"%s\": %s\n", info.title.c_str(), info.text.c_str());
        return info.kind == MessageBoxKind::Error ? MsgResult{kMbCancel} : MsgResult{kMbOk};
    }
    bool FileOpen(Window, const FileOpenRequest&, std::string* chosen) override {
        // Read at each chooser, and an unset or empty variable acts as a cancel.
        const char* choice = std::getenv("QUORIX_FILE_CHOICE");
        if (!choice || !*choice) return false;
        *chosen = choice;
        return true;
    }
};

}  // namespace

DialogView* MakeHeadlessDialogView() { return new HeadlessDialogView(); }

}  // namespace detail
}  // namespace qplat
