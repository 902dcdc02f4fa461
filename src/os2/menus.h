// The client window's menu bar and its commands, and the file chooser's ROM
// filter. The callbacks (AdditionalWindowProc, PM_Window_Initializer,
// PM_Menu_Action, declared in frontend.h) run on the client's window thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// Menu item ids of the action bar.
enum MenuId : uint16_t {
    IDM_EMULATION = 100,
    IDM_LOAD_ROM = 101,
    IDM_PAUSE = 102,
    IDM_STOP = 103,
    IDM_CONFIGURATION = 104,
    IDM_ABOUT = 105,
    IDM_EXIT = 106,
    IDM_VIDEO = 200,
    IDM_ACTUAL_SIZE = 201,
    IDM_DOUBLE_SIZE = 202,
    IDM_QUADRUPLE_SIZE = 203,
    IDM_FULL_SCREEN = 204,
};

// The type text of the ROM filter in the file chooser.
constexpr const char* kRomFilterText = "SNES ROM images (*.smc, *.swc, *.sfc)";

// The file chooser's rule: under the ROM filter (TYPE equal to its text) only
// names ending in ".smc", ".swc" or ".sfc" in any letter case are listed;
// under any other type, or none, every file is.
bool MyFileDialog(const std::string& name, const std::string& type);
// The chooser that "~Load ROM..." opens, starting at the last chosen image.
qplat::FileOpenRequest RomChooserRequest();
