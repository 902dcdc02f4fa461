// Tests of the 65c816 disassembler, the instruction trace and the console
// debugger: one table of disassembled lines, a disassembly that changes
// nothing, trace.log from a run, and debugger sessions driven through
// qrx-run's standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu.h"
#include "debug.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "statecheck.h"
#include "testutil.h"

namespace {

// ---- the disassembler ---------------------------------------------------------------

class Disassembler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qrxtest::LoadProgramInProcess("debug_call"));
        QrxReset();
    }
    void TearDown() override { QrxHostSetEcho(true); }

    // Puts the bytes at $00:8000 (the start of the Lo-ROM image) and sets the status word.
    static void Place(const std::vector<uint8_t>& bytes, uint16_t p) {
        std::memcpy(Memory.RomImage, bytes.data(), bytes.size());
        Registers.P = p;
        QrxUnpackStatus();
    }
};

TEST_F(Disassembler, Lines) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t p;
        const char* begins;   // the line's start
        const char* bracket;  // the effective address, or null
        int length;
    };
    Memory.WorkRam[0x1234] = 0x78;  // the long pointer JML [$1234] takes
    Memory.WorkRam[0x1235] = 0x56;
    Memory.WorkRam[0x1236] = 0x9A;
    const Case cases[] = {
        {{0xA9, 0x34, 0x12}, 0x000, "$00:8000 A9 34 12    LDA #$1234", nullptr, 3},
        {{0xA9, 0x34, 0x12}, 0x020, "$00:8000 A9 34       LDA #$34", nullptr, 2},
        {{0xA2, 0x34, 0x12}, 0x020, "$00:8000 A2 34 12    LDX #$1234", nullptr, 3},  // the index width decides
        {{0xD0, 0xFE}, 0x000, "$00:8000 D0 FE       BNE $FE", "[$8000]", 2},
        {{0xD0, 0x10}, 0x000, "$00:8000 D0 10       BNE $10", "[$8012]", 2},
        {{0xDC, 0x34, 0x12}, 0x000, "$00:8000 DC 34 12    JML [$1234]", "[$9A:5678]", 3},
        {{0x54, 0x7E, 0x7F}, 0x000, "$00:8000 54          MVN 7E 7F", nullptr, 3},
        {{0x22, 0x56, 0x34, 0x12}, 0x000, "$00:8000 22 56 34 12 JSL $123456", "[$12:3456]", 4},
        {{0x0A}, 0x000, "$00:8000 0A          ASL A", nullptr, 1},
        {{0x42, 0x00}, 0x000, "$00:8000 42 00       DB  #$00", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        Place(c.bytes, c.p);
        std::string line;
        EXPECT_EQ(QrxOPrint(line, 0x00, 0x8000), c.length);
        EXPECT_EQ(line.rfind(c.begins, 0), 0u) << line;
        if (c.bracket != nullptr) {
            EXPECT_EQ(line.find(c.bracket), 32u) << line;
        }
        EXPECT_EQ(line.find(" A:"), 44u) << line;
    }
}

// The nine letters E N V M X D I Z C, upper case exactly when set.
TEST_F(Disassembler, FlagLetters) {
    struct Case {
        uint16_t p;
        const char* letters;
    };
    const Case cases[] = {
        {0x000, "P:envmxdizc"}, {0x1FF, "P:ENVMXDIZC"}, {0x181, "P:ENvmxdizC"}, {0x022, "P:envMxdiZc"}};
    for (const Case& c : cases) {
        Place({0xEA}, c.p);
        std::string line;
        QrxOPrint(line, 0x00, 0x8000);
        EXPECT_NE(line.find(c.letters), std::string::npos) << line;
    }
}

// Looking at an instruction that reads ports leaves the cycle counter, the
// idle-loop mark, the registers and the ports as they were.
TEST_F(Disassembler, LookingChangesNothing) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t d;
    };
    const Case cases[] = {{{0xB2, 0x39}, PPU_INIDISP},   // LDA ($39) with D = $2100: the V-RAM data port
                          {{0xB2, 0x10}, CPU_NMITIMEN},  // LDA ($10) with D = $4200: NMI and IRQ flags
                          {{0xAD, 0x40, 0x21}, 0}};      // LDA $2140: a sound port
    for (const Case& c : cases) {
        Place(c.bytes, 0x000);
        Registers.D = c.d;
        Memory.RegisterMemory[CPU_RDNMI] = 0x82;
        const SCPU cpu = CPU;
        const SRegisters regs = Registers;
        const SPPU ppu = PPU;
        std::vector<uint8_t> ports(Memory.RegisterMemory, Memory.RegisterMemory + kRegisterMemorySize);
        std::string line;
        QrxOPrint(line, 0x00, 0x8000);
        EXPECT_EQ(std::memcmp(&cpu, &CPU, sizeof CPU), 0) << line;
        EXPECT_EQ(std::memcmp(&regs, &Registers, sizeof Registers), 0);
        EXPECT_EQ(std::memcmp(&ppu, &PPU, sizeof PPU), 0);
        EXPECT_TRUE(std::equal(ports.begin(), ports.end(), Memory.RegisterMemory));
    }
}

// ---- the trace ----------------------------------------------------------------------------

// Runs qrx-run in `dir` (the trace files are named relative to it).
int RunIn(const std::string& dir, const std::vector<std::string>& args, std::string* err = nullptr,
          const std::string& out = "", const std::string& in = "") {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const int code = qrxtest::RunQrx(args, err, out, in);
    std::filesystem::current_path(before);
    return code;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(InstructionTrace, OneLinePerInstruction) {
    const std::string dir = qrxtest::ScratchDir("trace");
    std::string err;
    ASSERT_EQ(RunIn(dir, {"-t", "--frames", "1", qrxtest::RomPath("debug_trace")}, &err), 0) << err;
    const std::vector<std::string> lines = Lines(dir + "/trace.log");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("$00:8000 78          SEI", 0), 0u) << lines[0];
    EXPECT_EQ(lines[4].rfind("$00:8005 A9 34 12    LDA #$1234", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind("$00:8008 D0 FE       BNE $FE    [$8008]", 0), 0u) << lines[5];
}

TEST(InstructionTrace, InterruptsAreNamedAndTheRunIsUnchanged) {
    const std::string dir = qrxtest::ScratchDir("trace_nmi");
    const std::string rom = qrxtest::RomPath("frame_irq");
    std::string err;
    ASSERT_EQ(RunIn(dir, {"--frames", "3", "--dump-wram", dir + "/plain", rom}, &err), 0) << err;
    ASSERT_EQ(RunIn(dir, {"-t", "--frames", "3", "--dump-wram", dir + "/traced", rom}, &err), 0) << err;
    std::vector<uint8_t> plain, traced;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/plain", plain));
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/traced", traced));
    EXPECT_EQ(plain, traced) << "tracing changes nothing of the run";
    bool nmi = false, irq = false;
    for (const std::string& line : Lines(dir + "/trace.log")) {
        nmi = nmi || line == "*** NMI";
        irq = irq || line == "*** IRQ";
    }
    EXPECT_TRUE(nmi);
    EXPECT_TRUE(irq);
}

// A directory stands where trace.log would be: the run goes on untraced.
TEST(InstructionTrace, AnUnopenableFileLeavesTheTraceOff) {
    const std::string dir = qrxtest::ScratchDir("trace_blocked");
    std::filesystem::create_directory(dir + "/trace.log");
    std::string err;
    EXPECT_EQ(RunIn(dir, {"-t", "--frames", "2", qrxtest::RomPath("debug_trace")}, &err), 0) << err;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/trace.log"));
}

// ---- debugger sessions --------------------------------------------------------------------

// The standard output of `qrx-run -d --debugger` on the call program, fed
// the script's lines.
std::string Session(const std::string& script, int frames = 2, const std::vector<std::string>& extra = {}) {
    const std::string dir = qrxtest::ScratchDir("debugger");
    {
        std::ofstream in(dir + "/script");
        in << script;
    }
    std::string err;
    std::vector<std::string> args = {"-d", "--debugger", "--frames", std::to_string(frames)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(qrxtest::RomPath("debug_call"));
    const int code = RunIn(dir, args, &err, dir + "/out", dir + "/script");
    EXPECT_EQ(code, 0) << err;
    std::ifstream out(dir + "/out");
    std::stringstream text;
    text << out.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(Debugger, EntryShowsTheRegistersAtReset) {
    const std::string out = Session("");
    EXPECT_EQ(out.rfind("$00:8000 78          SEI                     A:0000 X:0000 Y:0000 D:0000 DB:00 S:01FF "
                        "P:EnvMXdIzc HC:000 VC:000 00\n\n> ",
                        0),
              0u)
        << out;
}

TEST(Debugger, BreakpointsStopAndAreLeftOnResume) {
    // The first "g" stops at the breakpoint; the second leaves it and runs on.
    const std::string out = Session("bs #1 $00:8005\ng\ng\n");
    EXPECT_TRUE(Has(out, "Breakpoints:\n0 @ Disabled\n1 @ $00:8005\n2 @ Disabled\n3 @ Disabled\n4 @ Disabled\n"));
    EXPECT_EQ(Count(out, "\n$00:8005 20 0D 80    JSR $800D"), 1u) << out;
}

TEST(Debugger, BreakpointCommands) {
    struct Case {
        const char* script;
        const char* shows;
    };
    const Case cases[] = {
        // 'b' also prints the sound status; the set slot and all five follow.
        {"bs #1 $00:8000\n", "Master volume left:"},
        {"bs #1 $00:8000\n", "Breakpoints:\n0 @ Disabled\n1 @ $00:8000\n2 @ Disabled\n3 @ Disabled\n4 @ Disabled\n"},
        {"bs #9 $00:8000\n", "Breakpoints:\n0 @ $00:8000\n1 @ Disabled\n"},
        {"bs #1 $00:8000\nbs #1\nbv #1\n", "Breakpoint:\n1 @ Disabled\n"},
    };
    for (const Case& c : cases) EXPECT_TRUE(Has(Session(c.script), c.shows)) << c.script;
    // Past the table's six entries "bv" shows nothing.
    EXPECT_FALSE(Has(Session("bv #7\n"), "Breakpoint:"));
}

TEST(Debugger, Stepping) {
    // 'p' over the call stops at the next instruction; the subroutine is never shown.
    std::string out = Session("bs #1 $00:8005\ng\np\n");
    EXPECT_TRUE(Has(out, "\n$00:8008 A9 34 12    LDA #$1234")) << out;
    EXPECT_FALSE(Has(out, "\n$00:800D")) << out;
    // 's' on the 16-bit load skips its three bytes.
    out = Session("bs #1 $00:8008\ng\ns\n");
    EXPECT_TRUE(Has(out, "> $00:800B 80 FE       BRA $FE    [$800B]")) << out;
    // 't' runs one instruction.
    out = Session("t\nt\n");
    EXPECT_TRUE(Has(out, "\n$00:8001 18          CLC")) << out;
    EXPECT_TRUE(Has(out, "\n$00:8002 FB          XCE")) << out;
}

// "f 3" runs to the end of the current frame and three more, then stops.
TEST(Debugger, FrameAdvance) {
    const std::string out = Session("f 3\nq\n", 10, {"--bench"});
    const size_t at = out.find("frames=");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at, 9), "frames=4 ");
}

TEST(Debugger, ViewsAndToggles) {
    struct Case {
        const char* script;
        std::vector<const char*> shows;
        std::vector<const char*> not_shown;
    };
    const Case cases[] = {
        // "Help" is the help text, and its 'H' then toggles H-DMA tracing.
        {"Help\n",
         {"Command Help:\n", "ad [Address]      - Dump sound CPU RAM from PC or [Address]\n",
          "H-DMA tracing enabled\n"},
         {}},
        // "PRINT" is the search results and nothing else: no closing empty line.
        {"PRINT\n", {"> Cheat search results:\n> "}, {}},
        {"ai\n", {"APU vectors:\nffc0 ", "\nfff0 ", "APU in-ports: "}, {}},
        {"ad 100,21\n", {"APU RAM dump:\n0100 ", "\n0110 ", "\n0120 "}, {"\n0130 "}},
        // The sound ports are not read: they show 00 wherever they are.
        {"d $00:2138\n", {"$00:2138 ", "-"}, {}},
        {"i\n", {"Vectors:\n      8 Bit   16 Bit \nABT $00:", "\nRES     $00:8000\n"}, {}},
        {"cheat\nless\n", {"Cheat Search Started\n", "Recorded all values that have decreased\n"}, {}},
        // From bank $FF the dump reaches past the 24-bit space and stays in it.
        {"d $FF:FFF8\n", {"$FF:FFF8 ", "\n$FF:10008 "}, {}},
        {"ad FFF8,40\n", {"\nFFF8 ", "\n0008 "}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string out = Session(c.script);
        for (const char* s : c.shows) EXPECT_TRUE(Has(out, s)) << s << "\n" << out;
        for (const char* s : c.not_shown) EXPECT_FALSE(Has(out, s)) << s << "\n" << out;
    }
}

TEST(Debugger, DumpShowsZeroAtTheSoundPorts) {
    const std::string out = Session("d $00:2138\n");
    const size_t at = out.find("$00:2138 ");
    ASSERT_NE(at, std::string::npos);
    // Bytes 8 to 11 of the first line are $2140-$2143.
    EXPECT_EQ(out.substr(at + 9 + 8 * 3, 12), "00 00 00 00 ") << out.substr(at, 80);
}

TEST(Debugger, WhatsMissingRightAfterStartHasOnlyItsHeadings) {
    const std::string out = Session("W\n");
    EXPECT_TRUE(
        Has(out, "> Processor: \nScreen modes used:\n\n\n\nWindow 1 enabled on:\nWindow 2 enabled on:\n\n\n\n\n\n> "))
        << out;
}

// Cheats set by "constant" are written at the frame end: they reach the
// picture registers the views then show.
TEST(Debugger, ConstantCheatsAndTheSpriteAndModeSevenViews) {
    std::string out = Session("constant 002101 a0\nf\nS\n");
    EXPECT_TRUE(Has(out, "Sprites: Small: 4, Large: 8,")) << out;
    out = Session("constant 002105 07\nconstant 00211f 00\nconstant 00211f 1f\nf\nw\n");
    EXPECT_TRUE(Has(out, "Screen mode: 7, ")) << out;
    EXPECT_TRUE(Has(out, "Centre X: -256 Y:0\n")) << out;
    // A second report shows the same: the picture unit keeps its 13-bit value.
    out = Session("constant 002105 07\nconstant 00211f 00\nconstant 00211f 1f\nf\nw\nw\n");
    EXPECT_EQ(Count(out, "Centre X: -256 Y:0\n"), 2u) << out;
    out = Session("constant 7e1234 56\nf\nd $7E:1230\n");
    EXPECT_TRUE(Has(out, "$7E:1230 ")) << out;
    const size_t at = out.find("$7E:1230 ");
    EXPECT_EQ(out.substr(at + 9 + 4 * 3, 3), "56 ") << out.substr(at, 80);
}

// A line is one command however long it is: the tail of a long line never runs
// as a command of its own.
TEST(Debugger, ALongLineIsOneCommand) {
    const std::string tail = "W";  // a report that shows its headings when it runs
    const std::string out = Session("u" + std::string(2000, ' ') + tail + "\n");
    EXPECT_TRUE(Has(out, "> $00:8000 78          SEI")) << out;  // the listing ran
    EXPECT_FALSE(Has(out, "Screen modes used:")) << out;
    EXPECT_EQ(Count(out, "> "), 2u) << out;  // one prompt for the line, one for the end of input
}

// Before the first frame no sprite is listed.
TEST(Debugger, SpritesBeforeTheFirstFrameAreNone) {
    const std::string out = Session("S\n");
    EXPECT_TRUE(Has(out, "Visible count - Priority 0: 000, Priority 1: 000, Priority 2: 000, Priority 3: 000,")) << out;
}

TEST(Debugger, EndOfInputEndsTheRun) {
    const std::string out = Session("r\n");
    EXPECT_TRUE(Has(out, "\n> \n")) << "the end of input acts as q";
}

}  // namespace
