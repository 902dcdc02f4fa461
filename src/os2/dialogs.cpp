// The About dialog, the centring dialog procedure and the program's two
// bitmaps. The pictures are drawn from a few shapes at start-up rather than
// stored: a joypad for the configuration dialog and a title card for About.
#include "dialogs.h"

#include <algorithm>
#include <cmath>

namespace {

using qplat::Bitmap;
using qplat::ControlKind;

constexpr const char* kVersionLine = "Quorix core 1.0, front end release 1 (31 December 2026)";

Bitmap Blank(int32_t width, int32_t height) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    return b;
}

void Plot(Bitmap& b, int32_t x, int32_t y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
    uint8_t* p = &b.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
}

void Disc(Bitmap& b, int32_t cx, int32_t cy, int32_t r, uint32_t rgb) {
    for (int32_t y = cy - r; y <= cy + r; ++y)
        for (int32_t x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Plot(b, x, y, rgb);
}

void Box(Bitmap& b, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t rgb) {
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x) Plot(b, x, y, rgb);
}

// A blocky letter from a 3 x 5 pattern (bit 14 the top left).
void Letter(Bitmap& b, int32_t x0, int32_t y0, int32_t cell, uint16_t pattern, uint32_t rgb) {
    for (int32_t row = 0; row < 5; ++row)
        for (int32_t col = 0; col < 3; ++col)
            if (pattern & (1u << (14 - (row * 3 + col)))) Box(b, x0 + col * cell, y0 + row * cell, cell, cell, rgb);
}

}  // namespace

Bitmap DrawJoypadBitmap() {
    Bitmap b = Blank(111, 76);
    // Background: a dark-to-light blue wash, so every corner differs.
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x)
            Plot(b, x, y, (static_cast<uint32_t>(x * 2) << 16) | (static_cast<uint32_t>(y * 3) << 8) | 0x60);
    // Body: two grips and the bar between them.
    Disc(b, 28, 40, 22, 0xC8C8D0);
    Disc(b, 82, 40, 22, 0xC8C8D0);
    Box(b, 28, 20, 54, 40, 0xC8C8D0);
    // Cross pad.
    Box(b, 16, 36, 24, 8, 0x303038);
    Box(b, 24, 28, 8, 24, 0x303038);
    // Buttons X (blue), A (red), B (yellow), Y (green).
    Disc(b, 82, 30, 5, 0x2040C0);
    Disc(b, 92, 40, 5, 0xC02020);
    Disc(b, 82, 50, 5, 0xD0C020);
    Disc(b, 72, 40, 5, 0x20A040);
    // Select and Start.
    Box(b, 46, 44, 8, 3, 0x606068);
    Box(b, 58, 44, 8, 3, 0x606068);
    return b;
}

Bitmap DrawTitleBitmap() {
    Bitmap b = Blank(320, 176);
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) {
            const uint32_t red = static_cast<uint32_t>(40 + x * 160 / 320);
            const uint32_t blue = static_cast<uint32_t>(200 - y * 150 / 176);
            Plot(b, x, y, (red << 16) | (0x20u << 8) | blue);
        }
    // "QUORIX" in blocky letters with a shadow.
    constexpr uint16_t kLetters[] = {0x7B79, 0x5B6F, 0x7B6F, 0x7BAD, 0x7497, 0x5AAD};
    for (int i = 0; i < 6; ++i) {
        Letter(b, 34 + i * 44 + 3, 50 + 3, 10, kLetters[i], 0x101018);
        Letter(b, 34 + i * 44, 50, 10, kLetters[i], 0xF0E060);
    }
    Box(b, 30, 116, 260, 4, 0xF0E060);
    return b;
}

void RegisterHostBitmaps() {
    qplat::UiRegisterBitmap(kBitmapJoypad, DrawJoypadBitmap());
    qplat::UiRegisterBitmap(kBitmapTitle, DrawTitleBitmap());
}

qplat::MsgResult GenericCenteredDialog(qplat::Window dialog, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2) {
    if (message == qplat::kDlgInit) qplat::DlgCentre(dialog);
    return qplat::DlgDefaultProc(dialog, message, p1, p2);
}

const qplat::DialogTable& AboutDialogTable() {
    static const qplat::DialogTable table{
        "About Quorix for OS/2",
        295,
        294,
        {
            {101, ControlKind::Bitmap, nullptr, 67, 8, 160, 88, 0, kBitmapTitle},
            {102, ControlKind::Text, "Super Nintendo / Super Famicom Emulator for OS/2", 8, 104, 279, 20,
             qplat::kCtlCentre | qplat::kCtlSerifItalic14},
            {103, ControlKind::Text, kVersionLine, 8, 130, 279, 14, qplat::kCtlCentre | qplat::kCtlSansBold9},
            {105, ControlKind::Text,
             "To those of you who want more emulators and games on OS/2... get out there and do some coding!  "
             "There's a lot to be done!  If I can do it, anybody can!",
             16, 156, 263, 80, qplat::kCtlCentre | qplat::kCtlWrap},
            {1, ControlKind::DefaultButton, "Back to the Action...", 87, 256, 120, 20},
        },
    };
    return table;
}

void RunAboutDialog(qplat::Window owner) { qplat::DlgRun(owner, AboutDialogTable(), GenericCenteredDialog); }
