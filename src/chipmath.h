// Fixed-point helpers shared by the math coprocessors (the C4 and the DSP-1):
// turning a double into the 16-bit value a result register holds, and 32-bit
// sums and products that wrap as the chips' registers do. Pure functions, any
// thread.
#pragma once

#include <cmath>
#include <cstdint>

// The low 16 bits of a double truncated toward zero; 0 for an infinite or
// undefined value (a division by zero, say).
inline int16_t QrxDoubleToInt16(double value) {
    if (!std::isfinite(value)) return 0;
    double low = std::fmod(std::trunc(value), 65536.0);  // exact for every double
    if (low < 0) low += 65536.0;
    return static_cast<int16_t>(static_cast<uint16_t>(low));
}

// The low 32 bits of an exact sum or product, as a signed 32-bit register holds them.
inline int32_t QrxWrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A signed 32-bit value divided by 2^shift, truncated toward zero.
inline int32_t QrxShiftTowardZero(int32_t value, int shift) {
    const int64_t v = value;
    return static_cast<int32_t>((v < 0 ? v + ((int64_t{1} << shift) - 1) : v) >> shift);
}
