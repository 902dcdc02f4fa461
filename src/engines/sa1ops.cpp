// sa1ops.cpp - the SA-1's run slice, its opcode tables and interrupt entries, and
// the marker paths of its memory routines (sa1ops.h).
//
// QrxSA1MainLoop runs one slice on the state in the records: a pending SA-1 IRQ is
// taken when I is clear (out of WAI too) or dropped when its sources are gone, then
// at most three instructions run through one indirect jump each into the inlined
// handlers of cpuops.h over the SA-1 context. The program counter stays a host
// cursor and P a local for the whole slice; nothing allocates, nothing counts
// cycles; the slice ends early when an instruction halts the SA-1 at its wait
// address. The main loop of an SA-1 cartridge runs the same slice from the pieces
// in sa1ops.h in its own tail, holding the SA-1's state across slices; this one
// serves tests and a console whose SA-1 runs without the cartridge flag.
//
// Emulation thread only.
#include "sa1ops.h"

#include "../debug.h"
#include "dispatch.h"

using namespace qrx_cpu;

// ---------------------------------------------------------------------------------
// Marker paths of the memory routines.
// ---------------------------------------------------------------------------------
namespace {

// Hi-ROM save-RAM offset: bank low nibble picks an 8 KB page, $6000-$7FFF the byte.
uint32_t HiSramOffset(uint32_t address) { return ((address & 0xF0000) >> 3) + (address & 0x7FFF) - 0x6000; }

bool Ready() { return QrxSA1PortsReady(); }

// The register blocks: the SA-1's own ports, which check their memories themselves.
uint8_t ReadPorts(uint32_t address) { return QrxGetSA1(static_cast<uint16_t>(address)); }
void WritePorts(uint8_t byte, uint32_t address) { QrxSetSA1(byte, static_cast<uint16_t>(address)); }

uint8_t ReadLoSram(uint32_t address) { return Ready() ? Memory.SaveRam[(address & 0xFFFF) & Memory.SaveRamMask] : 0; }
void WriteLoSram(uint8_t byte, uint32_t address) {
    if (Ready() && Memory.SaveRamMask) Memory.SaveRam[(address & 0xFFFF) & Memory.SaveRamMask] = byte;
}
uint8_t ReadHiSram(uint32_t address) {
    return Ready() ? Memory.SaveRam[HiSramOffset(address) & Memory.SaveRamMask] : 0;
}
void WriteHiSram(uint8_t byte, uint32_t address) {
    if (Ready() && Memory.SaveRamMask) Memory.SaveRam[HiSramOffset(address) & Memory.SaveRamMask] = byte;
}

uint8_t ReadViaPortable(uint32_t address) { return Ready() ? QrxSA1GetByte(address) : 0; }
void WriteViaPortable(uint8_t byte, uint32_t address) {
    if (Ready()) QrxSA1SetByte(byte, address);
}

// Unmapped, CPU, DSP-1 and C4 blocks: reads give 0, writes are dropped.
uint8_t ReadNothing(uint32_t) { return 0; }
void WriteNothing(uint8_t, uint32_t) {}

}  // namespace

const Sa1MarkerReader QrxSA1CoreMarkerReads[BLOCK_MARKER_LIMIT] = {
    ReadPorts,        // BLOCK_PPU
    ReadNothing,      // BLOCK_CPU
    ReadNothing,      // BLOCK_DSP
    ReadLoSram,       // BLOCK_LSRAM
    ReadHiSram,       // BLOCK_HSRAM
    ReadNothing,      // BLOCK_NONE
    ReadNothing,      // BLOCK_DEBUG
    ReadNothing,      // BLOCK_C4
    ReadViaPortable,  // BLOCK_BWRAM
    ReadViaPortable,  // BLOCK_BWBITMAP
    ReadViaPortable,  // BLOCK_BWBITMAP2
    ReadViaPortable,  // BLOCK_SA1RAM
};

const Sa1MarkerWriter QrxSA1CoreMarkerWrites[BLOCK_MARKER_LIMIT] = {
    WritePorts,        // BLOCK_PPU
    WriteNothing,      // BLOCK_CPU
    WriteNothing,      // BLOCK_DSP
    WriteLoSram,       // BLOCK_LSRAM
    WriteHiSram,       // BLOCK_HSRAM
    WriteNothing,      // BLOCK_NONE
    WriteNothing,      // BLOCK_DEBUG
    WriteNothing,      // BLOCK_C4
    WriteViaPortable,  // BLOCK_BWRAM
    WriteViaPortable,  // BLOCK_BWBITMAP
    WriteViaPortable,  // BLOCK_BWBITMAP2
    WriteViaPortable,  // BLOCK_SA1RAM
};

// The buffer a program counter in a marker block runs from: the register memory for
// the register blocks, the window for BW-RAM, save RAM for the rest. Every base
// leaves a whole 16-bit reach inside its allocation and its slack.
uint8_t* QrxSA1CoreMarkerBase(QrxMapEntry marker) {
    switch (marker) {
    case BLOCK_PPU:
    case BLOCK_CPU:
    case BLOCK_DSP: return Memory.RegisterMemory;
    case BLOCK_HSRAM: return Memory.SaveRam - 0x6000;
    case BLOCK_BWRAM: return (SA1.BwRamWindow != nullptr ? SA1.BwRamWindow : Memory.SaveRam) - 0x6000;
    default: return Memory.SaveRam;
    }
}

// ---------------------------------------------------------------------------------
// Opcode tables.
// ---------------------------------------------------------------------------------
const QrxOpHandler QrxSA1OpcodesM1X1[256] = {QRX_OP_TABLE(Sa1Cpu, true, true)};
const QrxOpHandler QrxSA1OpcodesM1X0[256] = {QRX_OP_TABLE(Sa1Cpu, true, false)};
const QrxOpHandler QrxSA1OpcodesM0X1[256] = {QRX_OP_TABLE(Sa1Cpu, false, true)};
const QrxOpHandler QrxSA1OpcodesM0X0[256] = {QRX_OP_TABLE(Sa1Cpu, false, false)};

const QrxOpHandler* QrxSA1OpcodeTable(uint16_t p) { return QrxSA1OpcodeTableFor(p); }

// ---------------------------------------------------------------------------------
// Interrupt entries.
// ---------------------------------------------------------------------------------
void QrxSA1Opcode_IRQ() {
    QrxWork w;
    Sa1Cpu::Load(w);
    Sa1Core::EnterInterrupt<Entry::Irq>(w);
    Sa1Cpu::Store(w);
}

void QrxSA1Opcode_NMI() {
    QrxWork w;
    Sa1Cpu::Load(w);
    Sa1Core::EnterInterrupt<Entry::Nmi>(w);
    Sa1Cpu::Store(w);
}

// ---------------------------------------------------------------------------------
// The slice.
// ---------------------------------------------------------------------------------
__attribute__((noinline)) void qrx_cpu::Sa1TraceInstruction(QrxWork& w) {
    Sa1Cpu::Store(w);
    QrxSA1Trace();
    Sa1Cpu::Load(w);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"

// The slice (Slice = true: interrupts, then up to three instructions while the SA-1
// runs) and the single-instruction form for tests (one instruction, nothing else).
template <bool Slice>
static void RunSlice() {
    if (SA1.DispatchTable == nullptr) {
        SA1.Sa1Running = 0;
        return;
    }
    if constexpr (Slice) {
        if (!SA1.Sa1Running) return;
    }
    QrxWork w;
    Sa1Cpu::Load(w);
    if constexpr (Slice) Sa1PendingIrq(w);
    QRX_DISPATCH_STATE(sa1, Sa1TableIndex());
    int budget = Slice ? 3 : 1;
    for (;;) {
        if constexpr (Slice) {
            if (!SA1.Sa1Running) break;
        }
        {
            const uint8_t opcode = Sa1NextOpcode<Slice>(w);
            QRX_DISPATCH(sa1, Sa1Core, w, opcode);
        }
    sa1_widths_changed:
        QRX_DISPATCH_RENEW(sa1, Sa1TableIndex());
    sa1_tail:
        if (--budget == 0) break;
    }
    Sa1Cpu::Store(w);
}

#pragma GCC diagnostic pop

void QrxSA1MainLoop() { RunSlice<true>(); }

void QrxSA1StepOneInstruction() { RunSlice<false>(); }
