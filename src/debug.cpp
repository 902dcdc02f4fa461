// The 65c816 disassembler and instruction traces of the main processor and
// the SA-1, the breakpoint table, and the debugger's command interpreter
// (see debug.h). The views and reports its commands print are in
// debug_views.cpp.
#include "debug.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

#include "apu.h"
#include "apudebug.h"
#include "cheats.h"
#include "cpu.h"
#include "debug_views.h"
#include "getset.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"

// Cleared on each entry to QrxDoDebug, so positions left by an earlier stop do not carry over into
// the next one.
SDebug Debug;
bool QrxResumePastBreakpoint = false;
bool QrxDebugQuit = false;

// clang-format off
const char* const QrxMnemonics[256] = {
    "BRK", "ORA", "COP", "ORA", "TSB", "ORA", "ASL", "ORA", "PHP", "ORA", "ASL", "PHD", "TSB", "ORA", "ASL", "ORA",
    "BPL", "ORA", "ORA", "ORA", "TRB", "ORA", "ASL", "ORA", "CLC", "ORA", "INC", "TCS", "TRB", "ORA", "ASL", "ORA",
    "JSR", "AND", "JSL", "AND", "BIT", "AND", "ROL", "AND", "PLP", "AND", "ROL", "PLD", "BIT", "AND", "ROL", "AND",
    "BMI", "AND", "AND", "AND", "BIT", "AND", "ROL", "AND", "SEC", "AND", "DEC", "TSC", "BIT", "AND", "ROL", "AND",
    "RTI", "EOR", "DB ", "EOR", "MVP", "EOR", "LSR", "EOR", "PHA", "EOR", "LSR", "PHK", "JMP", "EOR", "LSR", "EOR",
    "BVC", "EOR", "EOR", "EOR", "MVN", "EOR", "LSR", "EOR", "CLI", "EOR", "PHY", "TCD", "JMP", "EOR", "LSR", "EOR",
    "RTS", "ADC", "PER", "ADC", "STZ", "ADC", "ROR", "ADC", "PLA", "ADC", "ROR", "RTL", "JMP", "ADC", "ROR", "ADC",
    "BVS", "ADC", "ADC", "ADC", "STZ", "ADC", "ROR", "ADC", "SEI", "ADC", "PLY", "TDC", "JMP", "ADC", "ROR", "ADC",
    "BRA", "STA", "BRL", "STA", "STY", "STA", "STX", "STA", "DEY", "BIT", "TXA", "PHB", "STY", "STA", "STX", "STA",
    "BCC", "STA", "STA", "STA", "STY", "STA", "STX", "STA", "TYA", "STA", "TXS", "TXY", "STZ", "STA", "STZ", "STA",
    "LDY", "LDA", "LDX", "LDA", "LDY", "LDA", "LDX", "LDA", "TAY", "LDA", "TAX", "PLB", "LDY", "LDA", "LDX", "LDA",
    "BCS", "LDA", "LDA", "LDA", "LDY", "LDA", "LDX", "LDA", "CLV", "LDA", "TSX", "TYX", "LDY", "LDA", "LDX", "LDA",
    "CPY", "CMP", "REP", "CMP", "CPY", "CMP", "DEC", "CMP", "INY", "CMP", "DEX", "WAI", "CPY", "CMP", "DEC", "CMP",
    "BNE", "CMP", "CMP", "CMP", "PEI", "CMP", "DEC", "CMP", "CLD", "CMP", "PHX", "STP", "JML", "CMP", "DEC", "CMP",
    "CPX", "SBC", "SEP", "SBC", "CPX", "SBC", "INC", "SBC", "INX", "SBC", "NOP", "XBA", "CPX", "SBC", "INC", "SBC",
    "BEQ", "SBC", "SBC", "SBC", "PEA", "SBC", "INC", "SBC", "SED", "SBC", "PLX", "XCE", "JSR", "SBC", "INC", "SBC",
};

// Each value selects a case in Disassemble's switch, which fixes the operand text and the
// instruction length together, so a renumbering must change both places. Opcode A9, for example,
// is row A, column 9: value 1, an immediate whose width follows the M flag.
const uint8_t AddrModes[256] = {
     3, 10,  3, 19,  6,  6,  6, 12,  0,  1, 24,  0, 14, 14, 14, 17,
     4, 11,  9, 20,  6,  7,  7, 13,  0, 16, 24,  0, 14, 15, 15, 18,
    14, 10, 17, 19,  6,  6,  6, 12,  0,  1, 24,  0, 14, 14, 14, 17,
     4, 11,  9, 20,  7,  7,  7, 13,  0, 16, 24,  0, 15, 15, 15, 18,
     0, 10,  3, 19, 25,  6,  6, 12,  0,  1, 24,  0, 14, 14, 14, 17,
     4, 11,  9, 20, 25,  7,  7, 13,  0, 16,  0,  0, 17, 15, 15, 18,
     0, 10,  5, 19,  6,  6,  6, 12,  0,  1, 24,  0, 21, 14, 14, 17,
     4, 11,  9, 20,  7,  7,  7, 13,  0, 16,  0,  0, 23, 15, 15, 18,
     4, 10,  5, 19,  6,  6,  6, 12,  0,  1,  0,  0, 14, 14, 14, 17,
     4, 11,  9, 20,  7,  7,  8, 13,  0, 16,  0,  0, 14, 15, 15, 18,
     2, 10,  2, 19,  6,  6,  6, 12,  0,  1,  0,  0, 14, 14, 14, 17,
     4, 11,  9, 20,  7,  7,  8, 13,  0, 16,  0,  0, 15, 15, 16, 18,
     2, 10,  3, 19,  6,  6,  6, 12,  0,  1,  0,  0, 14, 14, 14, 17,
     4, 11,  9, 20,  9,  7,  7, 13,  0, 16,  0,  0, 22, 15, 15, 18,
     2, 10,  3, 19,  6,  6,  6, 12,  0,  1,  0,  0, 14, 14, 14, 17,
     4, 11,  9, 20, 14,  7,  7, 13,  0, 16,  0,  0, 23, 15, 15, 18,
};
// clang-format on

// ---- looking at memory ------------------------------------------------------------------

namespace {

// A block marker's byte without its side effects.
uint8_t PeekMarker(QrxMapEntry marker, uint32_t address) {
    switch (marker) {
    case BLOCK_LSRAM: return qrx_access::LoSram(address);
    // The mask folds an offset past the fitted save RAM back into the buffer.
    case BLOCK_HSRAM: return Memory.SaveRam[qrx_access::HiSramOffset(address) & Memory.SaveRamMask];
    case BLOCK_BWRAM: return Memory.BwRam != nullptr ? Memory.BwRam[qrx_access::BwRamOffset(address)] : 0;
    // Every marker without a case of its own lands here. Masking with the size less one keeps the
    // index inside the buffer for any address.
    default: return Memory.RegisterMemory != nullptr ? Memory.RegisterMemory[address & (kRegisterMemorySize - 1)] : 0;
    }
}

uint8_t PeekThrough(const QrxMapEntry* map, uint32_t address) {
    // Callers read up to three bytes past an instruction's start without checking for the end of
    // memory. The cut makes that legal: $FFFFFF + 1 becomes $000000 instead of indexing past the
    // map.
    address &= 0xFFFFFF;
    const QrxMapEntry entry = map[qrx_access::BlockOf(address)];
    // An entry is either a marker or a host block. Only a host block may be turned into a pointer,
    // so the marker test has to come first.
    if (!QrxIsMarker(entry)) return *QrxMapPointer(entry, address);
    return PeekMarker(entry, address);
}

}  // namespace

// Both peeks share one signature so that either can be stored in View::peek. They differ only in
// the map, so the same address can give different bytes for the two processors.
uint8_t QrxDebugPeek(uint32_t address) { return PeekThrough(Memory.BlockReadMap, address); }
uint8_t QrxDebugPeekSA1(uint32_t address) { return PeekThrough(SA1.ReadMap, address); }

// ---- the disassembler -------------------------------------------------------------------

namespace {

// Declared apart from its body because GCC does not accept the attribute in this place on a
// definition. It lets the compiler check literal formats against their arguments.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // One call adds at most 255 characters, and longer text is cut. Lines are therefore built from
    // several short calls.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
}

// The line so far padded to `width` characters.
void PadTo(std::string& line, size_t width) {
    // A line already past the column is left as it is, so what follows moves right and nothing is
    // lost.
    if (line.size() < width) line.append(width - line.size(), ' ');
}

// What one processor's disassembly reads: its memory view and its registers.
struct View {
    uint8_t (*peek)(uint32_t);
    // Held by reference: a View reads the registers as they are at the moment of use and must not
    // outlive them.
    const SRegisters& regs;
    uint16_t P;  // status with the unpacked N, V, Z, C folded in
    // Low byte first: bytes 34 12 give $1234.
    uint16_t Word(uint32_t address) const { return static_cast<uint16_t>(peek(address) | (peek(address + 1) << 8)); }
    // A word in bank 0 at a 16-bit address.
    uint16_t Word0(uint32_t address) const { return Word(address & 0xFFFF); }
};

char Letter(uint16_t p, uint16_t bit, char upper) {
    // The cast matters because tolower is defined only for unsigned char values and EOF.
    return (p & bit) ? upper : static_cast<char>(std::tolower(static_cast<unsigned char>(upper)));
}

// Replaces `line` with the instruction's text and returns its length. The bracketed address is
// worked out from the registers as they stand now, so it holds for the instruction about to run;
// for one further ahead, earlier instructions may still change D, X, Y, S or DB.
int Disassemble(std::string& line, const View& v, uint8_t bank, uint16_t address) {
    const uint32_t at = (static_cast<uint32_t>(bank) << 16) | address;
    // Four bytes are read whatever the real length is, which is not yet known here. This is
    // acceptable only because a peek has no side effects.
    const uint8_t op = v.peek(at), o1 = v.peek(at + 1), o2 = v.peek(at + 2), o3 = v.peek(at + 3);
    const uint16_t w = static_cast<uint16_t>(o1 | (o2 << 8));
    const char* m = QrxMnemonics[op];
    const SRegisters& r = v.regs;
    const uint16_t d = r.D, x = r.X, y = r.Y, s = r.S;
    line.clear();
    Append(line, "$%02X:%04X %02X ", bank, address, op);
    // Stays 1 for the modes without operand bytes; `one`, `two` and the cases that print their own
    // bytes raise it.
    int length = 1;
    // The three forms of the effective-address bracket.
    auto near = [&](uint32_t a) {
        PadTo(line, 32);
        Append(line, "[$%04X]", a & 0xFFFF);
    };
    // Direct-page and stack operands lie in bank 0, and the sum wraps at 16 bits: D = $FF80 with
    // operand $90 gives $10010, shown as [$00:0010].
    auto zero = [&](uint32_t a) {
        PadTo(line, 32);
        Append(line, "[$00:%04X]", a & 0xFFFF);
    };
    auto far = [&](uint32_t b, uint32_t a) {
        PadTo(line, 32);
        Append(line, "[$%02X:%04X]", b & 0xFF, a & 0xFFFF);
    };
    auto one = [&](const char* form) {
        // The raw operand bytes and their padding take nine characters in each form, and the
        // operandless cases print nine spaces, so the mnemonic starts in the same column.
        Append(line, "%02X       ", o1);
        Append(line, form, m, o1);
        length = 2;
    };
    auto two = [&](const char* form) {
        Append(line, "%02X %02X    ", o1, o2);
        // The raw bytes are listed in memory order but the operand is written high byte first,
        // hence o2 before o1: 34 12 reads as $1234.
        Append(line, form, m, o2, o1);
        length = 3;
    };
    switch (AddrModes[op]) {
    case 0: Append(line, "         %s", m); break;
    case 1:
    case 2: {
        // The length depends on a status bit: M for mode 1, X for mode 2. Set means an 8-bit
        // immediate and two bytes, clear means 16 bits and three. A wrong status here would put
        // the start of the next listed instruction off by one byte.
        const uint16_t narrow = AddrModes[op] == 1 ? 0x20 : 0x10;
        if (v.P & narrow)
            one("%s #$%02X");
        else
            two("%s #$%02X%02X");
        break;
    }
    case 3: one("%s #$%02X"); break;
    case 4:
        one("%s $%02X");
        // Branches count from the following instruction, with a signed offset. At $8010 an operand
        // of $FE is -2, so the target is $8010 + 2 - 2 = $8010, a branch to itself.
        near(address + 2 + static_cast<int8_t>(o1));
        break;
    case 5:
        two("%s $%02X%02X");
        // The 16-bit offset needs no sign extension, since `near` keeps just the low 16 bits: at
        // $8000, $FFFD gives $8003 + $FFFD = $18000, shown as $8000.
        near(address + 3 + w);
        break;
    case 6:
        one("%s $%02X");
        zero(o1 + d);
        break;
    case 7:
        one("%s $%02X,x");
        zero(o1 + d + x);
        break;
    case 8:
        one("%s $%02X,y");
        zero(o1 + d + y);
        break;
    case 9:
        one("%s ($%02X)");
        // The pointer itself is fetched from bank 0; the data bank applies only to the address it
        // holds.
        far(r.DB, v.Word0(o1 + d));
        break;
    case 10:
        one("%s ($%02X,x)");
        // X is added before the fetch and so chooses which pointer is read. In the next case Y is
        // added after the fetch and offsets the address the pointer holds.
        far(r.DB, v.Word0(o1 + d + x));
        break;
    case 11:
        one("%s ($%02X),y");
        far(r.DB, v.Word0(o1 + d) + y);
        break;
    case 12:
        one("%s [$%02X]");
        // A long pointer takes three bytes: the low 16 bits first, then the bank in the third
        // byte, which replaces the data bank.
        far(v.peek((o1 + d + 2) & 0xFFFF), v.Word0(o1 + d));
        break;
    case 13:
        one("%s [$%02X],y");
        far(v.peek((o1 + d + 2) & 0xFFFF), v.Word0(o1 + d) + y);
        break;
    case 14:
        two("%s $%02X%02X");
        far(r.DB, w);
        break;
    case 15:
        two("%s $%02X%02X,x");
        far(r.DB, w + x);
        break;
    case 16:
        two("%s $%02X%02X,y");
        far(r.DB, w + y);
        break;
    case 17:
    case 18:
        // Four-byte instructions carry their own bank in the last byte, so DB plays no part.
        // Neither helper fits three operand bytes, so the length is set by hand.
        Append(line, "%02X %02X %02X ", o1, o2, o3);
        Append(line, AddrModes[op] == 17 ? "%s $%02X%02X%02X" : "%s $%02X%02X%02X,x", m, o3, o2, o1);
        far(o3, AddrModes[op] == 17 ? w : w + x);
        length = 4;
        break;
    case 19:
        one("%s $%02X,s");
        zero(o1 + s);
        break;
    case 20:
        one("%s ($%02X,s),y");
        far(r.DB, v.Word0(o1 + s) + y);
        break;
    case 21:
        two("%s ($%02X%02X)");
        // The pointer is read from bank 0 but the jump stays in the program bank.
        far(r.PB, v.Word0(w));
        break;
    case 22:
        two("%s [$%02X%02X]");
        far(v.peek((w + 2) & 0xFFFF), v.Word0(w));
        break;
    case 23:
        two("%s ($%02X%02X,x)");
        // Unlike the plain indirect jump above, the pointer table is itself in the program bank.
        // The index wraps within that bank: w = $FFF0 with X = $20 reads the pointer at offset
        // $0010.
        far(r.PB, v.Word((static_cast<uint32_t>(r.PB) << 16) | ((w + x) & 0xFFFF)));
        break;
    case 24: Append(line, "         %s A", m); break;
    case 25:
        // Block moves show their two bank bytes after the mnemonic, in memory order, and leave the
        // raw byte column blank.
        Append(line, "         %s %02X %02X", m, o1, o2);
        length = 3;
        break;
    // Not reached with the present table, whose values run from 0 to 25.
    default: break;
    }
    return length;
}

// The register part of a line: the nine flag letters E N V M X D I Z C.
void AppendState(std::string& line, const SRegisters& r, uint16_t p) {
    // Column 44 clears the longest instruction part: 21 characters before the mnemonic, 13 for a
    // form such as LDA $7E1234,x and 10 for the bracket. A longer operand form would push the
    // registers out of line.
    PadTo(line, 44);
    Append(line, " A:%04X X:%04X Y:%04X D:%04X DB:%02X S:%04X P:%c%c%c%c%c%c%c%c%c", r.A, r.X, r.Y, r.D, r.DB, r.S,
           Letter(p, P_EMULATION, 'E'), Letter(p, 0x80, 'N'), Letter(p, 0x40, 'V'), Letter(p, 0x20, 'M'),
           Letter(p, 0x10, 'X'), Letter(p, 0x08, 'D'), Letter(p, 0x04, 'I'), Letter(p, 0x02, 'Z'),
           Letter(p, 0x01, 'C'));
}

uint16_t Sa1Status() {
    // The SA-1 core keeps N, V, Z and C outside P, so $FF3C drops those four bits and the rest
    // puts them back. Z is inverted: it is set when ZeroTest is 0. P = $30, SignTest = $80,
    // OverflowBit = 1, ZeroTest = 5 and CarryBit = 1 give $30 + $80 + $40 + $01 = $F1.
    return static_cast<uint16_t>((SA1Registers.P & 0xFF3C) | (SA1.SignTest & 0x80) | ((SA1.OverflowBit & 1) << 6) |
                                 (SA1.ZeroTest == 0 ? 0x02 : 0) | (SA1.CarryBit & 1));
}

}  // namespace

int QrxOPrint(std::string& line, uint8_t bank, uint16_t address) {
    // One packed value serves both the immediate widths and the flag letters, so the two parts of
    // the line cannot disagree.
    const uint16_t p = QrxPackedStatus(Registers.P);
    const int length = Disassemble(line, View{QrxDebugPeek, Registers, p}, bank, address);
    AppendState(line, Registers, p);
    Append(line, " HC:%03d VC:%03ld %02x", static_cast<int>(CPU.LineClock), static_cast<long>(CPU.ScanLine),
           CPU.IrqSources);
    return length;
}

int QrxSA1OPrint(std::string& line, uint8_t bank, uint16_t address) {
    const uint16_t p = Sa1Status();
    const int length = Disassemble(line, View{QrxDebugPeekSA1, SA1Registers, p}, bank, address);
    AppendState(line, SA1Registers, p);
    // The clock and scan line are the main processor's, which lets SA-1 lines be matched with the
    // CPU trace.
    Append(line, " HC:%03ld VC:%03ld", static_cast<long>(CPU.LineClock), static_cast<long>(CPU.ScanLine));
    return length;
}

// ---- traces -----------------------------------------------------------------------------

bool QrxOpenCpuTrace() {
    // Mode "wb" empties an earlier trace.log, while a file that is already open is kept and
    // continued. The trace bit is not touched here; Trace sets it.
    if (trace == nullptr) trace = std::fopen("trace.log", "wb");
    return trace != nullptr;
}

void QrxCloseCpuTrace() {
    // fclose must not be given null, so the call is guarded. The pointer and the trace bit are
    // cleared either way, and QrxTrace then returns at once.
    if (trace != nullptr) std::fclose(trace);
    trace = nullptr;
    CPU.RunFlags &= ~RF_TRACE;
}

void QrxTrace() {
    if (trace == nullptr) return;
    std::string line;
    // The program counter is kept as a host pointer; its distance from the map base is the 16-bit
    // address. LivePC does the same for the debugger.
    QrxOPrint(line, Registers.PB, static_cast<uint16_t>(CPU.PcCursor - CPU.PcMapBase));
    std::fprintf(trace, "%s\n", line.c_str());
}

void QrxSA1Trace() {
    // The address is the difference of two pointers, so it is formed only when both are set.
    if (trace2 == nullptr || SA1.PcCursor == nullptr || SA1.PcBase == nullptr) return;
    std::string line;
    QrxSA1OPrint(line, SA1Registers.PB, static_cast<uint16_t>(SA1.PcCursor - SA1.PcBase));
    std::fprintf(trace2, "%s\n", line.c_str());
    std::fflush(trace2);
}

void QrxTraceMessage(const char* text) {
    // With both files open the message goes to the CPU trace alone.
    FILE* file = trace != nullptr ? trace : trace2;
    if (file != nullptr && text != nullptr) std::fprintf(file, "%s\n", text);
}

namespace {

// Switches one instruction trace. A file that cannot be opened leaves the
// trace off, with a line naming the file.
void ToggleTrace(uint32_t& flags, uint32_t bit, FILE*& file, const char* fileName, const char* who) {
    // Switching off also closes the file, and switching on again opens it with "wb". An off-on
    // pair therefore starts the trace afresh and drops the lines written before.
    if (flags & bit) {
        flags &= ~bit;
        std::printf("%s instruction tracing disabled.\n", who);
        if (file != nullptr) std::fclose(file);
        file = nullptr;
        return;
    }
    // The file can be open while the bit is clear, after QrxOpenCpuTrace; it is then continued,
    // not reopened.
    if (file == nullptr) file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        std::printf("Cannot open %s: %s instruction tracing stays off.\n", fileName, who);
        return;
    }
    // Set only once a file is open, so a failed open leaves the flags as they were.
    flags |= bit;
    std::printf("%s instruction tracing enabled.\n", who);
}

}  // namespace

void Trace() { ToggleTrace(CPU.RunFlags, RF_TRACE, trace, "trace.log", "CPU"); }
void TraceSA1() { ToggleTrace(SA1.FlagWord, SA1_FLAG_TRACE, trace2, "trace_sa1.log", "SA1 CPU"); }

// ---- the command interpreter ---------------------------------------------------------------

namespace {

// The closing nullptr ends the loop that prints this table and must stay last. Empty strings are
// just blank lines.
const char* const HelpMessage[] = {
    "Command Help:",
    "?                 - Shows this Command Help",
    "r                 - Shows the Registers",
    "i                 - Shows the interrupt vectors",
    "t                 - Trace current instruction   [Step-into]",
    "T                 - Toggle CPU instruction tracing to trace.log",
    "D                 - Toggle DMA tracing to stdout",
    "H                 - Toggle H-DMA tracing to stdout",
    "P\t\t       - Toggle DSP tracing to stdout",
    "U                 - Toggle unknown register read/write tracing",
    "V                 - Toggle non-DMA V-RAM read/write tracing",
    "R                 - Reset ROM.",
    "p                 - Proceed to next instruction [Step-over]",
    "s                 - Skip to next instruction    [Skip]",
    "S                 - dump sprite (OBJ) status",
    "g [Address]       - Go or Go to [Address]",
    "u [Address]       - Disassemble from PC or [Address]",
    "d [Address]       - Dump from PC or [Address]",
    "bv [Number]       - View Breakpoints or View Breakpoint [Number]",
    "bs [Number] [Address] - Enable/Disable Breakpoint",
    "                        [Enable example: BS #2 $02:8002]",
    "                        [Disable example: BS #2]",
    "c\t\t       - Dump SNES colour palette",
    "W\t\t       - Show what SNES hardware features a ROM is using",
    "\t\t\t which might not be implemented yet.",
    "w\t\t       - Show some SNES hardware features used so far in this frame",
    "q\t\t       - Quit emulator",
    "",
    "[Address]             - $Bank:Address or $Address",
    "                        [For example: $01:8123]",
    "[Number]              - #Number",
    "                        [For example: #1]",
    "a                 - Show Sound CPU status",
    "A                 - Toggle sound CPU instruction tracing to aputrace.log",
    "B                 - Toggle sound DSP register tracing",
    "C\t\t       - Dump sound sample addresses",
    "ad [Address]      - Dump sound CPU RAM from PC or [Address]",
    "",
    nullptr,
};

const char* Switched(uint8_t on) { return on ? "enabled" : "disabled"; }

void ToggleSetting(uint8_t& setting, const char* format) {
    // Any non-zero setting counts as on and goes to 0. The format must hold exactly one %s.
    setting = setting == 0 ? 1 : 0;
    std::printf(format, Switched(setting));
}

uint16_t LivePC() { return static_cast<uint16_t>(CPU.PcCursor - CPU.PcMapBase); }

void PrintBreakpoint(int slot) {
    const SBreakpoint& b = QrxBreakpoint[slot];
    // State 2, the breakpoint on which Go resumed, is also shown as armed.
    if (b.State)
        std::printf("%i @ $%02X:%04X\n", slot, b.Bank, b.Address);
    else
        std::printf("%i @ Disabled\n", slot);
}

// Clearing the halt bit is what ends QrxDoDebug's loop. How far the run then goes depends on the
// step and breakpoint bits, which the caller sets.
void Resume() { CPU.RunFlags &= ~RF_HALT; }

void StepOver(uint8_t bank, uint16_t& address) {
    QrxBreakpoint[5].State = 0;
    std::string line;
    const uint8_t opcode = QrxDebugPeek((static_cast<uint32_t>(bank) << 16) | address);
    // The printed text is discarded; only the length is wanted, to find the following instruction.
    address = static_cast<uint16_t>(address + QrxOPrint(line, bank, address));
    const char* m = QrxMnemonics[opcode];
    // Control does not fall through these instructions, so they are single-stepped; "RT" covers
    // RTS, RTL and RTI. Others get the temporary breakpoint behind them: a JSR at $8000 is three
    // bytes long, so slot 5 is armed at $8003 and the subroutine runs through before the stop.
    if (!std::strcmp(m, "JMP") || !std::strcmp(m, "JML") || !std::strcmp(m, "BRA") || !std::strncmp(m, "RT", 2)) {
        CPU.RunFlags |= RF_STEP;
    } else {
        QrxBreakpoint[5] = {1, bank, address};
        CPU.RunFlags |= RF_BREAKPOINTS;
    }
    Resume();
}

void SetBreakpoint(char* line, uint8_t& bank, uint16_t& address) {
    uint16_t number = 0;
    // An unreadable number, or one above 4, selects slot 0. Slot 5 is kept for the temporary
    // breakpoint.
    if (GetNumber(line + 2, &number) != 1 || number > 4) number = 0;
    uint8_t atBank = 0;
    uint32_t at = 0;
    // In "bs #2 $02:8002" the address text starts after index 5, which GetStartAddress skips. The
    // length test keeps that position inside the string. Without a readable address the command
    // disarms the slot.
    const bool hasAddress = std::strlen(line) >= 6 && GetStartAddress(line + 5, &atBank, &at) == 1;
    SBreakpoint& slot = QrxBreakpoint[number];
    if (hasAddress) {
        slot = {1, atBank, static_cast<uint16_t>(at)};
        CPU.RunFlags |= RF_BREAKPOINTS;
        bank = atBank;
        address = static_cast<uint16_t>(at);
    } else {
        slot.State = 0;
    }
    // Hands over to the listing, which ProcessDebugCommand tests for after this command. The copy
    // fits because the line already holds two letters.
    std::strcpy(line, "bv");
}

void ListBreakpoints(const char* line) {
    uint16_t number = 0;
    // After SetBreakpoint has rewritten the line nothing follows "bv", so the number fails to
    // parse and slots 0 to 4 are listed. Slot 5 is shown only when asked for by number.
    if (GetNumber(line + 2, &number) == 1) {
        if (number > 5) return;  // past the table: nothing to show
        std::printf("Breakpoint:\n");
        PrintBreakpoint(number);
        return;
    }
    std::printf("Breakpoints:\n");
    for (int slot = 0; slot < 5; ++slot) PrintBreakpoint(slot);
}

void FrameAdvance(const char* line) {
    CPU.RunFlags |= RF_FRAME_ADVANCE;
    Resume();
    IPPU.DrawThisFrame = 1;
    int frames = 0;
    // A missing or negative count becomes 0; a negative one would otherwise turn into a huge
    // unsigned value below.
    if (std::sscanf(line + 1, "%d", &frames) != 1 || frames < 0) frames = 0;
    ICPU.FrameAdvanceLeft = static_cast<uint32_t>(frames);
}

void Go(const char* line) {
    QrxBreakpoint[5].State = 0;
    bool anyArmed = false;
    const uint16_t pc = LivePC();
    for (int slot = 0; slot < 5; ++slot) {
        SBreakpoint& b = QrxBreakpoint[slot];
        if (!b.State) continue;
        anyArmed = true;
        // Marks the breakpoint the run is standing on as the one it resumed from. anyArmed is set
        // before this test, so leaving the loop early still counts it.
        if (b.Bank == Registers.PB && b.Address == pc) {
            b.State = 2;
            break;
        }
    }
    // Must come before the address is parsed: a target given with the command arms slot 5 and
    // turns the bit on again.
    if (!anyArmed) CPU.RunFlags &= ~RF_BREAKPOINTS;
    uint8_t bank = 0;
    uint32_t address = 0;
    if (GetStartAddress(line, &bank, &address) == 1) {
        QrxBreakpoint[5] = {1, bank, static_cast<uint16_t>(address)};
        CPU.RunFlags |= RF_BREAKPOINTS;
    }
    Resume();
}

void ToggleApuTrace() {
    // The bit is flipped first and the new value decides what to do. If the file cannot be opened
    // the bit is taken back, so the closing message reports "disabled".
    APU.TraceFlags ^= 2;
    if (APU.TraceFlags & 2) {
        if (apu_trace == nullptr) apu_trace = std::fopen("aputrace.log", "wb");
        if (apu_trace == nullptr) {
            APU.TraceFlags &= ~2;
            std::printf("Cannot open aputrace.log: APU tracing stays off.\n");
        }
    } else if (apu_trace != nullptr) {
        std::fclose(apu_trace);
        apu_trace = nullptr;
    }
    std::printf("APU tracing %s\n", Switched(APU.TraceFlags & 2));
}

// The cheat-search commands compare the whole line and end it.
bool CheatCommand(const char* line) {
    if (!strcasecmp(line, "cheat")) {
        QrxStartCheatSearch(&Cheat);
        std::printf("Cheat Search Started\n");
        return true;
    }
    if (!strcasecmp(line, "less")) {
        QrxSearchForChange(&Cheat, CHEAT_CMP_LESS, CHEAT_SIZE_8, false, true);
        std::printf("Recorded all values that have decreased\n");
        return true;
    }
    if (!strcasecmp(line, "print")) {
        std::printf("Cheat search results:\n");
        QrxOutputCheatSearchResults(&Cheat);
        return true;
    }
    if (!strncasecmp(line, "constant", 8)) {
        unsigned address = 0, value = 0;
        // Both arguments are hexadecimal and the value keeps its low 8 bits. With either one
        // missing nothing is added, yet the line still counts as handled.
        if (std::strlen(line) > 8 && std::sscanf(line + 8, "%x %x", &address, &value) == 2)
            QrxAddCheat(true, true, address, static_cast<uint8_t>(value));
        return true;
    }
    return false;
}

}  // namespace

int GetNumber(const char* text, uint16_t* number) {
    int value = 0;
    // The leading space in the format matches any amount of white space, including none. On
    // failure *number is untouched, so callers preset it. "#-1" becomes 65535, which the callers'
    // range checks turn away.
    if (text == nullptr || std::sscanf(text, " #%d", &value) != 1) return -1;
    *number = static_cast<uint16_t>(value);
    return 1;
}

int GetStartAddress(const char* text, uint8_t* bank, uint32_t* address) {
    unsigned b = 0, a = 0;
    // The first character is skipped unread: the command letter in "g $01:8123", a space in other
    // calls. The test for an empty string keeps text + 1 from pointing past the terminator.
    if (text == nullptr || text[0] == '\0' || std::sscanf(text + 1, " $%x:%x", &b, &a) != 2) return -1;
    *bank = static_cast<uint8_t>(b);
    *address = a;
    return 1;
}

void DPrint(const char* text) { std::printf("%s\n", text); }

void ProcessDebugCommand(char* line) {
    // Whole words go first because the tests below look mainly at the first letter: "print" would
    // otherwise step as 'p' and "cheat" would dump the palette as 'c'.
    if (CheatCommand(line)) {
        std::fflush(stdout);
        return;
    }
    // Commands start from the current instruction unless they are given an address or move these
    // two themselves.
    uint8_t bank = Registers.PB;
    uint16_t address = LivePC();
    auto is = [&](char c) { return line[0] == c; };
    // line[1] is read only when line[0] matched, so an empty line is not read past its terminator.
    auto is2 = [&](char c, char d) { return line[0] == c && line[1] == d; };
    if (is('i')) ShowVectors();
    if (is2('a', 'i')) ShowApuVectors();
    if (is('s')) {
        std::string text;
        const int length = QrxOPrint(text, bank, address);
        // Skips the instruction without executing it: only the program counter moves. `address`
        // follows along, and the line becomes 'r' so that the test further down prints the new
        // position.
        CPU.PcCursor += length;
        address = static_cast<uint16_t>(address + length);
        line[0] = 'r';
    }
    if (is('z')) ShowTileMap();
    if (is('c')) ShowPalette();
    if (is('S')) ShowSprites();
    if (is('T')) {
        if (line[1] == 'S')
            TraceSA1();
        else
            Trace();
    }
    if (is('A')) ToggleApuTrace();
    if (is('B')) {
        ToggleSetting(Settings.SoundDspTraceOn, "Sound DSP register tracing %s\n");
        // Runs after the toggle, so the file is opened or closed according to the new setting.
        QrxOpenCloseSoundTracingFile(Settings.SoundDspTraceOn != 0);
    }
    if (is('b')) QrxPrintAPUState();
    if (is('C')) ShowSampleDirectory();
    if (is('R')) {
        QrxReset();
        std::printf("SNES reset.\n");
        // Set after the reset, so the debugger keeps prompting whatever the reset did to the run
        // flags.
        CPU.RunFlags |= RF_HALT;
    }
    if (is2('a', 'd')) {
        DumpApuRam(line);
        // Blanks the command so that "ad" does not also match the plain 'a' test that follows.
        line[0] = '\0';
    }
    if (is('a')) ShowApuStatus();
    if (is('P')) ToggleSetting(Settings.Dsp1TraceOn, "DSP tracing %s\n");
    if (is('p')) StepOver(bank, address);
    // Has to stay ahead of the "bv" test, because it rewrites the line to that command.
    if (is2('b', 's')) SetBreakpoint(line, bank, address);
    if (is2('b', 'v')) ListBreakpoints(line);
    if (is('?') || !strcasecmp(line, "help"))
        for (const char* const* text = HelpMessage; *text != nullptr; ++text) std::printf("%s\n", *text);
    if (is('t')) {
        CPU.RunFlags |= RF_STEP;
        Resume();
    }
    if (is('f')) FrameAdvance(line);
    if (is('g')) Go(line);
    if (is('D')) ToggleSetting(Settings.DmaTraceOn, "DMA tracing %s\n");
    if (is('V')) ToggleSetting(Settings.VramTraceOn, "Non-DMA VRAM write tracing %s\n");
    if (is('H')) ToggleSetting(Settings.HdmaTraceOn, "H-DMA tracing %s\n");
    if (is('U')) ToggleSetting(Settings.OddPortTraceOn, "Unknown registers read/write tracing %s\n");
    if (is('d')) DumpMemory(line, bank, address);
    if (is('q')) {
        QrxExit();
        QrxDebugQuit = true;
        // The run must be released for the prompt loop to end; the host learns of the quit from
        // QrxDebugQuit.
        Resume();
    }
    if (is('W')) WhatsMissing();
    if (is('w')) WhatsUsed();
    if (is('r')) {
        std::string text;
        QrxOPrint(text, bank, address);
        std::printf("%s\n", text.c_str());
    }
    if (is('u')) DisassembleListing(line, bank, address);
    std::printf("\n");
    std::fflush(stdout);
}

namespace {

// One whole line of standard input, however long, without its line end; false when the
// input has ended. A line is one command: no part of a long line runs as a command of its own.
bool ReadCommandLine(std::string& line) {
    line.clear();
    // An int, so that EOF stays distinct from a character with value $FF.
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // A last line without a line end is still returned as a command; the call after it reports the
    // end of input.
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

void QrxDoDebug() {
    Debug = SDebug{};
    QrxTextMode();
    // A writable array, not a string literal, since ProcessDebugCommand may change its argument.
    char registers[] = "r";
    ProcessDebugCommand(registers);
    std::string line;
    while (CPU.RunFlags & RF_HALT) {
        std::printf("> ");
        std::fflush(stdout);
        // Without this the loop would spin at the end of input, since only a command can clear the
        // halt bit.
        if (!ReadCommandLine(line)) line.assign(1, 'q');  // no more input: as if the user quit
        ProcessDebugCommand(line.data());
    }
    // After a single step the debugger is due back at once, so the screen stays in text mode.
    if (!(CPU.RunFlags & RF_STEP)) QrxGraphicsMode();
    // Recomputed on every exit, so a value left from an earlier resume does not linger. Without it
    // a breakpoint at the current address would stop the run again before its instruction
    // executed.
    QrxResumePastBreakpoint = (CPU.RunFlags & RF_BREAKPOINTS) != 0;
}
