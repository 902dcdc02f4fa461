// The DSP registers as the sound program reaches them: the register number
// written to $F2, then the value written to or read from $F3.
#pragma once

#include <cstdint>

#include "spc700.h"

namespace qrxtest {

inline void Dsp(uint8_t reg, uint8_t value) {
    QrxAPUSetByte(reg, 0x00F2);
    QrxAPUSetByte(value, 0x00F3);
}

inline uint8_t DspRead(uint8_t reg) {
    QrxAPUSetByte(reg, 0x00F2);
    return QrxAPUGetByte(0x00F3);
}

}  // namespace qrxtest
