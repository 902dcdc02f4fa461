// The DSP-1 math coprocessor's ports, reached through BLOCK_DSP blocks of the
// memory map. The port takes a command byte, then the command's parameter
// words, runs the command as its last parameter byte arrives, and answers with
// result words. Everything runs on the emulation thread.
#pragma once

#include <cstdint>

using Dsp1Matrix = double[4][4];

// What the projection parameters command ($02) leaves for the raster ($0A,
// $1A) and project ($06) commands.
struct SDsp1Projection {
    double ViewerX1, ViewerY1, ViewerZ1, ViewerX, ViewerY, ViewerZ;
    double ScreenX, ScreenY, ScreenZ, NumberOfSlope;
    int16_t Op02FX, Op02FY, Op02FZ, Op02LFE, Op02LES, Op02AAS, Op02AZS, Op02CXF, Op02CYF;
    uint16_t Op0AVS;  // the raster command's next line
};

// The chip's whole state: where the port protocol stands, and what earlier
// commands left for later ones.
struct SDSP1 {
    uint8_t awaiting_command;  // 1: the next low-byte write is a command byte
    uint8_t no_parameter_yet;  // 1 from a command byte until its first parameter byte
    uint8_t command;
    int32_t parameter_count;  // parameters still expected
    int32_t parameter_index;  // the parameter being assembled, 0-9
    int32_t result_count;     // results still to be read
    int32_t result_index;     // the result being read, 0-9
    int16_t parameters[10];
    int16_t results[10];
    SDsp1Projection projection;
    // Forward (subjective) and objective matrices of the three attitude commands.
    Dsp1Matrix forward[3];
    Dsp1Matrix objective[3];
};

extern SDSP1 DSP1;

// Port read at an address within its bank; reports it while Settings.Dsp1TraceOn.
uint8_t QrxGetDSP(uint16_t address);
// Port write; may advance CPU.LineClock, which the interpreter reloads afterwards.
void QrxSetDSP(uint8_t byte, uint16_t address);
// Puts the DSP-1 back into waiting for a command; called by the console reset.
void QrxResetDSP1();
// Keeps a restored record's counts and indexes inside their arrays; called
// after a saved state filled DSP1.
void QrxFixDSP1AfterSnapshotLoad();
