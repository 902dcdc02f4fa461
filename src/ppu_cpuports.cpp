// ppu_cpuports.cpp - the CPU-side register ports $4000-$5FFF.
//
// QrxSetCPU / QrxGetCPU serve the controller serial ports $4016/$4017, the
// interrupt and timer control $4200-$420D, the multiplier and divider, the status
// registers $4210-$421F, the DMA channel registers $4300-$437F and the S-DD1 bank
// registers $4804-$4807. Called by the memory access layer for BLOCK_CPU blocks
// and by the older saved-state importer; emulation thread only.
#include <array>

#include "cpu.h"
#include "dma.h"
#include "getset.h"
#include "memmap.h"
#include "port.h"
#include "porttable.h"
#include "ppu.h"
#include "ppu_internal.h"
#include "quorix.h"
#include "sdd1.h"

namespace {

// The registers up to $41FF sit on the slow bus: 6 extra cycles an access.
constexpr int32_t SLOW_PORT_CYCLES = 6;

// The version number of the main CPU, read in the low bits of $4210.
constexpr uint8_t CPU_VERSION = 2;

constexpr const char* kUnknownSlowWrite = "Unknown register register write: $%02X->$%04X\n";

// Drops both timer sources; the IRQ request goes when no source is left.
void ClearTimerIrqs() {
    CPU.IrqSources &= static_cast<uint8_t>(~(IRQ_SRC_HTIMER | IRQ_SRC_VTIMER));
    if (!CPU.IrqSources) CPU.RunFlags &= ~RF_IRQ_PENDING;
}

// ---------------------------------------------------------------------------
// Controller serial ports
// ---------------------------------------------------------------------------

// The bit a serial read at position p shifts out: 15 ... 0, then 31 ... 16.
inline uint32_t SerialBit(uint32_t word, uint8_t position) { return (word >> ((position & 31) ^ 15)) & 1; }

// Each strobed read of the mouse's port cycles its speed 0 -> 1 -> 2 -> 0.
void StepMouseSpeed() { PPU.MouseSensitivity[0] = PPU.MouseSensitivity[0] >= 2 ? 0 : PPU.MouseSensitivity[0] + 1; }

uint8_t ReadPort1() {
    const bool swapped = Settings.PadsSwapped;
    if (QrxReg(CPU_JOYSER0) & 1) {
        if (IPPU.ControllerKind == (swapped ? CONTROLLER_MOUSE_2 : CONTROLLER_MOUSE_1)) StepMouseSpeed();
        return 0;
    }
    const uint32_t word = IPPU.PadWords[swapped ? 1 : 0];
    return static_cast<uint8_t>(SerialBit(word, PPU.Pad1SerialBit++));
}

uint8_t ReadPort2() {
    const bool swapped = Settings.PadsSwapped;
    const bool multitap = IPPU.ControllerKind == CONTROLLER_MULTITAP;
    if (QrxReg(CPU_JOYSER0) & 1) {
        if (IPPU.ControllerKind == (swapped ? CONTROLLER_MOUSE_1 : CONTROLLER_MOUSE_2)) StepMouseSpeed();
        return multitap ? 2 : 0;
    }
    const uint32_t port2Word = IPPU.PadWords[swapped ? 0 : 1];
    if (multitap) {
        if (QrxReg(CPU_WRIO) & 0x80) {
            const uint8_t p = PPU.Pad2SerialBit++;
            return static_cast<uint8_t>(SerialBit(port2Word, p) | (SerialBit(IPPU.PadWords[2], p) << 1));
        }
        const uint8_t p = PPU.Pad3SerialBit++;
        return static_cast<uint8_t>(SerialBit(IPPU.PadWords[3], p) | (SerialBit(IPPU.PadWords[4], p) << 1));
    }
    return static_cast<uint8_t>(SerialBit(port2Word, PPU.Pad2SerialBit++));
}

// ---------------------------------------------------------------------------
// Interrupt and timer control
// ---------------------------------------------------------------------------

void WriteInterruptEnable(uint8_t byte) {
    if (byte & 0x20) {
        if (!PPU.VIrqOn) {
            missing.VIrqLineUsed = PPU.IrqLine;
            missing.UsedVIrq = 1;
            PPU.VIrqOn = 1;
            if (PPU.HIrqOn)
                QrxUpdateHTimer();
            else if (PPU.IrqLine == CPU.ScanLine)
                QrxSetIRQ(IRQ_SRC_VTIMER);
        }
    } else {
        PPU.VIrqOn = 0;
    }

    if (byte & 0x10) {
        if (!PPU.HIrqOn) {
            missing.UsedHIrq = 1;
            missing.HIrqDotUsed = PPU.IrqDot;
            PPU.HIrqOn = 1;
            QrxUpdateHTimer();
        }
    } else {
        PPU.HIrqOn = 0;
        PPU.HIrqCycle = static_cast<int16_t>(Settings.LineCycles + 1);
    }

    // An IRQ whose delivery delay is still running survives the write.
    if (CPU.IrqCountdown == 0) ClearTimerIrqs();

    // Enabling the NMI early in V-blank still raises the frame's NMI.
    const int32_t firstBlankLine = PPU.VisibleLines + 1;
    if ((byte & 0x80) && !(QrxReg(CPU_NMITIMEN) & 0x80) && CPU.ScanLine >= firstBlankLine &&
        CPU.ScanLine <= firstBlankLine + 14 && !CPU.NmiThisFrame) {
        CPU.RunFlags |= RF_NMI_PENDING;
        CPU.NmiThisFrame = 1;
        CPU.NmiCountdown = CPU.NmiDelay;
    }
}

void SetIrqDot(uint16_t dot) {
    const bool changed = dot != PPU.IrqDot;
    PPU.IrqDot = dot;
    if (PPU.HIrqOn && changed) QrxUpdateHTimer();
}

void SetIrqLine(uint16_t line) {
    const bool changed = line != PPU.IrqLine;
    PPU.IrqLine = line;
    missing.VIrqLineUsed = line;
    if (!PPU.VIrqOn || !changed) return;
    if (PPU.HIrqOn)
        QrxUpdateHTimer();
    else if (PPU.IrqLine == CPU.ScanLine)
        QrxSetIRQ(IRQ_SRC_VTIMER);
}

void WriteDivisor(uint8_t divisor) {
    const uint16_t dividend = static_cast<uint16_t>(QrxReg(CPU_WRDIVL) | (QrxReg(CPU_WRDIVH) << 8));
    uint16_t quotient = 0xFFFF;
    uint16_t remainder = dividend;
    if (divisor) {
        quotient = static_cast<uint16_t>(dividend / divisor);
        remainder = static_cast<uint16_t>(dividend % divisor);
    }
    QrxReg(CPU_RDDIVL) = static_cast<uint8_t>(quotient);
    QrxReg(CPU_RDDIVH) = static_cast<uint8_t>(quotient >> 8);
    QrxReg(CPU_RDMPYL) = static_cast<uint8_t>(remainder);
    QrxReg(CPU_RDMPYH) = static_cast<uint8_t>(remainder >> 8);
}

void WriteFastRom(uint8_t byte) {
    if (!((byte ^ QrxReg(CPU_MEMSEL)) & 1)) return;
    if (byte & 1) {
        CPU.FastRomCost = 6;
        missing.UsedFastRom = 1;
    } else {
        CPU.FastRomCost = 8;
    }
    Memory.FixROMSpeed();
}

// $4804-$4807 point one 1 MB window of banks $C0-$FF at a page of the image.
// Only an S-DD1 cartridge has these registers; on any other the byte is merely
// stored. A page past the loaded image (or past the 6 MB ROM region) wraps
// within it, so no window shows memory outside the image.
void WriteSdd1Bank(uint8_t byte, uint16_t address) {
    if (!Settings.HasSdd1) return;
    QrxSetSDD1MemoryMap(address - CPU_SDD1_BANKS, QrxSDD1PageOf(byte));
}

// $43x0-$43xA decode into channel x's record.
void WriteDmaRegister(uint8_t byte, uint32_t channel, uint32_t reg) {
    SDMA& d = DMA[channel & 7];
    switch (reg) {
    case DMA_DMAP:
        d.PortToMem = byte >> 7;
        d.UsePointers = (byte >> 6) & 1;
        d.MemDown = (byte >> 4) & 1;
        d.MemFixed = (byte >> 3) & 1;
        d.XferMode = byte & 7;
        break;
    case DMA_BBAD: d.PortReg = byte; break;
    case DMA_A1TL: d.MemOffset = static_cast<uint16_t>((d.MemOffset & 0xFF00) | byte); break;
    case DMA_A1TH: d.MemOffset = static_cast<uint16_t>((d.MemOffset & 0x00FF) | (byte << 8)); break;
    case DMA_A1B: d.MemBank = byte; break;
    case DMA_DASL:
        d.Length = static_cast<uint16_t>((d.Length & 0xFF00) | byte);
        d.DataOffset = static_cast<uint16_t>((d.DataOffset & 0xFF00) | byte);
        break;
    case DMA_DASH:
        d.Length = static_cast<uint16_t>((d.Length & 0x00FF) | (byte << 8));
        d.DataOffset = static_cast<uint16_t>((d.DataOffset & 0x00FF) | (byte << 8));
        break;
    case DMA_DASB: d.DataBank = byte; break;
    case DMA_A2AL: d.TableOffset = static_cast<uint16_t>((d.TableOffset & 0xFF00) | byte); break;
    case DMA_A2AH: d.TableOffset = static_cast<uint16_t>((d.TableOffset & 0x00FF) | (byte << 8)); break;
    default:  // DMA_NTRL
        d.LinesLeft = byte & 0x7F;
        d.OnceOnly = !(byte & 0x80);
        break;
    }
}

// Writes of $4200-$42FF. Returns false when the byte must not be stored.
bool WriteSystemRegister(uint8_t byte, uint16_t address) {
    switch (address) {
    case CPU_NMITIMEN: WriteInterruptEnable(byte); return true;
    case CPU_WRIO:
    case CPU_WRMPYA:
    case CPU_WRDIVL:
    case CPU_WRDIVH:
    case CPU_UNUSED_420E:
    case CPU_UNUSED_420F: return true;
    case CPU_WRMPYB: {
        const uint16_t product = static_cast<uint16_t>(QrxReg(CPU_WRMPYA) * byte);
        QrxReg(CPU_RDMPYL) = static_cast<uint8_t>(product);
        QrxReg(CPU_RDMPYH) = static_cast<uint8_t>(product >> 8);
        return true;
    }
    case CPU_WRDIVB: WriteDivisor(byte); return true;
    case CPU_HTIMEL: SetIrqDot(static_cast<uint16_t>((PPU.IrqDot & 0xFF00) | byte)); return true;
    case CPU_HTIMEH: SetIrqDot(static_cast<uint16_t>(((byte & 1) << 8) | (PPU.IrqDot & 0xFF))); return true;
    case CPU_VTIMEL: SetIrqLine(static_cast<uint16_t>((PPU.IrqLine & 0xFF00) | byte)); return true;
    case CPU_VTIMEH: SetIrqLine(static_cast<uint16_t>(((byte & 1) << 8) | (PPU.IrqLine & 0xFF))); return true;
    case CPU_MDMAEN:
        missing.DmaChannelsUsed = byte;
        missing.DmaChannelsThisFrame = byte;
        for (uint8_t c = 0; c < DMA_CHANNELS; c++)
            if (byte & (1u << c)) QrxDoDMA(c);
        return true;
    case CPU_HDMAEN:
        missing.HdmaChannelsThisFrame |= byte;
        missing.HdmaChannelsUsed |= byte;
        if (Settings.HdmaOff) byte = 0;
        QrxReg(address) = byte;
        IPPU.ActiveHdmaMask = byte;
        return false;
    case CPU_MEMSEL: WriteFastRom(byte); return true;
    case CPU_RDNMI: QrxReg(CPU_RDNMI) = 0; return false;
    case CPU_TIMEUP: ClearTimerIrqs(); return true;
    default: break;
    }
    if (address >= CPU_HVBJOY && address <= CPU_JOY4H) return false;
    QrxReportUnknownWrite(missing.UnknownCpuWrite, byte, address);
    return true;
}

// ---------------------------------------------------------------------------
// Status reads
// ---------------------------------------------------------------------------

// The readers of $4200-$421F, one per register. Each takes the master-clock cycle
// of the read and keeps to the contract of QrxSystemPortReaders (ppu.h).
uint8_t ReadStored(uint16_t address, int32_t) { return QrxReg(address); }
uint8_t ReadIrqDot(uint16_t address, int32_t) {
    return static_cast<uint8_t>(address == CPU_HTIMEL ? PPU.IrqDot : PPU.IrqDot >> 8);
}
uint8_t ReadIrqLine(uint16_t address, int32_t) {
    return static_cast<uint8_t>(address == CPU_VTIMEL ? PPU.IrqLine : PPU.IrqLine >> 8);
}
// Polling the DMA enable sees it alternate between 0 and 1.
uint8_t ReadDmaEnable(uint16_t, int32_t) {
    const uint8_t result = QrxReg(CPU_MDMAEN) ? 0 : 1;
    QrxReg(CPU_MDMAEN) = result;
    return result;
}
uint8_t ReadHdmaEnable(uint16_t, int32_t) { return IPPU.ActiveHdmaMask; }
// The NMI flag, the CPU version in bits 3-0, and in bits 6-4 what the data bus
// last carried (a program polling with BIT sees bit 6 of it as V).
uint8_t ReadNmiFlag(uint16_t address, int32_t) {
    CPU.IdleLoopMark = CPU.InstrStart;
    const uint8_t result =
        static_cast<uint8_t>((QrxReg(CPU_RDNMI) & 0x80) | (qrx_access::OpenBus(address) & 0x70) | CPU_VERSION);
    QrxReg(CPU_RDNMI) = 0;
    return result;
}
uint8_t ReadTimerStatus(uint16_t, int32_t lineClock) {
    uint8_t result = 0;
    if (CPU.IrqSources & (IRQ_SRC_HTIMER | IRQ_SRC_VTIMER)) result |= 0x80;
    if (lineClock >= Settings.HBlankStartCycle) result |= 0x40;
    ClearTimerIrqs();
    return result;
}
uint8_t ReadBlankStatus(uint16_t, int32_t lineClock) {
    CPU.IdleLoopMark = CPU.InstrStart;
    const int32_t firstBlankLine = PPU.VisibleLines + 1;
    uint8_t result = 0;
    if (CPU.ScanLine >= firstBlankLine) result |= 0x80;
    if (lineClock >= Settings.HBlankStartCycle) result |= 0x40;
    if (CPU.ScanLine >= firstBlankLine && CPU.ScanLine <= firstBlankLine + 2) result |= 0x01;
    return result;
}

constexpr std::array<QrxCpuPortReader, 32> SystemPortReaders() {
    QrxPortTable<QrxCpuPortReader, 32> table(CPU_NMITIMEN, ReadStored);
    table[CPU_HTIMEL] = table[CPU_HTIMEH] = ReadIrqDot;
    table[CPU_VTIMEL] = table[CPU_VTIMEH] = ReadIrqLine;
    table[CPU_MDMAEN] = ReadDmaEnable;
    table[CPU_HDMAEN] = ReadHdmaEnable;
    table[CPU_RDNMI] = ReadNmiFlag;
    table[CPU_TIMEUP] = ReadTimerStatus;
    table[CPU_HVBJOY] = ReadBlankStatus;
    return table.handlers;
}

// $4220-$42FF decode nothing.
uint8_t ReadSystemRegister(uint16_t address) {
    if (QrxIsSystemPort(address)) return QrxReadSystemPort(address, CPU.LineClock);
    QrxReportUnknownRead(missing.UnknownCpuRead, address);
    return QrxReg(address);
}

uint8_t ReadDmaRegister(uint16_t address) {
    const uint32_t channel = (address >> 4) & 7;
    const uint32_t reg = address & 0xF;
    if (reg == DMA_DASB) return DMA[channel].DataBank;
    if (reg == DMA_NTRL) return (IPPU.ActiveHdmaMask & (1u << channel)) ? DMA[channel].LinesLeft : QrxReg(address);
    if (reg > DMA_NTRL) QrxReportUnknownRead(missing.UnknownCpuRead, address);
    return QrxReg(address);
}

}  // namespace

const std::array<QrxCpuPortReader, 32> QrxSystemPortReaders = SystemPortReaders();

void QrxSetCPU(uint8_t byte, uint16_t address) {
    if (address <= CPU_SLOW_LAST) {
        CPU.LineClock += SLOW_PORT_CYCLES;
        if (address == CPU_JOYSER0) {
            // A rising strobe restarts every serial read position.
            if ((byte & 1) && !(QrxReg(CPU_JOYSER0) & 1)) PPU.Pad1SerialBit = PPU.Pad2SerialBit = PPU.Pad3SerialBit = 0;
        } else if (address != CPU_JOYSER1) {
            QrxReportUnknownWrite(missing.UnknownCpuWrite, byte, address, kUnknownSlowWrite);
        }
        QrxReg(address) = byte;
        return;
    }
    if (address <= CPU_SYSTEM_LAST) {
        if (WriteSystemRegister(byte, address)) QrxReg(address) = byte;
        return;
    }
    if (address <= CPU_DMA_LAST) {
        const uint32_t reg = address & 0xF;
        if (reg <= DMA_NTRL)
            WriteDmaRegister(byte, (address >> 4) & 7, reg);
        else
            QrxReportUnknownWrite(missing.UnknownCpuWrite, byte, address);
        QrxReg(address) = byte;
        return;
    }
    if (address >= CPU_SDD1_FIRST && address <= CPU_SDD1_LAST) {
        if (address >= CPU_SDD1_BANKS) WriteSdd1Bank(byte, address);
        QrxReg(address) = byte;
        return;
    }
    QrxReportUnknownWrite(missing.UnknownCpuWrite, byte, address);
    QrxReg(address) = byte;
}

uint8_t QrxGetCPU(uint16_t address) {
    if (address <= CPU_SLOW_LAST) {
        CPU.LineClock += SLOW_PORT_CYCLES;
        switch (address) {
        case CPU_SLOW_FIRST:
        case CPU_SLOW_SECOND: return 0x40;
        case CPU_JOYSER0: return ReadPort1();
        case CPU_JOYSER1: return ReadPort2();
        default: QrxReportUnknownRead(missing.UnknownCpuRead, address); return QrxReg(address);
        }
    }
    if (address <= CPU_SYSTEM_LAST) return ReadSystemRegister(address);
    if (address <= CPU_DMA_LAST) return ReadDmaRegister(address);
    QrxReportUnknownRead(missing.UnknownCpuRead, address);
    return QrxReg(address);
}
