// Header decoding of the cartridge memory: the per-game fixes keyed to title and
// game code, and the loader's messages with the information line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "memmap.h"
#include "memmap_fixture.h"

namespace {

using namespace qrxmemmap;

// Two tables of generated images drive the loader. The first test checks the global settings and
// chip state after each load, the second compares the complete list of messages. Those globals
// outlive a single load, so each case restores the defaults before it changes a setting and loads
// its image; without that, one case's speed or video choice would leak into the next. The expected
// information lines are put together by Line, Plain and Good, so a case spells out only the parts
// that vary.
class MemmapHeaderTest : public MemmapTest {};

// ---------------------------------------------------------------------------------
// Per-game fixes: each image gets the defaults, then the fixes keyed to it.
// ---------------------------------------------------------------------------------
TEST_F(MemmapHeaderTest, PerGameFixesFollowTitleAndGameCode) {
    // check runs after the load and receives the generator's copy of the image bytes, for cases
    // that compare a read with the ROM contents.
    struct Case {
        const char* name;
        Args image;
        // Emulated CPU speed set before the load, since some line lengths depend on it.
        int32_t cpuPercent;
        std::function<void(const Bytes&)> check;
    };
    // The three extra controllers are switched on or off together by these fixes.
    auto peripherals = [](bool usable) {
        EXPECT_EQ(Settings.MultitapUsable, usable);
        EXPECT_EQ(Settings.MouseUsable, usable);
        EXPECT_EQ(Settings.SuperScopeUsable, usable);
    };
    auto line = [](int32_t cycles, int32_t hblank) {
        EXPECT_EQ(Settings.LineCycles, cycles);
        EXPECT_EQ(Settings.HBlankStartCycle, hblank);
    };
    // Neighbouring cases mark the limits of a match. BLOCK must be the whole title, while SUPER
    // BOMBLISS may be followed by more. MADDEN matches in both spellings shown, but nhl only in
    // capitals. A title and a code can both apply: ActRaiser gives 15, then JG overrides it with
    // 13. ASRJ has its own line length only at full speed; at 90 percent it gets the default
    // scaled down, 1368 * 0.9 = 1231 and 1024 * 0.9 = 921. A3R keeps its value at 90 percent.
    const std::vector<Case> cases = {
        {"plain title gets every default",
         {"--title", "QUORIX TEST"},
         100,
         [&](const Bytes&) {
             EXPECT_EQ(CPU.NmiDelay, 4);
             peripherals(true);
             EXPECT_EQ(Settings.IdleSkipActive, 1);
             EXPECT_EQ(IAPU.CyclesPerSpcCycle, 21);
             line(1368, 1024);
             // The combined value is 0 only if each of these flags is 0, so a single comparison
             // covers them all.
             EXPECT_EQ(Settings.PlainMode2Fix | Settings.Bg3OffsetFix | Settings.SuperFxGameFix |
                           Settings.Mode7WrapFix | Settings.HasSrtc,
                       0);
         }},
        {"NMI delay", {"--title", "CACOMA KNIGHT"}, 100, [](const Bytes&) { EXPECT_EQ(CPU.NmiDelay, 25); }},
        {"title that begins with SUPER BOMBLISS",
         {"--title", "SUPER BOMBLISS DX"},
         100,
         [&](const Bytes&) { peripherals(false); }},
        {"BLOCK itself", {"--title", "BLOCK"}, 100, [&](const Bytes&) { peripherals(false); }},
        {"BLOCK and more", {"--title", "BLOCKS"}, 100, [&](const Bytes&) { peripherals(true); }},
        {"game code ABOJ", {"--code", "ABOJ"}, 100, [&](const Bytes&) { peripherals(false); }},
        {"MADDEN in capitals",
         {"--title", "MADDEN NFL 94"},
         100,
         [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 0); }},
        {"madden in small letters",
         {"--title", "madden 95"},
         100,
         [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 0); }},
        {"nhl in small letters keeps skipping",
         {"--title", "nhl 94"},
         100,
         [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 1); }},
        {"NHL", {"--title", "NHL 94"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 0); }},
        {"code CQ", {"--code", "CQ  "}, 100, [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 13); }},
        {"code AVCJ", {"--code", "AVCJ"}, 100, [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 15); }},
        {"code prefix with a blank",
         {"--code", "E9 X"},
         100,
         [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 15); }},
        {"ActRaiser in any case",
         {"--title", "ACTRAISER 2"},
         100,
         [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 15); }},
        {"JG comes after ActRaiser",
         {"--title", "ActRaiser", "--code", "JG12"},
         100,
         [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 13); }},
        {"ASRJ at full speed", {"--code", "ASRJ"}, 100, [&](const Bytes&) { line(1299, 972); }},
        {"ASRJ at 90 percent", {"--code", "ASRJ"}, 90, [&](const Bytes&) { line(1231, 921); }},
        {"A3R at any speed", {"--code", "A3RJ"}, 90, [&](const Bytes&) { line(1409, 1054); }},
        {"A3M at full speed", {"--code", "A3MJ"}, 100, [&](const Bytes&) { line(1504, 1125); }},
        {"mode 2 drawing", {"--code", "AWVJ"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.PlainMode2Fix, 1); }},
        {"mode 2 drawing is not left for the next image",
         {"--code", "AWVX"},
         100,
         [](const Bytes&) { EXPECT_EQ(Settings.PlainMode2Fix, 0); }},
        {"layer 3 offset", {"--title", "STAR FOX"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.Bg3OffsetFix, 1); }},
        {"SuperFX quirk",
         {"--map", "superfx", "--title", "DIRT RACER"},
         100,
         [](const Bytes&) { EXPECT_EQ(Settings.SuperFxGameFix, 1); }},
        {"mode 7 wrap", {"--title", "DEZAEMON"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.Mode7WrapFix, 1); }},
        {"clock chip", {"--map", "srtc"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.HasSrtc, 1); }},
        {"forced Lo-ROM",
         {"--map", "hirom", "--title", "BATMAN--REVENGE JOKER"},
         100,
         [](const Bytes& twin) {
             EXPECT_EQ(Memory.IsLoRom, 1);
             EXPECT_EQ(Memory.IsHiRom, 0);
             // With the Lo-ROM layout, bank 1 address 0x8000 is image byte 1 * 0x8000 = 0x8000.
             // The Hi-ROM layout would read byte 0x18000 instead.
             EXPECT_EQ(QrxGetByte(0x018000), twin[0x8000]);
         }},
        {"SA-1 idle loop in ROM with BW-RAM wake bytes",
         {"--map", "sa1", "--code", "AARJ"},
         100,
         [](const Bytes&) {
             // The loop and the wake bytes are kept as pointers into the emulator's own memory
             // blocks, so they are compared by address and not by content.
             EXPECT_EQ(SA1.KnownIdleLoop, Memory.RomImage + 0x1F85A);
             EXPECT_EQ(SA1.WakeByte1, Memory.SaveRam + 0x0C64);
             EXPECT_EQ(SA1.WakeByte2, Memory.SaveRam + 0x0C66);
             // Through the BW-RAM window the write does not wake; through memory it does.
             SA1.WaitPasses = 2;
             // The window starts at 0x6000, so 0x6C64 reaches battery RAM byte 0x0C64, the first
             // wake byte. The value arrives, but the wait count stays at 2.
             QrxSetByte(1, 0x006C64);
             EXPECT_EQ(Memory.SaveRam[0x0C64], 1);
             EXPECT_EQ(SA1.WaitPasses, 2);
             // Bank 0x40 maps the battery RAM directly, so this write hits the second wake byte
             // and resets the wait count.
             QrxSetByte(2, 0x400C66);
             EXPECT_EQ(SA1.WaitPasses, 0);
             // The SA-1 is set running again only if it has a dispatch table; without one it stays
             // stopped even after a wake.
             EXPECT_EQ(SA1.Sa1Running, SA1.DispatchTable != nullptr ? 1 : 0);
         }},
        {"SA-1 idle loop with I-RAM wake bytes",
         {"--map", "sa1", "--code", "AKFJ"},
         100,
         [](const Bytes&) {
             EXPECT_EQ(SA1.KnownIdleLoop, Memory.RomImage + 0x0C93);
             EXPECT_EQ(SA1.WakeByte1, Memory.RegisterMemory + 0x300A);
             EXPECT_EQ(SA1.WakeByte2, Memory.RegisterMemory + 0x300E);
             SA1.WaitPasses = 2;
             // The word covers 0x300A and 0x300B, so its low byte lands on the first wake byte.
             QrxSetWord(0x1234, 0x00300A);
             EXPECT_EQ(SA1.WaitPasses, 0);
         }},
        {"SA-1 game without a known loop",
         {"--map", "sa1", "--code", "QRXT"},
         100,
         [](const Bytes&) {
             // Earlier SA-1 cases set these pointers, so null here shows that a load clears what
             // the previous game left.
             EXPECT_EQ(SA1.KnownIdleLoop, nullptr);
             EXPECT_EQ(SA1.WakeByte1, nullptr);
             EXPECT_EQ(SA1.WakeByte2, nullptr);
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        // The speed is set between the defaults, which would overwrite it, and the settling step,
        // so the load sees the final value.
        Settings.CpuSpeedPercent = c.cpuPercent;
        QrxHostSettleSettings();
        Bytes twin;
        ASSERT_TRUE(Load(MakeImage("fix" + std::to_string(k++) + ".sfc", c.image, &twin)));
        c.check(twin);
    }
}

// ---------------------------------------------------------------------------------
// Loader messages and the information line.
// ---------------------------------------------------------------------------------
struct InfoCase {
    const char* name;
    Args image;
    // Applied just before the load; empty for cases that use the defaults.
    std::function<void()> settings;
    std::vector<std::string> messages;  // every message of the load, in order
};

// The game code and company at the end are fixed, so this works only for images that keep the
// generator's values for both.
std::string Line(const std::string& title, const std::string& sum, const std::string& rest) {
    return "\"" + title + "\" [" + sum + "] " + rest + ", ROMId: QRXT Company: 01";
}

// The messages of an image without a copier header: that notice, then its line.
std::vector<std::string> Plain(const std::string& title, const std::string& sum, const std::string& rest) {
    return {kNoHeader, Line(title, sum, rest)};
}
// The same for the generator's default title with a matching checksum.
std::vector<std::string> Good(const std::string& rest) { return Plain("QUORIX TEST", "checksum ok", rest); }
// The line's tail for the generator's default 1 MB LoROM.
const std::string kLoRom8 = "LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 8Kb";

TEST_F(MemmapHeaderTest, LoadReportsHeadersAndTheInformationLine) {
    // The Mbits figure is a power of two, so images of 2.5 and 3 MB both read 32Mbits and 1.5 MB
    // reads 16Mbits. The checksum fills up to that size by repetition: 2 + 2 * 1 MB, or 2 + 4 *
    // 0.5 MB, both make 4 MB. Map byte 0x30 is shown as mode 20, without its speed bit, and the
    // unprintable title byte as a question mark. A converted image has one more message between
    // the header notice and its line. With NTSC and PAL both assumed, NTSC wins.
    const std::vector<InfoCase> cases = {
        {"plain LoROM", {"--map", "lorom"}, nullptr, Good(kLoRom8)},
        {"PAL HiROM with a bad checksum",
         {"--map", "hirom", "--size", "0x200000", "--checksum", "bad", "--country", "2", "--sram-code", "5", "--type",
          "1"},
         nullptr,
         Plain("QUORIX TEST", "bad checksum", "HiROM, 16Mbits, Type: ROM+RAM, Mode: 21, TV: PAL, S-RAM: 32Kb")},
        {"fast ROM bit is not part of the mode",
         {"--map", "lorom", "--map-byte", "0x30", "--type", "0", "--sram-code", "0"},
         nullptr,
         Good("LoROM, 8Mbits, Type: ROM only, Mode: 20, TV: NTSC, S-RAM: 0Kb")},
        {"checksum of 3 MB counts its last megabyte twice",
         {"--map", "hirom", "--size", "0x300000"},
         nullptr,
         Good("HiROM, 32Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")},
        {"checksum of 2.5 MB counts its last 512 KB four times",
         {"--map", "lorom", "--size", "0x280000"},
         nullptr,
         Good("LoROM, 32Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 8Kb")},
        {"SuperFX",
         {"--map", "superfx"},
         nullptr,
         Good("LoROM, 8Mbits, Type: ROM+RAM+BAT+SuperFX, Mode: 20, TV: NTSC, S-RAM: 64Kb")},
        {"SA-1",
         {"--map", "sa1"},
         nullptr,
         Good("LoROM, 8Mbits, Type: ROM+RAM+BAT+SA-1, Mode: 23, TV: NTSC, S-RAM: 8Kb")},
        {"C4 title",
         {"--map", "c4", "--type", "0xF5", "--title", "MEGAMAN X"},
         nullptr,
         Plain("MEGAMAN X", "checksum ok",
               "LoROM, 8Mbits, Type: ROM+RAM+BAT+CoPro-Custom, Mode: 20, TV: NTSC, S-RAM: 8Kb")},
        {"size codes $FF",
         {"--map", "lorom", "--rom-code", "0xFF", "--sram-code", "0xFF"},
         nullptr,
         Good("LoROM, Corrupt, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: Corrupt")},
        {"21-character title and an unprintable byte",
         {"--map", "lorom", "--title", "ABCDEFGHIJ\x01LMNOPQRSTU"},
         nullptr,
         Plain("ABCDEFGHIJ?LMNOPQRSTU", "checksum ok", kLoRom8)},
        {"gzip", {"--map", "lorom", "--gzip"}, nullptr, Good(kLoRom8)},
        {"copier header",
         {"--map", "hirom", "--copier-header"},
         nullptr,
         {kOneHeader,
          Line("QUORIX TEST", "checksum ok", "HiROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")}},
        {"interleaved HiROM",
         {"--map", "hirom", "--size", "0x180000", "--interleave", "plain"},
         nullptr,
         {kNoHeader, kConverting,
          Line("QUORIX TEST", "checksum ok", "HiROM, 16Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")}},
        {"TREASURE HUNTER G keeps its order",
         {"--map", "lorom", "--map-byte", "0x21", "--title", "TREASURE HUNTER G"},
         nullptr,
         Plain("TREASURE HUNTER G", "checksum ok", "LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")},
        {"NTSC forced over a PAL country",
         {"--map", "lorom", "--country", "2"},
         [] { Settings.AssumeNtsc = Settings.AssumePal = 1; },
         Good(kLoRom8)},
    };
    int k = 0;
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        // Runs after the defaults so that they cannot undo it. The test for an empty function is
        // needed because calling one throws.
        if (c.settings) c.settings();
        const std::string path = MakeImage("info" + std::to_string(k++) + ".sfc", c.image);
        ASSERT_TRUE(Load(path));
        // The whole list is compared, so an extra, missing or reordered message fails. Taking it
        // also leaves the queue empty for the next case.
        EXPECT_EQ(TakeTexts(), c.messages);
    }
}

}  // namespace
