// The DSP-1 math coprocessor: the port protocol (command bytes, 16-bit
// little-endian parameters through even/odd port addresses, result words read
// back, the status port, the repeating raster command, the trace messages)
// and the command bodies that run inside the port write delivering a
// command's last parameter byte: multiply, inverse, triangle, rotate, radius,
// range, distance, the attitude matrices with their objective and subjective
// transforms, the projection parameters, raster, project, vector rotation and
// gyrate. Called by the memory access paths for BLOCK_DSP blocks, on the
// emulation thread.
#include "dsp1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chipmath.h"

#include "port.h"
#include "ppu.h"
#include "quorix.h"

SDSP1 DSP1;

namespace {

struct CommandShape {
    uint8_t parameters;
    int8_t results;  // -1: the command leaves the result count as it was
};

// Parameter and result counts by command byte; commands without an entry
// take no parameters and are refused.
constexpr CommandShape ShapeOf(uint8_t command) {
    switch (command) {
    case 0x00: return {2, 1};
    case 0x01:
    case 0x11:
    case 0x21: return {4, -1};
    case 0x02: return {7, 4};
    case 0x03:
    case 0x13:
    case 0x23: return {3, 3};
    case 0x04: return {2, 2};
    case 0x06: return {3, 3};
    case 0x08: return {3, 2};
    case 0x0A:
    case 0x1A: return {1, 4};
    case 0x0B:
    case 0x1B:
    case 0x2B: return {3, 1};
    case 0x0C: return {3, 2};
    case 0x0D:
    case 0x1D:
    case 0x2D: return {3, 3};
    case 0x0E: return {2, 2};
    case 0x10: return {2, 2};
    case 0x14: return {6, 3};
    case 0x18: return {4, 1};
    case 0x1C: return {6, 3};
    case 0x28: return {3, 1};
    default: return {0, 0};
    }
}

bool IsDataPort(uint16_t address) {
    return (address >= 0x6000 && address <= 0x6FFF) || (address >= 0x8000 && address <= 0xBFFF);
}

bool IsRasterCommand(uint8_t command) { return command == 0x0A || command == 0x1A; }

void Trace(const char* format, uint16_t address, int byte) {
    if (!Settings.Dsp1TraceOn) return;
    char text[64];
    std::snprintf(text, sizeof text, format, address, byte);
    QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_DSP1_TRACE, text);
}

// ---------------------------------------------------------------------------
// Command bodies.
// ---------------------------------------------------------------------------

using Matrix = Dsp1Matrix;

// Sines and cosines of 256 steps a turn, scaled by 65536, as the chip's tables
// hold them: built with 3.1418 for pi, so the quarter turn is not exact
// (Sin[64] = 65535, Cos[64] = -6).
struct TrigTables {
    int32_t sine[256];
    int32_t cosine[256];
    TrigTables() {
        for (int i = 0; i < 256; ++i) {
            const double turn = 2 * 3.1418 * i / 256;
            sine[i] = static_cast<int32_t>(65536 * std::sin(turn));
            cosine[i] = static_cast<int32_t>(65536 * std::cos(turn));
        }
    }
};
const TrigTables& Trig() {
    static const TrigTables tables;
    return tables;
}

// Angle units of the projection, raster, project and attitude commands.
double Radians(double angle) { return angle * 6.2832 / 65536; }

// Table index of a signed angle: the angle / 256 truncated toward zero, mod 256.
uint32_t TableIndex(int16_t angle) {
    const int32_t a = angle < 0 ? angle + 255 : angle;
    return (static_cast<uint32_t>(a) & 0xFFFF) >> 8;
}

// (a x b + c x d) / 65536 in the chip's wrapping 32-bit arithmetic.
int16_t ProductSum(int32_t a, int32_t b, int32_t c = 0, int32_t d = 0) {
    const int32_t sum = QrxWrap32(static_cast<int64_t>(a) * b + static_cast<int64_t>(c) * d);
    return static_cast<int16_t>(QrxShiftTowardZero(sum, 16));
}

int64_t SumOfSquares(int32_t x, int32_t y, int32_t z) {
    return static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y + static_cast<int64_t>(z) * z;
}

void Identity(Matrix m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// m = a x m.
void MultiplyInto(const Matrix a, Matrix m) {
    Matrix product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r][k] * m[k][c];
            product[r][c] = sum;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = product[r][c];
}

// m = Z(az) x Y(ay) x X(ax) x m.
void Rotate(Matrix m, double ax, double ay, double az) {
    Matrix x, y, z;
    Identity(x);
    x[1][1] = std::cos(ax), x[1][2] = std::sin(ax), x[2][1] = -std::sin(ax), x[2][2] = std::cos(ax);
    Identity(y);
    y[0][0] = std::cos(ay), y[0][2] = -std::sin(ay), y[2][0] = std::sin(ay), y[2][2] = std::cos(ay);
    Identity(z);
    z[0][0] = std::cos(az), z[0][1] = std::sin(az), z[1][0] = -std::sin(az), z[1][1] = std::cos(az);
    MultiplyInto(x, m);
    MultiplyInto(y, m);
    MultiplyInto(z, m);
}

// Attitude: parameters m (unused), Zr, Xr, Yr.
void Attitude(int which, const int16_t* p) {
    const double z = Radians(p[1]), x = Radians(p[2]), y = Radians(p[3]);
    Identity(DSP1.forward[which]);
    Rotate(DSP1.forward[which], x, y, z);
    Identity(DSP1.objective[which]);
    Rotate(DSP1.objective[which], 0, 0, z);
    Rotate(DSP1.objective[which], x, 0, 0);
    Rotate(DSP1.objective[which], 0, y, 0);
}

// Row vector (x, y, z, 1) times the matrix, each column scaled.
void Transform(const Matrix m, double x, double y, double z, double scale, int16_t* r) {
    for (int j = 0; j < 3; ++j) r[j] = QrxDoubleToInt16(scale * (x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j]));
}

void Inverse(const int16_t* p, int16_t* r) {
    const double v = std::ldexp(p[0] / 32768.0, p[1]);
    const double reciprocal = 1.0 / v;
    if (!std::isfinite(reciprocal)) {
        r[0] = 0x7FFF;  // the chip's answer for a zero coefficient
        r[1] = 0x002F;
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(reciprocal, &exponent);
    r[0] = QrxDoubleToInt16(mantissa * 32768);
    r[1] = static_cast<int16_t>(exponent);
}

void ProjectionParameters(const int16_t* p, int16_t* r) {
    SDsp1Projection& s = DSP1.projection;
    s.Op02FX = p[0], s.Op02FY = p[1], s.Op02FZ = p[2], s.Op02LFE = p[3];
    s.Op02LES = p[4], s.Op02AAS = p[5], s.Op02AZS = p[6];
    const double aas = Radians(s.Op02AAS), azs = Radians(s.Op02AZS);
    s.ViewerX1 = std::sin(aas) * std::sin(azs);
    s.ViewerY1 = std::cos(aas) * std::sin(azs);
    s.ViewerZ1 = -std::cos(azs);
    s.ViewerX = s.Op02FX - s.Op02LFE * s.ViewerX1;
    s.ViewerY = s.Op02FY - s.Op02LFE * s.ViewerY1;
    s.ViewerZ = s.Op02FZ - s.Op02LFE * s.ViewerZ1;
    const double reach = s.Op02LES - s.Op02LFE;
    s.ScreenX = s.Op02FX + reach * s.ViewerX1;
    s.ScreenY = s.Op02FY + reach * s.ViewerY1;
    s.ScreenZ = s.Op02FZ + reach * s.ViewerZ1;
    if (s.ViewerZ1 == 0) s.ViewerZ1 = 1;
    s.NumberOfSlope = -s.ViewerZ / s.ViewerZ1;
    s.Op02CXF = QrxDoubleToInt16(s.ViewerX + s.ViewerX1 * s.NumberOfSlope);
    s.Op02CYF = QrxDoubleToInt16(s.ViewerY + s.ViewerY1 * s.NumberOfSlope);
    r[0] = 0;
    r[1] = s.Op02LFE == 0x2200 ? -307 : -78;
    r[2] = s.Op02CXF;
    r[3] = s.Op02CYF;
}

// One scan line of the ground plane: its width and the step to the next line.
void Raster(int16_t* r) {
    SDsp1Projection& s = DSP1.projection;
    if (s.Op0AVS == 0) s.Op0AVS = 1;
    const double vs = static_cast<int16_t>(s.Op0AVS);
    const double a = Radians(s.Op02AZS - 16384), b = Radians(s.Op02AAS);
    double lx1 = -std::sin(b) * std::sin(a), ly1 = std::cos(b) * std::sin(a);
    const double lz1 = -std::cos(a);
    double leftX = s.ScreenX + vs * lx1, rightX = leftX;
    double leftY = s.ScreenY + vs * ly1, rightY = leftY;
    const double leftZ = s.ScreenZ + vs * lz1, rightZ = leftZ;
    const double c = Radians(s.Op02AAS + 16384);
    lx1 = std::sin(c);
    ly1 = std::cos(c);
    leftX -= 128 * lx1, rightX += 128 * lx1;
    leftY -= 128 * ly1, rightY += 128 * ly1;
    const double distance = s.Op02LFE == 0 ? 1 : s.Op02LFE;
    const double lsx = (leftX - s.ViewerX) / distance, rsx = (rightX - s.ViewerX) / distance;
    const double lsy = (leftY - s.ViewerY) / distance, rsy = (rightY - s.ViewerY) / distance;
    double lsz = (leftZ - s.ViewerZ) / distance;
    const double rsz = (rightZ - s.ViewerZ) / distance;
    if (lsz == 0) lsz = 1;
    s.NumberOfSlope = -s.ViewerZ / lsz;
    const double groundLX = s.ViewerX + lsx * s.NumberOfSlope, groundLY = s.ViewerY + lsy * s.NumberOfSlope;
    s.NumberOfSlope = -s.ViewerZ / rsz;
    const double groundRX = s.ViewerX + rsx * s.NumberOfSlope, groundRY = s.ViewerY + rsy * s.NumberOfSlope;
    if (s.Op02LES == 0) s.Op02LES = 1;
    r[0] = QrxDoubleToInt16(groundRX - groundLX);
    r[1] = QrxDoubleToInt16(groundRY - groundLY);
    r[2] = QrxDoubleToInt16((s.Op02CXF - (groundLX + groundRX) * 0.5) / vs * 256);
    r[3] = QrxDoubleToInt16((s.Op02CYF - (groundLY + groundRY) * 0.5) / vs * 256);
    s.Op0AVS = static_cast<uint16_t>(s.Op0AVS + 1);
}

// A point of the ground onto the screen; behind the viewer it lands below the
// screen at no size.
void Project(const int16_t* p, int16_t* r) {
    const SDsp1Projection& s = DSP1.projection;
    const double h = Radians(0x8000 - s.Op02AAS), turn = Radians(-s.Op02AZS);
    const double dx = p[0] - s.Op02CXF, dy = p[1] - s.Op02CYF, z = p[2];
    const double v = std::cos(h) * dy + std::sin(h) * dx;
    const double a = std::sin(turn) * v + std::cos(turn) * z - s.Op02LFE;
    if (a < 0) {
        r[0] = QrxDoubleToInt16(-(std::cos(h) * dx - std::sin(h) * dy) * s.Op02LES / -a);
        r[1] = QrxDoubleToInt16(-(std::cos(turn) * v - std::sin(turn) * z) * s.Op02LES / -a);
        r[2] = QrxDoubleToInt16(s.Op02LES * 256 / -a);
    } else {
        r[0] = 0;
        r[1] = 224;
        r[2] = 0;
    }
}

// Vector (X, Y, Z) turned by AY, then AX, then AZ (unsigned high-byte indices).
void RotateVector(const int16_t* p, int16_t* r) {
    const TrigTables& t = Trig();
    const uint32_t az = static_cast<uint16_t>(p[0]) >> 8, ay = static_cast<uint16_t>(p[1]) >> 8,
                   ax = static_cast<uint16_t>(p[2]) >> 8;
    const int16_t x1 = ProductSum(p[3], t.cosine[ay], p[5], t.sine[ay]);
    const int16_t z1 = ProductSum(p[5], t.cosine[ay], -p[3], t.sine[ay]);
    const int16_t y1 = p[4];
    const int16_t y2 = ProductSum(y1, t.cosine[ax], -z1, t.sine[ax]);
    const int16_t z2 = ProductSum(y1, t.sine[ax], z1, t.cosine[ax]);
    r[0] = ProductSum(x1, t.cosine[az], -y2, t.sine[az]);
    r[1] = ProductSum(x1, t.sine[az], y2, t.cosine[az]);
    r[2] = z2;
}

// Attitude angles after a turn by (U, F, L) in the body's frame.
void Gyrate(const int16_t* p, int16_t* r) {
    const double toRadians = 3.14159265359 / 32768;
    const double zr = p[0] * toRadians, xr = p[1] * toRadians, yr = p[2] * toRadians;
    const double u = p[3] * toRadians, f = p[4] * toRadians, l = p[5] * toRadians;
    const double zrr = zr + (u * std::cos(yr) - f * std::sin(yr)) / std::cos(xr);
    const double xrr = xr + u * std::sin(yr) + f * std::cos(yr);
    const double yrr = yr - std::tan(xr) * (u * std::cos(yr) + f * std::sin(yr)) + l;
    r[0] = QrxDoubleToInt16(zrr / toRadians);
    r[1] = QrxDoubleToInt16(xrr / toRadians);
    r[2] = QrxDoubleToInt16(yrr / toRadians);
}

// Runs the body of COMMAND on its parameters P, leaving its results in R. Only
// the results a command offers are written; the attitude commands write none.
void RunBody(uint8_t command, const int16_t* p, int16_t* r) {
    const TrigTables& t = Trig();
    switch (command) {
    case 0x00: r[0] = static_cast<int16_t>(QrxShiftTowardZero(p[0] * p[1], 15)); break;
    case 0x10: Inverse(p, r); break;
    case 0x04: {
        const uint32_t i = TableIndex(p[0]);
        r[0] = ProductSum(p[1], t.sine[i]);
        r[1] = ProductSum(p[1], t.cosine[i]);
        break;
    }
    case 0x0C: {
        const uint32_t i = TableIndex(p[0]);
        r[0] = ProductSum(p[1], t.cosine[i], p[2], t.sine[i]);
        r[1] = ProductSum(p[2], t.cosine[i], -p[1], t.sine[i]);
        break;
    }
    case 0x08: {
        const int32_t sum = QrxWrap32(2 * SumOfSquares(p[0], p[1], p[2]));
        r[0] = static_cast<int16_t>(static_cast<uint16_t>(sum));
        r[1] = static_cast<int16_t>(sum >> 16);
        break;
    }
    case 0x18: {
        const int32_t sum = QrxWrap32(SumOfSquares(p[0], p[1], p[2]) - static_cast<int64_t>(p[3]) * p[3]);
        r[0] = static_cast<int16_t>(QrxShiftTowardZero(sum, 15));
        break;
    }
    case 0x28: r[0] = QrxDoubleToInt16(std::sqrt(static_cast<double>(SumOfSquares(p[0], p[1], p[2])))); break;
    case 0x0E: r[0] = r[1] = 0; break;
    case 0x01: Attitude(0, p); break;
    case 0x11: Attitude(1, p); break;
    case 0x21: Attitude(2, p); break;
    case 0x0D: Transform(DSP1.objective[0], p[0], p[1], p[2], 0.5, r); break;
    case 0x1D: Transform(DSP1.objective[1], p[0], p[1], p[2], 0.5, r); break;
    case 0x2D: Transform(DSP1.objective[2], p[0], p[1], p[2], 0.5, r); break;
    case 0x03: Transform(DSP1.forward[0], 2 * p[0], 2 * p[1], 2 * p[2], 1.0, r); break;
    case 0x13: Transform(DSP1.forward[1], 2 * p[0], 2 * p[1], 2 * p[2], 1.0, r); break;
    case 0x23: Transform(DSP1.forward[2], 2 * p[0], 2 * p[1], 2 * p[2], 1.0, r); break;
    // The scalar's computation is not settled: it answers 0 rather than
    // whatever the previous command left.
    case 0x0B:
    case 0x1B:
    case 0x2B: r[0] = 0; break;
    case 0x02: ProjectionParameters(p, r); break;
    case 0x0A:
    case 0x1A:
        DSP1.projection.Op0AVS = static_cast<uint16_t>(p[0]);
        Raster(r);
        break;
    case 0x06: Project(p, r); break;
    case 0x1C: RotateVector(p, r); break;
    case 0x14: Gyrate(p, r); break;
    default: break;
    }
}

void RunCommand() {
    const CommandShape shape = ShapeOf(DSP1.command);
    RunBody(DSP1.command, DSP1.parameters, DSP1.results);
    if (shape.results >= 0) DSP1.result_count = shape.results;
}

}  // namespace

void QrxResetDSP1() {
    DSP1.awaiting_command = 1;
    DSP1.no_parameter_yet = 1;
    DSP1.parameter_count = 0;
    DSP1.parameter_index = 0;
    DSP1.result_count = 0;
    DSP1.result_index = 0;
}

void QrxFixDSP1AfterSnapshotLoad() {
    DSP1.awaiting_command = DSP1.awaiting_command ? 1 : 0;
    DSP1.no_parameter_yet = DSP1.no_parameter_yet ? 1 : 0;
    DSP1.parameter_count = std::clamp(DSP1.parameter_count, 0, 7);
    DSP1.parameter_index = std::clamp(DSP1.parameter_index, 0, 9);
    DSP1.result_count = std::clamp(DSP1.result_count, 0, 4);
    DSP1.result_index = std::clamp(DSP1.result_index, 0, 9);
}

void QrxSetDSP(uint8_t byte, uint16_t address) {
    Trace("DSP write: 0x%04X=0x%02X", address, byte);
    missing.UnknownDspWrite = address;
    if (!IsDataPort(address)) return;
    if ((address & 1) == 0) {
        if (DSP1.awaiting_command) {
            DSP1.command = byte;
            DSP1.parameter_index = 0;
            DSP1.awaiting_command = 0;
            DSP1.no_parameter_yet = 1;
            DSP1.parameter_count = ShapeOf(byte).parameters;
            if (DSP1.parameter_count == 0) DSP1.awaiting_command = 1;
        } else {
            DSP1.parameters[DSP1.parameter_index] = byte;
            DSP1.no_parameter_yet = 0;
        }
        return;
    }
    if (DSP1.awaiting_command) {
        DSP1.no_parameter_yet = 0;
    } else if (DSP1.no_parameter_yet) {
        if (byte == 0x80) {
            DSP1.awaiting_command = 1;
            DSP1.no_parameter_yet = 0;
        }
    } else if (DSP1.parameter_count > 0) {
        DSP1.parameters[DSP1.parameter_index] =
            static_cast<int16_t>(static_cast<uint16_t>(DSP1.parameters[DSP1.parameter_index]) | (byte << 8));
        DSP1.parameter_count -= 1;
        if (DSP1.parameter_count > 0) {
            // Seven parameters at most: the index stays inside the array.
            if (DSP1.parameter_index < 9) DSP1.parameter_index += 1;
        } else {
            DSP1.awaiting_command = 1;
            DSP1.result_index = 0;
            RunCommand();
        }
    }
}

uint8_t QrxGetDSP(uint16_t address) {
    Trace("DSP read: 0x%04X", address, 0);
    if (!IsDataPort(address)) return 0x80;
    if (DSP1.result_count <= 0) return 0xFF;
    const int32_t index = DSP1.result_index < 10 ? DSP1.result_index : 9;
    const uint16_t result = static_cast<uint16_t>(DSP1.results[index]);
    if ((address & 1) == 0) return static_cast<uint8_t>(result);
    DSP1.result_count -= 1;
    DSP1.result_index += 1;
    if (DSP1.result_count == 0 && IsRasterCommand(DSP1.command)) {
        Raster(DSP1.results);  // the next line: the counter has moved on
        DSP1.result_index = 0;
        DSP1.result_count = 4;
    }
    DSP1.awaiting_command = 1;
    return static_cast<uint8_t>(result >> 8);
}
