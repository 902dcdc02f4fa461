// cpu.cpp - the main processor's records, its interrupt entries as callable
// operations, the processor reset and the whole-console reset.
//
// QrxOpcode_IRQ / QrxOpcode_NMI run the shared interrupt entry (engines/cpuops.h) on
// the state stored in the records; the main loop uses the same entry inlined.
// QrxResetCPU sets the power-on state at the reset vector; QrxReset resets memories,
// processor, picture unit, DMA, sound unit and coprocessors in a fixed order.
//
// Called on the emulation thread: by the image loader, the second-layout retry, the
// saved-state loaders and the debugger (the loaders also from the window thread while
// it holds the emulation-loop mutex).
#include "cpu.h"

#include <cstring>

#include "apu.h"
#include "c4.h"
#include "cheats.h"
#include "dma.h"
#include "dsp1.h"
#include "engines/cpuops.h"
#include "fxemu.h"
#include "getset.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"
#include "sdd1.h"
#include "srtc.h"

SRegisters Registers;
SICPU ICPU;
SCPU CPU;

void QrxOpcode_IRQ() {
    QrxWork w;
    qrx_cpu::MainCpu::Load(w);
    qrx_cpu::MainCore::EnterInterrupt<qrx_cpu::Entry::Irq>(w);
    qrx_cpu::MainCpu::Store(w);
}

void QrxOpcode_NMI() {
    QrxWork w;
    qrx_cpu::MainCpu::Load(w);
    qrx_cpu::MainCore::EnterInterrupt<qrx_cpu::Entry::Nmi>(w);
    qrx_cpu::MainCpu::Store(w);
}

void QrxResetCPU() {
    // The reset vector is read through the memory map (and charged) before the
    // counters start from 0.
    const uint16_t pc = QrxGetWord(0xFFFC);

    Registers.PB = 0;
    Registers.DB = 0;
    Registers.D = 0;
    Registers.PC = pc;
    Registers.S = 0x01FF;
    Registers.X &= 0x00FF;
    Registers.Y &= 0x00FF;
    Registers.P = P_EMULATION | P_MEMORY8 | P_INDEX8 | P_IRQ_OFF;

    CPU.RunFlags &= RF_HALT | RF_TRACE;
    ICPU.ProgramBankBits = 0;
    ICPU.DataBankBits = 0;
    CPU.SkipNextBranch = 0;
    CPU.NmiThisFrame = 0;
    CPU.IrqSources = 0;
    CPU.WaiHalted = 0;
    CPU.DmaActive = 0;
    CPU.NextEventKind = EV_BLANK_BEGIN;
    CPU.IdleLoopMark = nullptr;
    CPU.InstrStart = nullptr;
    CPU.IdleLoopPasses = 0;
    CPU.LineClock = 0;
    CPU.ScanLine = 0;
    CPU.EventClock = Settings.HBlankStartCycle;
    CPU.FetchCost = 8;
    CPU.WordFetchCost = 16;
    CPU.FastRomCost = 8;
    CPU.BatterySaveCountdown = 0;
    CPU.SaveRamDirty = 0;
    CPU.BrkExecuted = 0;
    CPU.NmiCountdown = 0;
    CPU.IrqCountdown = 0;
    CPU.VBlankBegun = 0;

    QrxSetPCBase(Registers.PC);

    ICPU.MainCpuRunning = 1;
    ICPU.DispatchTable = QrxOpcodesM1X1;
    QrxUnpackStatus();
}

void QrxReset() {
    QrxSuperFXClearGo();
    if (Settings.HasSuperFx) QrxResetSuperFX();
    WinterGold = Settings.SuperFxGameFix;

    if (Memory.RegisterMemory) std::memset(Memory.RegisterMemory, 0, kRegisterMemorySize);
    if (Memory.VideoRam) std::memset(Memory.VideoRam, 0, kVideoRamSize);
    if (Memory.WorkRam) std::memset(Memory.WorkRam, 0x55, kWorkRamSize);

    QrxResetCPU();
    QrxResetPPU();
    QrxResetSRTC();
    QrxResetDMA();
    QrxResetAPU();
    QrxResetDSP1();
    QrxSA1Init();
    if (Settings.HasC4) QrxInitC4();
    QrxResetSDD1();
    QrxInitCheatData();
}
