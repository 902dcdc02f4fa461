// The C4's command bodies (engines/c4.cpp: geometry, engines/c4sprites.cpp:
// sprites) and what they share: the C4 RAM by window address, the cartridge
// ROM by 24-bit address, and the sine and cosine tables of 512 steps a turn.
// Called by the C4 port's dispatcher (c4.cpp) inside the write of the command
// register, on the emulation thread.
#pragma once

#include <cstdint>

#include "c4.h"
#include "memmap.h"

namespace c4 {

// C4 RAM bytes: the window $6000-$7FFF and the private work areas behind it.
constexpr uint32_t kRamBytes = QRX_C4_RAM_BYTES;
// C4 RAM offset of a window address ($6000 = 0); work areas are named by offset.
constexpr uint32_t At(uint32_t windowAddress) { return windowAddress - 0x6000; }

// The C4 RAM, kRamBytes long.
inline uint8_t* Ram() { return Memory.C4Area; }
// Bytes and little-endian words by offset, kept inside the C4 RAM.
inline uint8_t Byte(uint32_t offset) { return Ram()[offset & (kRamBytes - 1)]; }
inline void SetByte(uint32_t offset, uint32_t value) { Ram()[offset & (kRamBytes - 1)] = static_cast<uint8_t>(value); }
inline int16_t Word(uint32_t offset) { return static_cast<int16_t>(Byte(offset) | Byte(offset + 1) << 8); }
inline void SetWord(uint32_t offset, int32_t value) {
    SetByte(offset, static_cast<uint32_t>(value));
    SetByte(offset + 1, static_cast<uint32_t>(value) >> 8);
}

// The cartridge ROM byte at (bank, address) by the Lo-ROM rule, wrapped into
// the loaded image; 0 without an image.
uint8_t RomByte(uint32_t bank, uint32_t address);

// Entry i of the 512-step sine and cosine tables, scaled by 32768.
int16_t Sin(uint32_t i);
int16_t Cos(uint32_t i);
// (r x table value) >> 15 of the 32-bit product, as a signed 16-bit value.
int16_t Q15(int32_t r, int32_t tableValue);

// Geometry and fixed answers (engines/c4.cpp).
void WireFrame();                           // $00 / $05
void WireFrameIntoBitmap(bool clearFirst);  // $01 (clearing), $00 / $08
void Propulsion();                          // $05
void Velocity();                            // $0D
void Direction();                           // $10
void PolarToRectangular();                  // $13
void Distance();                            // $15
void Angle();                               // $1F
void LineArray();                           // $22
void TransformPoint();                      // $2D
void RegisterPattern();                     // $5C
void RomAnswer();                           // $89

// Sprites (engines/c4sprites.cpp).
void ObjectsToOam();             // $00 / $00
void ScaleRotate(bool fromRom);  // $00 / $03 (from ROM), $00 / $07 (from C4 RAM)
void Disintegrate();             // $00 / $0B
void BitPlaneWave();             // $00 / $0C

}  // namespace c4
