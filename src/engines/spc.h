// The SPC700's 256 opcode handlers Apu00 .. ApuFF (engines/spc.cpp), reached
// through QrxApuOpcodes (apu.h). Each executes the instruction at
// IAPU.ProgramCounter on the emulation thread; the caller has already charged
// its cost from QrxAPUCycles.
#pragma once

// Builds the handler declarations by token pasting: the argument h becomes the high hex digit of
// each name and the macro body supplies the low digit, so row 3 yields Apu30 to Apu3F. The
// handlers take no arguments and return nothing, so operands, results and flags have to travel
// through shared emulator state. Pass h as one bare digit, because ## pastes it exactly as
// written: 0x3 would give Apu0x30. The final declaration carries its own semicolon, which is why
// the uses below have none.
#define QRX_APU_DECLARE_ROW(h)                                                                                         \
    void Apu##h##0();                                                                                                  \
    void Apu##h##1();                                                                                                  \
    void Apu##h##2();                                                                                                  \
    void Apu##h##3();                                                                                                  \
    void Apu##h##4();                                                                                                  \
    void Apu##h##5();                                                                                                  \
    void Apu##h##6();                                                                                                  \
    void Apu##h##7();                                                                                                  \
    void Apu##h##8();                                                                                                  \
    void Apu##h##9();                                                                                                  \
    void Apu##h##A();                                                                                                  \
    void Apu##h##B();                                                                                                  \
    void Apu##h##C();                                                                                                  \
    void Apu##h##D();                                                                                                  \
    void Apu##h##E();                                                                                                  \
    void Apu##h##F();

// Sixteen rows of sixteen names cover opcodes 00 to FF once each. Keep the letter rows in upper
// case: C++ names are case-sensitive, so a row a would declare Apua0 and leave ApuA0 undeclared.
// All rows must precede the #undef, which keeps the helper macro out of the files that include
// this header.
QRX_APU_DECLARE_ROW(0)
QRX_APU_DECLARE_ROW(1)
QRX_APU_DECLARE_ROW(2)
QRX_APU_DECLARE_ROW(3)
QRX_APU_DECLARE_ROW(4)
QRX_APU_DECLARE_ROW(5)
QRX_APU_DECLARE_ROW(6)
QRX_APU_DECLARE_ROW(7)
QRX_APU_DECLARE_ROW(8)
QRX_APU_DECLARE_ROW(9)
QRX_APU_DECLARE_ROW(A)
QRX_APU_DECLARE_ROW(B)
QRX_APU_DECLARE_ROW(C)
QRX_APU_DECLARE_ROW(D)
QRX_APU_DECLARE_ROW(E)
QRX_APU_DECLARE_ROW(F)

#undef QRX_APU_DECLARE_ROW
