// The SA-1 coprocessor: its run state and register set, its register ports
// ($2200-$22FF writes, $2300-$230D reads), the ROM bank and BW-RAM window
// mappings, and the entry points that the console core calls (the run slice
// after every main-CPU instruction, the power-on state at each console reset,
// the repair after a saved-state load). Without an SA-1 core in the build the
// run slice executes nothing: the ports, the arithmetic unit and the maps work,
// the SA-1 program does not run. Everything runs on the emulation thread.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "memmap.h"

// The SA-1 register set has the layout of the main processor's.
using SSA1Registers = SRegisters;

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
    QrxMapEntry ReadMap[kBlockCount];   // biased host addresses or block markers, as BlockReadMap
    QrxMapEntry WriteMap[kBlockCount];
    int16_t MathA;                      // arithmetic operand A ($2251/$2252)
    int16_t MathB;                      // arithmetic operand B ($2253/$2254)
    uint32_t MathOp;                    // 0 multiply, 1 divide, 2/3 cumulative sum
    int64_t MathResult;
    uint8_t MathOverflow;               // a cumulative sum overflowed 40 bits
    uint8_t BitmapDepth;                // 2 or 4 bits a pixel of the BW-RAM bitmap views
    // Character conversion: non-zero arms type 1; during type 2 the next
    // 16-byte slot (0-7) of the conversion buffer.
    uint8_t ConversionState;
    uint8_t BitPosition;                // bit offset 0-15 of the variable-length bit reader
};

extern SSA1 SA1;
extern SSA1Registers SA1Registers;

// Runs a slice of SA-1 work; called after every main-CPU instruction while
// SA1.Sa1Running is set, with the main CPU's working state in the records.
void QrxSA1MainLoop();

// Register ports. QrxSetSA1 handles $2200-$23FE and stores $2200-$22FF in the
// register memory itself; QrxGetSA1 handles every read above $2190.
void QrxSetSA1(uint8_t byte, uint16_t address);
uint8_t QrxGetSA1(uint16_t address);

// ROM bank register `which` (0-3, $2220-$2223) = value: remaps 1 MB of ROM in
// the main read map and in the SA-1's maps.
void QrxSetSA1MemMap(uint32_t which, uint8_t value);
// SA-1 BW-RAM window register ($2225).
void QrxSA1SetBWRAMMemMap(uint8_t value);

// Power-on state of the SA-1 ports; called by every console reset.
void QrxSA1Init();
// The SA-1 leaves reset: registers, PC from $2203/$2204, opcode table.
void QrxSA1Reset();
// Rebuilds pointers, flags and windows after a saved state was loaded.
void QrxFixSA1AfterSnapshotLoad();
// SA-1 DMA started by $2236/$2237.
void QrxSA1DMA();

// Portable access over the SA-1's maps (reset, bit reader, trace).
uint8_t QrxSA1GetByte(uint32_t address);
uint16_t QrxSA1GetWord(uint32_t address);
void QrxSA1SetByte(uint8_t byte, uint32_t address);
void QrxSA1SetWord(uint16_t word, uint32_t address);
void QrxSA1SetPCBase(uint32_t address);
