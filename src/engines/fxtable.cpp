// SuperFX tables: bank table, PLOT masks and plane words, screen-line tables
// and the PLOT variant of each screen mode. Built by InitFxTables from the
// reset of a SuperFX cartridge; read by the engine and the register ports.
// Emulation thread only.
#include "fxtable.h"

namespace {

constexpr uint32_t kBankBytes = 0x10000;
constexpr uint32_t kLoRomWindow = 0x8000;
// The cartridge map lays the Lo-ROM view out from 2 MB into the ROM region: 64
// banks of 64 KB, each showing one 32 KB window in both halves.
constexpr uint32_t kLoRomViewOffset = 0x200000;
constexpr uint32_t kLoRomViewBanks = 64;
// The linear view reaches the 2 MB below that copy.
constexpr uint32_t kLinearBanks = 32;

int32_t gLineTables[4][65536];

uint32_t WindowsIn(uint32_t imageSize, uint32_t window, uint32_t limit) {
    uint32_t n = (imageSize + window - 1) / window;
    if (n == 0) n = 1;
    return n < limit ? n : limit;
}

void BuildBankTable(uint8_t* romdata, uint32_t imageSize, uint8_t* ram) {
    const uint32_t loBanks = WindowsIn(imageSize, kLoRomWindow, kLoRomViewBanks);
    const uint32_t linBanks = WindowsIn(imageSize, kBankBytes, kLinearBanks);
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t k = b & 0x3F;
        const uint32_t low7 = b & 0x7F;
        if (low7 >= 0x70 && low7 <= 0x73)
            SfxMemTable[b] = ram + (b & 1) * kBankBytes;
        else if (low7 < 0x40)
            SfxMemTable[b] = romdata + kLoRomViewOffset + (k % loBanks) * kBankBytes;
        else
            SfxMemTable[b] = romdata + (k % linBanks) * kBankBytes;
    }
}

void BuildPlotMasks() {
    for (uint32_t x = 0; x < 256; ++x) fxxand[x] = ~(0x0101u << (7 - (x & 7)));
    auto pair = [](uint32_t c, uint32_t low) {
        return ((c >> low) & 1 ? 0x00FFu : 0u) | ((c >> (low + 1)) & 1 ? 0xFF00u : 0u);
    };
    for (uint32_t c = 0; c < 256; ++c) {
        for (uint32_t p = 0; p < 4; ++p) fxbitplanes[c][p] = pair(c, 2 * p);
    }
}

void BuildLineTables() {
    const int32_t heights[3] = {128, 160, 192};
    for (int32_t x = 0; x < 256; ++x) {
        for (int32_t y = 0; y < 256; ++y) {
            const int32_t i = x * 256 + y;
            for (int t = 0; t < 3; ++t)
                gLineTables[t][i] = y < heights[t] ? (y >> 3) + (x >> 3) * (heights[t] / 8) : -1;
            gLineTables[kLinesObj][i] = ((x & 0x78) >> 3) + ((y & 0x78) << 1) + ((x & 0x80) << 1) + ((y & 0x80) << 2);
        }
    }
}

void BuildPlotChoice() {
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t depth = i & 3;
        uint32_t v = depth == 0 ? kPlot2bpp : depth == 3 ? ((i & 0x20) ? kPlot8bppLow : kPlot8bpp) : kPlot4bpp;
        if (!(i & 0x04)) v |= kPlotTransparent;
        if (i & 0x08) v |= kPlotDither;
        PLOTJmpa[i] = static_cast<uint8_t>(v);
    }
}

}  // namespace

uint8_t* SfxMemTable[256];
uint32_t fxxand[256];
uint32_t fxbitplanes[256][4];
uint8_t PLOTJmpa[64];

const int32_t* FxLineTableData(uint32_t which) { return gLineTables[which & 3]; }

uint32_t FxChooseLineTable(uint32_t scmr, uint32_t por) {
    if (por & 0x10) return kLinesObj;
    switch (scmr & 0x24) {
    case 0x00: return kLines128;
    case 0x04: return kLines160;
    case 0x20: return kLines192;
    default: return kLinesObj;
    }
}

std::string FxPlotVariantName(uint32_t variant) {
    const uint32_t cls = variant & 12;
    std::string name = "FxOp4C128";
    name += cls == kPlot2bpp ? "2b" : cls == kPlot4bpp ? "4b" : "8b";
    if (variant & kPlotTransparent) name += "z";
    if (variant & kPlotDither) name += "d";
    if (cls == kPlot8bppLow) name += "l";
    return name;
}

void InitFxTables(uint8_t* romdata, uint32_t imageSize, uint8_t* ram) {
    BuildPlotChoice();
    BuildPlotMasks();
    BuildLineTables();
    BuildBankTable(romdata, imageSize, ram);
}
