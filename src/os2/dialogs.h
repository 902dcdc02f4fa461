// The small dialogs: the About dialog, the procedure that centres a dialog
// on the desktop, and the program's two bitmaps (the joypad of the
// configuration dialog and the About dialog's title picture), drawn here.
// Run on the client's window thread.
#pragma once

#include "platform/dialog.h"

enum : uint16_t {
    kBitmapJoypad = 1,  // 111 x 76
    kBitmapTitle = 2,   // 320 x 176
};

// The two bitmaps as the program draws them.
qplat::Bitmap DrawJoypadBitmap();
qplat::Bitmap DrawTitleBitmap();
// Makes both loadable by bitmap controls (the window initialiser calls it).
void RegisterHostBitmaps();

// Centres the dialog when it opens; everything else is the default's.
qplat::MsgResult GenericCenteredDialog(qplat::Window dialog, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2);
// The About dialog's table, and its modal run owned by OWNER.
const qplat::DialogTable& AboutDialogTable();
void RunAboutDialog(qplat::Window owner);
