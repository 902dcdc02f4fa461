// The SuperFX coprocessor as the console core sees it: its register ports
// ($3000-$303F), its per-line run entry and its reset. Without a SuperFX
// processor core in the build the ports hold their bytes and the GO flag can
// be set and read back, but no SuperFX program runs: the run entry clears GO
// at once, which looks to the game like a program that ended at once.
// Everything runs on the emulation thread.
#pragma once

#include <cstdint>

// Per-game SuperFX fix, copied from Settings.SuperFxGameFix by the console reset.
extern uint8_t WinterGold;

// Runs one line's worth of SuperFX work while GO is set; called at the start
// of every line-end event. Returns at once otherwise.
void QrxSuperFXExec();
// Register write for $3000-$303F, after the byte was stored in the register memory.
void QrxSuperFXWriteReg(uint8_t byte, uint32_t address);
// Register read for $3000-$303F.
uint8_t QrxSuperFXReadReg(uint32_t address);
// Resets the SuperFX; called by the console reset on SuperFX cartridges.
void QrxResetSuperFX();

// Saved states: the SuperFX state goes into the register memory at $7000
// before a save and is taken back from there after a save and after a load.
void QrxSuperFXPreSaveState();
void QrxSuperFXPostSaveState();
void QrxSuperFXPostLoadState();
