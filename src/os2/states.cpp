// Saving and restoring the machine state from the control keys. The state
// format is not written yet: both refuse, so the keys change nothing. Called
// on the client's window thread with the emulation-loop mutex held.
#include "frontend.h"

int Snapshot(const char* /*fileName*/) { return 0; }
int QrxLoadSnapshot(const char* /*fileName*/) { return 0; }
