// The S-DD1 bank switch: re-points the read map of one 1 MB window of banks
// $C0-$FF at a 1 MB page of the image. Called by the CPU register port for
// writes of $4804-$4807 and by the saved-state loader, on the emulation thread.
#include "sdd1.h"

#include "memmap.h"
#include "ppu.h"
#include "quorix.h"

namespace {

constexpr uint32_t kPageBytes = 0x100000;
constexpr uint32_t kBankBytes = 0x10000;

// Bytes of the image that a window may show: the loaded image rounded up to
// whole banks, never more than the image area of the ROM buffer.
uint32_t WindowedImageBytes() {
    uint32_t bytes = (Memory.ImageSize + kBankBytes - 1) & ~(kBankBytes - 1);
    if (bytes == 0 || bytes > kImageArea) bytes = kImageArea;
    return bytes;
}

}  // namespace

void QrxSetSDD1MemoryMap(uint32_t window, uint32_t page) {
    if (Memory.RomImage == nullptr) return;
    window &= 3;
    page &= 7;
    const uint32_t imageBytes = WindowedImageBytes();
    for (uint32_t bank = 0; bank < 16; ++bank) {
        // A page past the image wraps within it: every bank stays inside the
        // ROM buffer whatever the game writes.
        const uint32_t offset = (page * kPageBytes + bank * kBankBytes) % imageBytes;
        const QrxMapEntry entry = QrxMapEntryFor(Memory.RomImage + offset, 0);
        const uint32_t firstBlock = (0xC0 + 16 * window + bank) << 4;
        for (uint32_t block = 0; block < 16; ++block) Memory.BlockReadMap[firstBlock + block] = entry;
    }
}

uint32_t QrxSDD1PageOf(uint8_t value) {
    uint32_t pages = (Memory.ImageSize + kPageBytes - 1) / kPageBytes;
    if (pages > kImageArea / kPageBytes) pages = kImageArea / kPageBytes;
    return pages ? (value & 7u) % pages : 0;
}

void QrxSDD1ReapplyMemoryMap() {
    if (!Settings.HasSdd1 || Memory.RegisterMemory == nullptr) return;
    for (uint32_t window = 0; window < 4; ++window)
        QrxSetSDD1MemoryMap(window, QrxSDD1PageOf(Memory.RegisterMemory[CPU_SDD1_BANK_C0 + window]));
}

void QrxResetSDD1() {
    if (!Settings.HasSdd1 || Memory.RegisterMemory == nullptr) return;
    for (uint32_t window = 0; window < 4; ++window)
        Memory.RegisterMemory[CPU_SDD1_BANK_C0 + window] = static_cast<uint8_t>(window);
    QrxSDD1ReapplyMemoryMap();
}
