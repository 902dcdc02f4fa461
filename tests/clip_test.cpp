// Tests of the window spans: the register writes of a window set-up go through the picture
// ports, ComputeClipWindows turns them into spans, and each case checks one area of one screen.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "clip.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"

namespace {

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

// One row of the table: the writes are played into a freshly reset picture unit, then the spans of
// a single area on a single screen are compared with `want`. A row lists just the registers it
// needs and leaves the rest at their reset values.
struct ClipCase {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and made of
    // letters and digits, without spaces or dashes.
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> writes;  // register, byte
    uint32_t screen;                                   // 0 main, 1 sub
    uint32_t area;                                     // 0-3 backgrounds, 4 sprites, 5 colour window
    // Each pair is a left column and the column after the last one. The right edge register names
    // the last column inside the window, so edges 16 and 31 give {16, 32}, and 256 is the end of
    // the line.
    Spans want;                                        // empty: count 0, the whole line
};

// Serves both the table cases and a plain TEST_F. The plain test has no parameter, so GetParam
// must not be called from the fixture's own set-up.
class Windows : public ::testing::TestWithParam<ClipCase> {
protected:
    // GoogleTest treats the table cases (Cases/Windows) and the plain test (Windows) as two
    // suites, so this runs once for each of them.
    static void SetUpTestSuite() {
        QrxHostSetEcho(false);
        ASSERT_TRUE(Memory.Init());
    }
    void SetUp() override {
        // Settings is global and the windows-off test changes it, so the defaults are loaded
        // before each test and not once per suite.
        QrxSetDefaultSettings();
        // Without this reset a row would inherit earlier writes: AlwaysBlackShutsTheColourWindow
        // writes only PPU_CGWSEL and would run with the previous row's edges and masks.
        QrxResetPPU();
    }
};

// Copies the spans in stored order. The arrays are indexed by span first and area second, and only
// the first Count[area] rows are read. A count of 0 gives an empty list, which stands for the
// whole line and not for a hidden one.
Spans SpansOf(uint32_t screen, uint32_t area) {
    const SClipData& clip = IPPU.ScreenClips[screen];
    Spans out;
    for (uint32_t i = 0; i < clip.Count[area]; ++i) out.emplace_back(clip.Left[i][area], clip.Right[i][area]);
    return out;
}

// XorOfTwoWindows shows the logic: window 1 masks 64-127, and the inverted window 2 masks
// everything outside 32-95. XOR hides a column that exactly one of them masks. Columns 32-63 are
// masked by neither and 96-127 by both, so these two bands stay visible: {32, 64} and {96, 128}.
TEST_P(Windows, SpansFollowTheRegisters) {
    const ClipCase& c = GetParam();
    // The table holds register then byte, while QrxSetPPU takes the byte first.
    for (const auto& [reg, byte] : c.writes) QrxSetPPU(byte, reg);
    // Called after the last write, so that the spans come from the complete set-up.
    ComputeClipWindows();
    // An exact match: the number of spans, their order and both edges count, so the same columns
    // split into more spans would fail.
    EXPECT_EQ(SpansOf(c.screen, c.area), c.want);
}

// A span whose left edge lies past its right one covers no column. It differs from an empty list,
// which leaves the whole line open. Reversed registers also give such a span, but with their own
// edges: 200 and 100 become {200, 101}.
const Spans kEmptySpan = {{1, 0}};

// $2123: background 0 window 1 invert (bit 0) and enable (bit 1), window 2 bits 2-3;
// $2125 bits 4-7 the colour window; $2126-$2129 the edges; $212A/$212B the logic.
INSTANTIATE_TEST_SUITE_P(
    Cases, Windows,
    ::testing::Values(ClipCase{"MaskingInside",
                               {{PPU_TM, 1}, {PPU_TMW, 1}, {PPU_WH0, 16}, {PPU_WH1, 31}, {PPU_W12SEL, 0x02}},
                               0,
                               0,
                               {{0, 16}, {32, 256}}},
                      ClipCase{"ShowingInside",
                               {{PPU_TM, 1}, {PPU_TMW, 1}, {PPU_WH0, 16}, {PPU_WH1, 31}, {PPU_W12SEL, 0x03}},
                               0,
                               0,
                               {{16, 32}}},
                      ClipCase{"ReversedEdgesHideNothing",
                               {{PPU_TM, 1}, {PPU_TMW, 1}, {PPU_WH0, 200}, {PPU_WH1, 100}, {PPU_W12SEL, 0x02}},
                               0,
                               0,
                               {{0, 256}}},
                      ClipCase{"ReversedEdgesShowNothing",
                               {{PPU_TM, 1}, {PPU_TMW, 1}, {PPU_WH0, 200}, {PPU_WH1, 100}, {PPU_W12SEL, 0x03}},
                               0,
                               0,
                               {{200, 101}}},
                      ClipCase{"WindowNotMaskedOnThisScreen",
                               {{PPU_TM, 1}, {PPU_TMW, 0}, {PPU_WH0, 16}, {PPU_WH1, 31}, {PPU_W12SEL, 0x02}},
                               0,
                               0,
                               {}},
                      ClipCase{"ColourMathOnlyInsideWindow1",
                               {{PPU_WH0, 64}, {PPU_WH1, 127}, {PPU_WOBJSEL, 0x20}, {PPU_CGWSEL, 0x10}},
                               1,
                               5,
                               {{64, 128}}},
                      ClipCase{"XorOfTwoWindows",
                               {{PPU_TM, 1},
                                {PPU_TMW, 1},
                                {PPU_WH0, 64},
                                {PPU_WH1, 127},
                                {PPU_WH2, 32},
                                {PPU_WH3, 95},
                                {PPU_W12SEL, 0x0E},
                                {PPU_WBGLOG, 0x02}},
                               0,
                               0,
                               {{32, 64}, {96, 128}}},
                      // Two bands in each window: ten edges in the walk.
                      ClipCase{"XorOfTenEdges",
                               {{PPU_TM, 1},
                                {PPU_TMW, 1},
                                {PPU_WH0, 50},
                                {PPU_WH1, 99},
                                {PPU_WH2, 150},
                                {PPU_WH3, 199},
                                {PPU_W12SEL, 0x0A},
                                {PPU_WBGLOG, 0x02}},
                               0,
                               0,
                               {{0, 50}, {100, 150}, {200, 256}}},
                      ClipCase{"XnorOfTenEdges",
                               {{PPU_TM, 1},
                                {PPU_TMW, 1},
                                {PPU_WH0, 50},
                                {PPU_WH1, 99},
                                {PPU_WH2, 150},
                                {PPU_WH3, 199},
                                {PPU_W12SEL, 0x0A},
                                {PPU_WBGLOG, 0x03}},
                               0,
                               0,
                               {{50, 100}, {150, 200}}},
                      ClipCase{"OrIntersectsVisibleBands",
                               {{PPU_TM, 1},
                                {PPU_TMW, 1},
                                {PPU_WH0, 50},
                                {PPU_WH1, 99},
                                {PPU_WH2, 80},
                                {PPU_WH3, 199},
                                {PPU_W12SEL, 0x0A},
                                {PPU_WBGLOG, 0x00}},
                               0,
                               0,
                               {{0, 50}, {200, 256}}},
                      ClipCase{"AndUnitesVisibleBands",
                               {{PPU_TM, 1},
                                {PPU_TMW, 1},
                                {PPU_WH0, 50},
                                {PPU_WH1, 99},
                                {PPU_WH2, 80},
                                {PPU_WH3, 199},
                                {PPU_W12SEL, 0x0A},
                                {PPU_WBGLOG, 0x01}},
                               0,
                               0,
                               {{0, 80}, {100, 256}}},
                      ClipCase{
                          "AlwaysBlackShutsEveryMainLayer", {{PPU_TM, 0x1F}, {PPU_CGWSEL, 0xC0}}, 0, 2, kEmptySpan},
                      ClipCase{"AlwaysBlackShutsTheColourWindow", {{PPU_CGWSEL, 0xC0}}, 0, 5, kEmptySpan},
                      ClipCase{"NeverMathShutsEverySubLayer", {{PPU_TS, 0x1F}, {PPU_CGWSEL, 0x30}}, 1, 4, kEmptySpan},
                      // Black outside window 1 (open inside 64-127); background 0 shows window 2's inside
                      // (40-99): it keeps the columns open in both.
                      ClipCase{"LayerCutToTheOpenPartOfTheColourWindow",
                               {{PPU_TM, 1},
                                {PPU_TMW, 1},
                                {PPU_WH0, 64},
                                {PPU_WH1, 127},
                                {PPU_WH2, 40},
                                {PPU_WH3, 99},
                                {PPU_WOBJSEL, 0x20},
                                {PPU_W12SEL, 0x0C},
                                {PPU_CGWSEL, 0x40}},
                               0,
                               0,
                               {{64, 100}}},
                      ClipCase{"LayerWithoutWindowsTakesTheColourWindow",
                               {{PPU_TM, 1}, {PPU_WH0, 64}, {PPU_WH1, 127}, {PPU_WOBJSEL, 0x20}, {PPU_CGWSEL, 0x40}},
                               0,
                               1,
                               {{64, 128}}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// With windows on, PPU_CGWSEL = 0xC0 shuts the main layers too, as AlwaysBlackShutsEveryMainLayer
// expects. Here the same byte must leave the layers alone and shut only the main screen's colour
// window.
TEST_F(Windows, WindowsOffLeavesOnlyTheAlwaysCases) {
    // Has to be set in the test body, because SetUp has just loaded the defaults.
    Settings.ClipWindowsOff = 1;
    for (auto [reg, byte] : std::vector<std::pair<uint16_t, uint8_t>>{
             {PPU_TM, 0x1F}, {PPU_TMW, 0x1F}, {PPU_WH0, 16}, {PPU_WH1, 31}, {PPU_W12SEL, 0x22}, {PPU_CGWSEL, 0xC0}})
        QrxSetPPU(byte, reg);
    ComputeClipWindows();
    // Areas 0-4 are the backgrounds and the sprites. The colour window, area 5, is left out
    // because it has a span here.
    for (uint32_t area = 0; area < 5; ++area) {
        EXPECT_EQ(IPPU.ScreenClips[0].Count[area], 0u) << area;
        EXPECT_EQ(IPPU.ScreenClips[1].Count[area], 0u) << area;
    }
    EXPECT_EQ(SpansOf(0, 5), kEmptySpan);
}

// Both comparators take pointers and answer by sign, as qsort expects. They work on plain values,
// so no fixture is needed.
TEST(ClipComparators, OrderByValueAndByLeftEdge) {
    uint32_t a = 3, b = 7;
    EXPECT_LT(IntCompare(&a, &b), 0);
    EXPECT_GT(IntCompare(&b, &a), 0);
    EXPECT_EQ(IntCompare(&a, &a), 0);
    // Pairs of left and right edge, chosen so that the edges disagree: 5 is before 9, but 100 is
    // after 10. A comparison by right edge would give the opposite order and fail.
    uint32_t s1[2] = {5, 100}, s2[2] = {9, 10};
    EXPECT_LT(BandCompare(s1, s2), 0);
    EXPECT_GT(BandCompare(s2, s1), 0);
}

}  // namespace
