// Robustness of the whole console against hostile cartridges: seeded random
// images with plausible headers of every cartridge kind (tests/fuzz_rom.h),
// whose programs hammer the picture, CPU, DMA, sound and coprocessor ports,
// run random code and upload random programs to the sound CPU, each run in
// this process as qrx-run runs it (drawing on, sound mixed every frame) with
// random console options and joypad scripts. A run must end every frame
// (a watchdog aborts a frame that does not end), stay inside its buffers
// (the sanitizer build checks every access) and repeat exactly.
//
// The fixed seeds below run in every build. A longer campaign runs on demand:
//   QRX_FUZZ_SEEDS=FIRST:COUNT [QRX_FUZZ_FRAMES=N] [QRX_FUZZ_FLAVOUR=mixed|sound|chaos]
//   fuzz_test --gtest_filter='FuzzCampaign.*'
// printing each seed before it runs, so a crash names its seed. QRX_FUZZ_ECHO
// shows the console's messages, QRX_FUZZ_TRACE where the processors are after
// each of the first frames and the hashes of the memories at the end;
// QRX_FUZZ_KEEP keeps the images (for runs under qrx-run).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "apu.h"
#include "cheats.h"
#include "cpu.h"
#include "fuzz_rom.h"
#include "gfx.h"
#include "host.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "soundux.h"
#include "testutil.h"

namespace {

// ---- watchdog: a frame that does not end within the limit aborts the run ----

volatile uint64_t gWatchSeed = 0;
volatile uint32_t gWatchFrame = 0;

void OnFrameTimeout(int) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, "fuzz: seed %llu frame %u did not end\n",
                                static_cast<unsigned long long>(gWatchSeed), gWatchFrame);
    if (n > 0) (void)!write(2, text, static_cast<size_t>(n));
    std::abort();
}

constexpr unsigned kFrameSecondsLimit = 20;  // generous: the sanitizer build is slow

// ---- one run ------------------------------------------------------------------

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 14695981039346656037ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct RunResult {
    bool loaded = false;
    uint32_t framesRun = 0;
    uint32_t framesPresented = 0;
    uint32_t halts = 0;       // frames cut short by a stop instruction
    uint64_t memoryHash = 0;  // work, video, sound and battery RAM
    uint64_t pictureHash = 0;
    std::string where;         // where the processors ended up, for the campaign's log
    uint8_t workRam[32] = {};  // the first bytes of work RAM after the run, for fixtures
    uint8_t soundPort0 = 0;    // what the sound CPU last wrote to its port 0
};

void StartSound() {
    if (!Settings.SoundCpuActive) {
        QrxSetSoundMute(true);
        return;
    }
    Settings.Samples16Bit = 1;
    QrxInitSound(Settings.SoundRateIndex, Settings.StereoOutput != 0, Settings.AudioBufferBytes);
}

// Runs a case for `frames` frames exactly as qrx-run would with its options.
RunResult RunCase(const qrxfuzz::FuzzCase& fc, uint32_t frames, const std::string& dir) {
    RunResult result;
    const std::string path = dir + "/fuzz_" + std::to_string(fc.seed) + ".sfc";
    if (!qrxtest::WriteFile(path, fc.image)) {
        ADD_FAILURE() << "cannot write " << path;
        return result;
    }
    QrxHostSetEcho(std::getenv("QRX_FUZZ_ECHO") != nullptr);
    QrxHostDefaultSettings();
    Settings.ColourMathOn = fc.colourMath;
    Settings.Output16Bit = fc.sixteenBit;
    std::vector<std::string> args = {"fuzz_test"};
    args.insert(args.end(), fc.options.begin(), fc.options.end());
    if (!fc.pad1.empty()) {
        args.push_back("--pad1");
        args.push_back(fc.pad1);
    }
    if (!fc.pad2.empty()) {
        args.push_back("--pad2");
        args.push_back(fc.pad2);
    }
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* image = QrxParseArgs(static_cast<int>(args.size()), argv.data());
    EXPECT_STREQ(image, path.c_str());
    QrxHostSettleSettings();

    if (!Memory.Init() || !QrxInitAPU() || !QrxHostInitDisplay()) {
        ADD_FAILURE() << "console start-up failed";
        return result;
    }
    QrxHostKeepFrames(true);
    const uint32_t presentedBefore = QrxHostFramesPresented();
    // The processor's registers survive a reset (the reset keeps the low bytes
    // of X and Y, as the console does); a fresh start of the program has them
    // zero, and so has every case here.
    Registers = SRegisters{};
    result.loaded = Memory.LoadROM(path.c_str());
    if (result.loaded) {
        Memory.LoadSRAM(nullptr);
        StartSound();
        gWatchSeed = fc.seed;
        std::signal(SIGALRM, OnFrameTimeout);
        for (uint32_t f = 0; f < frames; ++f) {
            gWatchFrame = f;
            alarm(kFrameSecondsLimit);
            QrxHostSetFrame(f);
            IPPU.DrawThisFrame = 1;
            QrxMainLoop();
            QrxHostMixFrame(nullptr);
            ++result.framesRun;
            if (std::getenv("QRX_FUZZ_TRACE") && f < 6)
                std::fprintf(stderr, "  frame %u: CPU %02X:%04X sound CPU %04X\n", f, Registers.PB, Registers.PC,
                             static_cast<unsigned>(IAPU.ProgramCounter - IAPU.SoundRam));
            // A stop instruction ends the frame early for the debugger; the run
            // goes on as a user would, by resetting the console.
            if (CPU.RunFlags & RF_HALT) {
                ++result.halts;
                CPU.RunFlags &= ~RF_HALT;
                QrxReset();
            }
        }
        alarm(0);
        result.framesPresented = QrxHostFramesPresented() - presentedBefore;
        std::copy(Memory.WorkRam, Memory.WorkRam + sizeof result.workRam, result.workRam);
        result.soundPort0 = APU.OutputPorts[0];
        if (std::getenv("QRX_FUZZ_TRACE"))
            std::fprintf(stderr, "  hashes: work %016llx video %016llx sound %016llx battery %016llx\n",
                         static_cast<unsigned long long>(Fnv(Memory.WorkRam, kWorkRamSize)),
                         static_cast<unsigned long long>(Fnv(Memory.VideoRam, kVideoRamSize)),
                         static_cast<unsigned long long>(Fnv(IAPU.SoundRam, 0x10000)),
                         static_cast<unsigned long long>(Fnv(Memory.SaveRam, Memory.SaveRamBytes())));
        uint64_t h = Fnv(Memory.WorkRam, kWorkRamSize);
        h = Fnv(Memory.VideoRam, kVideoRamSize, h);
        h = Fnv(IAPU.SoundRam, 0x10000, h);
        h = Fnv(Memory.SaveRam, Memory.SaveRamBytes(), h);
        result.memoryHash = h;
        const QrxHostFrame& last = QrxHostLastFrame();
        uint32_t vramUsed = 0, lit = 0;
        for (uint32_t i = 0; i < kVideoRamSize; ++i) vramUsed += Memory.VideoRam[i] != 0;
        for (uint32_t px : last.Rgb) lit += px != 0;
        char where[160];
        std::snprintf(where, sizeof where, "CPU %02X:%04X, sound CPU %04X, %u video bytes set, %u lit pixels",
                      Registers.PB, Registers.PC, static_cast<unsigned>(IAPU.ProgramCounter - IAPU.SoundRam), vramUsed,
                      lit);
        result.where = where;
        result.pictureHash = Fnv(reinterpret_cast<const uint8_t*>(last.Rgb.data()), last.Rgb.size() * 4);
    }
    // The cheats write their saved bytes back through the maps, so they go
    // while the memories are still there.
    QrxDeleteCheats();
    QrxHostDeinitDisplay();
    QrxDeinitAPU();
    Memory.Deinit();
    if (std::getenv("QRX_FUZZ_KEEP") == nullptr) std::remove(path.c_str());
    return result;
}

// ---- the fixed seeds ------------------------------------------------------------

// The cartridge kinds in turn, each with every flavour.
qrxfuzz::FuzzCase SmokeCase(uint64_t seed) {
    const auto& kinds = qrxfuzz::CartKinds();
    static const qrxfuzz::Flavour flavours[] = {qrxfuzz::Flavour::Mixed, qrxfuzz::Flavour::Sound,
                                                qrxfuzz::Flavour::Chaos};
    return qrxfuzz::MakeCase(seed, static_cast<int>(seed % kinds.size()), flavours[seed % 3]);
}

constexpr uint64_t kSmokeSeeds = 39;  // each cartridge kind with each flavour
constexpr uint32_t kSmokeFrames = 120;

TEST(FuzzSmoke, EveryCartridgeKindRunsEveryFrameToItsEnd) {
    const std::string dir = qrxtest::ScratchDir("fuzz");
    uint32_t loaded = 0;
    for (uint64_t seed = 1; seed <= kSmokeSeeds; ++seed) {
        const qrxfuzz::FuzzCase fc = SmokeCase(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + fc.description);
        const RunResult r = RunCase(fc, kSmokeFrames, dir);
        if (!r.loaded) continue;
        ++loaded;
        // Drawing is on for every frame, so each frame that ended was presented.
        // (A transfer that outlasts a frame lets one call run several frames.)
        EXPECT_GE(r.framesPresented + r.halts, r.framesRun);
    }
    // The headers are plausible: nearly all of them load.
    EXPECT_GE(loaded, kSmokeSeeds * 3 / 4);
}

// Nothing of one run leaks into the next, and no run depends on anything but
// its seed: the same seed twice gives the same memories and picture.
TEST(FuzzSmoke, ASeedRepeatsExactly) {
    const std::string dir = qrxtest::ScratchDir("fuzz");
    for (uint64_t seed : {3ull, 7ull, 16ull, 22ull}) {
        const qrxfuzz::FuzzCase fc = SmokeCase(seed);
        if (fc.usesHostClock) continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + fc.description);
        const RunResult first = RunCase(fc, 20, dir);
        RunCase(SmokeCase(seed + 1), 5, dir);  // another cartridge in between
        const RunResult again = RunCase(fc, 20, dir);
        ASSERT_TRUE(first.loaded);
        EXPECT_EQ(first.memoryHash, again.memoryHash);
        EXPECT_EQ(first.pictureHash, again.pictureHash);
    }
}

// ---- faults the campaign found, each pinned by a small fixture -------------------

// A cheat restores the byte it replaced through the block maps. After the
// memories were freed the maps still named them, so deleting the cheats then
// (or running after a failed load) wrote into freed memory. Now the maps are
// open bus once the memories are gone.
TEST(FuzzRegression, NoMapNamesAFreedBufferAfterTheMemoriesAreFreed) {
    const std::string dir = qrxtest::ScratchDir("fuzz");
    const qrxfuzz::FuzzCase fc = qrxfuzz::MakeCase(1, 0);  // a plain Lo-ROM image
    const std::string path = dir + "/cheat.sfc";
    ASSERT_TRUE(qrxtest::WriteFile(path, fc.image));
    QrxHostSetEcho(false);
    QrxHostDefaultSettings();
    QrxHostSettleSettings();
    ASSERT_TRUE(Memory.Init());
    ASSERT_TRUE(Memory.LoadROM(path.c_str()));
    Settings.CheatsOn = 1;
    QrxAddCheat(true, false, 0x7E0010, 0x55);  // work RAM
    QrxAddCheat(true, false, 0x008010, 0x66);  // the ROM image
    QrxApplyCheats();
    EXPECT_EQ(Memory.WorkRam[0x10], 0x55);
    Memory.Deinit();
    for (uint32_t b = 0; b < kBlockCount; ++b) {
        ASSERT_TRUE(QrxIsMarker(Memory.BlockReadMap[b])) << "read block " << b;
        ASSERT_TRUE(QrxIsMarker(Memory.BlockWriteMap[b])) << "write block " << b;
    }
    QrxDeleteCheats();  // restores through the maps: must touch no freed byte
    Settings.CheatsOn = 0;
}

// A 32 KB Lo-ROM image of a program emitted at $00:8000 with its two
// interrupt handlers.
std::vector<uint8_t> FixtureImage(const qrxfuzz::Code& program, uint16_t nmi, uint16_t irq) {
    std::vector<uint8_t> image(0x8000, 0);
    std::copy(program.bytes.begin(), program.bytes.end(), image.begin());
    qrxfuzz::Rng r(1);
    qrxfuzz::WriteHeader(image, 0x7FC0, qrxfuzz::CartKinds()[0], r, false, 0x8000, nmi, irq, false);
    return image;
}

// Runs an image for `frames` frames with drawing on and without sound.
RunResult RunFixture(const std::vector<uint8_t>& image, uint32_t frames) {
    qrxfuzz::FuzzCase fc;
    fc.seed = 0;
    fc.image = image;
    fc.options = {"-ns"};
    return RunCase(fc, frames, qrxtest::ScratchDir("fuzz"));
}

// V-blank began only at the line right after the visible ones. A program that
// switched from 239 to 224 visible lines between lines 225 and 240 got no
// V-blank in that frame (no NMI, no picture), and one that switched the other
// way after V-blank began got a second one. The program here shrinks the
// visible lines at line 230 (V-timer IRQ) and grows them again in its NMI,
// which counts the frames in $7E0010.
TEST(FuzzRegression, VBlankBeginsOnceAFrameWhateverTheVisibleLinesDo) {
    qrxfuzz::Code c(0x8000);
    c.B(0x78);
    c.B(0x18);
    c.B(0xFB);  // SEI CLC XCE
    c.B(0xE2);
    c.B(0x30);  // SEP #$30
    c.B(0x9C);
    c.W(0x0010);                // STZ $0010: the NMI count
    c.Store(PPU_SETINI, 0x04);  // 239 visible lines
    c.Store(CPU_VTIMEL, 230);   // V-timer at line 230
    c.B(0x9C);
    c.W(CPU_VTIMEH);              // STZ $420A
    c.Store(CPU_NMITIMEN, 0xA1);  // NMI, V-timer IRQ, joypads
    c.B(0x58);                    // CLI
    c.B(0x80);
    c.B(0xFE);  // BRA *
    const uint16_t nmi = static_cast<uint16_t>(c.Here());
    c.B(0xEE);
    c.W(0x0010);                // INC $0010
    c.Store(PPU_SETINI, 0x04);  // back to 239 lines, after V-blank began
    c.B(0x40);                  // RTI
    const uint16_t irq = static_cast<uint16_t>(c.Here());
    c.LdaAbs(CPU_TIMEUP);  // acknowledge
    c.B(0x9C);
    c.W(PPU_SETINI);  // STZ $2133: 224 lines, at line 230
    c.B(0x40);
    constexpr uint32_t kFrames = 12;
    const RunResult r = RunFixture(FixtureImage(c, nmi, irq), kFrames);
    ASSERT_TRUE(r.loaded);
    // Every frame from reset on has exactly one V-blank: one picture, one NMI.
    EXPECT_EQ(r.framesPresented, kFrames);
    EXPECT_EQ(r.workRam[0x10], kFrames);
}

// The upload the hostile programs use reaches the sound CPU: a program that
// writes $5A to its port 0 runs (the fuzzing only means something when random
// sound programs do run).
TEST(FuzzHarness, TheSoundUploadStartsTheProgram) {
    qrxfuzz::Code c(0x8000);
    c.B(0x78);
    c.B(0x18);
    c.B(0xFB);
    const uint32_t at = static_cast<uint32_t>(c.bytes.size());
    qrxfuzz::EmitSoundUpload(c, 0, 0, 0, 1);
    c.B(0x80);
    c.B(0xFE);
    const std::vector<uint8_t> sound = {0x8F, 0x5A, 0xF4, 0x2F, 0xFE};  // MOV $F4,#$5A; BRA *
    const uint32_t data = c.Here();
    qrxfuzz::Code upload(c.origin + at);
    qrxfuzz::EmitSoundUpload(upload, 0x0300, 0x0300, data, static_cast<uint16_t>(sound.size()));
    std::copy(upload.bytes.begin(), upload.bytes.end(), c.bytes.begin() + at);
    c.bytes.insert(c.bytes.end(), sound.begin(), sound.end());
    qrxfuzz::FuzzCase fc;
    fc.image = FixtureImage(c, 0x8000, 0x8000);
    const RunResult r = RunCase(fc, 10, qrxtest::ScratchDir("fuzz"));
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.soundPort0, 0x5A);
}

// ---- the campaign, on demand ------------------------------------------------------

TEST(FuzzCampaign, Seeds) {
    const char* spec = std::getenv("QRX_FUZZ_SEEDS");
    if (spec == nullptr) GTEST_SKIP() << "set QRX_FUZZ_SEEDS=FIRST:COUNT to run a campaign";
    unsigned long long first = 0, count = 0;
    if (std::sscanf(spec, "%llu:%llu", &first, &count) != 2) FAIL() << "QRX_FUZZ_SEEDS=FIRST:COUNT";
    const char* framesText = std::getenv("QRX_FUZZ_FRAMES");
    const uint32_t frames = framesText != nullptr ? static_cast<uint32_t>(std::atoi(framesText)) : 300;
    const char* flavourText = std::getenv("QRX_FUZZ_FLAVOUR");
    const std::string flavourName = flavourText != nullptr ? flavourText : "mixed";
    const qrxfuzz::Flavour flavour = flavourName == "sound"   ? qrxfuzz::Flavour::Sound
                                     : flavourName == "chaos" ? qrxfuzz::Flavour::Chaos
                                                              : qrxfuzz::Flavour::Mixed;
    // Campaigns run side by side: each process has a directory of its own.
    const std::string dir = qrxtest::ScratchDir("fuzz_" + std::to_string(getpid()));
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const qrxfuzz::FuzzCase fc = qrxfuzz::MakeCase(seed, -1, flavour);
        std::fprintf(stderr, "seed %llu: %s\n", static_cast<unsigned long long>(seed), fc.description.c_str());
        const RunResult r = RunCase(fc, frames, dir);
        std::fprintf(stderr, "seed %llu: %s, %u frames, %u stops; %s\n", static_cast<unsigned long long>(seed),
                     r.loaded ? "loaded" : "not loaded", r.framesRun, r.halts, r.where.c_str());
        if (r.loaded) {
            EXPECT_GE(r.framesPresented + r.halts, r.framesRun) << "seed " << seed;
        }
    }
}

}  // namespace
