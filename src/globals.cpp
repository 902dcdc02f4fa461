// The global records of the settings, the coprocessor services, the cheats
// and the trace files. Each record is declared once in its unit's header;
// this file only gives it storage. Static storage starts zeroed; the host
// stores the start-up settings (QrxSetDefaultSettings) before anything runs.
#include <cstdio>

#include "cheats.h"
#include "debug.h"
#include "fxemu.h"
#include "quorix.h"
#include "sa1.h"
#include "srtc.h"

SSettings Settings;

SSA1 SA1;
SSA1Registers SA1Registers;
uint8_t WinterGold;
Srtc rtc;

SCheatData Cheat;

FILE* trace = nullptr;
FILE* trace2 = nullptr;
SBreakpoint QrxBreakpoint[QRX_BREAKPOINTS];
