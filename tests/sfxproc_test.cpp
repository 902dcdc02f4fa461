// PLOT and RPIX against the pixel layout: random positions, colours, plot
// options, screen modes and screen bases, every depth, height and OBJ mode.
#include <gtest/gtest.h>

#include <random>

#include "fx_rig.h"

namespace {

using fxtest::RefScreen;
using fxtest::Rig;

struct Pixel {
    uint32_t x, y, colr, por, scmr, scbr;
};

// Sets the plot registers and places one instruction (with its ALT prefix)
// and a STOP at $0100.
void Prepare(Rig& rig, const Pixel& p, std::vector<uint8_t> code) {
    SfxStateBlock.SCMR = p.scmr;
    SfxStateBlock.POR = p.por;
    SfxStateBlock.COLR = p.colr;
    SfxStateBlock.SCBR = p.scbr;
    rig.R(1) = p.x;
    rig.R(2) = p.y;
    code.push_back(0x00);
    rig.Code(code, 0x0100);
}
void RunAt(Rig& rig, const Pixel& p, const std::vector<uint8_t>& code) {
    Prepare(rig, p, code);
    rig.Start(0x0100);
    rig.Run();
}

Pixel RandomPixel(std::mt19937& gen) {
    Pixel p;
    p.x = gen() & 0xFFFF;  // only the low bytes address the screen
    p.y = gen() & 0xFFFF;
    p.colr = gen() & 0xFF;
    p.por = gen() & 0x1F;
    p.scmr = gen() & 0x27;
    p.scbr = gen() & 0xFF;  // screens reaching past the 128 KB wrap within it
    return p;
}

TEST(SfxPlot, MatchesThePixelLayoutAtEveryMode) {
    Rig rig;
    std::mt19937 gen(77);
    std::vector<uint8_t> expected(kSfxRamBytes);
    for (int n = 0; n < 600; ++n) {
        const Pixel p = RandomPixel(gen);
        SCOPED_TRACE(::testing::Message() << "x " << p.x << " y " << p.y << " colr " << p.colr << " por " << p.por
                                          << " scmr " << p.scmr << " scbr " << p.scbr);
        for (uint32_t i = 0; i < kSfxRamBytes; ++i) rig.Ram()[i] = static_cast<uint8_t>(gen());
        Prepare(rig, p, {0x4C});
        // The PLOT writes after it has fetched the STOP, so it may land on its own code.
        std::memcpy(expected.data(), rig.Ram(), kSfxRamBytes);
        RefScreen{p.scmr, p.por, p.scbr}.Plot(expected.data(), p.x, p.y, p.colr);
        rig.Start(0x0100);
        rig.Run();
        ASSERT_EQ(0, std::memcmp(expected.data(), rig.Ram(), kSfxRamBytes));
        ASSERT_EQ(rig.R(1), (p.x + 1) & 0xFFFF);
    }
}

TEST(SfxPlot, Alt2AndAlt3PlotSixteenColoursOpaque) {
    for (const uint8_t alt : {0x3E, 0x3F}) {
        Rig rig;
        const Pixel p{13, 22, 0x30, 0x02, 0x03, 0x08};  // 256 colours, transparent, dither
        Prepare(rig, p, {alt, 0x4C});
        std::vector<uint8_t> expected(rig.Ram(), rig.Ram() + kSfxRamBytes);
        RefScreen{p.scmr, p.por, p.scbr}.Plot(expected.data(), p.x, p.y, p.colr, 4);
        rig.Start(0x0100);
        rig.Run();
        EXPECT_EQ(0, std::memcmp(expected.data(), rig.Ram(), kSfxRamBytes));
    }
}

TEST(SfxPlot, EdgeCases) {
    {
        Rig rig;  // below a 128-line screen: nothing written, R1 still advances
        RunAt(rig, {5, 128, 0x0F, 0x01, 0x01, 0x08}, {0x4C});
        EXPECT_EQ(rig.R(1), 6u);
        for (uint32_t i = 0x2000; i < 0x4000; ++i) ASSERT_EQ(rig.Ram()[i], 0) << i;
    }
    {
        Rig rig;  // x = 255 from R1 = $00FF leaves R1 = $0100, whose PLOT lands at x = 0
        RunAt(rig, {0x00FF, 0, 0x01, 0x01, 0x00, 0x08}, {0x4C, 0x4C});
        EXPECT_EQ(rig.R(1), 0x0101u);
        EXPECT_EQ(rig.Ram()[0x2000 + 31 * 16 * 16], 0x01);  // x 255: column 31, bit 0
        EXPECT_EQ(rig.Ram()[0x2000], 0x80);                 // x 0
    }
    struct Dither {
        uint32_t x, y, colour;
    };
    {
        Rig rig;  // 16 colours, dithered: even pixels the low nibble, odd the high
        for (const Dither& d : {Dither{0, 0, 0x0A}, Dither{1, 0, 0x05}}) {
            RunAt(rig, {d.x, d.y, 0x5A, 0x03, 0x01, 0x08}, {0x4C});
            RunAt(rig, {d.x, d.y, 0x5A, 0x03, 0x01, 0x08}, {0x3D, 0x4C});
            EXPECT_EQ(rig.R(0), d.colour);
        }
    }
    {
        Rig rig;  // 256 colours, dither set: both pixels get the whole colour
        for (const uint32_t x : {0u, 1u}) {
            RunAt(rig, {x, 0, 0x5A, 0x03, 0x03, 0x08}, {0x4C});
            RunAt(rig, {x, 0, 0x5A, 0x03, 0x03, 0x08}, {0x3D, 0x4C});
            EXPECT_EQ(rig.R(0), 0x5Au);
        }
    }
    struct Transparent {
        uint32_t scmr, por, colr;
        bool written;
    };
    const Transparent rows[] = {
        {0x01, 0x00, 0x30, false},  // 16 colours: low nibble 0
        {0x03, 0x00, 0x30, true},   // 256 colours: the whole byte
        {0x03, 0x08, 0x30, false},  // 256 colours, freeze high: the low nibble
        {0x00, 0x00, 0x04, false},  // 4 colours: the low two bits
        {0x01, 0x02, 0xF0, false},  // dithered 16 colours still test the low nibble
    };
    for (const Transparent& t : rows) {
        Rig rig;
        RunAt(rig, {3, 3, t.colr, t.por, t.scmr, 0x08}, {0x4C});
        bool any = false;
        for (uint32_t i = 0x2000; i < 0x3000; ++i) any = any || rig.Ram()[i] != 0;
        EXPECT_EQ(any, t.written) << "scmr " << t.scmr << " por " << t.por << " colr " << t.colr;
    }
}

TEST(SfxReadPixel, ReturnsThePlottedColourMaskedToTheDepth) {
    std::mt19937 gen(99);
    for (int n = 0; n < 200; ++n) {
        Rig rig;
        Pixel p = RandomPixel(gen);
        p.por = (p.por | 0x01) & ~0x02u;  // colour 0 plotted, no dither
        p.scbr = 0x08 + (gen() & 0x0F);
        RunAt(rig, p, {0x4C});
        RunAt(rig, p, {0x13, 0x3D, 0x4C});  // TO R3, RPIX
        const RefScreen screen{p.scmr, p.por, p.scbr};
        const uint32_t mask = screen.Bpp() == 2 ? 3 : screen.Bpp() == 4 ? 15 : 255;
        const uint32_t want = screen.Character(p.x & 255, p.y & 255) < 0 ? 255 : p.colr & mask;
        EXPECT_EQ(rig.R(3), want);
        EXPECT_EQ(rig.R(1), p.x) << "RPIX leaves R1";
        EXPECT_TRUE(rig.FlagsAre(want == 0 ? "Z !S" : "!Z !S"));
    }
}

TEST(SfxPlot, CmodeInstallsTheNewVariantWithinTheRun) {
    Rig rig;
    // 16 colours, POR 0 (transparent); CMODE with R0 = 1 makes colour 0 opaque,
    // so the PLOT of colour 0 clears the pixel it finds set.
    rig.Ram()[0x2000] = 0xFF;
    SfxStateBlock.COLR = 0;
    rig.R(0) = 0x0001;
    RunAt(rig, {0, 0, 0x00, 0x00, 0x01, 0x08}, {0x3D, 0x4E, 0x4C});
    EXPECT_EQ(SfxStateBlock.POR, 1u);
    EXPECT_EQ(rig.Ram()[0x2000], 0x7F);
}

TEST(SfxPlot, CmodeObjModeOverridesTheScreenHeight) {
    Rig rig;
    rig.R(0) = 0x0011;  // OBJ mode, colour 0 opaque
    RunAt(rig, {200, 130, 0x01, 0x00, 0x00, 0x08}, {0x3D, 0x4E, 0x4C});
    // Character 777 of a 4-colour screen; x 200 is column 0 of it.
    EXPECT_EQ(rig.Ram()[0x2000 + 777 * 16 + (130 & 7) * 2], 0x80);
}

}  // namespace
