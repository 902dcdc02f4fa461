// Test rig of the SuperFX suites: a reset SuperFX cartridge with a 1 MB image of
// zeros, programs placed in SuperFX RAM (bank $70) and started through the
// register ports as the main processor starts them, and the status flags read
// back through the status port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/fxemu2.h"
#include "engines/fxtable.h"
#include "fxemu.h"
#include "memmap.h"
#include "quorix.h"

namespace fxtest {

constexpr uint16_t kCodeAt = 0x0200;
constexpr uint32_t kImageBytes = 0x100000;

struct Rig {
    Rig() {
        static const bool ready = Memory.Init();
        EXPECT_TRUE(ready);
        std::memset(Memory.SaveRam, 0, kSaveRamSize);
        std::memset(Memory.RomImage, 0, 0x600000);
        std::memset(Memory.RegisterMemory, 0, kRegisterMemorySize);
        Memory.ImageSize = kImageBytes;
        Settings.HasSuperFx = 1;
        WinterGold = 0;
        SfxStateBlock = SSfxStateBlock{};
        SfxStateBlock.nRamBanks = 4;
        QrxResetSuperFX();
    }
    uint8_t* Ram() const { return sfxramdata; }
    // Bytes into SuperFX RAM at a 17-bit offset.
    void Put(uint32_t at, const std::vector<uint8_t>& bytes) const {
        for (uint8_t b : bytes) Ram()[at++ & kSfxRamMask] = b;
    }
    void Code(const std::vector<uint8_t>& bytes, uint16_t at = kCodeAt) const { Put(at, bytes); }
    void Port(uint32_t address, uint8_t byte) const { QrxSuperFXWriteReg(byte, address); }
    uint8_t Read(uint32_t address) const { return QrxSuperFXReadReg(address); }
    // Starts at AT of BANK as the main processor does: bus granted, bank, R15.
    void Start(uint16_t at = kCodeAt, uint8_t bank = 0x70) const {
        Port(kSfxPortScmr, static_cast<uint8_t>(SfxStateBlock.SCMR | 0x18));
        Port(kSfxPortPbr, bank);
        Port(kSfxPortR15Low, static_cast<uint8_t>(at));
        Port(kSfxPortR15High, static_cast<uint8_t>(at >> 8));
    }
    // One run of the loop with a budget.
    void Run(int32_t budget = 100000) const {
        NumberOfOpcodes = budget;
        MainLoop();
    }
    uint32_t& R(int n) const { return SfxStateBlock.R[n]; }
    bool Go() const { return (SfxStateBlock.SFR & kSfrGo) != 0; }
    // Flags as the status port composes them: "Z", "CY", "S", "OV" or "!Z" ...
    std::string Flags() const {
        const uint8_t sfr = Read(kSfxPortSfrLow);
        std::string out;
        out += (sfr & 0x02) ? "Z " : "!Z ";
        out += (sfr & 0x04) ? "CY " : "!CY ";
        out += (sfr & 0x08) ? "S " : "!S ";
        out += (sfr & 0x10) ? "OV" : "!OV";
        return out;
    }
    // True when every flag named in WANT ("Z !CY") reads so.
    ::testing::AssertionResult FlagsAre(const std::string& want) const {
        std::string have(1, ' ');
        have += Flags();
        have += ' ';
        size_t start = 0;
        while (start < want.size()) {
            size_t end = want.find(' ', start);
            if (end == std::string::npos) end = want.size();
            const std::string flag = want.substr(start, end - start);
            std::string token(1, ' ');
            token += flag;
            token += ' ';
            if (!flag.empty() && have.find(token) == std::string::npos)
                return ::testing::AssertionFailure() << "flags " << have << "want " << want;
            start = end + 1;
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace fxtest

namespace fxtest {

// The screen as the pixel layout describes it, for checking PLOT and RPIX.
struct RefScreen {
    uint32_t scmr = 0, por = 0, scbr = 0;

    uint32_t Bpp() const {
        const uint32_t depth = scmr & 3;
        return depth == 0 ? 2 : depth == 3 ? 8 : 4;
    }
    // The character holding (x, y): columns of 16, 20 or 24 characters from the
    // left, or in OBJ mode four 128 x 128 quarters of 16 x 16 characters in rows.
    int Character(uint32_t x, uint32_t y) const {
        if ((por & 0x10) || (scmr & 0x24) == 0x24) {
            const uint32_t quarter = (x >= 128 ? 1 : 0) + (y >= 128 ? 2 : 0);
            return static_cast<int>(quarter * 256 + ((y & 127) / 8) * 16 + (x & 127) / 8);
        }
        const uint32_t height = (scmr & 0x24) == 0 ? 128 : (scmr & 0x24) == 0x04 ? 160 : 192;
        if (y >= height) return -1;
        return static_cast<int>((x / 8) * (height / 8) + y / 8);
    }
    // Offset in the SuperFX RAM of plane p's byte in pixel row y of character k.
    uint32_t PlaneByte(int k, uint32_t bpp, uint32_t y, uint32_t p) const {
        return (scbr * 1024 + static_cast<uint32_t>(k) * bpp * 8 + (y & 7) * 2 + (p / 2) * 16 + (p & 1)) & kSfxRamMask;
    }
    // One PLOT of COLR at (x, y); BPP 0 means the screen's own depth.
    void Plot(uint8_t* ram, uint32_t x, uint32_t y, uint32_t colr, uint32_t bpp = 0) const {
        const bool ownDepth = bpp == 0;
        if (ownDepth) bpp = Bpp();
        x &= 255;
        y &= 255;
        const int k = Character(x, y);
        if (k < 0) return;
        const uint32_t tested = bpp == 2 ? 3 : bpp == 4 ? 15 : (por & 0x08) ? 15 : 255;
        const bool opaque = !ownDepth || (por & 1);
        if (!opaque && (colr & tested) == 0) return;
        const bool dither = ownDepth && (por & 2) && bpp != 8 && ((x ^ y) & 1);
        const uint32_t c = dither ? colr >> 4 : colr;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        for (uint32_t p = 0; p < bpp; ++p) {
            uint8_t& b = ram[PlaneByte(k, bpp, y, p)];
            b = static_cast<uint8_t>(((c >> p) & 1) ? (b | bit) : (b & ~bit));
        }
    }
};

}  // namespace fxtest
