// DMA and H-DMA: the eight channel records, general transfers started by a
// $420B write, and the per-line H-DMA tables that drive B-bus registers down
// the frame. Called by the CPU register ports ($420B, $420C, $43xx decoding),
// the scan-line events (H-DMA start and step) and the console reset; runs on
// the emulation thread only.
#pragma once

#include <cstdint>

#include "ppu.h"  // CPU_DMA, the first channel register

// One DMA/H-DMA channel. Fields in the order the saved-state code stores them.
struct SDMA {
    uint8_t PortToMem;     // $43x0 bit 7: 1 = B-bus register into memory
    uint8_t MemFixed;      // $43x0 bit 3: memory address does not step
    uint8_t MemDown;       // $43x0 bit 4: memory address steps down
    uint8_t XferMode;      // $43x0 bits 0-2; $FF after reset
    uint8_t MemBank;       // $43x4: bank of the memory address / H-DMA table
    uint16_t MemOffset;    // $43x2/$43x3: memory address / H-DMA table start
    uint16_t TableOffset;  // $43x8/$43x9: current H-DMA table position
    uint8_t PortReg;       // $43x1: low byte of the B-bus register $21xx
    uint16_t Length;       // $43x5/$43x6: bytes to move, 0 = 65536
    uint8_t UsePointers;   // $43x0 bit 6: indirect H-DMA table
    uint16_t DataOffset;   // $43x5/$43x6: H-DMA data address of the entry
    uint8_t DataBank;      // $43x7: bank of DataOffset
    uint8_t OnceOnly;      // NOT $43xA bit 7: only the entry's first line moves
    uint8_t LinesLeft;     // $43xA bits 0-6: lines left in the entry
    uint8_t EntryStart;    // the current line is the first of its entry
};

constexpr int DMA_CHANNELS = 8;

// The registers of one channel, as offsets in its 16 ports $43x0-$43xF.
enum : uint8_t {
    DMA_DMAP = 0x0,
    DMA_BBAD = 0x1,
    DMA_A1TL = 0x2,
    DMA_A1TH = 0x3,
    DMA_A1B = 0x4,
    DMA_DASL = 0x5,
    DMA_DASH = 0x6,
    DMA_DASB = 0x7,
    DMA_A2AL = 0x8,
    DMA_A2AH = 0x9,
    DMA_NTRL = 0xA,
};

// The CPU port of channel `channel`'s register `reg` ($4300 + channel * 16 + reg).
constexpr uint16_t QrxDmaPort(uint32_t channel, uint32_t reg) {
    return static_cast<uint16_t>(CPU_DMA | ((channel & 7) << 4) | (reg & 0xF));
}

// The B-bus address of picture port `port` ($21xx): the byte a channel's DMA_BBAD holds to reach it.
constexpr uint8_t QrxBBusAddress(uint16_t port) { return static_cast<uint8_t>(port & 0xFF); }

extern SDMA DMA[DMA_CHANNELS];

// B-bus register patterns of the eight transfer modes, as offsets from
// PortReg. General DMA walks the pattern until the count runs out; H-DMA moves
// one whole pattern a line.
struct SDmaPattern {
    uint8_t Count;      // registers in one pattern
    uint8_t Offset[4];  // offsets from PortReg
};

constexpr SDmaPattern DmaPatternOf(int kind) {
    // kind: 0 one register, 1 two registers, 2 one register twice,
    // 3 two registers twice each, 4 four registers.
    switch (kind) {
    case 0: return {1, {0, 0, 0, 0}};
    case 1: return {2, {0, 1, 0, 0}};
    case 2: return {2, {0, 0, 0, 0}};
    case 3: return {4, {0, 0, 1, 1}};
    default: return {4, {0, 1, 2, 3}};
    }
}

// Which pattern kind each mode uses for H-DMA: 2 and 6 repeat one register,
// 5 is mode 1 again, 7 is mode 3 again.
constexpr int HdmaPatternKind(int mode) {
    constexpr int kinds[8] = {0, 1, 2, 3, 4, 1, 2, 3};
    return kinds[mode & 7];
}

// H-DMA bytes a line of every transfer mode: {1, 2, 2, 4, 4, 2, 2, 4}.
inline constexpr uint32_t HDMA_ModeByteCounts[DMA_CHANNELS] = {
    DmaPatternOf(HdmaPatternKind(0)).Count, DmaPatternOf(HdmaPatternKind(1)).Count,
    DmaPatternOf(HdmaPatternKind(2)).Count, DmaPatternOf(HdmaPatternKind(3)).Count,
    DmaPatternOf(HdmaPatternKind(4)).Count, DmaPatternOf(HdmaPatternKind(5)).Count,
    DmaPatternOf(HdmaPatternKind(6)).Count, DmaPatternOf(HdmaPatternKind(7)).Count,
};

// Per channel, the host address of the next H-DMA data byte (null = not yet
// computed) and the address at which that cursor was last set.
extern uint8_t* HDMAMemPointers[DMA_CHANNELS];
extern uint8_t* HDMABasePointers[DMA_CHANNELS];
// Per channel, one past the last byte the cursor may read before the data
// address is looked up again (the end of its 4 KB block or of the buffer slice
// that backs it), so a cursor never walks out of the buffer it was set in.
extern uint8_t* HDMAMemLimits[DMA_CHANNELS];

// General transfer of one channel, run to completion (the $420B write).
void QrxDoDMA(uint8_t channel);
// Frame wrap to line 0: restart the tables of the enabled channels.
void QrxStartHDMA();
// One line of H-DMA for the channels in mask; returns the channels still active.
uint8_t QrxDoHDMA(uint8_t mask);
// Console reset: power-on state of all channels and their register images.
void QrxResetDMA();
// Drops every H-DMA data cursor so the next line recomputes it from
// DataBank:DataOffset (after a saved state is restored).
void QrxForgetHDMAPointers();
