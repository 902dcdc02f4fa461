// The C4's geometry commands: 3-D rotation and projection of wire-frame
// vertices, line steps and line drawing into the 96 x 96 two-plane bitmap, the
// one-point transform, propulsion, velocity, direction and polar vectors,
// distance, angle, the line array and the two fixed answers. Each reads its
// operands from the C4 RAM (window addresses) or the cartridge ROM and writes
// its results back to the C4 RAM. Called by the C4 port's dispatcher inside
// the command-register write, on the emulation thread.
#include "engines/c4engine.h"

#include <cmath>

#include "chipmath.h"

namespace c4 {

namespace {

// One point on its way through rotation and projection; angles in the
// wire-frame units of 128 steps a turn.
struct WirePoint {
    double x, y, z;
};

double WireRadians(uint8_t angle) { return -angle * 2 * 3.14159265 / 128; }

// Rotates about X, then Y, then Z. The perspective form measures z from the
// eye, 149 units in front of the origin.
WirePoint Rotate(WirePoint p, uint8_t ax, uint8_t ay, uint8_t az) {
    const double a = WireRadians(ax), b = WireRadians(ay), c = WireRadians(az);
    const double y1 = p.y * std::cos(a) - p.z * std::sin(a);
    const double z1 = p.y * std::sin(a) + p.z * std::cos(a);
    const double x1 = p.x * std::cos(b) + z1 * std::sin(b);
    const double z2 = -p.x * std::sin(b) + z1 * std::cos(b);
    const double x2 = x1 * std::cos(c) - y1 * std::sin(c);
    const double y2 = x1 * std::sin(c) + y1 * std::cos(c);
    return {x2, y2, z2};
}

struct Projected {
    int16_t x, y;
};

Projected Perspective(int16_t x, int16_t y, int16_t z, uint8_t ax, uint8_t ay, uint8_t az, double scale) {
    const WirePoint r = Rotate({static_cast<double>(x), static_cast<double>(y), z - 149.0}, ax, ay, az);
    const double k = (r.z + 149) * 144;
    return {QrxDoubleToInt16((r.x * scale / k) * 149), QrxDoubleToInt16((r.y * scale / k) * 149)};
}

Projected Flat(int16_t x, int16_t y, int16_t z, uint8_t ax, uint8_t ay, uint8_t az, double scale) {
    const WirePoint r = Rotate({static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)}, ax, ay, az);
    return {QrxDoubleToInt16(r.x * scale / 256), QrxDoubleToInt16(r.y * scale / 256)};
}

// Steps of a line in 8.8 fixed point and the number of pixels it covers.
struct LineStep {
    int16_t xStep, yStep, count;
};

LineStep StepBetween(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int32_t dx = static_cast<int16_t>(x2 - x1), dy = static_cast<int16_t>(y2 - y1);
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    if (ax > ay)
        return {static_cast<int16_t>(dx >= 0 ? 256 : -256), QrxDoubleToInt16(dy * 256.0 / ax),
                static_cast<int16_t>(ax + 1)};
    if (dy != 0)
        return {QrxDoubleToInt16(dx * 256.0 / ay), static_cast<int16_t>(dy > 0 ? 256 : -256),
                static_cast<int16_t>(ay + 1)};
    return {0, 0, 0};
}

// 16-bit big-endian signed value in the ROM.
int16_t RomWordBE(uint32_t bank, uint32_t address) {
    return static_cast<int16_t>(RomByte(bank, address) << 8 | RomByte(bank, (address + 1) & 0xFFFF));
}

constexpr uint32_t kBitmap = At(0x6300);
constexpr uint32_t kBitmapBytes = 0x900;  // $6300-$6BFF: 12 x 12 tiles of 16 bytes

void Plot(int32_t px, int32_t py, uint8_t colour) {
    const uint32_t at = kBitmap + (py / 8) * 192 + (px / 8) * 16 + (py % 8) * 2;
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (px % 8));
    uint8_t plane0 = Byte(at) & ~bit, plane1 = Byte(at + 1) & ~bit;
    if (colour & 1) plane0 |= bit;
    if (colour & 2) plane1 |= bit;
    SetByte(at, plane0);
    SetByte(at + 1, plane1);
}

// Draws the line between two ROM points through the flat transform, 48
// pixels in from the bitmap's corner.
void DrawLine(uint32_t bank, uint32_t first, uint32_t second, uint8_t colour) {
    const uint8_t ax = Byte(At(0x7F86)), ay = Byte(At(0x7F87)), az = Byte(At(0x7F88));
    const double scale = Byte(At(0x7F90));
    auto project = [&](uint32_t point) {
        const Projected p = Flat(RomWordBE(bank, point), RomWordBE(bank, (point + 2) & 0xFFFF),
                                 RomWordBE(bank, (point + 4) & 0xFFFF), ax, ay, az, scale);
        return Projected{static_cast<int16_t>(p.x + 48), static_cast<int16_t>(p.y + 48)};
    };
    const Projected a = project(first), b = project(second);
    const LineStep step = StepBetween(a.x, a.y, b.x, b.y);
    const uint32_t count = step.count == 0 ? 1 : static_cast<uint16_t>(step.count);
    int32_t x = a.x * 256, y = a.y * 256;
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t px = static_cast<int16_t>(x >> 8), py = static_cast<int16_t>(y >> 8);
        if (px >= 0 && px <= 95 && py >= 0 && py <= 95) Plot(px, py, colour);
        x = QrxWrap32(static_cast<int64_t>(x) + step.xStep);
        y = QrxWrap32(static_cast<int64_t>(y) + step.yStep);
    }
}

}  // namespace

void WireFrame() {
    const uint8_t ax = Byte(At(0x7F83)), ay = Byte(At(0x7F86)), az = Byte(At(0x7F89));
    const double scale = Byte(At(0x7F8C));
    const uint32_t vertices = static_cast<uint16_t>(Word(At(0x7F80)));
    // Vertex records of 16 bytes from $6000: those that would run past the RAM are not there.
    for (uint32_t i = 0; i < vertices && 16 * i + 11 <= kRamBytes; ++i) {
        const uint32_t v = 16 * i;
        const Projected p = Perspective(Word(v + 1), Word(v + 5), Word(v + 9), ax, ay, az, scale);
        SetWord(v + 1, p.x + 0x80);
        SetWord(v + 5, p.y + 0x50);
    }
    SetWord(At(0x6600), 0x17);
    SetWord(At(0x6602), 0x60);
    SetWord(At(0x6605), 0x40);
    SetWord(At(0x6608), 0x17);
    SetWord(At(0x660A), 0x60);
    SetWord(At(0x660D), 0x40);
    const uint32_t lines = static_cast<uint16_t>(Word(At(0x6B00)));
    for (uint32_t k = 0; k < lines; ++k) {
        const uint32_t pair = At(0x6B02) + 2 * k, record = At(0x6600) + 8 * k;
        if (pair + 2 > kRamBytes || record + 7 > kRamBytes) break;
        const uint32_t a = 16 * Byte(pair), b = 16 * Byte(pair + 1);
        const LineStep step = StepBetween(Word(a + 1), Word(a + 5), Word(b + 1), Word(b + 5));
        SetWord(record, step.count == 0 ? 1 : step.count);
        SetWord(record + 2, step.xStep);
        SetWord(record + 5, step.yStep);
    }
}

void WireFrameIntoBitmap(bool clearFirst) {
    if (clearFirst)
        for (uint32_t i = 0; i < kBitmapBytes; ++i) SetByte(kBitmap + i, 0);
    const uint32_t list = static_cast<uint16_t>(Word(At(0x7F80)));
    const uint32_t bank = Byte(At(0x7F82));
    const uint32_t lines = Byte(At(0x6295));
    for (uint32_t i = 0; i < lines; ++i) {
        const uint32_t record = (list + 5 * i) & 0xFFFF;
        uint32_t first = static_cast<uint16_t>(RomWordBE(bank, record));
        const uint32_t second = static_cast<uint16_t>(RomWordBE(bank, (record + 2) & 0xFFFF));
        if (first == 0xFFFF) {
            // The line goes on from the second point of the record before; the
            // search back ends at the list's first record.
            uint32_t back = i;
            do {
                back = back > 0 ? back - 1 : 0;
                first = static_cast<uint16_t>(RomWordBE(bank, (list + 5 * back + 2) & 0xFFFF));
            } while (first == 0xFFFF && back > 0);
        }
        DrawLine(bank, first, second, RomByte(bank, (record + 4) & 0xFFFF));
    }
}

void TransformPoint() {
    const Projected p = Flat(Word(At(0x7F81)), Word(At(0x7F84)), Word(At(0x7F87)), Byte(At(0x7F89)), Byte(At(0x7F8A)),
                             Byte(At(0x7F8B)), Byte(At(0x7F90)));
    SetWord(At(0x7F80), p.x);
    SetWord(At(0x7F83), p.y);
}

void Propulsion() {
    const int32_t divisor = Word(At(0x7F83));
    // 65536 over a divisor of 0, +-1 or 2 does not fit 16 bits: it is held at the nearest end.
    int32_t q = divisor == 0 ? 32767 : 65536 / divisor;
    if (q > 32767) q = 32767;
    if (q < -32768) q = -32768;
    SetWord(At(0x7F80), (q * Word(At(0x7F81))) >> 8);
}

void Velocity() {
    const double x = Word(At(0x7F80)), y = Word(At(0x7F83)), d = Word(At(0x7F86));
    if (x == 0 && y == 0) {
        SetWord(At(0x7F89), 0);
        SetWord(At(0x7F8C), 0);
        return;
    }
    const double t = d / std::sqrt(x * x + y * y);
    SetWord(At(0x7F89), QrxDoubleToInt16(x * t * 0.98));
    SetWord(At(0x7F8C), QrxDoubleToInt16(y * t * 0.99));
}

namespace {

// A 16-bit value sign-extended to 32 bits, little-endian from `offset`.
void SetLong(uint32_t offset, int16_t value) {
    SetWord(offset, value);
    SetWord(offset + 2, value < 0 ? -1 : 0);
}

}  // namespace

void Direction() {
    const uint32_t a = static_cast<uint16_t>(Word(At(0x7F80))) & 0x1FF;
    const int32_t r = Word(At(0x7F83));
    const int16_t x = Q15(r, Cos(a));
    int16_t y = Q15(r, Sin(a));
    y = static_cast<int16_t>(y - (y >> 6));
    SetLong(At(0x7F86), x);
    SetLong(At(0x7F89), y);
}

void PolarToRectangular() {
    const uint32_t a = static_cast<uint16_t>(Word(At(0x7F80))) & 0x1FF;
    const int32_t r = Word(At(0x7F83));
    SetLong(At(0x7F87), Q15(r, Cos(a)));
    SetLong(At(0x7F8A), Q15(r, Sin(a)));
}

void Distance() {
    const double x = Word(At(0x7F80)), y = Word(At(0x7F83));
    SetWord(At(0x7F80), QrxDoubleToInt16(std::sqrt(x * x + y * y)));
}

void Angle() {
    const int32_t x = Word(At(0x7F80)), y = Word(At(0x7F83));
    int32_t result;
    if (x == 0) {
        result = y > 0 ? 0x80 : 0x180;
    } else {
        result = QrxDoubleToInt16(std::atan(static_cast<double>(y) / x) / 6.28318535 * 512);
        if (x < 0) result += 0x100;
        result &= 0x1FF;
    }
    SetWord(At(0x7F86), result);
}

void LineArray() {
    const int32_t p = Word(At(0x7F80)), q = Word(At(0x7F83)), r = Word(At(0x7F86)), s = Word(At(0x7F89));
    const uint8_t angles[2] = {Byte(At(0x7F8C)), Byte(At(0x7F8F))};
    for (int e = 0; e < 2; ++e) {
        const uint32_t a = angles[e] < 0x80 ? angles[e] : angles[e] + 0x100u;
        const int32_t cosine = Cos(a), sine = Sin(a);
        if (cosine == 0) return;
        const int32_t m = (sine * 65536) / cosine;
        int16_t t = static_cast<int16_t>(q - s - 1);
        for (uint32_t n = 0; n <= 224; ++n, t = static_cast<int16_t>(t + 1)) {
            int32_t v;
            if (t < 0) {
                v = e == 0 ? 1 : 0;
            } else {
                v = static_cast<int16_t>(QrxWrap32(static_cast<int64_t>(m) * t) >> 16) - p + r + 1 + e;
                if (v < 0) {
                    v = 0;
                    if (e == 1) SetByte(At(0x6800) + n, 1);
                } else if (v >= 255) {
                    v = 255;
                }
            }
            SetByte((e == 0 ? At(0x6800) : At(0x6900)) + n, static_cast<uint32_t>(v));
        }
    }
}

void RegisterPattern() {
    static constexpr uint8_t kPattern[48] = {
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
        0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0xFF, 0x7F,
        0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x00,
    };
    for (uint32_t i = 0; i < sizeof kPattern; ++i) SetByte(i, kPattern[i]);
}

void RomAnswer() {
    SetByte(At(0x7F80), 0x36);
    SetByte(At(0x7F81), 0x43);
    SetByte(At(0x7F82), 0x05);
}

}  // namespace c4
