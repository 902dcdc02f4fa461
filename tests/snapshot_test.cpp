// Tests of the current saved-state format: the file's layout, a run that
// goes on from a saved state exactly as without it, what a load accepts and
// what it refuses (leaving the machine exactly as it was), hostile field
// values, the bits a load keeps, failed saves, and the SPC sound file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apu.h"
#include "c4.h"
#include "cpu.h"
#include "dma.h"
#include "dsp1.h"
#include "host.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"
#include "snapshot.h"
#include "soundux.h"
#include "specialnodes.h"
#include "statecheck.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- reading and writing state files ------------------------------------------------

Bytes Decompressed(const std::string& path) {
    Bytes out;
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return out;
    uint8_t buffer[65536];
    int got;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
    gzclose(in);
    return out;
}

void WriteCompressed(const std::string& path, const Bytes& data) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
}

struct Block {
    std::string tag;
    Bytes data;
};

// The header line and the blocks of a decompressed state.
struct StateFile {
    std::string headerLine;
    std::vector<Block> blocks;

    static StateFile Parse(const Bytes& bytes) {
        StateFile f;
        f.headerLine.assign(bytes.begin(), bytes.begin() + std::min<size_t>(14, bytes.size()));
        size_t at = 14;
        while (at + 11 <= bytes.size()) {
            Block b;
            b.tag.assign(bytes.begin() + at, bytes.begin() + at + 3);
            const size_t length = std::stoul(std::string(bytes.begin() + at + 4, bytes.begin() + at + 10));
            at += 11;
            b.data.assign(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + length));
            at += length;
            f.blocks.push_back(b);
        }
        return f;
    }
    Bytes Build() const {
        Bytes out(headerLine.begin(), headerLine.end());
        for (const Block& b : blocks) {
            char head[16];
            std::snprintf(head, sizeof head, "%.3s:%06zu:", b.tag.c_str(), b.data.size());
            out.insert(out.end(), head, head + 11);
            out.insert(out.end(), b.data.begin(), b.data.end());
        }
        return out;
    }
    Block* Find(const std::string& tag) {
        for (Block& b : blocks)
            if (b.tag == tag) return &b;
        return nullptr;
    }
};

uint64_t Fnv(const void* data, size_t n, uint64_t h = 14695981039346656037ull) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Everything a load could change: the memories, the unit records, the mute
// state and the settings.
uint64_t MachineHash() {
    uint64_t h = Fnv(Memory.WorkRam, kWorkRamSize);
    h = Fnv(Memory.VideoRam, kVideoRamSize, h);
    h = Fnv(Memory.SaveRam, kSaveRamAllocBytes, h);
    h = Fnv(Memory.RegisterMemory, kRegisterMemorySize, h);
    h = Fnv(IAPU.SoundRam, 0x10000, h);
    h = Fnv(&CPU, sizeof CPU, h);
    h = Fnv(&Registers, sizeof Registers, h);
    h = Fnv(&PPU, sizeof PPU, h);
    h = Fnv(DMA, sizeof DMA, h);
    h = Fnv(&APU, sizeof APU, h);
    h = Fnv(&APURegisters, sizeof APURegisters, h);
    h = Fnv(&SoundData, sizeof SoundData, h);
    h = Fnv(&SA1, sizeof SA1, h);
    h = Fnv(&Settings, sizeof Settings, h);
    const uint8_t mute = so.Mute;
    return Fnv(&mute, 1, h);
}

// ---- the machine ------------------------------------------------------------------------

// The demo program (picture, sprites, a tune through the sound processor)
// loaded in-process and run for a few frames.
class SavedState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qrxtest::LoadProgramInProcess("demo"));
        QrxSetSoundMute(false);
        Run(30);
        dir_ = qrxtest::ScratchDir("snapshot");
        QrxHostClearMessages();
    }
    void TearDown() override { QrxHostSetEcho(true); }

    static void Run(int frames) {
        for (int i = 0; i < frames; ++i) QrxMainLoop();
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Save(const std::string& name) {
        const std::string path = Path(name);
        EXPECT_EQ(Snapshot(path.c_str()), 1);
        return path;
    }

    std::string dir_;
};

TEST_F(SavedState, FileLayout) {
    const Bytes raw = Decompressed(Save("layout.qrx"));
    const std::string& image = Memory.ImagePath;
    const size_t echoValues = static_cast<size_t>(SoundData.EchoLength);
    EXPECT_EQ(raw.size(), 430894u + image.size() + 11 + 45 + 2 * echoValues);
    StateFile f = StateFile::Parse(raw);
    EXPECT_EQ(f.headerLine, "#!quorix:0001\n");
    struct Expected {
        const char* tag;
        size_t length, packed;  // packed 0: a raw image
    };
    const Expected order[] = {{"NAM", image.size() + 1, 0},
                              {"CPU", 56, 33},
                              {"REG", 16, 16},
                              {"PPU", 2774, 2625},
                              {"DMA", 176, 152},
                              {"VRA", 65536, 0},
                              {"RAM", 131072, 0},
                              {"SRA", 131072, 0},
                              {"FIL", 32768, 0},
                              {"APU", 222, 221},
                              {"ARE", 8, 7},
                              {"ARA", 65536, 0},
                              {"SOU", 1500, 984},
                              // Behind the blocks of the first format, where its readers stop.
                              {"ECH", 45 + 2 * echoValues, 45 + 2 * echoValues}};
    ASSERT_EQ(f.blocks.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i].tag);
        EXPECT_EQ(f.blocks[i].tag, order[i].tag);
        ASSERT_EQ(f.blocks[i].data.size(), order[i].length);
        for (size_t at = order[i].packed; order[i].packed && at < order[i].length; ++at)
            ASSERT_EQ(f.blocks[i].data[at], 0) << "byte " << at << " past the packed fields";
    }
    EXPECT_EQ(std::string(f.blocks[0].data.begin(), f.blocks[0].data.end() - 1), image);
    // Big-endian fields at their places: the program counter ends "REG".
    const Bytes& reg = f.Find("REG")->data;
    EXPECT_EQ((reg[14] << 8) | reg[15], Registers.PC);
    EXPECT_EQ((reg[2] << 8) | reg[3], Registers.P);
    EXPECT_TRUE(std::equal(f.Find("RAM")->data.begin(), f.Find("RAM")->data.end(), Memory.WorkRam));
}

TEST_F(SavedState, SavingTwiceAndReloadingGiveTheSameContent) {
    const Bytes first = Decompressed(Save("a.qrx"));
    EXPECT_EQ(Decompressed(Save("b.qrx")), first);
    ASSERT_TRUE(QrxLoadSnapshot(Path("a.qrx").c_str()));
    StateFile before = StateFile::Parse(first), after = StateFile::Parse(Decompressed(Save("c.qrx")));
    for (const char* tag : {"CPU", "REG", "PPU", "DMA", "VRA", "RAM", "SRA", "FIL", "ARA"})
        EXPECT_EQ(after.Find(tag)->data, before.Find(tag)->data) << tag;
}

// A load is checked whole before anything changes: a refused file leaves
// every memory, record, the mute state and the settings as they were, and
// gives exactly one message.
TEST_F(SavedState, RefusedFilesChangeNothing) {
    const Bytes good = Decompressed(Save("good.qrx"));
    const StateFile parsed = StateFile::Parse(good);
    struct Case {
        const char* what;
        Bytes file;
        int number;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t{5}, size_t{20}, size_t{3000}, size_t{200000}, good.size() - 70000, good.size() - 1})
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + cut), QRX_MSGNO_WRONG_FORMAT});
    cases.push_back({"13 bytes", Bytes(good.begin(), good.begin() + 13), QRX_MSGNO_WRONG_FORMAT});
    cases.push_back({"random", qrxtest::RandomBytes(5000, 7), QRX_MSGNO_WRONG_FORMAT});
    {
        const std::string text = "CPU:000000:";
        cases.push_back({"bare block", Bytes(text.begin(), text.end()), QRX_MSGNO_WRONG_FORMAT});
    }
    {
        StateFile f = parsed;
        Bytes bytes = f.Build();
        // "CPU" declares 999999 bytes: the discard swallows the rest, "REG" is gone.
        const std::string header = "CPU:000056:";
        const auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.end());
        std::memcpy(&*at, "CPU:999999:", 11);
        cases.push_back({"long CPU", bytes, QRX_MSGNO_WRONG_FORMAT});
    }
    {
        StateFile f = parsed;
        f.Find("APU")->data.resize(0);  // the tag with a zero length: damaged, not absent
        cases.push_back({"empty APU", f.Build(), QRX_MSGNO_WRONG_FORMAT});
    }
    {
        StateFile f = parsed;
        f.headerLine = "#!quorix:0002\n";
        cases.push_back({"version 2", f.Build(), QRX_MSGNO_WRONG_VERSION});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" of ") + std::to_string(c.file.size()) + " bytes");
        WriteCompressed(Path("bad.qrx"), c.file);
        QrxSetSoundMute(true);
        const uint64_t before = MachineHash();
        QrxHostClearMessages();
        EXPECT_FALSE(QrxLoadSnapshot(Path("bad.qrx").c_str()));
        EXPECT_EQ(MachineHash(), before);
        const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, QRX_MSG_ERROR);
        EXPECT_EQ(messages[0].number, c.number);
    }
    EXPECT_FALSE(QrxLoadSnapshot(Path("missing.qrx").c_str()));
    EXPECT_TRUE(QrxHostTakeMessages().empty()) << "a file that cannot be opened is no message";
}

TEST_F(SavedState, AcceptedVariants) {
    const Bytes good = Decompressed(Save("good.qrx"));
    const StateFile parsed = StateFile::Parse(good);
    const uint8_t probe = Memory.WorkRam[0x100];
    struct Case {
        const char* what;
        Bytes file;
        bool compressed;
    };
    std::vector<Case> cases;
    {
        StateFile f = parsed;
        f.headerLine = "#!quorix:0000\n";
        cases.push_back({"version 0", f.Build(), true});
    }
    cases.push_back({"uncompressed", good, false});
    {
        StateFile f = parsed;
        f.Find("CPU")->data.resize(60, 0xEE);  // four bytes more than the block holds
        cases.push_back({"long CPU block", f.Build(), true});
    }
    {
        StateFile f = parsed;
        Bytes name(300, 'n');
        name.back() = 0;
        f.Find("NAM")->data = name;  // a name past the 259 characters kept; warns of another image
        cases.push_back({"300-byte name", f.Build(), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.compressed)
            WriteCompressed(Path("v.qrx"), c.file);
        else
            ASSERT_TRUE(qrxtest::WriteFile(Path("v.qrx"), c.file));
        Memory.WorkRam[0x100] = static_cast<uint8_t>(probe + 1);
        EXPECT_TRUE(QrxLoadSnapshot(Path("v.qrx").c_str()));
        EXPECT_EQ(Memory.WorkRam[0x100], probe);
        for (const QrxHostMessage& m : QrxHostTakeMessages()) EXPECT_NE(m.type, QRX_MSG_ERROR) << m.text;
    }
}

// The echo delay line and the filter history come back with the state when
// it carries them for this machine's output; otherwise the line starts empty,
// whatever it held before the load.
TEST_F(SavedState, EchoLineComesBackOrStartsEmpty) {
    const int32_t rate = so.PlaybackRate;
    QrxSetPlaybackRate(32000);  // the line's length follows the output rate
    APU.DspRegisters[DSP_EDL] = 2;
    QrxSetEchoDelay(2);
    const int32_t length = SoundData.EchoLength;
    ASSERT_GT(length, 0);
    auto echoValue = [](int32_t i) { return static_cast<int32_t>((i * 2654435761u) >> 16) - 32768; };
    for (int32_t i = 0; i < length; ++i) Echo[i] = echoValue(i);
    for (int32_t k = 0; k < 16; ++k) Loop[k] = 1000 * k - 8000;
    Z = 12345;
    const StateFile parsed = StateFile::Parse(Decompressed(Save("echo.qrx")));
    struct Case {
        const char* what;
        std::function<void(StateFile&)> change;
        bool echoBack;
    };
    auto setWord = [](Block* b, size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) b->data[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    const std::vector<Case> cases = {
        {"as saved", [](StateFile&) {}, true},
        {"without the echo block, as files of the first format",
         [](StateFile& f) { std::erase_if(f.blocks, [](const Block& b) { return b.tag == "ECH"; }); }, false},
        {"mixed for another output rate",
         [&](StateFile& f) { setWord(f.Find("ECH"), 0, static_cast<uint32_t>(so.PlaybackRate) + 1); }, false},
        {"a line of another length",
         [&](StateFile& f) {
             setWord(f.Find("ECH"), 41, static_cast<uint32_t>(length - 2));
             f.Find("ECH")->data.resize(45 + 2 * static_cast<size_t>(length - 2));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateFile f = parsed;
        c.change(f);
        WriteCompressed(Path("e.qrx"), f.Build());
        for (int32_t i = 0; i < kEchoLineCapacity; ++i) Echo[i] = 0x1111;
        for (int32_t& v : Loop) v = 0x2222;
        Z = 0;
        ASSERT_TRUE(QrxLoadSnapshot(Path("e.qrx").c_str()));
        ASSERT_EQ(SoundData.EchoLength, length);
        for (int32_t i = 0; i < kEchoLineCapacity; ++i) {
            ASSERT_EQ(Echo[i], c.echoBack && i < length ? echoValue(i) : 0) << "value " << i;
        }
        for (int32_t k = 0; k < 16; ++k) {
            ASSERT_EQ(Loop[k], c.echoBack ? 1000 * k - 8000 : 0) << "history " << k;
        }
        if (c.echoBack) {
            EXPECT_EQ(Z, 12345u);
        }
    }
    QrxSetPlaybackRate(static_cast<uint32_t>(rate));
}

// The C4's RAM and the DSP-1's record travel behind the other blocks; a
// cartridge without the chip reads them and drops them (the C4's RAM lies in
// the image buffer, where other chips keep their work areas).
TEST_F(SavedState, ChipBlocksOfAnotherCartridgeAreDropped) {
    StateFile f = StateFile::Parse(Decompressed(Save("chips.qrx")));
    f.blocks.push_back({"C4R", Bytes(QRX_C4_RAM_BYTES, 0xAB)});
    Bytes dsp1(16, 0);  // a short block: the fields it lacks read as zero
    dsp1[2] = 0x42;     // the command byte
    f.blocks.push_back({"DP1", dsp1});
    WriteCompressed(Path("chips.qrx"), f.Build());
    const Bytes c4Before(Memory.C4Area, Memory.C4Area + QRX_C4_RAM_BYTES);
    const uint8_t command = DSP1.command;
    ASSERT_TRUE(QrxLoadSnapshot(Path("chips.qrx").c_str()));
    EXPECT_TRUE(std::equal(c4Before.begin(), c4Before.end(), Memory.C4Area));
    EXPECT_EQ(DSP1.command, command);
}

// An "SA1" pair right behind "FIL" (a state saved with the sound processor
// off) is found although "APU" was looked for first; on a cartridge without
// an SA-1 it is read and dropped.
TEST_F(SavedState, SaOneBlocksWithoutSoundAreReadOnlyWhereThereIsAnSaOne) {
    StateFile f = StateFile::Parse(Decompressed(Save("s.qrx")));
    std::vector<Block> kept;
    for (const Block& b : f.blocks)
        if (b.tag != "APU" && b.tag != "ARE" && b.tag != "ARA" && b.tag != "SOU") kept.push_back(b);
    Block sa1{"SA1", Bytes(32849, 0)};
    sa1.data[0] = 0x12;  // a flag word the console would not take
    kept.push_back(sa1);
    kept.push_back({"SAR", Bytes(16, 0)});
    f.blocks = kept;
    WriteCompressed(Path("sa1.qrx"), f.Build());
    const uint32_t flags = SA1.FlagWord;
    EXPECT_TRUE(QrxLoadSnapshot(Path("sa1.qrx").c_str()));
    EXPECT_EQ(SA1.FlagWord, flags);
    EXPECT_EQ(Settings.SoundCpuActive, 0) << "a state without sound turns the sound processor off";
    EXPECT_TRUE(so.Mute);
}

// Values no console produces, each at its place in its block: the load
// bounds them and the machine runs on.
TEST_F(SavedState, HostileFieldsLoadAndRun) {
    const StateFile parsed = StateFile::Parse(Decompressed(Save("h.qrx")));
    struct Case {
        const char* what;
        const char* tag;
        size_t at;
        Bytes value;  // big-endian
    };
    const Case cases[] = {
        {"background mode 9", "PPU", 0, {9}},
        {"work-RAM port past 128 KB", "PPU", 2019, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"event kind 7", "CPU", 8, {7}},
        {"negative fetch cost", "CPU", 21, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"huge cycle counter", "CPU", 9, {0x7F, 0xFF, 0xFF, 0x00}},
        {"scan line past the frame", "CPU", 17, {0x00, 0x10, 0x00, 0x00}},
        {"envelope state 12", "SOU", 48, {0, 0, 0, 12}},
        {"echo position past its length", "SOU", 16, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"DMA mode 200 and a huge line count", "DMA", 3, {200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateFile f = parsed;
        std::copy(c.value.begin(), c.value.end(), f.Find(c.tag)->data.begin() + static_cast<long>(c.at));
        WriteCompressed(Path("hostile.qrx"), f.Build());
        ASSERT_TRUE(QrxLoadSnapshot(Path("hostile.qrx").c_str()));
        Run(60);
        EXPECT_LT(CPU.ScanLine, 313);
    }
}

// The save mutes the sound while it writes and puts back what was there; a
// load with sound blocks does the same.
TEST_F(SavedState, MuteStateSurvivesSavingAndLoading) {
    for (bool muted : {true, false}) {
        QrxSetSoundMute(muted);
        Save("m.qrx");
        EXPECT_EQ(so.Mute != 0, muted);
        ASSERT_TRUE(QrxLoadSnapshot(Path("m.qrx").c_str()));
        EXPECT_EQ(so.Mute != 0, muted);
    }
}

// The bits that say how the host drives the console are never the file's: a
// state saved in a debug stop does not stop a host without a debugger. The
// trace bit of the file joins the current one.
TEST_F(SavedState, LoadKeepsTheHostsRunBits) {
    CPU.RunFlags |= RF_HALT | RF_STEP | RF_FRAME_ADVANCE | RF_BREAKPOINTS;
    Save("debug.qrx");
    CPU.RunFlags &= ~(RF_HALT | RF_STEP | RF_FRAME_ADVANCE | RF_BREAKPOINTS | RF_TRACE);
    ASSERT_TRUE(QrxLoadSnapshot(Path("debug.qrx").c_str()));
    EXPECT_EQ(CPU.RunFlags & (RF_HALT | RF_STEP | RF_FRAME_ADVANCE | RF_BREAKPOINTS), 0u);
    CPU.RunFlags |= RF_HALT;
    ASSERT_TRUE(QrxLoadSnapshot(Path("debug.qrx").c_str()));
    EXPECT_TRUE(CPU.RunFlags & RF_HALT) << "kept from before the load";
    CPU.RunFlags &= ~RF_HALT;
}

// A state taken between two events of a line keeps its next event: line 0's
// H-blank start (and its H-DMA) is not skipped.
TEST_F(SavedState, TheNextEventStandsWhenItIsSound) {
    const uint8_t kind = CPU.NextEventKind;
    const int32_t clock = CPU.EventClock;
    Save("event.qrx");
    ASSERT_TRUE(QrxLoadSnapshot(Path("event.qrx").c_str()));
    EXPECT_EQ(CPU.NextEventKind, kind);
    EXPECT_EQ(CPU.EventClock, clock);
}

// A full disk, as a file-size limit gives it: the save fails and the last
// good file stays.
TEST_F(SavedState, AFailedSaveKeepsTheOldFile) {
    const std::string path = Save("keep.qrx");
    Bytes old;
    ASSERT_TRUE(qrxtest::ReadFile(path, old));
    Memory.WorkRam[0] ^= 0xFF;
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int saved = Snapshot(path.c_str());
    limit.rlim_cur = was;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(saved, 0);
    Bytes now;
    ASSERT_TRUE(qrxtest::ReadFile(path, now));
    EXPECT_EQ(now, old);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(SavedState, SpcSoundFile) {
    APURegisters.PC = 0x1234;
    APURegisters.YA.B.A = 0x11;
    APURegisters.X = 0x22;
    APURegisters.YA.B.Y = 0x33;
    APURegisters.P = 0x44;
    APURegisters.S = 0x55;
    IAPU.SoundRam[0x0000] = 0xAB;
    APU.DspRegisters[0x7F] = 0xCD;
    APU.RamUnderIpl[63] = 0xEF;
    QrxSetSoundMute(true);
    ASSERT_TRUE(QrxSPCDump(Path("dump.spc").c_str()));
    EXPECT_TRUE(so.Mute) << "the user's mute stays";
    Bytes spc;
    ASSERT_TRUE(qrxtest::ReadFile(Path("dump.spc"), spc));
    ASSERT_EQ(spc.size(), 66048u);
    EXPECT_EQ(std::string(spc.begin(), spc.begin() + 33), "SNES-SPC700 Sound File Data v0.30");
    EXPECT_EQ(Bytes(spc.begin() + 0x21, spc.begin() + 0x25), (Bytes{0x1A, 0x1A, 0x1A, 0x1E}));
    EXPECT_EQ(Bytes(spc.begin() + 0x25, spc.begin() + 0x2C), (Bytes{0x34, 0x12, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_TRUE(std::all_of(spc.begin() + 0x2C, spc.begin() + 0x100, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(spc[0x100], 0xAB);
    EXPECT_EQ(spc[0x10100 + 0x7F], 0xCD);
    EXPECT_TRUE(std::all_of(spc.begin() + 0x10180, spc.begin() + 0x101C0, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(spc[0x101FF], 0xEF);
    EXPECT_FALSE(QrxSPCDump((Path("no/such/dir") + "/x.spc").c_str()));
}

// A DSP-1 record whose counts and indexes reach past the chip's arrays: the
// load bounds them and the program runs on.
TEST(SavedStateChips, HostileDspOneRecordLoadsAndRuns) {
    ASSERT_NO_FATAL_FAILURE(qrxtest::LoadProgramInProcess("dsp1_state"));
    for (int i = 0; i < 5; ++i) QrxMainLoop();
    const std::string path = qrxtest::ScratchDir("snapshot_dsp1") + "/d.qrx";
    ASSERT_EQ(Snapshot(path.c_str()), 1);
    StateFile f = StateFile::Parse(Decompressed(path));
    Block* dsp1 = f.Find("DP1");
    ASSERT_NE(dsp1, nullptr);
    // Parameter count, parameter index, result count and result index, big-endian.
    const Bytes hostile = {0x7F, 0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFF, 0xF0};
    std::copy(hostile.begin(), hostile.end(), dsp1->data.begin() + 3);
    WriteCompressed(path, f.Build());
    ASSERT_TRUE(QrxLoadSnapshot(path.c_str()));
    EXPECT_GE(DSP1.parameter_index, 0);
    EXPECT_LE(DSP1.parameter_index, 9);
    EXPECT_GE(DSP1.result_index, 0);
    EXPECT_LE(DSP1.result_index, 9);
    EXPECT_LE(DSP1.parameter_count, 7);
    EXPECT_LE(DSP1.result_count, 4);
    for (int i = 0; i < 60; ++i) QrxMainLoop();
    QrxHostSetEcho(true);
}

// A save onto a name that exists and is no regular file (a pipe, a device, a
// directory) is refused with a message and leaves the node as it was: the
// state through the host's opener, and the SPC sound file.
TEST_F(SavedState, SavesOntoNodesThatAreNoFilesAreRefused) {
    struct Writer {
        const char* what;
        const char* suffix;
        std::function<bool(const std::string&)> save;
    };
    const Writer writers[] = {
        {"the saved state", ".qrx", [](const std::string& path) { return Snapshot(path.c_str()) == 1; }},
        {"the SPC sound file", ".spc", [](const std::string& path) { return QrxSPCDump(path.c_str()); }},
    };
    for (const Writer& w : writers) {
        for (const qrxtest::SpecialNode& node : qrxtest::MakeSpecialNodes(dir_, w.suffix)) {
            SCOPED_TRACE(::testing::Message() << w.what << " onto " << node.what);
            QrxHostClearMessages();
            EXPECT_FALSE(w.save(node.path));
            EXPECT_TRUE(qrxtest::StillThere(node));
            const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].type, QRX_MSG_ERROR);
            EXPECT_EQ(messages[0].text.rfind(
                          "Cannot write " + std::string(w.what) + " \"" + node.path + "\": " + node.refusal, 0),
                      0u)
                << messages[0].text;
            EXPECT_FALSE(std::filesystem::exists(node.path + ".tmp"));
        }
    }
}

// ---- whole runs through qrx-run ------------------------------------------------------------

TEST(SavedStateRuns, ContinueExactlyAsOneRun) {
    const std::string dir = qrxtest::ScratchDir("snapshot_runs");
    // Between them: general DMA, H-DMA tables, NMI, H- and V-timer IRQs, and
    // the sound processor loaded through its boot program, with music, and a
    // SuperFX plotting every frame (its state travels in the register memory).
    for (const char* program : {"frame_dma", "frame_hdma", "frame_irq", "frame_hv", "apu_ipl", "demo", "fx_demo"}) {
        SCOPED_TRACE(program);
        qrxtest::ExpectStateContinuation(qrxtest::RomPath(program), dir);
    }
}

// Our SA-1 programs saved early, while they set their bank registers, and late.
TEST(SavedStateRuns, SaOneProgramsContinueExactlyFromAnyFrame) {
    const std::string dir = qrxtest::ScratchDir("snapshot_runs_sa1");
    for (const char* program : {"sa1_banks", "sa1_math", "sa1_dma", "sa1_bitmap", "sa1_irq"}) {
        for (int frame : {5, 20, 38, 100}) {
            SCOPED_TRACE(::testing::Message() << program << " saved at frame " << frame);
            qrxtest::ExpectStateContinuation(qrxtest::RomPath(program), dir, frame);
        }
    }
}

// The C4 saved with a command's parameters in its RAM before the command
// runs, the DSP-1 between two parameter bytes of a command and with the
// projection that its next command takes: every frame of a pass.
TEST(SavedStateRuns, CoprocessorsContinueExactlyFromAnyFrame) {
    const std::string dir = qrxtest::ScratchDir("snapshot_runs_chips");
    for (const char* program : {"c4_state", "dsp1_state"}) {
        for (int frame : {4, 5, 6, 7}) {
            SCOPED_TRACE(::testing::Message() << program << " saved at frame " << frame);
            qrxtest::ExpectStateContinuation(qrxtest::RomPath(program), dir, frame);
        }
    }
}

TEST(SavedStateRuns, ARefusedStateEndsTheRun) {
    const std::string dir = qrxtest::ScratchDir("snapshot_refused");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/junk.qrx", qrxtest::RandomBytes(999, 3)));
    std::string err;
    EXPECT_NE(qrxtest::RunQrx({"--load-state", dir + "/junk.qrx", qrxtest::RomPath("demo")}, &err), 0);
    EXPECT_NE(err.find("File not in Quorix freeze format"), std::string::npos) << err;
}

}  // namespace
