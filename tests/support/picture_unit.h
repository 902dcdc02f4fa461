// The picture unit's test fixture: a freshly reset picture unit with fixed
// line timing, cleared register memory, VRAM and work RAM, no coprocessor and
// two plain joypads, and the port shorthands the picture, CPU-port and
// controller tests drive it with.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "apu.h"
#include "cpu.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"

namespace qrxppu {

inline uint8_t& Reg(uint32_t address) { return Memory.RegisterMemory[address]; }
inline void W(uint16_t address, uint8_t byte) { QrxSetPPU(byte, address); }
inline uint8_t R(uint16_t address) { return QrxGetPPU(address); }
inline void WC(uint16_t address, uint8_t byte) { QrxSetCPU(byte, address); }
inline uint8_t RC(uint16_t address) { return QrxGetCPU(address); }

class PictureUnit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool ready = Memory.Init() && QrxInitAPU();
        ASSERT_TRUE(ready);
    }

    void SetUp() override {
        QrxSetDefaultSettings();
        Settings.LineCycles = 1368;
        Settings.HBlankStartCycle = 1024;
        Settings.Output16Bit = 0;
        Settings.SoundCpuActive = 0;
        Settings.SoundCpuChoice = 0;
        Settings.OddPortTraceOn = 0;
        Settings.HasSa1 = Settings.HasSuperFx = Settings.HasSrtc = Settings.HasSdd1 = 0;
        Settings.MouseUsable = Settings.SuperScopeUsable = Settings.MultitapUsable = 0;
        Settings.StartControllerKind = 1;
        std::memset(Memory.RegisterMemory, 0, kRegisterMemorySize);
        std::memset(Memory.VideoRam, 0, kVideoRamSize);
        std::memset(Memory.WorkRam, 0, kWorkRamSize);
        RunOptions.Pads[0].clear();
        RunOptions.Pads[1].clear();
        QrxHostSetFrame(0);
        CPU = SCPU{};
        missing = SMissing{};
        QrxResetPPU();
    }
};

}  // namespace qrxppu
