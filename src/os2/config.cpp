// The configuration dialog's table and procedure (see config.h).
//
// The click handlers and the key capture write into a working copy of the
// settings and of the control keys, so that Cancel leaves both as they were;
// Ok takes the copy. A change of colour depth re-creates the display and
// restarts the renderer while the emulation loop is locked out.
#include "config.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ambilux/ambilux.h"
#include "dart.h"
#include "frontend.h"
#include "gfx.h"
#include "modesetup.h"
#include "os2.h"
#include "quorix.h"

// Builds the dialog's control table and takes its messages in Configurator, which hands them to
// small handlers that share the one `state` object. Open has to run first, because it fills
// `state` and the controls from the live settings. Some controls write into `state.work` as they
// are clicked, while others are read only when Apply runs. `eatone` keeps handlers from taking the
// dialog's own updates for choices, and `gettingkey` diverts input to OnKey during a key capture.
// Apply calls ChangeDepth only when the depth has to change, and that goes through the two
// replaceable functions set here.
DisplayRestart gDisplayRestart = {TSRKC_reinit, RestartRenderer};

namespace {

using qplat::ControlKind;
using qplat::DlgChecked;
using qplat::DlgEnable;
using qplat::DlgSetCheck;
using qplat::Window;

// One scroll position stands for 256 bytes, so position 16 means a buffer of 4096 bytes.
constexpr int32_t kBufferStep = 256;
constexpr int32_t kScrollLow = kAudioBufferLowest / kBufferStep, kScrollHigh = kAudioBufferHighest / kBufferStep;
constexpr size_t kStatusLimit = 80;
// OnKey refuses scan codes above this. Those it accepts also fit int8_t, the type passed to the
// key functions, without turning negative.
constexpr uint32_t kHighestScanCode = 110;

// The dialog's state while it is open.
struct ConfigState {
    bool gettingkey = false;
    // Keeps its value after a capture has ended, so `gettingkey` alone tells whether one is
    // running.
    int saveloc = -1;     // index in `controls` of the function being reassigned
    bool eatone = false;  // the dialog's own updates of controls are not the user's
    Ssetup work;          // the working copy Ok applies
    // Whole key values are copied in and out, but only the low byte is shown and replaced.
    uint32_t keys[kControlCount] = {};
};
// There is one instance for the program, so two dialogs open at once would overwrite each other's
// edits.
ConfigState state;

// The controls that follow "Enable sound".
constexpr uint16_t kSoundControls[] = {IDC_STEREO, IDC_SHARE_AUDIO, IDC_INTERPOLATE,  105, 106, 107, 108, 109, 110,
                                       111,        IDC_BUFFER_SPIN, IDC_BUFFER_SCROLL};

void Status(Window dialog, const std::string& text) { qplat::DlgSetText(dialog, IDC_STATUS, text); }

// `format` must hold exactly one %s. snprintf cuts a longer result to 127 characters and still
// terminates it.
std::string Format(const char* format, const char* text) {
    char line[128];
    std::snprintf(line, sizeof line, format, text);
    return line;
}

void EnableSoundControls(Window dialog, bool enabled) {
    for (uint16_t id : kSoundControls) DlgEnable(dialog, id, enabled);
}

// The frame-skip controls follow the automatic choice.
void ShowSkipChoice(Window dialog, bool automatic) {
    // Both checks are set from one value, so they always show opposite choices, and only the spin
    // button of the chosen one can be used.
    DlgSetCheck(dialog, IDC_AUTO_SKIP, automatic);
    DlgSetCheck(dialog, IDC_FORCE_SKIP, !automatic);
    DlgEnable(dialog, IDC_FORCED_SKIP, !automatic);
    for (uint16_t id : {IDC_MAX_SKIP, IDC_MAX_SKIP_LABEL, IDC_MAX_SKIP_TAIL}) DlgEnable(dialog, id, automatic);
}

// At 8 bits the check is greyed and shown clear, but `work.transparency` is not written here.
// Switching back to 16 bits can therefore show the earlier choice again.
void ShowTransparency(Window dialog) {
    DlgEnable(dialog, IDC_TRANSPARENCY, state.work.sixteenBit != 0);
    DlgSetCheck(dialog, IDC_TRANSPARENCY, state.work.sixteenBit && state.work.transparency);
}

// Brings the spin button and the scroll bar to the same size. The scroll position rounds down:
// 5000 bytes show as position 19, while the spin button keeps 5000.
void ShowBufferSize(Window dialog, int32_t bytes) {
    state.eatone = true;
    qplat::DlgSpinSetValue(dialog, IDC_BUFFER_SPIN, bytes);
    qplat::DlgScrollSetPos(dialog, IDC_BUFFER_SCROLL, bytes / kBufferStep);
    // Clears the flag even if the caller had set it, so a caller with more controls to fill must
    // set it again.
    state.eatone = false;
}

void ShowKeyOf(Window dialog, int index) {
    std::string message = "Current key assignment is bogus.";
    // Low bytes from 129 to 255 are joystick buttons counted down from 256: 255 is button 1 and
    // 254 is button 2. Lower values are keys, and one that maps to scan code 0 keeps the "bogus"
    // message.
    const uint32_t code = state.keys[index] & 0xFF;
    if (code > 128) {
        char line[64];
        std::snprintf(line, sizeof line, "Assigned to joystick button %d.", static_cast<int>(256 - code));
        message = line;
    } else if (const int32_t scan = TSRKC_MGLkeyToPMKeycode(static_cast<int8_t>(code)); scan != 0) {
        message = Format("Current key is %s.", TSRKC_getKeyName(static_cast<int8_t>(scan)));
    }
    Status(dialog, message);
}

void Open(Window dialog) {
    // Drops whatever an earlier run of the dialog left behind, including an unfinished key
    // capture.
    state = ConfigState{};
    state.work = setup;
    for (int i = 0; i < kControlCount; ++i) state.keys[i] = controls[i].key;
    const Ssetup& s = state.work;
    qplat::DlgCentre(dialog);
    qplat::DlgSetTextLimit(dialog, IDC_STATUS, kStatusLimit);
    // Filling the controls is not the user's doing.
    state.eatone = true;
    // The names go in by table order because the list's selection index is later used directly as
    // an index into `controls` and `state.keys`.
    for (const SControl* control = controls; control->name != nullptr; ++control)
        qplat::DlgListAdd(dialog, IDC_CONTROL_LIST, control->name);
    DlgEnable(dialog, IDC_JOYSTICK, false);
    DlgSetCheck(dialog, IDC_ENABLE_SOUND, s.soundQuality != 0);
    DlgSetCheck(dialog, IDC_STEREO, s.stereo);
    DlgSetCheck(dialog, IDC_SHARE_AUDIO, s.shareAudio);
    DlgSetCheck(dialog, IDC_INTERPOLATE, s.interpolate);
    // Qualities 1 to 7 map to the radio buttons 105 to 111, so quality 4 marks 108, "22050 Hz".
    // Quality 0 means that sound is off and marks none.
    if (s.soundQuality >= 1 && s.soundQuality <= 7)
        DlgSetCheck(dialog, static_cast<uint16_t>(IDC_RATE_FIRST + s.soundQuality - 1), true);
    qplat::DlgScrollSetRange(dialog, IDC_BUFFER_SCROLL, kScrollLow, kScrollHigh);
    qplat::DlgSpinSetLimits(dialog, IDC_BUFFER_SPIN, kScrollLow * kBufferStep, kScrollHigh * kBufferStep);
    // No size chosen yet: the audio output's own, which is the one in use.
    ShowBufferSize(dialog, s.audioBufferSize != 0 ? s.audioBufferSize : int32_t{kDefaultAudioBufferBytes});
    // ShowBufferSize has just cleared the flag. Without setting it again, filling the frame-skip
    // checks below could be taken for the user's choice.
    state.eatone = true;
    DlgSetCheck(dialog, IDC_SIXTEEN_BIT, s.sixteenBit);
    ShowTransparency(dialog);
    qplat::DlgSpinSetLimits(dialog, IDC_MAX_SKIP, 0, kSkipHighest);
    qplat::DlgSpinSetValue(dialog, IDC_MAX_SKIP, s.maxSkip);
    qplat::DlgSpinSetLimits(dialog, IDC_FORCED_SKIP, 0, kSkipHighest);
    qplat::DlgSpinSetValue(dialog, IDC_FORCED_SKIP, s.forcedSkip);
    ShowSkipChoice(dialog, s.autoFrameSkip != 0);
    DlgSetCheck(dialog, IDC_STRETCH, s.stretchBlit);
    DlgSetCheck(dialog, IDC_NO_CUSTOM_MODES, s.noCustomModes);
    DlgSetCheck(dialog, IDC_GRAB_MOUSE, s.grabMouse);
    DlgSetCheck(dialog, IDC_JOYSTICK, false);
    if (s.soundQuality == 0) EnableSoundControls(dialog, false);
    state.eatone = false;
    qplat::DlgListSelect(dialog, IDC_CONTROL_LIST, 0);
}

void OnEnableSound(Window dialog) {
    const bool on = DlgChecked(dialog, IDC_ENABLE_SOUND);
    EnableSoundControls(dialog, on);
    // Quality 0 has no radio button, so switching sound on from there picks 7, the 44000 Hz
    // button. Any other quality is left as it was.
    if (on && state.work.soundQuality == 0) {
        state.work.soundQuality = 7;
        DlgSetCheck(dialog, IDC_RATE_LAST, true);
    }
    // While sound is off the three marks are cleared. Switching it on draws them from the working
    // copy again.
    DlgSetCheck(dialog, IDC_STEREO, on && state.work.stereo);
    DlgSetCheck(dialog, IDC_SHARE_AUDIO, on && state.work.shareAudio);
    DlgSetCheck(dialog, IDC_INTERPOLATE, on && state.work.interpolate);
}

void OnSkipChoice(Window dialog, bool automatic) {
    // ShowSkipChoice changes both checks, and a notification from either one must not come back as
    // a new choice.
    if (state.eatone) return;
    state.eatone = true;
    state.work.autoFrameSkip = automatic;
    ShowSkipChoice(dialog, automatic);
    state.eatone = false;
}

// The spin button's arrows move by one; the dialog makes that a step of 256.
void OnBufferSpin(Window dialog) {
    if (state.eatone) return;
    int32_t value = qplat::DlgSpinValue(dialog, IDC_BUFFER_SPIN);
    // An arrow click from a multiple of 256 leaves remainder 1 or 255. From 4096, up gives 4097,
    // which becomes 4352, and down gives 4095, which becomes 3840. A value with another remainder
    // was not reached that way and is kept, apart from the limits.
    const int32_t r = value % kBufferStep;
    if (r == 1) value += kBufferStep - 1;
    if (r == kBufferStep - 1) value -= kBufferStep - 1;
    value = std::clamp(value, kScrollLow * kBufferStep, kScrollHigh * kBufferStep);
    state.work.audioBufferSize = value;
    ShowBufferSize(dialog, value);
}

void OnBufferScroll(Window dialog, uint32_t command) {
    // A line step moves one position, or 256 bytes, and a page step moves eight, or 2048 bytes.
    // For other commands the position the control reports is taken as it is.
    int32_t p = qplat::DlgScrollPos(dialog, IDC_BUFFER_SCROLL);
    switch (command) {
    case qplat::kScrollLineLeft: p -= 1; break;
    case qplat::kScrollLineRight: p += 1; break;
    case qplat::kScrollPageLeft: p -= 8; break;
    case qplat::kScrollPageRight: p += 8; break;
    default: break;
    }
    // Clamping comes after the step, so a page move near an end stops at the limit instead of
    // running past it.
    p = std::clamp(p, kScrollLow, kScrollHigh);
    qplat::DlgScrollSetPos(dialog, IDC_BUFFER_SCROLL, p);
    state.work.audioBufferSize = p * kBufferStep;
    // When the flag is already set, the dialog is updating these controls itself and the spin
    // button is left to that code.
    if (!state.eatone) {
        state.eatone = true;
        qplat::DlgSpinSetValue(dialog, IDC_BUFFER_SPIN, p * kBufferStep);
        state.eatone = false;
    }
}

void OnControl(Window dialog, uint16_t id, uint32_t code) {
    switch (id) {
    case IDC_ENABLE_SOUND: OnEnableSound(dialog); break;
    case IDC_AUTO_SKIP: OnSkipChoice(dialog, DlgChecked(dialog, IDC_AUTO_SKIP)); break;
    // The mark on this check means the opposite of automatic skipping, hence the negation.
    case IDC_FORCE_SKIP: OnSkipChoice(dialog, !DlgChecked(dialog, IDC_FORCE_SKIP)); break;
    case IDC_BUFFER_SPIN: OnBufferSpin(dialog); break;
    case IDC_CONTROL_LIST:
        if (code == qplat::kNotifySelect) {
            const int32_t index = qplat::DlgListSelection(dialog, IDC_CONTROL_LIST);
            // The range check covers an empty selection as well as an index beyond the key table,
            // which ShowKeyOf does not test itself.
            if (index >= 0 && index < kControlCount) ShowKeyOf(dialog, index);
        }
        break;
    case IDC_STEREO: state.work.stereo = DlgChecked(dialog, id); break;
    case IDC_INTERPOLATE: state.work.interpolate = DlgChecked(dialog, id); break;
    case IDC_TRANSPARENCY: state.work.transparency = DlgChecked(dialog, id); break;
    case IDC_JOYSTICK: state.work.joystick = DlgChecked(dialog, id); break;
    case IDC_SIXTEEN_BIT:
        state.work.sixteenBit = DlgChecked(dialog, id);
        // The transparency check depends on the depth, so it is redrawn from the value just
        // stored.
        ShowTransparency(dialog);
        break;
    default: break;
    }
}

void StartKeyCapture(Window dialog) {
    const int32_t index = qplat::DlgListSelection(dialog, IDC_CONTROL_LIST);
    if (index < 0 || index >= kControlCount) return;  // nothing selected: nothing to reassign
    state.saveloc = index;
    Status(dialog, "Waiting for key/button...");
    qplat::DlgSetFocus(dialog, IDC_STATUS);
    // Set only after the focus has moved. Configurator treats a focus message during a capture as
    // a cancellation, so the dialog's own focus change could end the capture at once.
    state.gettingkey = true;
}

qplat::MsgResult OnKey(Window dialog, qplat::MsgParam p1) {
    const uint32_t flags = static_cast<uint32_t>(p1 & 0xFFFF);
    // The low 16 bits of p1 hold the flags and the bits above them the scan code. Only the release
    // of a key that has a scan code counts; other key messages are swallowed and the capture goes
    // on.
    if (!(flags & qplat::kKeyUp) || !(flags & qplat::kKeyHasScanCode)) return 0;
    const uint32_t scan = static_cast<uint32_t>(p1 >> 16);
    if (scan > kHighestScanCode) {
        Status(dialog, "I have no idea what key you just pressed!  Try again.");
        // `gettingkey` stays set, so the next key is tried without pressing the button again.
        return 0;
    }
    const auto s = static_cast<int8_t>(scan);
    // Only the low byte is replaced. A value of 0x00010041 that receives 0x5A becomes 0x0001005A.
    if (state.saveloc >= 0)
        state.keys[state.saveloc] =
            (state.keys[state.saveloc] & ~0xFFu) | (static_cast<uint32_t>(TSRKC_PMkeyToMGLKeycode(s)) & 0xFF);
    state.gettingkey = false;
    Status(dialog, Format("Key %s will be used.", TSRKC_getKeyName(s)));
    return 0;
}

// Re-creates the display at the new depth. When the display keeps its old
// buffer, the old depth stays in force (and in the profile).
void ChangeDepth() {
    Smglclient* client = TSRKC_clientState();
    // Read before the display is re-created, because `setup` already holds the new choice and
    // could not tell the old depth afterwards.
    const int32_t oldDepth = client->depth.load();
    const uint8_t oldColourMath = Settings.ColourMathOn;
    const int32_t depth = setup.sixteenBit ? 16 : 8;
    // Tested once, so that the release below matches the request. A zero handle means there is no
    // mutex to take.
    const bool locked = mainLoopMutex != 0;
    if (locked) qplat::MutexRequest(mainLoopMutex, qplat::kWaitForever);
    // The renderer restarts at the depth held in Settings, so this has to be in place before
    // rendererRestart. Colour math can only be switched off here: it stays as it was at 16 bits
    // and becomes 0 at 8.
    Settings.Output16Bit = setup.sixteenBit;
    Settings.ColourMathOn = setup.sixteenBit && Settings.ColourMathOn;
    const bool hires = Settings.HiResOutput != 0;
    // High resolution asks for 512 by 478, otherwise 256 by 239. The custom-mode argument is the
    // reverse of the stored setting.
    gDisplayRestart.reinit(hires ? 512 : 256, hires ? 478 : 239, depth, setup.noCustomModes ? 0 : 1, setup.joystick);
    bool renderer = true;
    // reinit returns nothing, so the client's depth afterwards is what tells whether the change
    // took place. If it did not, the renderer is not restarted and `renderer` stays true.
    if (client->depth.load() != depth) {
        DebugLine("The display kept its colour depth; the old depth stays.\n");
        setup.sixteenBit = oldDepth != 8;
        Settings.Output16Bit = setup.sixteenBit;
        Settings.ColourMathOn = oldColourMath;
        if (!setup.sixteenBit) setup.transparency = 0;
        // Apply has already saved the requested depth, so this second save replaces it with the
        // one in force.
        SaveSetupToINI();
    } else {
        renderer = gDisplayRestart.rendererRestart();
    }
    if (locked) qplat::MutexRelease(mainLoopMutex);
    // Handled after the mutex is released, so the emulation loop is not held up by the error
    // report. The window is asked to close by a posted message.
    if (!renderer) {
        OutOfMemory();
        qplat::UiPost(client->clientWindow.load(), qplat::kUiClose, 0, 0);
    }
}

void Apply(Window dialog) {
    Ssetup& w = state.work;
    if (!DlgChecked(dialog, IDC_ENABLE_SOUND)) {
        w.soundQuality = 0;
    } else {
        // Reverses the mapping in Open: button 108 gives quality 4. If no button is marked, the
        // quality in the working copy stands.
        for (uint16_t id = IDC_RATE_FIRST; id <= IDC_RATE_LAST; ++id)
            if (DlgChecked(dialog, id)) {
                w.soundQuality = id - IDC_RATE_FIRST + 1;
                break;
            }
    }
    // From here to the mouse setting, values are read straight from controls that have no case in
    // OnControl. Stereo, interpolation, depth, the automatic choice and the buffer size are
    // already in the working copy.
    w.maxSkip = qplat::DlgSpinValue(dialog, IDC_MAX_SKIP);
    w.forcedSkip = qplat::DlgSpinValue(dialog, IDC_FORCED_SKIP);
    w.stretchBlit = DlgChecked(dialog, IDC_STRETCH);
    w.noCustomModes = DlgChecked(dialog, IDC_NO_CUSTOM_MODES);
    w.shareAudio = DlgChecked(dialog, IDC_SHARE_AUDIO);
    w.grabMouse = DlgChecked(dialog, IDC_GRAB_MOUSE);
    // The working copy may still hold a transparency choice made at 16 bits.
    if (!w.sixteenBit) w.transparency = 0;
    // The dialog does not edit this path. Taking the live one keeps the assignment below from
    // bringing back the value copied when the dialog opened.
    w.romPath = setup.romPath;
    setup = w;
    for (int i = 0; i < kControlCount; ++i) controls[i].key = state.keys[i];
    SaveSetupToINI();
    ApplySoundAndBlitSetup();
    const int32_t depth = TSRKC_clientState()->depth.load();
    // Only 8 bits or more matters here: with 16-bit output chosen, any depth other than 8 is
    // accepted without re-creating the display.
    if ((setup.sixteenBit && depth == 8) || (!setup.sixteenBit && depth != 8)) ChangeDepth();
}

// Dialog units of the table: sound on the left, video on the right, the
// controller below, the status line and the buttons at the bottom.
qplat::DialogTable BuildTable() {
    qplat::DialogTable table{"Quorix for OS/2 Configuration", 424, 298, {}};
    // Every control added this way gets 0 in its last field. The bitmap needs 1 there, which is
    // why it is pushed directly.
    auto add = [&](uint16_t id, ControlKind kind, const char* text, int16_t x, int16_t y, int16_t w, int16_t h,
                   uint32_t style = 0) {
        table.controls.push_back({id, kind, text, x, y, w, h, style, 0});
    };
    add(IDC_SOUND_GROUP, ControlKind::Group, "Sound Options", 4, 4, 204, 150);
    add(IDC_VIDEO_GROUP, ControlKind::Group, "Video Options", 212, 4, 208, 150);
    add(IDC_CONTROLLER_GROUP, ControlKind::Group, "Controller Config", 4, 158, 416, 114);
    add(IDC_ENABLE_SOUND, ControlKind::Check, "Enable sound", 10, 16, 94, 12);
    add(IDC_STEREO, ControlKind::Check, "Enable stereo output", 10, 30, 94, 12);
    add(IDC_SHARE_AUDIO, ControlKind::Check, "Share audio", 10, 44, 94, 12);
    add(IDC_INTERPOLATE, ControlKind::Check, "Interpolate sound", 10, 58, 94, 12);
    add(IDC_RATE_LABEL, ControlKind::Text, "Audio Rate", 112, 14, 90, 10);
    static const char* const kRates[] = {"8192 Hz",  "11025 Hz", "16500 Hz", "22050 Hz",
                                         "29300 Hz", "36600 Hz", "44000 Hz"};
    // The texts must stay in id order, since Open and Apply derive the quality from the id. Index
    // 3 gives id 108, "22050 Hz", at y = 61.
    for (int i = 0; i < 7; ++i)
        add(static_cast<uint16_t>(IDC_RATE_FIRST + i), ControlKind::Radio, kRates[i], 112,
            static_cast<int16_t>(25 + i * 12), 90, 11);
    add(IDC_BUFFER_LABEL, ControlKind::Text, "Audio Buffer Size", 10, 112, 120, 10);
    add(IDC_BUFFER_SCROLL, ControlKind::HScroll, nullptr, 10, 126, 120, 10);
    add(IDC_BUFFER_SPIN, ControlKind::Spin, nullptr, 136, 124, 66, 14);
    add(IDC_MODE_SETUP, ControlKind::Button, "Scitech Display Doctor Setup", 218, 16, 150, 14);
    add(IDC_SIXTEEN_BIT, ControlKind::Check, "16 bit graphics output", 218, 34, 160, 12);
    add(IDC_TRANSPARENCY, ControlKind::Check, "Allow transparency effects", 228, 47, 160, 12);
    add(IDC_AUTO_SKIP, ControlKind::Check, "Allow automatic frame skipping", 218, 62, 180, 12);
    add(IDC_MAX_SKIP_LABEL, ControlKind::Text, "Don't skip more than", 228, 78, 74, 10);
    add(IDC_MAX_SKIP, ControlKind::Spin, nullptr, 304, 75, 40, 14);
    add(IDC_MAX_SKIP_TAIL, ControlKind::Text, "frames in a row", 364, 78, 54, 10);
    add(IDC_FORCE_SKIP, ControlKind::Check, "Force frameskip to", 218, 96, 96, 12);
    add(IDC_FORCED_SKIP, ControlKind::Spin, nullptr, 304, 94, 40, 14);
    add(IDC_STRETCH, ControlKind::Check, "Enable stretch-blitting if needed", 218, 114, 196, 12);
    add(IDC_NO_CUSTOM_MODES, ControlKind::Check, "Don't use custom video modes", 218, 128, 196, 12);
    table.controls.push_back({IDC_JOYPAD_PICTURE, ControlKind::Bitmap, nullptr, 10, 172, 56, 38, 0, 1});
    add(IDC_CONTROL_LABEL, ControlKind::Text, "Control function name", 76, 168, 150, 10);
    add(IDC_CONTROL_LIST, ControlKind::List, nullptr, 76, 180, 170, 86);
    add(IDC_CHANGE_KEY, ControlKind::Button, "Change key assignment", 254, 180, 120, 14);
    add(IDC_GRAB_MOUSE, ControlKind::Check, "Grab mouse in windowed mode", 254, 202, 160, 12);
    add(IDC_JOYSTICK, ControlKind::Check, "Enable joystick interface", 254, 216, 160, 12);
    add(IDC_STATUS, ControlKind::Entry, nullptr, 4, 278, 300, 14, qplat::kCtlReadOnly);
    // The literal ids 2 and 1 are what Configurator receives as commands; it applies the settings
    // on 1.
    add(2, ControlKind::Button, "Cancel", 312, 278, 52, 14);
    add(1, ControlKind::DefaultButton, "Ok", 368, 278, 52, 14);
    return table;
}

}  // namespace

const qplat::DialogTable& ConfigDialogTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const qplat::DialogTable table = BuildTable();
    return table;
}

bool RestartRenderer() {
    QrxGraphicsDeinit();
    QrxFreeRenderBuffers();
    // Initialisation is attempted only once the buffers have been allocated, and failure of either
    // step gives false.
    return QrxAllocateRenderBuffers() && QrxGraphicsInit();
}

qplat::MsgResult Configurator(Window dialog, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2) {
    switch (message) {
    case qplat::kDlgInit: Open(dialog); return 0;
    case qplat::kDlgControl:
        // Control changes are ignored during a capture, so the list selection and the settings
        // cannot change through them while a key is awaited.
        if (state.gettingkey) return 0;
        OnControl(dialog, static_cast<uint16_t>(p1 & 0xFFFF), static_cast<uint32_t>(p1 >> 16));
        return 0;
    case qplat::kDlgScroll:
        if (state.gettingkey) return 0;
        if ((p1 & 0xFFFF) == IDC_BUFFER_SCROLL) OnBufferScroll(dialog, static_cast<uint32_t>(p2));
        return 0;
    case qplat::kUiChar:
        if (!state.gettingkey) break;
        return OnKey(dialog, p1);
    case qplat::kUiFocus:
        if (!state.gettingkey) break;
        Status(dialog, "Key assignment cancelled.");
        state.gettingkey = false;
        return 0;
    case qplat::kUiCommand:
        switch (p1 & 0xFFFF) {
        case IDC_CHANGE_KEY: StartKeyCapture(dialog); return 0;
        case IDC_MODE_SETUP:
            // Greyed while the other dialog runs, so it cannot be started a second time from here.
            DlgEnable(dialog, IDC_MODE_SETUP, false);
            RunModeSetupDialog(dialog);
            DlgEnable(dialog, IDC_MODE_SETUP, true);
            return 0;
        // Breaks instead of returning, so the default procedure still receives the Ok command
        // after the settings are applied. Cancel reaches it without Apply.
        case 1: Apply(dialog); break;
        default: break;
        }
        break;
    default: break;
    }
    return qplat::DlgDefaultProc(dialog, message, p1, p2);
}

void RunConfigurationDialog(Window owner) { qplat::DlgRun(owner, ConfigDialogTable(), Configurator); }
