// Tracing and the debugger's hooks: the CPU, SA-1 and sound CPU instruction
// traces, the sound DSP trace, trace messages, the breakpoint table and a
// small command interpreter for the run flags and trace switches. Trace files
// are opened by fixed names in the current directory, never by a name built
// from input. Everything runs on the emulation thread.
#include "debug.h"

#include <cstdarg>
#include <cstring>

#include "apu.h"
#include "cpu.h"
#include "getset.h"
#include "quorix.h"
#include "sa1.h"

namespace {

FILE* ApuTrace = nullptr;
FILE* SoundDspTrace = nullptr;

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
}

void FormatRegisters(std::string& line, const SRegisters& r) {
    AppendFormat(line, " A:%04X X:%04X Y:%04X D:%04X DB:%02X S:%04X P:%03X", r.A, r.X, r.Y, r.D, r.DB, r.S, r.P);
}

const char* OnOff(uint8_t flag) { return flag ? "enabled" : "disabled"; }

}  // namespace

bool QrxOpenCpuTrace() {
    if (trace == nullptr) trace = std::fopen("trace.log", "wb");
    return trace != nullptr;
}

void QrxCloseCpuTrace() {
    if (trace != nullptr) std::fclose(trace);
    trace = nullptr;
    CPU.RunFlags &= ~RF_TRACE;
}

int QrxOPrint(std::string& line, uint8_t bank, uint16_t address) {
    const uint32_t at = (static_cast<uint32_t>(bank) << 16) | address;
    const uint8_t opcode = QrxGetByte(at);
    line.clear();
    AppendFormat(line, "$%02X/%04X %02X", bank, address, opcode);
    FormatRegisters(line, Registers);
    AppendFormat(line, " HC:%04d VC:%03d", CPU.LineClock, CPU.ScanLine);
    return 1;
}

void QrxTrace() {
    if (trace == nullptr) return;
    std::string line;
    const uint16_t pc = static_cast<uint16_t>(CPU.PcCursor - CPU.PcMapBase);
    QrxOPrint(line, Registers.PB, pc);
    std::fprintf(trace, "%s\n", line.c_str());
}

void QrxSA1Trace() {
    if (trace2 == nullptr) return;
    std::string line;
    const uint16_t pc = static_cast<uint16_t>(SA1.PcCursor - SA1.PcBase);
    const uint32_t at = (static_cast<uint32_t>(SA1Registers.PB) << 16) | pc;
    AppendFormat(line, "$%02X/%04X %02X", SA1Registers.PB, pc, QrxSA1GetByte(at));
    FormatRegisters(line, SA1Registers);
    std::fprintf(trace2, "%s\n", line.c_str());
    std::fflush(trace2);
}

void QrxSetSA1Trace(bool on) {
    if (on) {
        if (trace2 == nullptr) trace2 = std::fopen("trace_sa1.log", "wb");
        if (trace2 != nullptr) SA1.FlagWord |= SA1_FLAG_TRACE;
    } else {
        if (trace2 != nullptr) std::fclose(trace2);
        trace2 = nullptr;
        SA1.FlagWord &= ~SA1_FLAG_TRACE;
    }
}

int QrxAPUOPrint(std::string& line, uint16_t address) {
    line.clear();
    const uint8_t opcode = IAPU.SoundRam != nullptr ? IAPU.SoundRam[address] : 0;
    AppendFormat(line, "%04X %02X A:%02X X:%02X Y:%02X S:%02X P:%02X", address, opcode,
                 APURegisters.YA.B.A, APURegisters.X, APURegisters.YA.B.Y, APURegisters.S, APURegisters.P);
    return 1;
}

int QrxTraceAPU() {
    if (ApuTrace == nullptr) ApuTrace = std::fopen("apu_trace.log", "wb");
    if (ApuTrace == nullptr || IAPU.SoundRam == nullptr || IAPU.ProgramCounter == nullptr) return 1;
    std::string line;
    const int length = QrxAPUOPrint(line, static_cast<uint16_t>(IAPU.ProgramCounter - IAPU.SoundRam));
    std::fprintf(ApuTrace, "%s\n", line.c_str());
    return length;
}

void QrxTraceMessage(const char* text) {
    FILE* file = trace != nullptr ? trace : trace2;
    if (file == nullptr || text == nullptr) return;
    std::fprintf(file, "%s\n", text);
}

void QrxSetSoundDSPTrace(bool on) {
    if (on) {
        if (SoundDspTrace == nullptr) SoundDspTrace = std::fopen("sound_trace.log", "wb");
    } else if (SoundDspTrace != nullptr) {
        std::fclose(SoundDspTrace);
        SoundDspTrace = nullptr;
    }
}

void QrxTraceSoundDSP(const char* format, ...) {
    if (SoundDspTrace == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(SoundDspTrace, format, args);
    va_end(args);
}

std::string ProcessDebugCommand(const char* line) {
    std::string out;
    if (line == nullptr) return out;
    while (*line == ' ') ++line;
    switch (*line) {
    case 'D':
        Settings.DmaTraceOn ^= 1;
        AppendFormat(out, "DMA tracing %s\n", OnOff(Settings.DmaTraceOn));
        break;
    case 'H':
        Settings.HdmaTraceOn ^= 1;
        AppendFormat(out, "H-DMA tracing %s\n", OnOff(Settings.HdmaTraceOn));
        break;
    case 'V':
        Settings.VramTraceOn ^= 1;
        AppendFormat(out, "Non-DMA VRAM write tracing %s\n", OnOff(Settings.VramTraceOn));
        break;
    case 'U':
        Settings.OddPortTraceOn ^= 1;
        AppendFormat(out, "Unknown registers read/write tracing %s\n", OnOff(Settings.OddPortTraceOn));
        break;
    case 'P':
        Settings.Dsp1TraceOn ^= 1;
        AppendFormat(out, "DSP tracing %s\n", OnOff(Settings.Dsp1TraceOn));
        break;
    case 'B':
        Settings.SoundDspTraceOn ^= 1;
        QrxSetSoundDSPTrace(Settings.SoundDspTraceOn != 0);
        AppendFormat(out, "Sound DSP register tracing %s\n", OnOff(Settings.SoundDspTraceOn));
        break;
    case 'T':
        if (CPU.RunFlags & RF_TRACE) {
            QrxCloseCpuTrace();
        } else if (QrxOpenCpuTrace()) {
            CPU.RunFlags |= RF_TRACE;
        }
        AppendFormat(out, "CPU tracing %s\n", OnOff((CPU.RunFlags & RF_TRACE) ? 1 : 0));
        break;
    case 'f': {
        int32_t frames = 0;
        const char* count = line + 1;
        while (*count == ' ') ++count;
        if (!QrxReadOptionInt(count, frames) || frames < 0) frames = 1;
        ICPU.FrameAdvanceLeft = static_cast<uint32_t>(frames);
        CPU.RunFlags |= RF_FRAME_ADVANCE;
        CPU.RunFlags &= ~RF_HALT;
        break;
    }
    case 'g':
        CPU.RunFlags &= ~(RF_HALT | RF_STEP);
        break;
    case 's':
        CPU.RunFlags |= RF_STEP;
        CPU.RunFlags &= ~RF_HALT;
        break;
    case 'R':
        QrxReset();
        out += "SNES reset.\n";
        break;
    default:
        break;
    }
    return out;
}

void QrxDoDebug() {}
