// The window system's menus, dialogs, message boxes and file chooser.
//
// Menus and dialogs are built from tables and kept as records here (the
// model): a menu item's state, a control's check, text, value, limits, list
// and selection. The backend only shows them: GTK builds widgets from the
// records and turns what the user does into the same calls a test makes
// (DlgUser*); the headless backend shows nothing, so the same dialog
// procedures run without a display and tests drive them through DlgUser*.
//
// Everything here runs on the window thread that owns the frame or dialog,
// except UiPost to a dialog, which any thread may do (a post to a dialog that
// is gone is dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui.h"

namespace qplat {

// ---- menus ----------------------------------------------------------------------------------

// One entry of a menu table. PARENT 0 puts the entry on the action bar. A
// null TEXT is a separator. "~" in TEXT marks the mnemonic letter.
struct MenuEntry {
    uint16_t id;
    uint16_t parent;
    const char* text;
};

// Gives FRAME the action bar of the table; every command starts enabled.
bool UiSetMenu(Window frame, const MenuEntry* entries, size_t count);
// Enables or disables item ID of FRAME's menu, searching every submenu.
void UiMenuEnable(Window frame, uint16_t id, bool enabled);
// False for a disabled item or one the menu does not hold.
bool UiMenuEnabled(Window frame, uint16_t id);
// The user chose item ID: when it is an enabled command, kUiCommand with the
// id is posted to the frame's client window. False when nothing was posted.
bool UiMenuChoose(Window frame, uint16_t id);
// "~Load ROM..." becomes "Load ROM..." (the mnemonic letter is *mnemonic).
std::string MenuPlainText(const char* text, char* mnemonic = nullptr);

// ---- dialogs --------------------------------------------------------------------------------

enum class ControlKind : uint8_t {
    Text,           // static text
    Group,          // group box
    Check,          // automatic check box
    Radio,          // automatic radio button; consecutive radios form a group
    HScroll,        // horizontal scroll bar
    Spin,           // numeric spin button
    List,           // list box with horizontal scrolling
    Button,         // push button: kUiCommand with its id
    DefaultButton,  // the push button Enter presses
    Entry,          // entry field
    Bitmap,         // "Bitmap Scaler": a registered bitmap stretched to the control
};

// Control style bits.
enum : uint32_t {
    kCtlCentre = 0x01,         // text centred
    kCtlWrap = 0x02,           // text word-wrapped
    kCtlReadOnly = 0x04,       // entry field the user cannot edit
    kCtlSerifItalic14 = 0x08,  // text in a 14-point serif italic font
    kCtlSansBold9 = 0x10,      // text in a 9-point bold sans font
};

// One control of a dialog table; positions and sizes in dialog units, from
// the dialog's top left. A bitmap control's TEXT is unused and BITMAP names
// its bitmap.
struct ControlEntry {
    uint16_t id;
    ControlKind kind;
    const char* text;
    int16_t x, y, width, height;
    uint32_t style = 0;
    uint16_t bitmap = 0;
};

struct DialogTable {
    const char* title;
    int16_t width, height;  // dialog units
    std::vector<ControlEntry> controls;
};

// Pixels of one dialog unit, across and down.
constexpr int32_t kDialogUnitPixels = 2;

// Messages to a dialog procedure besides kUiCommand (p1: push button id),
// kUiChar (as for windows) and kUiFocus (p1: control losing or gaining the
// focus, p2: non-zero when the dialog gains it).
enum : uint32_t {
    kDlgInit = 0x0100,  // once, after the controls exist and before the dialog shows
    kDlgControl,        // p1 = control id | notification << 16
    kDlgScroll,         // p1 = scroll bar id, p2 = ScrollCommand
};

enum DlgNotify : uint32_t {
    kNotifyClicked = 1,  // check box or radio button clicked (its state already changed)
    kNotifySelect = 2,   // list selection changed
    kNotifyChange = 3,   // entry text or spin value changed (by the user or the program)
};

enum ScrollCommand : uint32_t {
    kScrollLineLeft = 1,
    kScrollLineRight,
    kScrollPageLeft,
    kScrollPageRight,
    kScrollTrack,  // the slider was dragged: the position stays unless the procedure sets it
};

// Result of kUiChar's default handling: the key was not used.
constexpr MsgResult kDlgKeyNotUsed = 1;

// Creates the dialog (hidden), sends kDlgInit and returns its window, which
// the procedure receives. 0 when the table is empty.
Window DlgCreate(Window owner, const DialogTable& table, WindowProc proc);
// Shows the dialog and runs the window thread's loop (posted messages keep
// being handled) until DlgEnd; destroys it and gives DlgEnd's result. 0 when
// the window thread quits meanwhile.
MsgResult DlgRunModal(Window dialog);
// Creates, runs and destroys.
MsgResult DlgRun(Window owner, const DialogTable& table, WindowProc proc);
void DlgEnd(Window dialog, MsgResult result);
bool DlgEnded(Window dialog, MsgResult* result = nullptr);
void DlgDestroy(Window dialog);
bool DlgAlive(Window dialog);
// The system's default handling: any push button's kUiCommand and kUiClose
// end the dialog (with the id, or 2); pressing Esc is the command of button
// 2 (or ends the dialog with 2 when it has none); other keys give
// kDlgKeyNotUsed.
MsgResult DlgDefaultProc(Window dialog, uint32_t message, MsgParam p1, MsgParam p2);

// The dialog's rectangle in pixels (desktop coordinates) and its moving.
UiRect DlgRect(Window dialog);
void DlgMove(Window dialog, int32_t x, int32_t y);
// Moves the dialog to the centre of the desktop, rounding toward zero.
void DlgCentre(Window dialog);

// Control states. A control the dialog does not hold reads as 0, "" or false.
void DlgSetCheck(Window dialog, uint16_t id, bool checked);
bool DlgChecked(Window dialog, uint16_t id);
void DlgEnable(Window dialog, uint16_t id, bool enabled);
bool DlgEnabled(Window dialog, uint16_t id);
void DlgSetText(Window dialog, uint16_t id, const std::string& text);
std::string DlgText(Window dialog, uint16_t id);
void DlgSetTextLimit(Window dialog, uint16_t id, size_t limit);  // entry fields; longer texts are cut
// Spin buttons: limits and value (setting the value notifies kNotifyChange).
void DlgSpinSetLimits(Window dialog, uint16_t id, int32_t low, int32_t high);
void DlgSpinSetValue(Window dialog, uint16_t id, int32_t value);
int32_t DlgSpinValue(Window dialog, uint16_t id);
// Scroll bars: range and position (the position is kept inside the range).
void DlgScrollSetRange(Window dialog, uint16_t id, int32_t low, int32_t high);
void DlgScrollSetPos(Window dialog, uint16_t id, int32_t position);
int32_t DlgScrollPos(Window dialog, uint16_t id);
// List boxes.
void DlgListAdd(Window dialog, uint16_t id, const std::string& item);
void DlgListSelect(Window dialog, uint16_t id, int32_t index);  // notifies kNotifySelect; -1 clears it quietly
int32_t DlgListSelection(Window dialog, uint16_t id);           // -1 for none
size_t DlgListCount(Window dialog, uint16_t id);
// The focus among the dialog's controls (0: none).
void DlgSetFocus(Window dialog, uint16_t id);
uint16_t DlgFocus(Window dialog);
// The control's rectangle in pixels, relative to the dialog.
UiRect DlgControlRect(Window dialog, uint16_t id);

// What the user does, as the backend reports it and tests drive it. Nothing
// happens on a disabled control or while the dialog is ended.
void DlgUserClick(Window dialog, uint16_t id);                          // check, radio or push button
void DlgUserType(Window dialog, uint16_t id, const std::string& text);  // entry or spin text
void DlgUserSpin(Window dialog, uint16_t id, int32_t steps);            // spin arrows: +1 up, -1 down
void DlgUserScroll(Window dialog, uint16_t id, ScrollCommand command);
void DlgUserSelect(Window dialog, uint16_t id, int32_t index);
// A key reaches the dialog (from its focused control); true when it was used.
bool DlgUserKey(Window dialog, uint32_t scanCode, bool release);
// The user moves the focus to control ID (0: away from the dialog).
void DlgUserFocus(Window dialog, uint16_t id);

// ---- bitmaps --------------------------------------------------------------------------------

// A bitmap of the program's resources: 24-bit RGB, rows top to bottom.
struct Bitmap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
// Makes bitmap ID loadable by bitmap controls (an empty bitmap removes it).
void UiRegisterBitmap(uint16_t id, Bitmap bitmap);
// Null when ID was never registered (the control then draws nothing).
const Bitmap* UiFindBitmap(uint16_t id);
// The bitmap stretched to WIDTH x HEIGHT (nearest source pixel), whatever
// the aspect; empty for a missing bitmap or an empty size.
Bitmap ScaleBitmap(const Bitmap& source, int32_t width, int32_t height);
// What a bitmap control of the dialog shows now, at its own size.
Bitmap DlgBitmapPicture(Window dialog, uint16_t id);

// ---- message boxes --------------------------------------------------------------------------

enum class MessageBoxKind : uint8_t {
    Error,     // error icon, one Cancel button
    Notice,    // information icon, Ok
    Question,  // information icon, Ok and Cancel
};
enum : MsgResult { kMbOk = 1, kMbCancel = 2 };

struct MessageBoxInfo {
    Window owner;
    std::string text, title;
    MessageBoxKind kind;
};
// Runs a modal, moveable box owned by OWNER; kMbOk or kMbCancel.
MsgResult UiMessageBox(Window owner, const std::string& text, const std::string& title, MessageBoxKind kind);
// Tests (and the headless backend): a handler that answers every box in
// place of the user; null puts the backend back. Headless without a handler
// answers Ok, or Cancel for an error box.
void UiSetMessageBoxHandler(std::function<MsgResult(const MessageBoxInfo&)> handler);

// ---- the file chooser -----------------------------------------------------------------------

// The type text of the chooser's own type that lists every file.
constexpr const char* kAllFilesType = "All files";

struct FileOpenRequest {
    std::string title;
    std::string okLabel;
    std::string typeText;  // the program's own type
    // Decides for each file NAME whether it is listed while the chooser's
    // type text is TYPE (the program's typeText or kAllFilesType).
    std::function<bool(const std::string& name, const std::string& type)> filter;
    std::string initialFile;       // preselected file, or empty
    std::string initialDirectory;  // used when initialFile is empty
};
// Runs a modal open dialog centred on the desktop, owned by OWNER. True with
// the chosen full file name when the user confirms.
bool UiFileOpen(Window owner, const FileOpenRequest& request, std::string* chosen);
// The names of DIRECTORY the chooser lists under TYPE, sorted; directories
// are always listed (the user walks through them).
std::vector<std::string> UiFileListing(const std::string& directory, const FileOpenRequest& request,
                                       const std::string& type);
// Tests (and headless): answers every file chooser; the handler gets the
// request and returns the chosen name, or empty for a cancel.
void UiSetFileOpenHandler(std::function<std::string(const FileOpenRequest&)> handler);

}  // namespace qplat
