// The client window's menu bar, kept in step with the emulation (a game
// running or not), and the menu commands: load an image through the file
// chooser, pause, stop, the configuration and About dialogs, exit, the window
// scale and full screen. All of it runs on the client's window thread.
#include "menus.h"

#include <strings.h>

#include <filesystem>
#include <iterator>

#include "config.h"
#include "dialogs.h"
#include "frontend.h"
#include "os2.h"

namespace {

// The second field is the id of the submenu an entry belongs to, 0 for the two on the bar itself,
// and each submenu's heading comes before its entries. The ids are the ones PM_Menu_Action
// switches on.
constexpr qplat::MenuEntry kMainMenu[] = {
    {IDM_EMULATION, 0, "~Emulation"},
    {IDM_LOAD_ROM, IDM_EMULATION, "~Load ROM..."},
    {IDM_PAUSE, IDM_EMULATION, "~Pause emulation"},
    {IDM_STOP, IDM_EMULATION, "~Stop emulation"},
    {IDM_CONFIGURATION, IDM_EMULATION, "~Configuration..."},
    {0xFFFF, IDM_EMULATION, nullptr},
    {IDM_ABOUT, IDM_EMULATION, "~About..."},
    {IDM_EXIT, IDM_EMULATION, "~Exit Quorix"},
    {IDM_VIDEO, 0, "~Video"},
    {IDM_ACTUAL_SIZE, IDM_VIDEO, "~Actual size"},
    {IDM_DOUBLE_SIZE, IDM_VIDEO, "~Double size"},
    {IDM_QUADRUPLE_SIZE, IDM_VIDEO, "~Quadruple size"},
    {0xFFFF, IDM_VIDEO, nullptr},
    {IDM_FULL_SCREEN, IDM_VIDEO, "~Full screen"},
};

qplat::Window FrameWindow() { return TSRKC_clientState()->frameWindow.load(); }
qplat::Window ClientWindow() { return TSRKC_clientState()->clientWindow.load(); }

void SetItems(std::initializer_list<uint16_t> ids, bool enabled) {
    for (uint16_t id : ids) qplat::UiMenuEnable(FrameWindow(), id, enabled);
}

// The menu with no game: nothing to pause, stop or show full screen.
void ShowStoppedState() {
    SetItems({IDM_PAUSE, IDM_STOP, IDM_FULL_SCREEN}, false);
    SetItems({IDM_LOAD_ROM, IDM_CONFIGURATION}, true);
}

// The exact reverse of ShowStoppedState: an item added to one must be added to the other, or it
// keeps its last state. About, Exit and the size items are in neither and so stay usable in both.
void ShowRunningState() {
    SetItems({IDM_PAUSE, IDM_STOP, IDM_FULL_SCREEN}, true);
    SetItems({IDM_LOAD_ROM, IDM_CONFIGURATION}, false);
}

// The control key of entry INDEX, released, as the input handler takes it.
void PressControl(int index) { ProcessEvent(IE_KEYUP, static_cast<int16_t>(controls[index].key & 0xFF), 0); }

// A cancelled chooser leaves the settings and the current image untouched. Otherwise the file name
// is set before romSelected is posted, so that whoever wakes on the event finds the new name in
// place.
void LoadRom() {
    std::string chosen;
    if (!qplat::UiFileOpen(ClientWindow(), RomChooserRequest(), &chosen)) return;
    setup.romPath = chosen;
    SetRomFilename(chosen);
    SaveSetupToINI();
    qplat::EventPost(romSelected);
}

}  // namespace

// The text from the last dot on is compared, so "game.SFC" passes, while "game.smc.zip" gives
// ".zip" and is refused. Under the ROM filter a name with no dot is refused too.
bool MyFileDialog(const std::string& name, const std::string& type) {
    if (type.empty() || type != kRomFilterText) return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const char* extension = name.c_str() + dot;
    for (const char* wanted : {".smc", ".swc", ".sfc"})
        if (strcasecmp(extension, wanted) == 0) return true;
    return false;
}

qplat::FileOpenRequest RomChooserRequest() {
    qplat::FileOpenRequest request;
    request.title = "Open SNES ROM...";
    request.okLabel = "Load ROM";
    request.typeText = kRomFilterText;
    request.filter = MyFileDialog;
    if (!setup.romPath.empty()) {
        request.initialFile = setup.romPath;
    } else {
        std::error_code error;
        // The error_code overload does not throw: if the current directory cannot be read, the
        // initial directory is simply empty.
        request.initialDirectory = std::filesystem::current_path(error).string();
    }
    return request;
}

// The two state messages are also passed on to the default procedure, like any other message; its
// result is what the window gets back.
qplat::MsgResult AdditionalWindowProc(qplat::Window window, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2) {
    if (message == WM_EMULATION_STOPPED) ShowStoppedState();
    if (message == WM_EMULATION_STARTED) ShowRunningState();
    return qplat::UiDefaultWindowProc(window, message, p1, p2);
}

void PM_Window_Initializer() {
    RegisterHostBitmaps();
    qplat::UiSetMenu(FrameWindow(), kMainMenu, std::size(kMainMenu));
    // No state message has arrived yet when the menu is created, so the stopped state is set by
    // hand here.
    SetItems({IDM_PAUSE, IDM_STOP, IDM_FULL_SCREEN}, false);
    SetItems({IDM_CONFIGURATION}, true);
}

// Pause, stop and full screen go through ProcessEvent as key releases, so menu and keyboard share
// one path and a remapped key still works: the key is looked up in the controls table at the time
// of the command.
void PM_Menu_Action(uint32_t command) {
    switch (command) {
    case IDM_LOAD_ROM: LoadRom(); break;
    case IDM_PAUSE: PressControl(CONTROL_PAUSE); break;
    case IDM_STOP: PressControl(CONTROL_POWER_OFF); break;
    case IDM_CONFIGURATION: RunConfigurationDialog(ClientWindow()); break;
    case IDM_ABOUT: RunAboutDialog(ClientWindow()); break;
    case IDM_EXIT: qplat::UiPost(ClientWindow(), qplat::kUiClose, 0, 0); break;
    case IDM_ACTUAL_SIZE:
    case IDM_DOUBLE_SIZE:
    case IDM_QUADRUPLE_SIZE: {
        // The scale is a factor of 1, 2 or 4, posted to the client window rather than applied
        // here.
        const uint32_t factor = command == IDM_ACTUAL_SIZE ? 1 : command == IDM_DOUBLE_SIZE ? 2 : 4;
        qplat::UiPost(ClientWindow(), WM_SET_WINDOW_SCALE, factor, 1);
        break;
    }
    case IDM_FULL_SCREEN: PressControl(CONTROL_FULL_SCREEN); break;
    default: break;
    }
}
