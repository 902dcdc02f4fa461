// The SuperFX as the console core sees it: its state block (registers, flags,
// bank and plot registers, cache RAM), the derived host pointers the engine
// runs on, the register ports at $3000-$303F, the per-line run entry, the
// console reset and the saved-state hooks.
//
// Callers: the console reset (QrxResetSuperFX, QrxSuperFXClearGo), the PPU
// register paths (QrxSuperFXWriteReg, QrxSuperFXReadReg), the scan-line
// processing (QrxSuperFXExec, SuperFX cartridges only) and the saved-state code
// (the three state hooks). The instruction engine (engines/fxemu2) and the
// tables (engines/fxtable) work on the same records. Emulation thread only.
#pragma once

#include <cstdint>

// The 692-byte block that carries the SuperFX in saved states: 32-bit words,
// then the 512 bytes of cache RAM. Live, LastRamAdr is the offset of the last
// RAM access within the whole SuperFX RAM and RomBuffer the ROM-buffer offset
// (R14 at its last write); the saved image holds both relative to the current
// RAM and ROM bank, so it holds no host address.
struct SSfxStateBlock {
    uint32_t R[16];  // R0-R15; R15 an offset within the program bank
    uint32_t SFR;    // status: GO bit 5, ALT bits 8-9, IRQ bit 15
    uint32_t BRAMR;
    uint32_t PBR;
    uint32_t ROMBR;
    uint32_t CFGR;  // bit 7 masks the stop flag
    uint32_t SCBR;  // screen base in 1 KB units
    uint32_t CLSR;  // bit 0: the doubled slice
    uint32_t SCMR;  // depth bits 0-1, height bits 2 and 5, RAN bit 3, RON bit 4
    uint32_t VCR;
    uint32_t RAMBR;
    uint32_t CBR;
    uint32_t COLR;
    uint32_t POR;
    uint32_t CacheFlags;
    uint32_t LastRamAdr;
    uint32_t DREG;
    uint32_t SREG;
    uint32_t RomBuffer;
    uint32_t PIPE;
    uint32_t PipeAdr;
    uint32_t nRamBanks;
    uint32_t nRomBanks;
    uint32_t vScreenHeight;
    uint32_t vScreenSize;
    uint32_t CacheActive;
    uint32_t Carry;
    uint32_t SignZero;
    uint32_t B;
    uint32_t Overflow;
    uint8_t CACHERAM[512];
};
static_assert(sizeof(SSfxStateBlock) == 692, "the SuperFX state block is 692 bytes");

constexpr uint32_t kSfxStateBytes = 692;
constexpr uint32_t kSfxStateImageOffset = 0x7000;  // in the register memory image
constexpr uint32_t kSfxRamBytes = 0x20000;         // 128 KB: banks 2 and 3 mirror 0 and 1
constexpr uint32_t kSfxRamMask = kSfxRamBytes - 1;

// Status register bits.
constexpr uint32_t kSfrGo = 0x0020;
constexpr uint32_t kSfrAltMask = 0x0300;
constexpr uint32_t kSfrIrq = 0x8000;

// The register ports, at their main-processor addresses.
enum SfxPort : uint32_t {
    kSfxPortR0 = 0x3000,  // Rn: low byte at $3000 + 2n, high byte at $3001 + 2n
    kSfxPortR15Low = 0x301E,
    kSfxPortR15High = 0x301F,
    kSfxPortUnassigned = 0x3020,  // $3020-$302F: no register
    kSfxPortUnassignedEnd = 0x302F,
    kSfxPortSfrLow = 0x3030,
    kSfxPortSfrHigh = 0x3031,
    kSfxPortNone3032 = 0x3032,
    kSfxPortBramr = 0x3033,
    kSfxPortPbr = 0x3034,
    kSfxPortNone3035 = 0x3035,
    kSfxPortRombr = 0x3036,
    kSfxPortCfgr = 0x3037,
    kSfxPortScbr = 0x3038,
    kSfxPortClsr = 0x3039,
    kSfxPortScmr = 0x303A,
    kSfxPortVcr = 0x303B,
    kSfxPortRambr = 0x303C,
    kSfxPortNone303D = 0x303D,
    kSfxPortCbrLow = 0x303E,
    kSfxPortCbrHigh = 0x303F,
    kSfxCacheWindow = 0x3100,  // $3100-$32FF: stored in the register memory only
    kSfxCacheWindowEnd = 0x32FF,
};

extern SSfxStateBlock SfxStateBlock;

// Derived state, never saved: rebuilt from the bank registers at reset, at bank
// register writes, by LJMP, ROMB and RAMB, and after a state load.
extern uint8_t* sfxramdata;             // the SuperFX RAM: the console's save RAM
extern uint8_t* SfxCPB;                 // program bank base (SfxMemTable[PBR])
extern uint8_t* SfxCROM;                // ROM bank base (SfxMemTable[ROMBR])
extern uint8_t* SfxRAMMem;              // RAM bank base
extern const uint8_t* SfxRomBufferPtr;  // the ROM byte GETB and GETC read
extern int32_t NumberOfOpcodes;         // budget of the current run

// Per-game SuperFX slice, copied from Settings.SuperFxGameFix by the console reset.
extern uint8_t WinterGold;

// Runs the SuperFX while GO is set and its bus is granted; called at the end of
// every line of a SuperFX cartridge and by a status write that sets GO.
void QrxSuperFXExec();
// Register write for $3000-$303F, after the byte was stored in the register memory.
void QrxSuperFXWriteReg(uint8_t byte, uint32_t address);
// Register read for $3000-$303F.
uint8_t QrxSuperFXReadReg(uint32_t address);
// Resets the SuperFX; called by the console reset on SuperFX cartridges.
void QrxResetSuperFX();
// Clears GO; called by every console reset, so that no program of an earlier
// cartridge goes on running.
void QrxSuperFXClearGo();

// Saved-state hooks: the block goes to RegRAM + $7000 before the register memory
// is written, and comes back from there after it was restored.
void QrxSuperFXPreSaveState();
void QrxSuperFXPostSaveState();
void QrxSuperFXPostLoadState();

// Bank registers and their derived pointers.
void QrxSfxSetProgramBank(uint32_t bank);
void QrxSfxSetRomBank(uint32_t bank);
void QrxSfxSetRamBank(uint32_t bank);
// The ROM-buffer byte follows R14 in the ROM bank in force now.
void QrxSfxRefreshRomBuffer();
