// The SuperFX binding to the console: its state block and derived pointers,
// the register ports at $3000-$303F, the run entry with its bus test and
// budget, the reset and the saved-state hooks. The instructions run in
// engines/fxemu2; the tables come from engines/fxtable.
//
// Callers: the console reset, the PPU register paths, the scan-line processing
// of SuperFX cartridges and the saved-state code. Emulation thread only.
#include "fxemu.h"

#include <cstring>

#include "engines/fxemu2.h"
#include "engines/fxtable.h"
#include "memmap.h"

namespace {

constexpr uint8_t kVersion = 0x20;
constexpr uint32_t kSliceBudget = 350;
constexpr uint32_t kDoubleSliceBudget = 700;
constexpr int32_t kWholeRunBudget = 0x0FFFFFFF;
constexpr uint32_t kScmrRan = 0x08, kScmrRon = 0x10;
// Status bits the read composes from the flags.
constexpr uint32_t kSfrKept = 0x8F60;
constexpr uint32_t kSfrZ = 0x02, kSfrCy = 0x04, kSfrS = 0x08, kSfrOv = 0x10, kSfrB = 0x1000;

uint8_t gNoImage[0x10000 + 16];  // a bank of zeros while no image is bound

void SetByte(uint32_t& word, uint32_t high, uint8_t byte) {
    const uint32_t shift = high ? 8 : 0;
    word = (word & ~(0xFFu << shift)) | (uint32_t{byte} << shift);
}

uint8_t ComposeStatus() {
    SSfxStateBlock& s = SfxStateBlock;
    s.SFR &= kSfrKept;
    if (s.Carry & 1) s.SFR |= kSfrCy;
    if ((s.SignZero & 0xFFFF) == 0) s.SFR |= kSfrZ;
    if (s.SignZero & 0x8000) s.SFR |= kSfrS;
    if (s.Overflow) s.SFR |= kSfrOv;
    if (s.B) s.SFR |= kSfrB;
    return static_cast<uint8_t>(s.SFR);
}

void PutWordLE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t GetWordLE(const uint8_t* p) {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The block as the saved image holds it: little-endian words, the ROM buffer and
// the last RAM address relative to the current banks.
void WriteImage(uint8_t* out) {
    SSfxStateBlock image = SfxStateBlock;
    image.LastRamAdr = SfxStateBlock.LastRamAdr - static_cast<uint32_t>(SfxRAMMem - sfxramdata);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&image);
    for (uint32_t i = 0; i < offsetof(SSfxStateBlock, CACHERAM) / 4; ++i) PutWordLE(out + 4 * i, words[i]);
    std::memcpy(out + offsetof(SSfxStateBlock, CACHERAM), image.CACHERAM, sizeof image.CACHERAM);
}
void ReadImage(const uint8_t* in) {
    uint32_t* words = reinterpret_cast<uint32_t*>(&SfxStateBlock);
    for (uint32_t i = 0; i < offsetof(SSfxStateBlock, CACHERAM) / 4; ++i) words[i] = GetWordLE(in + 4 * i);
    std::memcpy(SfxStateBlock.CACHERAM, in + offsetof(SSfxStateBlock, CACHERAM), sizeof SfxStateBlock.CACHERAM);
}

// Every derived pointer from the registers, so that no run meets a null bank.
void DeriveBanks() {
    SSfxStateBlock& s = SfxStateBlock;
    QrxSfxSetProgramBank(s.PBR);
    QrxSfxSetRomBank(s.ROMBR);
    QrxSfxSetRamBank(s.RAMBR);
    SfxRomBufferPtr = SfxCROM + (s.RomBuffer & 0xFFFF);
}

bool BusGranted() {
    const SSfxStateBlock& s = SfxStateBlock;
    const uint32_t needed = (s.PBR & 0x7F) >= 0x70 ? kScmrRan : kScmrRon;
    return (s.SCMR & needed) != 0;
}

}  // namespace

SSfxStateBlock SfxStateBlock = [] {
    SSfxStateBlock s{};
    s.nRamBanks = 4;
    return s;
}();

uint8_t* sfxramdata = nullptr;
uint8_t* SfxCPB = gNoImage;
uint8_t* SfxCROM = gNoImage;
uint8_t* SfxRAMMem = nullptr;
const uint8_t* SfxRomBufferPtr = gNoImage;
int32_t NumberOfOpcodes = 0;

void QrxSfxSetProgramBank(uint32_t bank) {
    SfxStateBlock.PBR = bank & 0xFF;
    SfxCPB = SfxMemTable[bank & 0xFF] ? SfxMemTable[bank & 0xFF] : gNoImage;
}
void QrxSfxSetRomBank(uint32_t bank) {
    SfxStateBlock.ROMBR = bank & 0xFF;
    SfxCROM = SfxMemTable[bank & 0xFF] ? SfxMemTable[bank & 0xFF] : gNoImage;
}
// Banks 2 and 3 mirror 0 and 1: the SuperFX RAM is 128 KB.
void QrxSfxSetRamBank(uint32_t bank) {
    SfxStateBlock.RAMBR = bank & (SfxStateBlock.nRamBanks - 1) & 3;
    SfxRAMMem = sfxramdata ? sfxramdata + (SfxStateBlock.RAMBR & 1) * 0x10000 : nullptr;
}
void QrxSfxRefreshRomBuffer() {
    SfxStateBlock.RomBuffer = SfxStateBlock.R[14] & 0xFFFF;
    SfxRomBufferPtr = SfxCROM + SfxStateBlock.RomBuffer;
}

void QrxSuperFXExec() {
    SSfxStateBlock& s = SfxStateBlock;
    if (!(s.SFR & kSfrGo) || sfxramdata == nullptr) return;
    if (!BusGranted()) return;
    NumberOfOpcodes = static_cast<int32_t>((s.CLSR & 1) ? kDoubleSliceBudget : kSliceBudget);
    if (!WinterGold) NumberOfOpcodes = kWholeRunBudget;
    MainLoop();
}

void QrxSuperFXWriteReg(uint8_t byte, uint32_t address) {
    SSfxStateBlock& s = SfxStateBlock;
    address &= 0xFFFF;
    if (address >= kSfxPortR0 && address <= kSfxPortR15High) {
        const uint32_t n = (address - kSfxPortR0) >> 1;
        SetByte(s.R[n], address & 1, byte);
        if (address == kSfxPortR15High) {
            s.PIPE = SfxCPB[s.R[15] & 0xFFFF];
            s.R[15] = (s.R[15] + 1) & 0xFFFF;
            s.SFR |= kSfrGo;
        }
        return;
    }
    switch (address) {
    case kSfxPortSfrLow:
        SetByte(s.SFR, 0, byte);
        if (s.SFR & kSfrGo) QrxSuperFXExec();
        break;
    case kSfxPortSfrHigh: SetByte(s.SFR, 1, byte); break;
    case kSfxPortBramr: s.BRAMR = byte & 0xFE; break;
    case kSfxPortPbr: QrxSfxSetProgramBank(byte); break;
    case kSfxPortRombr: QrxSfxSetRomBank(byte); break;
    case kSfxPortCfgr: s.CFGR = byte; break;
    case kSfxPortScbr: s.SCBR = byte; break;
    case kSfxPortClsr: s.CLSR = byte & 0xFE; break;
    case kSfxPortScmr: s.SCMR = byte; break;
    case kSfxPortRambr: QrxSfxSetRamBank(byte); break;
    case kSfxPortCbrLow: SetByte(s.CBR, 0, byte); break;
    case kSfxPortCbrHigh: SetByte(s.CBR, 1, byte); break;
    default: break;  // $3020-$302F, $3032, $3035, $303B, $303D: no register
    }
}

uint8_t QrxSuperFXReadReg(uint32_t address) {
    SSfxStateBlock& s = SfxStateBlock;
    address &= 0xFFFF;
    if (address >= kSfxPortR0 && address <= kSfxPortR15High) {
        const uint32_t n = (address - kSfxPortR0) >> 1;
        return static_cast<uint8_t>(s.R[n] >> ((address & 1) * 8));
    }
    switch (address) {
    case kSfxPortSfrLow: return ComposeStatus();
    case kSfxPortSfrHigh: {
        const uint8_t high = static_cast<uint8_t>(s.SFR >> 8);
        s.SFR &= ~kSfrIrq;
        return high;
    }
    case kSfxPortBramr: return static_cast<uint8_t>(s.BRAMR);
    case kSfxPortPbr: return static_cast<uint8_t>(s.PBR);
    case kSfxPortRombr: return static_cast<uint8_t>(s.ROMBR);
    case kSfxPortCfgr: return static_cast<uint8_t>(s.CFGR);
    case kSfxPortScbr: return static_cast<uint8_t>(s.SCBR);
    case kSfxPortClsr: return static_cast<uint8_t>(s.CLSR);
    case kSfxPortScmr: return static_cast<uint8_t>(s.SCMR);
    case kSfxPortVcr: return kVersion;
    case kSfxPortRambr: return static_cast<uint8_t>(s.RAMBR);
    case kSfxPortCbrLow: return static_cast<uint8_t>(s.CBR);
    case kSfxPortCbrHigh: return static_cast<uint8_t>(s.CBR >> 8);
    case kSfxPortNone3032:
    case kSfxPortNone3035:
    case kSfxPortNone303D: return 0;
    default:
        // $3020-$302F hold no register: the byte the main processor stored there.
        return RegRAM ? RegRAM[address & 0x7FFF] : 0;
    }
}

void QrxResetSuperFX() {
    SSfxStateBlock& s = SfxStateBlock;
    s.R[1] = s.R[2] = 0;
    s.SFR = 0;
    s.SCMR = 0;
    if (Memory.SaveRam == nullptr || Memory.RomImage == nullptr) return;
    sfxramdata = Memory.SaveRam;
    InitFxTables(Memory.RomImage, Memory.ImageSize, sfxramdata);
    DeriveBanks();
}

void QrxSuperFXClearGo() { SfxStateBlock.SFR &= ~kSfrGo; }

void QrxSuperFXPreSaveState() {
    if (RegRAM) WriteImage(RegRAM + kSfxStateImageOffset);
}

void QrxSuperFXPostSaveState() {}

void QrxSuperFXPostLoadState() {
    if (!RegRAM) return;
    ReadImage(RegRAM + kSfxStateImageOffset);
    SSfxStateBlock& s = SfxStateBlock;
    s.nRamBanks = 4;
    DeriveBanks();
    s.LastRamAdr = (s.LastRamAdr + static_cast<uint32_t>(SfxRAMMem ? SfxRAMMem - sfxramdata : 0)) & kSfxRamMask;
}
