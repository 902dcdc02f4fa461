// The DSP-1 port protocol: command bytes, 16-bit little-endian parameters
// through even/odd port addresses, result words read back, the status port,
// the repeating raster command and the trace messages. Of the command bodies
// only the multiply computes; every other command answers its expected number
// of zero results, so a game's protocol never stalls. Called by the memory
// access paths for BLOCK_DSP blocks, on the emulation thread.
#include "dsp1.h"

#include <cstdio>

#include "port.h"
#include "ppu.h"
#include "quorix.h"

namespace {

struct SDSP1 {
    uint8_t awaiting_command;
    uint8_t no_parameter_yet;
    uint8_t command;
    int32_t parameter_count;
    int32_t parameter_index;
    int32_t result_count;
    int32_t result_index;
    int16_t parameters[10];
    int16_t results[10];
};

SDSP1 DSP1;

struct CommandShape {
    uint8_t parameters;
    int8_t results;  // -1: the command leaves the result count as it was
};

// Parameter and result counts by command byte; commands without an entry
// take no parameters and are refused.
constexpr CommandShape ShapeOf(uint8_t command) {
    switch (command) {
    case 0x00: return {2, 1};
    case 0x01: case 0x11: case 0x21: return {4, -1};
    case 0x02: return {7, 4};
    case 0x03: case 0x13: case 0x23: return {3, 3};
    case 0x04: return {2, 2};
    case 0x06: return {3, 3};
    case 0x08: return {3, 2};
    case 0x0A: case 0x1A: return {1, 4};
    case 0x0B: case 0x1B: case 0x2B: return {3, 1};
    case 0x0C: return {3, 2};
    case 0x0D: case 0x1D: case 0x2D: return {3, 3};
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

void RunCommand() {
    const CommandShape shape = ShapeOf(DSP1.command);
    for (int16_t& result : DSP1.results) result = 0;
    if (DSP1.command == 0x00)
        DSP1.results[0] = static_cast<int16_t>((static_cast<int32_t>(DSP1.parameters[0]) * DSP1.parameters[1]) >> 15);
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
        RunCommand();
        DSP1.result_index = 0;
        DSP1.result_count = 4;
    }
    DSP1.awaiting_command = 1;
    return static_cast<uint8_t>(result >> 8);
}
