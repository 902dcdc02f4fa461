// The SPC700 disassembler, the sound CPU and sound DSP traces and the sound
// DSP status printout (see apudebug.h). The disassembler reads sound RAM
// directly, never through the sound processor's ports, so looking at an
// instruction changes nothing.
#include "apudebug.h"

#include <cstdarg>

#include "apu.h"
#include "cpu.h"
#include "soundux.h"

// Turns sound RAM and sound unit state into text for log files and the console. QrxTraceAPU hands
// the live program counter to QrxAPUOPrint, where the opcode's entry in Modes decides both the
// instruction length and how the operand bytes fill the mnemonic. The CPU trace opens its file at
// the first traced instruction, while DSP messages are dropped until QrxOpenCloseSoundTracingFile
// has opened theirs. QrxPrintAPUState stands apart and prints a snapshot of the mixer to standard
// output.
FILE* apu_trace = nullptr;
// Null means that the DSP trace is off; QrxTraceSoundDSP tests this on each call.
FILE* SoundTracing = nullptr;

// clang-format off
const char* const QrxApuMnemonics[256] = {
    // 00-0F
    "NOP", "TCALL0", "SET0 $%02X", "BBS0 $%02X,$%04X",
    "OR A,$%02X", "OR A,$%04X", "OR A,(X)", "OR A,($%02X+X)",
    "OR A,#$%02X", "OR $%02X,$%02X", "OR1 C,$%04X,%d", "ASL $%02X",
    "ASL $%04X", "PUSH PSW", "TSET1 $%04X", "BRK",
    // 10-1F
    "BPL $%04X", "TCALL1", "CLR0 $%02X", "BBC0 $%02X,$%04X",
    "OR A,$%02X+X", "OR A,$%04X+X", "OR A,$%04X+Y", "OR A,($%02X)+Y",
    "OR $%02X,#$%02X", "OR (X),(Y)", "DECW $%02X", "ASL $%02X+X",
    "ASL A", "DEC X", "CMP X,$%04X", "JMP ($%04X+X)",
    // 20-2F
    "CLRP", "TCALL2", "SET1 $%02X", "BBS1 $%02X,$%04X",
    "AND A,$%02X", "AND A,$%04X", "AND A,(X)", "AND A,($%02X+X)",
    "AND A,#$%02X", "AND $%02X,$%02X", "OR1 C,$%04X, not %d", "ROL $%02X",
    "ROL $%04X", "PUSH A", "CBNE $%02X,$%04X", "BRA $%04X",
    // 30-3F
    "BMI $%04X", "TCALL3", "CLR1 $%02X", "BBC1 $%02X,$%04X",
    "AND A,$%02X+X", "AND A,$%04X+X", "AND A,$%04X+Y", "AND A,($%02X)+Y",
    "AND $%02X,#$%02X", "AND (X),(Y)", "INCW $%02X", "ROL $%02X+X",
    "ROL A", "INC X", "CMP X,$%02X", "CALL $%04X",
    // 40-4F
    "SETP", "TCALL4", "SET2 $%02X", "BBS2 $%02X,$%04X",
    "EOR A,$%02X", "EOR A,$%04X", "EOR A,(X)", "EOR A,($%02X+X)",
    "EOR A,#$%02X", "EOR $%02X,$%02X", "AND1 C,$%04X,%d", "LSR $%02X",
    "LSR $%04X", "PUSH X", "TCLR1 $%04X", "PCALL $%02X",
    // 50-5F
    "BVC $%04X", "TCALL5", "CLR2 $%02X", "BBC2 $%02X,$%04X",
    "EOR A,$%02X+X", "EOR A,$%04X+X", "EOR A,$%04X+Y", "EOR A,($%02X)+Y",
    "EOR $%02X,#$%02X", "EOR (X),(Y)", "CMPW YA,$%02X", "LSR $%02X+X",
    "LSR A", "MOV X,A", "CMP Y,$%04X", "JMP $%04X",
    // 60-6F
    "CLRC", "TCALL6", "SET3 $%02X", "BBS3 $%02X,$%04X",
    "CMP A,$%02X", "CMP A,$%04X", "CMP A,(X)", "CMP A,($%02X+X)",
    "CMP A,#$%02X", "CMP $%02X,$%02X", "AND1 C, $%04X, not %d", "ROR $%02X",
    "ROR $%04X", "PUSH Y", "DBNZ $%02X,$%04X", "RET",
    // 70-7F
    "BVS $%04X", "TCALL7", "CLR3 $%02X", "BBC3 $%02X,$%04X",
    "CMP A,$%02X+X", "CMP A,$%04X+X", "CMP A,$%04X+Y", "CMP A,($%02X)+Y",
    "CMP $%02X,#$%02X", "CMP (X),(Y)", "ADDW YA,$%02X", "ROR $%02X+X",
    "ROR A", "MOV A,X", "CMP Y,$%02X", "RETI",
    // 80-8F
    "SETC", "TCALL8", "SET4 $%02X", "BBS4 $%02X,$%04X",
    "ADC A,$%02X", "ADC A,$%04X", "ADC A,(X)", "ADC A,($%02X+X)",
    "ADC A,#$%02X", "ADC $%02X,$%02X", "EOR1 C,$%04X,%d", "DEC $%02X",
    "DEC $%04X", "MOV Y,#$%02X", "POP PSW", "MOV $%02X,#$%02X",
    // 90-9F
    "BCC $%04X", "TCALL9", "CLR4 $%02X", "BBC4 $%02X,$%04X",
    "ADC A,$%02X+X", "ADC A,$%04X+X", "ADC A,$%04X+Y", "ADC A,($%02X)+Y",
    "ADC $%02X,#$%02X", "ADC (X),(Y)", "SUBW YA,$%02X", "DEC $%02X+X",
    "DEC A", "MOV X,SP", "DIV YA,X", "XCN A",
    // A0-AF
    "EI", "TCALL10", "SET5 $%02X", "BBS5 $%02X,$%04X",
    "SBC A,$%02X", "SBC A,$%04X", "SBC A,(X)", "SBC A,($%02X+X)",
    "SBC A,#$%02X", "SBC $%02X,$%02X", "MOV1 C,$%04X,%d", "INC $%02X",
    "INC $%04X", "CMP Y,#$%02X", "POP A", "MOV (X)+,A",
    // B0-BF
    "BCS $%04X", "TCALL11", "CLR5 $%02X", "BBC5 $%02X,$%04X",
    "SBC A,$%02X+X", "SBC A,$%04X+X", "SBC A,$%04X+Y", "SBC A,($%02X)+Y",
    "SBC $%02X,#$%02X", "SBC (X),(Y)", "MOVW YA,$%02X", "INC $%02X+X",
    "INC A", "MOV SP,X", "DAS", "MOV A,(X)+",
    // C0-CF
    "DI", "TCALL12", "SET6 $%02X", "BBS6 $%02X,$%04X",
    "MOV $%02X,A", "MOV $%04X,A", "MOV (X),A", "MOV ($%02X+X),A",
    "CMP X,#$%02X", "MOV $%04X,X", "MOV1 $%04X,%d,C", "MOV $%02X,Y",
    "MOV $%04X,Y", "MOV X,#$%02X", "POP X", "MUL YA",
    // D0-DF
    "BNE $%04X", "TCALL13", "CLR6 $%02X", "BBC6 $%02X,$%04X",
    "MOV $%02X+X,A", "MOV $%04X+X,A", "MOV $%04X+Y,A", "MOV ($%02X)+Y,A",
    "MOV $%02X,X", "MOV $%02X+Y,X", "MOVW $%02X,YA", "MOV $%02X+X,Y",
    "DEC Y", "MOV A,Y", "CBNE $%02X+X,$%04X", "DAA",
    // E0-EF
    "CLRV", "TCALL14", "SET7 $%02X", "BBS7 $%02X,$%04X",
    "MOV A,$%02X", "MOV A,$%04X", "MOV A,(X)", "MOV A,($%02X+X)",
    "MOV A,#$%02X", "MOV X,$%04X", "NOT1 $%04X,%d", "MOV Y,$%02X",
    "MOV Y,$%04X", "NOTC", "POP Y", "SLEEP",
    // F0-FF
    "BEQ $%04X", "TCALL15", "CLR7 $%02X", "BBC7 $%02X,$%04X",
    "MOV A,$%02X+X", "MOV A,$%04X+X", "MOV A,$%04X+Y", "MOV A,($%02X)+Y",
    "MOV X,$%02X", "MOV X,$%02X+Y", "MOV $%02X,$%02X", "MOV Y,$%02X+X",
    "INC Y", "MOV Y,A", "DBNZ Y,$%04X", "STOP",
};

// The operand layout of each opcode, used as the case in InstructionText and as the index into
// ModesToBytes. An entry must agree with the conversions in the opcode's mnemonic, because the
// arguments are chosen by layout alone. Opcode 0x8F, for instance, has layout 4 and a mnemonic
// with two byte operands.
const uint8_t Modes[256] = {
    2, 2, 0, 5, 0, 1, 2, 0, 0, 3, 6, 0, 1, 2, 1, 2,
    7, 2, 0, 5, 0, 1, 1, 0, 4, 2, 0, 0, 2, 2, 1, 1,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 3, 6, 0, 1, 2, 5, 7,
    7, 2, 0, 5, 0, 1, 1, 0, 4, 2, 0, 0, 2, 2, 0, 1,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 3, 6, 0, 1, 2, 1, 0,
    7, 2, 0, 5, 0, 1, 1, 0, 4, 2, 0, 0, 2, 2, 1, 1,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 3, 6, 0, 1, 2, 5, 2,
    7, 2, 0, 5, 0, 1, 1, 0, 4, 2, 0, 0, 2, 2, 0, 2,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 3, 6, 0, 1, 0, 2, 4,
    7, 2, 0, 5, 0, 1, 1, 0, 4, 2, 0, 0, 2, 2, 2, 2,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 3, 6, 0, 1, 0, 2, 2,
    7, 2, 0, 5, 0, 1, 1, 0, 4, 2, 0, 0, 2, 2, 2, 2,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 1, 6, 0, 1, 0, 2, 2,
    7, 2, 0, 5, 0, 1, 1, 0, 0, 0, 0, 0, 2, 2, 5, 2,
    2, 2, 0, 5, 0, 1, 2, 0, 0, 1, 6, 0, 1, 2, 2, 2,
    7, 2, 0, 5, 0, 1, 1, 0, 0, 0, 3, 0, 2, 2, 7, 2,
};
// clang-format on

const uint8_t ModesToBytes[8] = {2, 3, 1, 3, 3, 3, 3, 2};

namespace {

// Indexed by a voice's State, so the order must follow the numbering of the states.
const char* const kEnvelopeNames[10] = {"silent", "attack",  "decay",    "sustain", "release",
                                        "gain",   "inc_lin", "inc_bent", "dec_lin", "dec_exp"};

// The mask lets operands wrap, so the byte after $FFFF comes from $0000. Without sound RAM each
// byte reads as 0.
uint8_t SoundByte(uint32_t address) { return IAPU.SoundRam != nullptr ? IAPU.SoundRam[address & 0xFFFF] : 0; }

uint16_t BranchTarget(uint16_t from, uint8_t displacement) {
    // The displacement is signed and the sum wraps at 16 bits: 0x0203 with 0xFE gives 0x0201.
    return static_cast<uint16_t>(from + static_cast<int8_t>(displacement));
}

// The instruction text of one opcode with its operands, by its layout.
std::string InstructionText(uint16_t address, uint8_t opcode, uint8_t p1, uint8_t p2) {
    // The format comes from the table, so the compiler cannot check it against the arguments
    // below. Text longer than the buffer is cut off, not written past its end.
    const char* format = QrxApuMnemonics[opcode];
    char text[64];
    switch (Modes[opcode]) {
    case 0: std::snprintf(text, sizeof text, format, p1); break;
    // Absolute addresses are stored low byte first: 0x34, 0x12 prints as $1234.
    case 1: std::snprintf(text, sizeof text, format, p1 | (p2 << 8)); break;
    case 3:
    // Memory holds the source first, but the text names the destination first. The bytes 8F 5A F4
    // therefore print as MOV $F4,#$5A.
    case 4: std::snprintf(text, sizeof text, format, p2, p1); break;
    // Branches count from the next instruction, three bytes on. At 0x0200 a displacement of 0xFB,
    // which is -5, leads to 0x01FE.
    case 5: std::snprintf(text, sizeof text, format, p1, BranchTarget(static_cast<uint16_t>(address + 3), p2)); break;
    // One word packs a 13-bit address and a 3-bit bit number. With p1 = 0x34 and p2 = 0xB2 the
    // address is 0x1234 and the bit is 5.
    case 6: std::snprintf(text, sizeof text, format, (p1 | (p2 << 8)) & 0x1FFF, p2 >> 5); break;
    // The two-byte branches have their displacement in the first operand, so the next instruction
    // is at address + 2.
    case 7: std::snprintf(text, sizeof text, format, BranchTarget(static_cast<uint16_t>(address + 2), p1)); break;
    // Layout 2 has no operands, so the mnemonic is printed as plain text.
    default: std::snprintf(text, sizeof text, "%s", format); break;
    }
    return text;
}

// A set flag shows as a capital and a clear one as the same letter in lower case, so the column
// keeps its width.
char Flag(uint8_t p, uint8_t bit, char letter) { return (p & bit) ? letter : static_cast<char>(letter - 'A' + 'a'); }

}  // namespace

int QrxAPUOPrint(std::string& line, uint16_t address) {
    const uint8_t opcode = SoundByte(address);
    // Both following bytes are fetched even for short instructions. They are used only as far as
    // the layout calls for them.
    const uint8_t p1 = SoundByte(address + 1u), p2 = SoundByte(address + 2u);
    const int length = ModesToBytes[Modes[opcode]];
    // The three forms are padded to the same 14 characters, so that the mnemonics line up.
    char head[32];
    if (length == 1)
        std::snprintf(head, sizeof head, "%04X %02X       ", address, opcode);
    else if (length == 2)
        std::snprintf(head, sizeof head, "%04X %02X %02X    ", address, opcode, p1);
    else
        std::snprintf(head, sizeof head, "%04X %02X %02X %02X ", address, opcode, p1, p2);
    // N, Z, C and V live unpacked in IAPU while instructions run, so the status is packed afresh;
    // APURegisters.P may lag behind.
    const uint8_t p = QrxAPUPackStatus();
    char state[160];
    // The last three numbers are the scan line, the main CPU's clock and the sound CPU's clock,
    // which shows how far the two are apart. The l after each is printed literally.
    std::snprintf(state, sizeof state, " %-20s A:%02X X:%02X Y:%02X S:%02X P:%c%c%c%c%c%c%c%c %03dl %04dl %04dl",
                  InstructionText(address, opcode, p1, p2).c_str(), APURegisters.YA.B.A, APURegisters.X,
                  APURegisters.YA.B.Y, APURegisters.S, Flag(p, 0x80, 'N'), Flag(p, 0x40, 'V'), Flag(p, 0x20, 'P'),
                  Flag(p, 0x10, 'B'), Flag(p, 0x08, 'H'), Flag(p, 0x04, 'I'), Flag(p, 0x02, 'Z'), Flag(p, 0x01, 'C'),
                  static_cast<int>(CPU.ScanLine), static_cast<int>(CPU.LineClock), static_cast<int>(APU.CycleCounter));
    line = std::string(head) + state;
    return length;
}

int QrxTraceAPU() {
    // Without a program to read, nothing is written and the shortest instruction length is
    // returned.
    if (IAPU.SoundRam == nullptr || IAPU.ProgramCounter == nullptr) return 1;
    std::string line;
    // QrxAPUStep traces before it charges or runs the opcode, so the registers and the sound clock
    // on the line are those before the instruction.
    const int length = QrxAPUOPrint(line, static_cast<uint16_t>(IAPU.ProgramCounter - IAPU.SoundRam));
    // Opened on first use, replacing the log of an earlier run. If opening fails, the line is
    // lost, the length is still returned and the next call tries again.
    if (apu_trace == nullptr) apu_trace = std::fopen("apu_trace.log", "wb");
    if (apu_trace != nullptr) std::fprintf(apu_trace, "%s\n", line.c_str());
    return length;
}

void QrxOpenCloseSoundTracingFile(bool open) {
    if (open) {
        // A second request to open keeps the current file. Opening again after a close starts the
        // log afresh, since mode w truncates it.
        if (SoundTracing == nullptr) SoundTracing = std::fopen("sound_trace.log", "w");
    } else if (SoundTracing != nullptr) {
        std::fclose(SoundTracing);
        // Back to null, so that later trace calls return early and do not write to a closed file.
        SoundTracing = nullptr;
    }
}

void QrxTraceSoundDSP(const char* format, ...) {
    // Callers need not check whether a file is open. If none is, the arguments are not even looked
    // at.
    if (SoundTracing == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(SoundTracing, format, args);
    va_end(args);
}

const char* as_binary(uint8_t byte) {
    // One buffer serves all calls, so a result lasts until the next call, and two results cannot
    // appear in the same printf.
    static char text[9];
    // The highest bit comes first: 0x05 gives 00000101.
    for (int bit = 7; bit >= 0; --bit) text[7 - bit] = (byte >> bit) & 1 ? '1' : '0';
    text[8] = '\0';
    return text;
}

void QrxPrintAPUState() {
    const uint8_t* dsp = APU.DspRegisters;
    // The noise rate is the low five bits of DSP_FLG, looked up as in WriteFlags.
    const int noiseHz = NoiseFreq[dsp[0x6C] & 0x1F];
    std::printf("Master volume left: %d, right: %d\n", SoundData.MasterVolumeLeft, SoundData.MasterVolumeRight);
    // The delay is EchoLength divided by 512, so a length of 2560 prints as 5.
    std::printf("Echo: %s %s, Delay: %d Feedback: %d Left: %d Right: %d\n", SoundData.EchoWriteEnabled ? "on" : "off",
                as_binary(static_cast<uint8_t>(SoundData.EchoVoices)), SoundData.EchoLength >> 9,
                SoundData.EchoFeedback, SoundData.EchoVolumeLeft, SoundData.EchoVolumeRight);
    std::printf("Noise: %s, Frequency: %d\n", as_binary(dsp[0x3D]), noiseHz);
    std::printf("Filter: ");
    for (int tap = 0; tap < 8; ++tap) std::printf("%03d, ", FilterTaps[tap]);
    std::printf("\n");
    for (int v = 0; v < 8; ++v) {
        const Channel& ch = SoundData.Voices[v];
        std::printf("%d: ", v);
        // Tested before the mute mask, so a silent voice prints as off even when the user has
        // muted it too.
        if (ch.State == SOUND_SILENT) {
            std::printf("off\n");
            continue;
        }
        // A set bit in VoiceMask means that the voice is heard. A muted voice still has a state
        // but prints no details.
        if (!(so.VoiceMask & (1 << v))) {
            std::printf("muted by user using channel on/off toggle\n");
            continue;
        }
        // Taken from the DSP_NON bit of this voice, which decides whether the sample number and
        // pitch mean anything for it.
        const bool noise = (dsp[0x3D] >> v) & 1;
        int frequency;
        if (!noise) {
            frequency = static_cast<int>(ch.PitchHz);
            // The sample number comes from the voice's own row of registers, for voice 2 at 0x24.
            std::printf("sample %d, ", dsp[(v << 4) | 0x04]);
        } else {
            frequency = noiseHz;
            std::printf("noise, ");
        }
        std::printf("freq: %d", frequency);
        // Pitch modulation takes its input from the voice before, so voice 0 is never marked, and
        // neither is a noise voice.
        std::printf("%s", v > 0 && ((SoundData.PitchModVoices >> v) & 1) && !noise ? "(mod), " : ", ");
        std::printf("left: %d, right: %d, ", ch.VolumeLeft, ch.VolumeRight);
        // The range check keeps an unexpected state from reading past the ten names.
        const char* name = ch.State >= 0 && ch.State < 10 ? kEnvelopeNames[ch.State] : "???";
        std::printf("%s envx: %d, target: %d, %ld\n", name, ch.EnvLevel, ch.EnvTarget, static_cast<long>(ch.EnvRate));
    }
}
