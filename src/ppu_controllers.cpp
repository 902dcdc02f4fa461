// ppu_controllers.cpp - the controllers behind the serial ports $4016/$4017.
//
// Once a frame QrxUpdateJoypads turns the host's button words and pointer
// positions into the report words that the serial ports shift out, builds the
// mouse and Super Scope reports and performs the automatic joypad read into
// $4218-$421F. QrxNextController picks the controller set. Called by the
// scan-line events and the picture reset; emulation thread only.
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "ppu_internal.h"
#include "quorix.h"

namespace {

constexpr uint32_t PAD_RIGHT = 0x100;
constexpr uint32_t PAD_LEFT = 0x200;
constexpr uint32_t PAD_DOWN = 0x400;
constexpr uint32_t PAD_UP = 0x800;

// A pad cannot press two opposite directions: Left wins over Right, Up over Down.
uint32_t FilterDirections(uint32_t word) {
    if (word & PAD_LEFT) word &= ~PAD_RIGHT;
    if (word & PAD_UP) word &= ~PAD_DOWN;
    return word;
}

// One axis of mouse movement: at most 63 a frame; a larger jump is reported
// over several frames until the reported position catches up.
uint32_t MouseAxis(int32_t position, int32_t& last) {
    int32_t delta = position - last;
    if (delta > 63) {
        delta = 63;
        last += 63;
    } else if (delta < -63) {
        delta = -63;
        last -= 63;
    } else {
        last = position;
    }
    return delta >= 0 ? static_cast<uint32_t>(delta) : static_cast<uint32_t>(-delta) | 0x80;
}

void StoreWord(uint16_t address, uint32_t word) {
    QrxReg(address) = static_cast<uint8_t>(word);
    QrxReg(address + 1) = static_cast<uint8_t>(word >> 8);
}

// The console's automatic read: 16 bits of each pad into $4218-$421F.
void AutomaticJoypadRead() {
    const bool multitapPort2 = QrxReg(CPU_WRIO) & 0x80;
    PPU.Pad1SerialBit = 16;
    if (multitapPort2) {
        PPU.Pad2SerialBit = 16;
        PPU.Pad3SerialBit = 0;
    } else {
        PPU.Pad2SerialBit = 0;
        PPU.Pad3SerialBit = 16;
    }
    const uint32_t s = Settings.PadsSwapped ? 1 : 0;
    const uint32_t t = 1 - s;
    StoreWord(CPU_JOY1L, IPPU.PadWords[s]);
    StoreWord(CPU_JOY2L, IPPU.PadWords[t]);
    if (multitapPort2) {
        StoreWord(CPU_JOY3L, IPPU.PadWords[s]);
        StoreWord(CPU_JOY4L, IPPU.PadWords[2]);
    } else {
        StoreWord(CPU_JOY3L, IPPU.PadWords[3]);
        StoreWord(CPU_JOY4L, IPPU.PadWords[4]);
    }
}

}  // namespace

void QrxUpdateJoypads() {
    IPPU.PadsReadThisFrame = 1;
    for (int32_t i = 0; i < 5; i++) IPPU.PadWords[i] = FilterDirections(QrxReadJoypad(i));
    if (Settings.MouseUsable) {
        QrxProcessMouse(0);
        QrxProcessMouse(1);
    }
    if (Settings.SuperScopeUsable) ProcessSuperScope();
    if (QrxReg(CPU_NMITIMEN) & 1) AutomaticJoypadRead();
}

void QrxProcessMouse(int which) {
    if (which < 0 || which > 1) return;
    if (IPPU.ControllerKind != CONTROLLER_MOUSE_1 && IPPU.ControllerKind != CONTROLLER_MOUSE_2) return;
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    if (!QrxReadMousePosition(which, x, y, buttons)) return;
    uint32_t word = ((PPU.MouseSensitivity[which] & 3u) << 4) | ((buttons & 1) << 6) | (((buttons >> 1) & 1) << 7) | 1;
    word |= MouseAxis(x, IPPU.MouseLastX[which]) << 16;
    word |= MouseAxis(y, IPPU.MouseLastY[which]) << 24;
    IPPU.MouseWords[which] = word;
    IPPU.PadWords[IPPU.ControllerKind == CONTROLLER_MOUSE_1 ? 0 : 1] = word;
}

void ProcessSuperScope() {
    if (IPPU.ControllerKind != CONTROLLER_SCOPE) return;
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    if (!QrxReadSuperScopePosition(x, y, buttons)) return;
    const uint32_t word = ((buttons & 1) << 15) | (((buttons >> 1) & 1) << 14) | (((buttons >> 2) & 1) << 13) |
                          (((buttons >> 3) & 1) << 12) | 0xFF;
    const int32_t lastLine = static_cast<int32_t>(PPU.VisibleLines) - 1;
    x = x < 0 ? 0 : (x > 255 ? 255 : x);
    y = y < 0 ? 0 : (y > lastLine ? lastLine : y);
    // The gun latches the beam counters where it points.
    PPU.LatchedH = static_cast<uint16_t>(x);
    PPU.LatchedV = static_cast<uint16_t>(y + 1);
    PPU.BeamLatched = 1;
    QrxReg(PPU_STAT78) |= 0x40;
    IPPU.PadWords[1] = word;
}

void QrxNextController() {
    // The cycle: joypads, mouse on port 1, mouse on port 2, Super Scope,
    // multitap, joypads again; sets the cartridge may not use are passed over.
    const auto fromScope = [] { return Settings.MultitapUsable ? CONTROLLER_MULTITAP : CONTROLLER_JOYPADS; };
    const auto fromMouse2 = [&] { return Settings.SuperScopeUsable ? CONTROLLER_SCOPE : fromScope(); };
    switch (IPPU.ControllerKind) {
    case CONTROLLER_MULTITAP: IPPU.ControllerKind = CONTROLLER_JOYPADS; break;
    case CONTROLLER_JOYPADS: IPPU.ControllerKind = Settings.MouseUsable ? CONTROLLER_MOUSE_1 : fromMouse2(); break;
    case CONTROLLER_MOUSE_1: IPPU.ControllerKind = Settings.MouseUsable ? CONTROLLER_MOUSE_2 : fromMouse2(); break;
    case CONTROLLER_MOUSE_2: IPPU.ControllerKind = fromMouse2(); break;
    case CONTROLLER_SCOPE: IPPU.ControllerKind = fromScope(); break;
    default: IPPU.ControllerKind = CONTROLLER_JOYPADS; break;
    }
}
