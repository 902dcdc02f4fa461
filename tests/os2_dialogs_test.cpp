// The About dialog, the centring procedure and the program's two bitmaps,
// without a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialogs.h"

namespace {

using namespace qplat;

// Set while the globals are built, so it is in place before UiInitThread runs in SetUpTestSuite.
const bool kHeadless = (setenv("QUORIX_UI", "headless", 1), true);

// Rows are packed at 3 bytes a pixel without padding. In a 320 by 176 picture, pixel (319, 175)
// starts at (175 * 320 + 319) * 3 = 168957, the last three of 168960 bytes. There is no range
// check, so callers must stay inside the picture.
std::vector<uint8_t> PixelOf(const Bitmap& b, int x, int y) {
    const uint8_t* p = &b.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The bitmaps are registered once for the whole suite, so a test that replaces one has to put it
// back.
class SmallDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kHeadless);
        std::string why;
        ASSERT_TRUE(UiInitThread(&why)) << why;
        RegisterHostBitmaps();
    }
};

TEST_F(SmallDialogs, TheBitmapsHaveTheirSizesAndArePictures) {
    const Bitmap joypad = DrawJoypadBitmap(), title = DrawTitleBitmap();
    EXPECT_EQ(joypad.width, 111);
    EXPECT_EQ(joypad.height, 76);
    EXPECT_EQ(title.width, 320);
    EXPECT_EQ(title.height, 176);
    for (const Bitmap* b : {&joypad, &title}) {
        // Asserted before the pixels are read, since PixelOf would run past a buffer that is too
        // short.
        ASSERT_EQ(b->rgb.size(), static_cast<size_t>(b->width) * b->height * 3);
        // The four corners and the centre are not all one colour.
        const auto centre = PixelOf(*b, b->width / 2, b->height / 2);
        int differing = 0;
        for (auto [x, y] : {std::pair{0, 0}, {b->width - 1, 0}, {0, b->height - 1}, {b->width - 1, b->height - 1}})
            differing += PixelOf(*b, x, y) != centre;
        // One corner may happen to share the centre's colour; a blank picture would give 0.
        EXPECT_GE(differing, 3);
    }
    ASSERT_NE(UiFindBitmap(kBitmapJoypad), nullptr);
    EXPECT_EQ(UiFindBitmap(kBitmapTitle)->width, 320);
}

// The template is in dialog units, so the expected size is scaled by kDialogUnitPixels before the
// position is worked out from it.
TEST_F(SmallDialogs, AboutOpensCentredAndItsButtonClosesIt) {
    const Window about = DlgCreate(0, AboutDialogTable(), GenericCenteredDialog);
    ASSERT_NE(about, 0u);
    const UiRect r = DlgRect(about), desktop = UiDesktop();
    EXPECT_EQ(r.width, 295 * kDialogUnitPixels);
    EXPECT_EQ(r.height, 294 * kDialogUnitPixels);
    EXPECT_EQ(r.x, (desktop.width - r.width) / 2);
    EXPECT_EQ(r.y, (desktop.height - r.height) / 2);
    EXPECT_EQ(DlgText(about, 1), "Back to the Action...");
    EXPECT_EQ(DlgText(about, 102), "Super Nintendo / Super Famicom Emulator for OS/2");
    EXPECT_FALSE(DlgText(about, 103).empty());
    // The title picture fills its control: corners and centre are the bitmap's.
    const Bitmap source = DrawTitleBitmap();
    // The picture is stretched to the control, so the sizes may differ, but corners still fall on
    // corners and the middle on (160, 88).
    const Bitmap shown = DlgBitmapPicture(about, 101);
    const UiRect c = DlgControlRect(about, 101);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_EQ(PixelOf(shown, 0, 0), PixelOf(source, 0, 0));
    EXPECT_EQ(PixelOf(shown, shown.width - 1, shown.height - 1), PixelOf(source, 319, 175));
    EXPECT_EQ(PixelOf(shown, shown.width / 2, shown.height / 2), PixelOf(source, 160, 88));
    DlgUserClick(about, 1);
    MsgResult result = 0;
    // The click ends the dialog with the button's id as its result. The window remains until
    // DlgDestroy, so it can still be asked.
    EXPECT_TRUE(DlgEnded(about, &result));
    EXPECT_EQ(result, 1u);
    DlgDestroy(about);
}

TEST_F(SmallDialogs, AMissingBitmapDrawsNothing) {
    UiRegisterBitmap(kBitmapTitle, Bitmap{});
    const Window about = DlgCreate(0, AboutDialogTable(), GenericCenteredDialog);
    EXPECT_EQ(DlgBitmapPicture(about, 101).rgb.size(), 0u);
    DlgDestroy(about);
    // Restores the title picture for whichever test runs next.
    RegisterHostBitmaps();
}

}  // namespace
