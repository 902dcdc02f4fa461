// The SA-1 coprocessor: its run state and register set, its register ports
// ($2200-$22FF writes, $2300-$230D reads), the ROM bank and BW-RAM window
// mappings, and the entry points that the console core calls (the run slice
// after every main-CPU instruction, the power-on state at each console reset,
// the repair after a saved-state load). Without an SA-1 core in the build the
// run slice executes nothing: the ports, the arithmetic unit and the maps work,
// the SA-1 program does not run. Everything runs on the emulation thread.
#pragma once

#include <array>
#include <cstdint>

#include "cpu.h"
#include "memmap.h"

// The SA-1 register set has the layout of the main processor's.
using SSA1Registers = SRegisters;

// Register ports: the main processor's and the SA-1's writes ($2200-$225B) and
// reads ($2300-$230E). Every port value also lives in the register memory at its
// own address.
enum Sa1Port : uint16_t {
    SA1_CONTROL = 0x2200,          // SA-1 held in reset (bit 5) or waiting (bit 6); bit 7 interrupts it
    SA1_MAIN_IRQ_ENABLE = 0x2201,  // main-CPU interrupt enable (bit 7 SA-1 request, bit 5 DMA end)
    SA1_MAIN_IRQ_CLEAR = 0x2202,   // main-CPU interrupt acknowledge
    SA1_RESET_VECTOR = 0x2203,     // and $2204: where the SA-1 starts
    SA1_NMI_VECTOR = 0x2205,       // and $2206
    SA1_IRQ_VECTOR = 0x2207,       // and $2208
    SA1_TO_MAIN_CONTROL = 0x2209,  // bit 7 interrupts the main CPU; bit 6 its IRQ vector override
    SA1_IRQ_ENABLE = 0x220A,       // SA-1 interrupt enable (bits 7, 6, 5; bit 4 NMI)
    SA1_IRQ_CLEAR = 0x220B,        // SA-1 interrupt acknowledge
    SA1_MAIN_IRQ_VECTOR = 0x220E,  // and $220F: the main CPU's IRQ vector while $2209 bit 6 is set
    SA1_ROM_BANK_C = 0x2220,       // $2220-$2223: the 1 MB ROM page of each quarter of the banks
    SA1_ROM_BANK_F = 0x2223,
    SA1_MAIN_BWRAM_WINDOW = 0x2224,  // the main CPU's 8 KB BW-RAM window at $6000
    SA1_BWRAM_WINDOW = 0x2225,       // the SA-1's BW-RAM window; bit 7 the bitmap view
    SA1_BWRAM_PROTECT = 0x2228,
    SA1_DMA_CONTROL = 0x2230,  // source (bits 0-1), BW-RAM destination (bit 2), conversion (bits 4-5), enable (bit 7)
    SA1_CONVERSION_CONTROL = 0x2231,  // bits 0-1 depth of the type-2 conversion; bit 7 ends type 1
    SA1_DMA_SOURCE = 0x2232,          // $2232-$2234
    SA1_DMA_DESTINATION = 0x2235,     // $2235-$2237; the middle or high byte starts the transfer
    SA1_DMA_DESTINATION_MID = 0x2236,
    SA1_DMA_DESTINATION_HIGH = 0x2237,
    SA1_DMA_LENGTH = 0x2238,     // $2238-$2239
    SA1_BITMAP_FORMAT = 0x223F,  // bit 7: 2 bits a pixel, else 4
    SA1_BITMAP_FILE = 0x2240,    // $2240-$224F: one 16-byte slot of the type-2 stream
    SA1_BITMAP_FILE_LAST = 0x224F,
    SA1_MATH_CONTROL = 0x2250,  // bits 0-1 the operation; bit 1 also clears the sum
    SA1_MATH_A_LOW = 0x2251,
    SA1_MATH_A_HIGH = 0x2252,
    SA1_MATH_B_LOW = 0x2253,
    SA1_MATH_B_HIGH = 0x2254,       // completes B and runs the operation
    SA1_BITS_CONTROL = 0x2258,      // bits 0-3 the field width (0 = 16), bit 7 advance on each read
    SA1_BITS_ADDRESS_LOW = 0x2259,  // $2259-$225B: the bit reader's start address
    SA1_BITS_ADDRESS_MID = 0x225A,
    SA1_BITS_ADDRESS_HIGH = 0x225B,
    SA1_MAIN_STATUS = 0x2300,  // read: the SA-1's requests to the main CPU
    SA1_STATUS = 0x2301,       // read: the requests to the SA-1, and $2200's low bits
    SA1_MATH_RESULT = 0x2306,  // $2306-$230A: bytes 0-4 of the result
    SA1_MATH_RESULT_TOP = 0x230A,
    SA1_MATH_OVERFLOW = 0x230B,
    SA1_BITS_DATA_LOW = 0x230C,   // the bit reader's current 16 bits
    SA1_BITS_DATA_HIGH = 0x230D,  // reading it advances when $2258 bit 7 is set
    SA1_VERSION = 0x230E,
};

// Where I-RAM lies in the register memory, and its size.
constexpr uint32_t kSa1IramOffset = 0x3000;
constexpr uint32_t kSa1IramSize = 0x800;

// Bits of SSA1::FlagWord.
constexpr uint32_t SA1_FLAG_STOPPED = 0x001;      // set by the SA-1's STP
constexpr uint32_t SA1_FLAG_TRACE = 0x002;        // trace every SA-1 instruction
constexpr uint32_t SA1_FLAG_IRQ_PENDING = 0x800;  // an SA-1 interrupt waits

// Kinds of SA-1 interrupt (SSA1::IrqKinds and register $2301).
constexpr uint8_t SA1_IRQ_FROM_CPU = 0x80;
constexpr uint8_t SA1_IRQ_TIMER = 0x40;
constexpr uint8_t SA1_IRQ_DMA = 0x20;

struct SSA1 {
    const QrxOpHandler* DispatchTable;  // current SA-1 opcode table; null until the first SA-1 reset
    uint8_t CarryBit;                   // unpacked C, 0/1
    uint8_t ZeroTest;                   // 0 exactly when Z is set
    uint8_t SignTest;                   // bit 7 is N
    uint8_t OverflowBit;                // V, 0/1
    uint32_t ProgramBankBits;           // PB << 16
    uint32_t DataBankBits;              // DB << 16
    uint32_t FlagWord;                  // SA1_FLAG_* bits
    uint8_t Sa1Running;                 // the SA-1 executes after each main-CPU instruction
    uint8_t NmiFlag;                    // saved with states, read by nothing else
    uint8_t IrqKinds;                   // pending SA1_IRQ_* kinds
    uint8_t WaiWaiting;                 // set by the SA-1's WAI
    uint8_t Halted;                     // $2200 holds the SA-1 in reset (bit 5) or wait (bit 6)
    uint8_t* PcCursor;                  // host address of the next SA-1 program byte
    uint8_t* PcBase;                    // host address of offset 0 of the PC's bank
    uint8_t* BwRamWindow;               // what the SA-1 sees at $6000 of its BW-RAM window
    uint8_t* OpcodeStart;               // host address of the SA-1 instruction being executed
    // Idle-loop halt: a taken branch or jump to KnownIdleLoop counts a pass;
    // at the second pass the SA-1 stops until the main CPU writes a wake byte.
    uint8_t* KnownIdleLoop;
    int32_t WaitPasses;
    uint8_t* WakeByte1;
    uint8_t* WakeByte2;
    QrxMapEntry ReadMap[kBlockCount];  // biased host addresses or block markers, as BlockReadMap
    QrxMapEntry WriteMap[kBlockCount];
    int16_t MathA;    // arithmetic operand A ($2251/$2252)
    int16_t MathB;    // arithmetic operand B ($2253/$2254)
    uint32_t MathOp;  // 0 multiply, 1 divide, 2/3 cumulative sum
    int64_t MathResult;
    uint8_t MathOverflow;  // a cumulative sum overflowed 40 bits
    uint8_t BitmapDepth;   // 2 or 4 bits a pixel of the BW-RAM bitmap views
    // Character conversion: non-zero arms type 1; during type 2 the next
    // 16-byte slot (0-7) of the conversion buffer.
    uint8_t ConversionState;
    uint8_t BitPosition;  // bit offset 0-15 of the variable-length bit reader
    // Counts the placings of the program counter from outside the SA-1's own
    // instructions (QrxSA1SetPCBase: the reset, the restoring of a state). The main
    // loop holds the SA-1's program counter and status across its slices and takes
    // them afresh from here when the count has moved.
    uint32_t StateEpoch;
};

extern SSA1 SA1;
extern SSA1Registers SA1Registers;

// The SA-1 runs when $2200 holds it neither in reset nor waiting and a processor
// core has given it an opcode table. Every $2200 write, every reset and every wake
// (a watched byte written by the main CPU) sets SA1.Sa1Running from this.
inline uint8_t QrxSA1MayRun() { return (!SA1.Halted && SA1.DispatchTable != nullptr) ? 1 : 0; }

// The SA-1 opcode table for status P (the emulation flag in bit 8): the processor
// core provides it; without a core it is null and the SA-1 never starts.
const QrxOpHandler* QrxSA1OpcodeTable(uint16_t p);

// BW-RAM as the SA-1 sees it, for the portable access here and the processor
// core's fast path alike. Every offset wraps inside the 128 KB of save RAM, so no
// window register value reaches past it.
// The byte at offset `offsetInWindow` of the $6000-$7FFF window.
uint8_t& QrxSA1WindowByte(uint32_t offsetInWindow);
// Pixel `pixel` of a bitmap view at the depth of $223F: the view of banks
// $60-$6F over save RAM from its start, or the $6000-$7FFF view over the window.
uint8_t QrxSA1ReadPixel(uint32_t pixel, bool viaWindow);
void QrxSA1WritePixel(uint32_t pixel, uint8_t value, bool viaWindow);

// Runs one slice of SA-1 work on the state in the records: a pending IRQ, then up
// to three instructions. The main loop runs the same slice in its own tail after
// every main-CPU instruction while SA1.Sa1Running is set (engines/cpuexec.cpp).
void QrxSA1MainLoop();

// Register ports. QrxSetSA1 handles $2200-$23FE and stores $2200-$22FF in the
// register memory itself; QrxGetSA1 handles every read above $2190. Both go through
// tables of handlers (sa1.cpp): a writer for each address $2200-$22FF, a reader for
// each of $2300-$230F; every other read gives the register memory's byte.
using QrxSa1PortWriter = void (*)(uint8_t byte, uint16_t address);
using QrxSa1PortReader = uint8_t (*)(uint16_t address);
extern const std::array<QrxSa1PortWriter, 0x100> QrxSA1PortWriters;
extern const std::array<QrxSa1PortReader, 0x10> QrxSA1PortReaders;

// The memories the ports reach are there (the ports do nothing before).
inline bool QrxSA1PortsReady() { return Memory.RegisterMemory != nullptr && Memory.SaveRam != nullptr; }

inline void QrxSetSA1(uint8_t byte, uint16_t address) {
    if ((address & 0xFF00) == SA1_CONTROL && QrxSA1PortsReady()) QrxSA1PortWriters[address & 0xFF](byte, address);
}
inline uint8_t QrxGetSA1(uint16_t address) {
    if (!QrxSA1PortsReady()) return 0;
    if ((address & 0xFFF0) == SA1_MAIN_STATUS) return QrxSA1PortReaders[address & 0x0F](address);
    return Memory.RegisterMemory[address & (kRegisterMemorySize - 1)];
}

// ROM bank register `which` (0-3, $2220-$2223) = value: remaps 1 MB of ROM in
// the main read map and in the SA-1's maps.
void QrxSetSA1MemMap(uint32_t which, uint8_t value);
// The ROM pages of the bank registers' power-on values ($2220-$2223 = 0, 1, 2,
// 3), mapped as writes of those values map them.
void QrxSA1MapResetRomPages();
// SA-1 BW-RAM window register ($2225).
void QrxSA1SetBWRAMMemMap(uint8_t value);

// Power-on state of the SA-1 ports, and on an SA-1 cartridge the ROM pages
// that the bank registers' power-on values give; called by every console reset.
void QrxSA1Init();
// The SA-1 leaves reset: registers, PC from $2203/$2204, opcode table.
void QrxSA1Reset();
// Rebuilds pointers, flags and windows after a saved state was loaded.
void QrxFixSA1AfterSnapshotLoad();
// SA-1 DMA started by $2236/$2237.
void QrxSA1DMA();
// Type-2 character conversion of the ring half just filled into I-RAM.
void QrxSA1CharConv2();
// The bit reader: refreshes $230C/$230D from the current position (none when
// noShift) and, when advance is set, moves the position on.
void QrxSA1ReadVariableLengthData(bool advance, bool noShift);

// Portable access over the SA-1's maps (reset, bit reader, trace).
uint8_t QrxSA1GetByte(uint32_t address);
uint16_t QrxSA1GetWord(uint32_t address);
void QrxSA1SetByte(uint8_t byte, uint32_t address);
void QrxSA1SetWord(uint16_t word, uint32_t address);
void QrxSA1SetPCBase(uint32_t address);
