// The configuration dialog: sound, video and frame-skip settings and the
// keys of the control functions. It edits a working copy of `setup` and of
// the keys; Ok applies the copy (profile, running settings, and the display
// when the colour depth changed), Cancel drops it. Runs on the client's
// window thread.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

// Control ids of the configuration dialog.
enum ConfigControl : uint16_t {
    IDC_SOUND_GROUP = 101,
    IDC_ENABLE_SOUND = 102,
    IDC_RATE_LABEL = 103,
    IDC_STEREO = 104,
    IDC_RATE_FIRST = 105,  // "8192 Hz" (index 1) .. 111 "44000 Hz" (index 7)
    IDC_RATE_LAST = 111,
    IDC_SHARE_AUDIO = 112,
    IDC_INTERPOLATE = 113,
    IDC_VIDEO_GROUP = 114,
    IDC_SIXTEEN_BIT = 115,
    IDC_TRANSPARENCY = 116,
    IDC_AUTO_SKIP = 117,
    IDC_MAX_SKIP = 118,
    IDC_MAX_SKIP_LABEL = 119,
    IDC_MAX_SKIP_TAIL = 120,
    IDC_FORCE_SKIP = 121,
    IDC_FORCED_SKIP = 122,
    IDC_CONTROL_LIST = 123,
    IDC_JOYPAD_PICTURE = 124,
    IDC_CONTROLLER_GROUP = 125,
    IDC_STATUS = 126,
    IDC_CONTROL_LABEL = 127,
    IDC_STRETCH = 128,
    IDC_MODE_SETUP = 129,
    IDC_CHANGE_KEY = 130,
    IDC_BUFFER_LABEL = 131,
    IDC_BUFFER_SCROLL = 132,
    IDC_BUFFER_SPIN = 133,
    IDC_JOYSTICK = 134,
    IDC_NO_CUSTOM_MODES = 135,
    IDC_GRAB_MOUSE = 136,
};

const qplat::DialogTable& ConfigDialogTable();
qplat::MsgResult Configurator(qplat::Window dialog, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2);
// Runs the dialog modally, owned by OWNER.
void RunConfigurationDialog(qplat::Window owner);

// How Ok re-creates the display and restarts the renderer; tests replace
// them to watch the calls or to make them fail.
struct DisplayRestart {
    void (*reinit)(int32_t width, int32_t height, int32_t depth, uint8_t customModes, uint8_t joystick);
    bool (*rendererRestart)();  // false: out of memory
};
extern DisplayRestart gDisplayRestart;
// The renderer's restart at the output depth Settings holds now.
bool RestartRenderer();
