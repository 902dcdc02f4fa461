// SuperFX engine benchmark: a fixed loop of ten steps (an immediate load, a
// FROM/TO prefix chain, arithmetic, a multiply, a RAM store and load, PLOT, a
// shift and a branch with its delay slot) run from SuperFX RAM with a budget,
// timed, and reported as millions of SuperFX instructions a second.
//
// Usage: fx_bench [million steps, default 200]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engines/fxemu2.h"
#include "fxemu.h"
#include "memmap.h"
#include "quorix.h"

int main(int argc, char** argv) {
    const long millions = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    if (millions <= 0 || millions > 2000 || !Memory.Init()) {
        std::fprintf(stderr, "usage: fx_bench [million steps, 1-2000]\n");
        return 2;
    }
    Memory.ImageSize = 0x100000;
    Settings.HasSuperFx = 1;
    QrxResetSuperFX();
    static const uint8_t kLoop[] = {
        0xA3, 0x07,        // IBT R3, #7
        0xB3, 0x14, 0x55,  // FROM R3, TO R4, ADD R5
        0x3E, 0x83,        // MULT #3
        0x36,              // STW (R6)
        0x46,              // LDW (R6)
        0x63,              // SUB R3
        0xD7,              // INC R7
        0x4C,              // PLOT
        0x03,              // LSR
        0x05, 0xF1, 0x01,  // BRA back to IBT, NOP in the delay slot
    };
    std::memcpy(sfxramdata + 0x0200, kLoop, sizeof kLoop);
    SfxStateBlock.R[6] = 0x1000;
    SfxStateBlock.SCBR = 0x08;
    SfxStateBlock.SCMR = 0x19;  // 16 colours, the buses granted
    QrxSuperFXWriteReg(0x70, kSfxPortPbr);
    QrxSuperFXWriteReg(0x00, kSfxPortR15Low);
    QrxSuperFXWriteReg(0x02, kSfxPortR15High);

    const int32_t budget = static_cast<int32_t>(millions * 1000000);
    NumberOfOpcodes = budget;
    const auto start = std::chrono::steady_clock::now();
    MainLoop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double steps = static_cast<double>(budget) - NumberOfOpcodes;
    std::printf("fx_bench: %.0f instructions in %.3f s: %.1f million a second\n", steps, seconds,
                steps / seconds / 1e6);
    return 0;
}
