// The C4 port: the window $6000-$7FFF of the C4's banks reads and writes the
// first 8 KB of the C4 RAM; a write of the command register $7F4F stores the
// command byte and runs the command at once (command $00 picks its member by
// the byte at $7F4D). Also the ROM reads and sine tables the command bodies
// share. Called by the memory access paths for BLOCK_C4 blocks and by the
// console reset, on the emulation thread.
#include "c4.h"

#include <cmath>
#include <cstring>

#include "engines/c4engine.h"
#include "memmap.h"

namespace {

constexpr uint32_t kCommandRegister = 0x1F4F;  // $7F4F
constexpr uint32_t kMemberRegister = 0x1F4D;   // $7F4D

// Offset into the window, kept inside it whatever the address.
uint32_t AreaOffset(uint16_t address) { return (static_cast<uint32_t>(address) - 0x6000) & (QRX_C4_AREA_BYTES - 1); }

void RunMember(uint8_t member) {
    switch (member) {
    case 0x00: c4::ObjectsToOam(); break;
    case 0x03: c4::ScaleRotate(true); break;
    case 0x05: c4::WireFrame(); break;
    case 0x07: c4::ScaleRotate(false); break;
    case 0x08: c4::WireFrameIntoBitmap(false); break;
    case 0x0B: c4::Disintegrate(); break;
    case 0x0C: c4::BitPlaneWave(); break;
    default: break;
    }
}

void Activate(uint8_t command) {
    c4::Ram()[kCommandRegister] = command;
    switch (command) {
    case 0x00: RunMember(c4::Ram()[kMemberRegister]); break;
    case 0x01: c4::WireFrameIntoBitmap(true); break;
    case 0x05: c4::Propulsion(); break;
    case 0x0D: c4::Velocity(); break;
    case 0x10: c4::Direction(); break;
    case 0x13: c4::PolarToRectangular(); break;
    case 0x15: c4::Distance(); break;
    case 0x1F: c4::Angle(); break;
    case 0x22: c4::LineArray(); break;
    case 0x2D: c4::TransformPoint(); break;
    case 0x5C: c4::RegisterPattern(); break;
    case 0x89: c4::RomAnswer(); break;
    default: break;
    }
}

// Entry i is 32768 x sin(2 pi i / 512) truncated, limited to +-32767.
struct SineTable {
    int16_t entry[512];
    SineTable() {
        for (int i = 0; i < 512; ++i) {
            double v = std::trunc(32768 * std::sin(2 * M_PI * i / 512));
            if (v > 32767) v = 32767;
            if (v < -32767) v = -32767;
            entry[i] = static_cast<int16_t>(v);
        }
    }
};
const SineTable& Sines() {
    static const SineTable table;
    return table;
}

}  // namespace

namespace c4 {

uint8_t RomByte(uint32_t bank, uint32_t address) {
    const uint32_t imageBytes = Memory.ImageSize;
    if (Memory.RomImage == nullptr || imageBytes == 0) return 0;
    const uint32_t offset = (bank & 0xFF) * 0x8000 + (address & 0x7FFF);
    return Memory.RomImage[offset % imageBytes];
}

int16_t Sin(uint32_t i) { return Sines().entry[i & 511]; }
int16_t Cos(uint32_t i) { return Sines().entry[(i + 128) & 511]; }
int16_t Q15(int32_t r, int32_t tableValue) { return static_cast<int16_t>((r * tableValue) >> 15); }

}  // namespace c4

uint8_t QrxGetC4(uint16_t address) {
    if (Memory.C4Area == nullptr) return 0;
    return Memory.C4Area[AreaOffset(address)];
}

void QrxSetC4(uint8_t byte, uint16_t address) {
    if (Memory.C4Area == nullptr) return;
    const uint32_t offset = AreaOffset(address);
    if (offset == kCommandRegister) {
        Activate(byte);
    } else {
        Memory.C4Area[offset] = byte;
    }
}

void QrxInitC4() {
    if (Memory.C4Area != nullptr) std::memset(Memory.C4Area, 0, QRX_C4_RAM_BYTES);
}
