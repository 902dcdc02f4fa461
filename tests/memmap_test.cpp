// The cartridge memory: ROM image loading (plain, gzip, numbered parts, copier
// headers, interleaved orders), header decoding and the information line, the
// memory map builders seen through the access paths, the per-game map fixes, IPS
// patches and the battery RAM file, and the refusal of malformed inputs.
//
// Images are synthetic: tools/mkrom.py writes them at test time into a scratch
// directory, filled with seeded random bytes so that every image offset is
// recognisable, together with their plain twins. Expected reads are derived from
// the layout rules and looked up in the twin, never taken from the loader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "getset.h"
#include "host.h"
#include "memmap.h"
#include "quorix.h"
#include "sa1.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------
// Fixture generator and loader helpers.
// ---------------------------------------------------------------------------------

// Runs tools/mkrom.py with the arguments; true when it exited with status 0.
bool Mkrom(const Args& args) {
    // -I -S: the standard library alone, without site start-up (faster, and immune
    // to the user's Python environment).
    Args command{"python3", "-I", "-S", std::string(QRX_SOURCE_DIR) + "/tools/mkrom.py"};
    command.insert(command.end(), args.begin(), args.end());
    return qrxtest::RunProgram(command) == 0;
}

std::vector<std::string> TakeTexts() {
    std::vector<std::string> texts;
    for (auto& m : QrxHostTakeMessages()) texts.push_back(m.text);
    return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    for (auto& t : texts)
        if (t == text) return true;
    return false;
}

// The console comes up once per program, as the host brings it up at start.
class ConsoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QrxHostSetEcho(false);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        ASSERT_TRUE(Memory.Init());
        ASSERT_TRUE(QrxInitAPU());
        ASSERT_TRUE(QrxHostInitDisplay());
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

class MemmapTest : public ::testing::Test {
public:
    void SetUp() override {
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = qrxtest::ScratchDir("memmap/" + name);
        // Patches are also looked for in the saved-state directory; keep it ours.
        snapshots_ = dir_ + "/snapshots";
        fs::create_directories(snapshots_);
        setenv("QUORIX_SNAPSHOT_DIR", snapshots_.c_str(), 1);
        QrxHostClearMessages();
    }

    // The images are large; a passing test leaves none behind.
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes an image with mkrom.py (and its twin) and returns the image path.
    std::string MakeImage(const std::string& name, Args args, Bytes* twin = nullptr) {
        const std::string out = Path(name);
        const std::string twinPath = Path(name + ".twin");
        Args all{"image", out, "--twin", twinPath};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_TRUE(Mkrom(all)) << "mkrom.py failed for " << name;
        if (twin) {
            EXPECT_TRUE(qrxtest::ReadFile(twinPath, *twin));
        }
        return out;
    }

    bool Load(const std::string& path) {
        QrxHostClearMessages();
        return Memory.LoadROM(path.c_str());
    }

protected:
    std::string dir_;
    std::string snapshots_;
};

// ---------------------------------------------------------------------------------
// Probes: what a 24-bit address must show after a load.
// ---------------------------------------------------------------------------------
enum class Src {
    Rom,      // the twin's byte at `offset`; writes are dropped
    Zero,     // ROM region behind the image: zero
    OpenBus,  // unmapped: the middle byte of the address; writes are dropped
    SaveRam,  // save RAM byte `offset`: a write lands there and reads back
    WorkRam,  // work RAM byte `offset`, as save RAM
    IRam,     // register memory byte `offset` (the SA-1's I-RAM), as save RAM
    Marker,   // the read map holds marker `offset`
};

struct Probe {
    uint32_t address;
    Src src;
    uint32_t offset = 0;
};

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "$%06X", v);
    return b;
}

void CheckProbe(const Probe& p, const Bytes& twin) {
    SCOPED_TRACE("address " + Hex(p.address));
    const QrxMapEntry entry = Memory.BlockReadMap[(p.address >> 12) & 0xFFF];
    switch (p.src) {
    case Src::Rom: {
        ASSERT_LT(p.offset, twin.size());
        const uint8_t want = twin[p.offset];
        EXPECT_EQ(QrxGetByte(p.address), want);
        QrxSetByte(static_cast<uint8_t>(~want), p.address);
        EXPECT_EQ(QrxGetByte(p.address), want) << "ROM must not take writes";
        break;
    }
    case Src::Zero:
        EXPECT_FALSE(QrxIsMarker(entry));
        EXPECT_EQ(QrxGetByte(p.address), 0);
        break;
    case Src::OpenBus:
        EXPECT_EQ(QrxGetByte(p.address), (p.address >> 8) & 0xFF);
        QrxSetByte(0x11, p.address);
        EXPECT_EQ(QrxGetByte(p.address), (p.address >> 8) & 0xFF);
        break;
    case Src::SaveRam:
    case Src::WorkRam:
    case Src::IRam: {
        uint8_t* base = p.src == Src::SaveRam   ? Memory.SaveRam
                        : p.src == Src::WorkRam ? Memory.WorkRam
                                                : Memory.RegisterMemory;
        const uint8_t v = static_cast<uint8_t>(base[p.offset] ^ 0xA5);
        QrxSetByte(v, p.address);
        EXPECT_EQ(base[p.offset], v) << "the write lands at offset " << p.offset;
        EXPECT_EQ(QrxGetByte(p.address), v);
        break;
    }
    case Src::Marker:
        EXPECT_EQ(entry, p.offset);
        break;
    }
}

// The Lo-ROM scratch area, found through a map whose blocks 6 and 7 of bank $00
// both start at the area (their entries differ by the 4 KB of bias).
uintptr_t ScratchStart() {
    static uintptr_t start = 0;
    const QrxMapEntry b6 = Memory.BlockReadMap[0x006], b7 = Memory.BlockReadMap[0x007];
    if (start == 0 && !QrxIsMarker(b6) && b6 - b7 == 0x1000) start = b6 + 0x6000;
    return start;
}

// True when host bytes lo ... hi lie in one of the buffers that map entries name,
// with the zeroed room the record keeps around each.
bool InsideMappedBuffers(uintptr_t lo, uintptr_t hi) {
    auto inside = [&](const void* start, size_t size) {
        const uintptr_t s = reinterpret_cast<uintptr_t>(start);
        return start != nullptr && lo >= s - kMapSlackBytes && hi < s + size + kMapSlackBytes;
    };
    return inside(Memory.WorkRam, kWorkRamSize) || inside(Memory.SaveRam, kSaveRamAllocBytes) ||
           inside(Memory.RegisterMemory, kImageBufferSize) ||
           (ScratchStart() != 0 && inside(reinterpret_cast<const void*>(ScratchStart()), kBlockSize));
}

// Every host entry and every DMA base of both maps reaches all 16-bit offsets (and
// the byte after, for a word) inside an allocation. The bytes are touched too, so
// the sanitizer build checks the same.
void CheckEveryReach() {
    volatile uint8_t sink = 0;
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        const uint32_t address = block << 12;
        for (QrxMapEntry e : {Memory.BlockReadMap[block], Memory.BlockWriteMap[block], GetBasePointer(address)}) {
            if (QrxIsMarker(e)) continue;
            ASSERT_TRUE(InsideMappedBuffers(e, e + 0x10000)) << "block " << Hex(address) << " reaches outside";
            sink = sink + *QrxMapPointer(e, 0) + *QrxMapPointer(e, 0xFFFF) + QrxMapPointer(e, 0xFFFF)[1];
        }
    }
    (void)sink;
}

// ---------------------------------------------------------------------------------
// Layouts: the map each header selects and what chosen addresses show.
// ---------------------------------------------------------------------------------
struct LayoutCase {
    const char* name;
    Args image;
    std::function<void()> settings;
    uint8_t isHiRom;
    std::vector<Probe> probes;
};

const std::vector<LayoutCase>& LayoutCases() {
    static const std::vector<LayoutCase> cases = {
        {"LoROM 1 MB",
         {"--map", "lorom", "--size", "0x100000"},
         nullptr,
         0,
         {{0x008000, Src::Rom, 0},        {0x808000, Src::Rom, 0},        {0x01FFFF, Src::Rom, 0xFFFF},
          {0x1FFFFF, Src::Rom, 0xFFFFF},  {0x208000, Src::Zero},          {0x3F8000, Src::Zero},
          {0x400000, Src::Rom, 0},        {0x408000, Src::Zero},          {0xC17FFF, Src::Rom, 0xFFFF},
          {0x000000, Src::WorkRam, 0},    {0x7E1FFF, Src::WorkRam, 0x1FFF}, {0x7F0000, Src::WorkRam, 0x10000},
          {0x7FFFFF, Src::WorkRam, 0x1FFFF}, {0x801234, Src::WorkRam, 0x1234}, {0x701234, Src::SaveRam, 0x1234},
          {0x703234, Src::SaveRam, 0x1234}, {0x77FFFF, Src::SaveRam, 0x1FFF}, {0x002100, Src::Marker, BLOCK_PPU},
          {0x004200, Src::Marker, BLOCK_CPU}}},
        {"HiROM 1 MB",
         {"--map", "hirom", "--size", "0x100000"},
         nullptr,
         1,
         {{0xC00000, Src::Rom, 0},         {0xC0FFFF, Src::Rom, 0xFFFF},     {0x008000, Src::Rom, 0x8000},
          {0x808000, Src::Rom, 0x8000},    {0x0F8000, Src::Rom, 0xF8000},    {0x108000, Src::Rom, 0x8000},
          {0x401234, Src::Rom, 0x1234},    {0xD01234, Src::Rom, 0x1234},     {0xFF0000, Src::Rom, 0xF0000},
          {0x306000, Src::SaveRam, 0},     {0x316000, Src::SaveRam, 0},      {0x386000, Src::SaveRam, 0},
          {0xB07FFF, Src::SaveRam, 0x1FFF}, {0x206000, Src::OpenBus},        {0x126345, Src::OpenBus},
          {0x701234, Src::SaveRam, 0x1234}}},
        {"HiROM 3 MB mirrors by size",
         {"--map", "hirom", "--size", "0x300000"},
         nullptr,
         1,
         {{0xF00000, Src::Rom, 0}, {0x308000, Src::Rom, 0x8000}, {0xEF1234, Src::Rom, 0x2F1234},
          {0xFFFFFF, Src::Rom, 0xFFFFF}}},
        {"HiROM of 0x2A000 bytes shifts its window",
         {"--map", "hirom", "--size", "0x2A000"},
         nullptr,
         1,
         {{0xC30000, Src::Rom, 0x6000}, {0xC20000, Src::Rom, 0x20000}, {0xC11234, Src::Rom, 0x11234}}},
        {"Tales layout of 1.5 MB",
         {"--map", "exhirom", "--size", "0x180000"},
         nullptr,
         1,
         {{0x400000, Src::Rom, 0x100000}, {0x008000, Src::Rom, 0x108000}, {0x410000, Src::Rom, 0x110000},
          {0xC00000, Src::Rom, 0},        {0xD71234, Src::Rom, 0x171234}, {0x206000, Src::OpenBus},
          {0x306000, Src::SaveRam, 0}}},
        {"Alpha layout",
         {"--map", "alpha", "--size", "0x100000"},
         nullptr,
         0,
         {{0x018000, Src::Rom, 0x8000},  {0x818000, Src::Rom, 0x8000},     {0x808000, Src::Rom, 0},
          {0x400000, Src::Rom, 0},       {0x4F0000, Src::Rom, 0xF0000},    {0xC11234, Src::Rom, 0x11234},
          {0x006000, Src::Marker, BLOCK_DSP}, {0x807000, Src::Marker, BLOCK_DSP}, {0x700000, Src::SaveRam, 0}}},
        {"SuperFX layout",
         {"--map", "superfx", "--size", "0x100000"},
         nullptr,
         0,
         {{0x006000, Src::SaveRam, 0},      {0x807FFF, Src::SaveRam, 0x1FFF}, {0x700000, Src::SaveRam, 0},
          {0x71FFFF, Src::SaveRam, 0x1FFFF}, {0x400000, Src::Rom, 0},         {0x720000, Src::Rom, 0x20000},
          {0x008000, Src::Rom, 0},           {0x1F8000, Src::Rom, 0xF8000},     {0x208000, Src::Zero}}},
        {"SA-1 layout",
         {"--map", "sa1", "--size", "0x100000"},
         nullptr,
         0,
         {{0x003000, Src::IRam, 0x3000},    {0x803FFF, Src::IRam, 0x3FFF},     {0x400000, Src::SaveRam, 0},
          {0x420000, Src::SaveRam, 0},      {0x410000, Src::SaveRam, 0x10000}, {0x7DFFFF, Src::SaveRam, 0x1FFFF},
          {0xC00000, Src::Rom, 0},          {0x008000, Src::Rom, 0},           {0x006000, Src::SaveRam, 0},
          {0x002000, Src::Marker, BLOCK_PPU}}},
        {"DSP-1 in a LoROM",
         {"--map", "dsp1", "--size", "0x100000"},
         nullptr,
         0,
         {{0x308000, Src::Marker, BLOCK_DSP}, {0xB08000, Src::Marker, BLOCK_DSP}, {0xE51234, Src::Marker, BLOCK_DSP},
          {0x006000, Src::Marker, BLOCK_DSP}, {0x1F8000, Src::Rom, 0xF8000}, {0xD00000, Src::Rom, 0x80000},
          {0xF00000, Src::Zero}}},
        {"C4 in a LoROM",
         {"--map", "c4", "--size", "0x100000", "--title", "MEGAMAN X"},
         nullptr,
         0,
         {{0x006000, Src::Marker, BLOCK_C4}, {0x807FFF, Src::Marker, BLOCK_C4}, {0x008000, Src::Rom, 0}}},
        {"24-Mbit layout",
         {"--map", "lorom", "--size", "0x300000", "--title", "SOUND NOVEL-TCOOL"},
         nullptr,
         0,
         {{0x008000, Src::Rom, 0},          {0x808000, Src::Rom, 0x200000},  {0x9F8000, Src::Rom, 0x2F8000},
          {0xA08000, Src::Rom, 0x100000},   {0x400000, Src::Rom, 0x200000},  {0x408000, Src::Rom, 0x200000},
          {0x006000, Src::OpenBus},         {0x700000, Src::SaveRam, 0},     {0x708000, Src::SaveRam, 0x8000},
          {0x710000, Src::SaveRam, 0x8000}, {0x72FFFF, Src::SaveRam, 0x1FFFF}, {0x730000, Src::SaveRam, 0x18000},
          // The upper half of $73 would lie behind the 128 KB; it wraps to the start.
          {0x738000, Src::SaveRam, 0},      {0x73FFFF, Src::SaveRam, 0x7FFF}}},
        {"512 KB save RAM layout",
         {"--map", "lorom", "--size", "0x300000", "--title", "THOROUGHBRED BREEDER3"},
         nullptr,
         0,
         {{0x818000, Src::Rom, 0x8000}, {0xA08000, Src::Rom, 0x100000}, {0x450000, Src::Rom, 0x228000},
          {0x718000, Src::SaveRam, 0x10000}}},
        {"1024 KB save RAM layout",
         {"--map", "lorom", "--size", "0x100000", "--title", "DEZAEMON  "},
         nullptr,
         0,
         {{0x452100, Src::Marker, BLOCK_PPU}, {0x458000, Src::Rom, 0x28000}, {0xC54200, Src::Marker, BLOCK_CPU},
          {0x456000, Src::OpenBus},           {0x700000, Src::SaveRam, 0}, {0x7E0000, Src::WorkRam, 0}}},
        {"Sufami Turbo layout",
         {"--map", "lorom", "--size", "0x100000", "--title", "ADD-ON BASE CASSETE"},
         nullptr,
         0,
         {{0x600000, Src::SaveRam, 0}, {0x671FFF, Src::SaveRam, 0x1FFF}, {0x008000, Src::Rom, 0},
          {0x808000, Src::Rom, 0},     {0x400000, Src::Zero},     {0xC08000, Src::Zero}}},
        {"Satellaview layout",
         {"--map", "bs", "--size", "0x100000"},
         [] { Settings.SatellaviewImage = 1; },
         1,
         {{0x005000, Src::SaveRam, 0x5000}, {0x004000, Src::Marker, BLOCK_CPU}, {0x006000, Src::OpenBus},
          {0x008000, Src::Rom, 0x8000},     {0xC01234, Src::Rom, 0x1234},      {0x600000, Src::Rom, 0},
          {0x701234, Src::SaveRam, 0x1234}}},
        {"forced LoROM choice",
         // The Lo-ROM position is cleared, so it decodes as a plain Lo-ROM header.
         {"--map", "hirom", "--size", "0x100000", "--poke", "0x7FB0:" + std::string(160, '0')},
         [] { Settings.AssumeLoRom = Settings.AssumeHiRom = 1; },
         0,
         {{0x008000, Src::Rom, 0}, {0x018000, Src::Rom, 0x8000}}},
    };
    return cases;
}

TEST_F(MemmapTest, EachLayoutMapsItsAddresses) {
    int k = 0;
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        if (c.settings) c.settings();
        Bytes twin;
        const std::string path = MakeImage("layout" + std::to_string(k++) + ".sfc", c.image, &twin);
        ASSERT_TRUE(Load(path));
        EXPECT_EQ(Memory.IsHiRom, c.isHiRom);
        EXPECT_EQ(Memory.IsLoRom, c.isHiRom ^ 1);
        for (const Probe& p : c.probes) CheckProbe(p, twin);
        CheckEveryReach();
    }
}

// The Lo-ROM scratch area behind $6000-$7FFF of the system banks: 256 bytes that
// both 4 KB blocks share, and code or DMA that runs on from it stays inside memory.
TEST_F(MemmapTest, ScratchAreaIsSharedAndBounded) {
    ASSERT_TRUE(Load(MakeImage("scratch.sfc", {"--map", "lorom"})));
    for (uint32_t i = 0; i < 256; ++i) QrxSetByte(static_cast<uint8_t>(i ^ 0x3C), 0x006000 + i);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(QrxGetByte(0x007000 + i), static_cast<uint8_t>(i ^ 0x3C));
        EXPECT_EQ(QrxGetByte(0xBF6000 + i), static_cast<uint8_t>(i ^ 0x3C));
    }
    // Offsets beyond the 256 bytes keep what was written and stay in the area.
    QrxSetWord(0xBEEF, 0x007FFE);
    EXPECT_EQ(QrxGetWord(0x007FFE), 0xBEEF);
    EXPECT_EQ(QrxGetByte(0x006FFE), 0xEF);
    QrxSetPCBase(0x007FFF);
    volatile uint8_t fetched = CPU.PcCursor[0] + CPU.PcCursor[kPcGuardBytes - 1];
    (void)fetched;
    EXPECT_EQ(CPU.PcCursor - CPU.PcMapBase, 0x7FFF);
    EXPECT_EQ(CPU.FetchCost, 8);
}

// Code runs from the buffer behind its block; DMA and H-DMA take the same bases.
TEST_F(MemmapTest, ProgramCounterAndDmaBases) {
    struct Case {
        const char* name;
        Args image;
        uint32_t address;
        std::function<uint8_t*()> host;  // where the cursor must point; null: DMA gets none
        int32_t cost;
    };
    const std::vector<Case> cases = {
        {"register memory behind the picture ports", {"--map", "lorom"}, 0x002100,
         [] { return Memory.RegisterMemory + 0x2100; }, 6},
        {"register memory behind the CPU ports", {"--map", "lorom"}, 0x004210,
         [] { return Memory.RegisterMemory + 0x4210; }, 6},
        {"ROM", {"--map", "lorom"}, 0x818123, [] { return Memory.RomImage + 0x8123; }, 8},
        {"work RAM", {"--map", "lorom"}, 0x7E1234, [] { return Memory.WorkRam + 0x1234; }, 8},
        {"Lo-ROM save RAM, offset not masked", {"--map", "lorom"}, 0x705432,
         [] { return Memory.SaveRam + 0x5432; }, 8},
        {"Hi-ROM save RAM", {"--map", "hirom"}, 0x306010, [] { return Memory.SaveRam + 0x10; }, 8},
        {"open bus runs from save RAM", {"--map", "hirom"}, 0x206010, [] { return Memory.SaveRam + 0x6010; }, 8},
        {"DSP-1 ports", {"--map", "dsp1"}, 0x306010, [] { return Memory.RegisterMemory + 0x6010; }, 8},
        {"C4 ports", {"--map", "c4", "--title", "MEGAMAN X"}, 0x006010, [] { return Memory.C4Area + 0x10; }, 8},
        {"BW-RAM window", {"--map", "sa1"}, 0x006010, [] { return Memory.BwRam + 0x10; }, 8},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeImage("pc" + std::to_string(k++) + ".sfc", c.image)));
        QrxSetPCBase(c.address);
        EXPECT_EQ(CPU.PcCursor, c.host());
        EXPECT_EQ(CPU.PcCursor - CPU.PcMapBase, static_cast<ptrdiff_t>(c.address & 0xFFFF));
        EXPECT_EQ(CPU.FetchCost, c.cost);
        EXPECT_EQ(CPU.WordFetchCost, 2 * c.cost);
        const bool openBus = Memory.BlockReadMap[c.address >> 12] == BLOCK_NONE;
        EXPECT_EQ(QrxGetMemPointer(c.address), openBus ? nullptr : c.host());
        EXPECT_EQ(GetBasePointer(c.address) == 0, openBus);
    }
}

TEST_F(MemmapTest, WordAccessesCrossBanksAndUnits) {
    ASSERT_TRUE(Load(MakeImage("words.sfc", {"--map", "lorom"})));
    Memory.WorkRam[0xFFFF] = 0x12;
    Memory.WorkRam[0x10000] = 0x34;
    EXPECT_EQ(QrxGetWord(0x7EFFFF), 0x3412);
    // $FF:FFFF + 1 is $00:0000 (work RAM); $FF:FFFF lies in the zero fill of 1 MB.
    Memory.WorkRam[0] = 0x56;
    EXPECT_EQ(QrxGetWord(0xFFFFFF), 0x5600);
    // A word written at $7F:FFFF puts its high byte at $80:0000, the first work RAM byte.
    QrxSetWord(0xA1B2, 0x7FFFFF);
    EXPECT_EQ(Memory.WorkRam[0x1FFFF], 0xB2);
    EXPECT_EQ(Memory.WorkRam[0], 0xA1);

    ASSERT_TRUE(Load(MakeImage("words_hi.sfc", {"--map", "hirom"})));
    EXPECT_EQ(QrxGetWord(0x126345), 0x6363);
}

TEST_F(MemmapTest, SaveRamOfMaskZeroDropsWrites) {
    ASSERT_TRUE(Load(MakeImage("nosram.sfc", {"--map", "lorom", "--sram-code", "0"})));
    EXPECT_EQ(Memory.SaveRamMask, 0);
    Memory.SaveRam[0] = 0x42;
    Memory.SaveRam[0x1234] = 0x24;
    CPU.SaveRamDirty = 0;
    QrxSetByte(0x99, 0x701234);
    QrxSetWord(0x9999, 0x701234);
    EXPECT_EQ(CPU.SaveRamDirty, 0);
    EXPECT_EQ(Memory.SaveRam[0], 0x42);
    EXPECT_EQ(Memory.SaveRam[0x1234], 0x24);
    // Every offset masks to the first byte.
    EXPECT_EQ(QrxGetByte(0x701234), 0x42);
    EXPECT_EQ(QrxGetWord(0x75FFF0), 0x4242);
}

TEST_F(MemmapTest, FastRomCostAppliesToUpperBanksOnly) {
    ASSERT_TRUE(Load(MakeImage("speed.sfc", {"--map", "lorom"})));
    CPU.FastRomCost = 6;
    Memory.FixROMSpeed();
    const int32_t before = CPU.LineClock;
    QrxGetByte(0x808000);
    EXPECT_EQ(CPU.LineClock - before, 6);
    EXPECT_EQ(Memory.BlockCycles[0x008], 8);
    EXPECT_EQ(Memory.BlockCycles[0x800], 8);
    CPU.FastRomCost = 8;
    Memory.FixROMSpeed();
    EXPECT_EQ(Memory.BlockCycles[0x808], 8);
}

TEST_F(MemmapTest, SuperFxKeepsADoubledCopyOfItsRom) {
    Bytes twin;
    ASSERT_TRUE(Load(MakeImage("sfx.sfc", {"--map", "superfx", "--size", "0x100000"}, &twin)));
    for (uint32_t k : {0u, 1u, 17u, 31u}) {
        SCOPED_TRACE("window " + std::to_string(k));
        EXPECT_EQ(0, std::memcmp(Memory.RomImage + 0x200000 + k * 0x10000, twin.data() + k * 0x8000, 0x8000));
        EXPECT_EQ(0, std::memcmp(Memory.RomImage + 0x208000 + k * 0x10000, twin.data() + k * 0x8000, 0x8000));
    }
    EXPECT_EQ(Memory.SaveRamMask, 0xFFFF);
    EXPECT_EQ(Memory.SaveRamSizeCode, 16);
    EXPECT_EQ(Settings.HasSuperFx, 1);
}

TEST_F(MemmapTest, ExtraRamFixPlacesRamInTheImageBuffer) {
    ASSERT_TRUE(Load(MakeImage("rd.sfc", {"--map", "hirom", "--title", "RADICAL DREAMERS"})));
    QrxSetByte(0x5A, 0x701234);
    EXPECT_EQ(Memory.RomImage[0x201234], 0x5A);
    EXPECT_EQ(QrxGetByte(0x701234), 0x5A);
    QrxSetByte(0xC3, 0x125010);
    EXPECT_EQ(Memory.RomImage[0x305010], 0xC3);
    EXPECT_EQ(QrxGetByte(0xA55010), 0xC3);
}

// ---------------------------------------------------------------------------------
// Per-game fixes: each image gets the defaults, then the fixes keyed to it.
// ---------------------------------------------------------------------------------
TEST_F(MemmapTest, PerGameFixesFollowTitleAndGameCode) {
    struct Case {
        const char* name;
        Args image;
        int32_t cpuPercent;
        std::function<void(const Bytes&)> check;
    };
    auto peripherals = [](bool usable) {
        EXPECT_EQ(Settings.MultitapUsable, usable);
        EXPECT_EQ(Settings.MouseUsable, usable);
        EXPECT_EQ(Settings.SuperScopeUsable, usable);
    };
    auto line = [](int32_t cycles, int32_t hblank) {
        EXPECT_EQ(Settings.LineCycles, cycles);
        EXPECT_EQ(Settings.HBlankStartCycle, hblank);
    };
    const std::vector<Case> cases = {
        {"plain title gets every default", {"--title", "QUORIX TEST"}, 100,
         [&](const Bytes&) {
             EXPECT_EQ(CPU.NmiDelay, 4);
             peripherals(true);
             EXPECT_EQ(Settings.IdleSkipActive, 1);
             EXPECT_EQ(IAPU.CyclesPerSpcCycle, 21);
             line(1368, 1024);
             EXPECT_EQ(Settings.PlainMode2Fix | Settings.Bg3OffsetFix | Settings.SuperFxGameFix |
                           Settings.Mode7WrapFix | Settings.HasSrtc,
                       0);
         }},
        {"NMI delay", {"--title", "CACOMA KNIGHT"}, 100, [](const Bytes&) { EXPECT_EQ(CPU.NmiDelay, 25); }},
        {"title that begins with SUPER BOMBLISS", {"--title", "SUPER BOMBLISS DX"}, 100,
         [&](const Bytes&) { peripherals(false); }},
        {"BLOCK itself", {"--title", "BLOCK"}, 100, [&](const Bytes&) { peripherals(false); }},
        {"BLOCK and more", {"--title", "BLOCKS"}, 100, [&](const Bytes&) { peripherals(true); }},
        {"game code ABOJ", {"--code", "ABOJ"}, 100, [&](const Bytes&) { peripherals(false); }},
        {"MADDEN in capitals", {"--title", "MADDEN NFL 94"}, 100,
         [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 0); }},
        {"madden in small letters", {"--title", "madden 95"}, 100,
         [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 0); }},
        {"nhl in small letters keeps skipping", {"--title", "nhl 94"}, 100,
         [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 1); }},
        {"NHL", {"--title", "NHL 94"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.IdleSkipActive, 0); }},
        {"code CQ", {"--code", "CQ  "}, 100, [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 13); }},
        {"code AVCJ", {"--code", "AVCJ"}, 100, [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 15); }},
        {"code prefix with a blank", {"--code", "E9 X"}, 100,
         [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 15); }},
        {"ActRaiser in any case", {"--title", "ACTRAISER 2"}, 100,
         [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 15); }},
        {"JG comes after ActRaiser", {"--title", "ActRaiser", "--code", "JG12"}, 100,
         [](const Bytes&) { EXPECT_EQ(IAPU.CyclesPerSpcCycle, 13); }},
        {"ASRJ at full speed", {"--code", "ASRJ"}, 100, [&](const Bytes&) { line(1299, 972); }},
        {"ASRJ at 90 percent", {"--code", "ASRJ"}, 90, [&](const Bytes&) { line(1231, 921); }},
        {"A3R at any speed", {"--code", "A3RJ"}, 90, [&](const Bytes&) { line(1409, 1054); }},
        {"A3M at full speed", {"--code", "A3MJ"}, 100, [&](const Bytes&) { line(1504, 1125); }},
        {"mode 2 drawing", {"--code", "AWVJ"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.PlainMode2Fix, 1); }},
        {"mode 2 drawing is not left for the next image", {"--code", "AWVX"}, 100,
         [](const Bytes&) { EXPECT_EQ(Settings.PlainMode2Fix, 0); }},
        {"layer 3 offset", {"--title", "STAR FOX"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.Bg3OffsetFix, 1); }},
        {"SuperFX quirk", {"--map", "superfx", "--title", "DIRT RACER"}, 100,
         [](const Bytes&) { EXPECT_EQ(Settings.SuperFxGameFix, 1); }},
        {"mode 7 wrap", {"--title", "DEZAEMON"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.Mode7WrapFix, 1); }},
        {"clock chip", {"--map", "srtc"}, 100, [](const Bytes&) { EXPECT_EQ(Settings.HasSrtc, 1); }},
        {"forced Lo-ROM", {"--map", "hirom", "--title", "BATMAN--REVENGE JOKER"}, 100,
         [](const Bytes& twin) {
             EXPECT_EQ(Memory.IsLoRom, 1);
             EXPECT_EQ(Memory.IsHiRom, 0);
             EXPECT_EQ(QrxGetByte(0x018000), twin[0x8000]);
         }},
        {"SA-1 idle loop in ROM with BW-RAM wake bytes", {"--map", "sa1", "--code", "AARJ"}, 100,
         [](const Bytes&) {
             EXPECT_EQ(SA1.KnownIdleLoop, Memory.RomImage + 0x1F85A);
             EXPECT_EQ(SA1.WakeByte1, Memory.SaveRam + 0x0C64);
             EXPECT_EQ(SA1.WakeByte2, Memory.SaveRam + 0x0C66);
             // Through the BW-RAM window the write does not wake; through memory it does.
             SA1.WaitPasses = 2;
             QrxSetByte(1, 0x006C64);
             EXPECT_EQ(Memory.SaveRam[0x0C64], 1);
             EXPECT_EQ(SA1.WaitPasses, 2);
             QrxSetByte(2, 0x400C66);
             EXPECT_EQ(SA1.WaitPasses, 0);
             EXPECT_EQ(SA1.Sa1Running, SA1.DispatchTable != nullptr ? 1 : 0);
         }},
        {"SA-1 idle loop with I-RAM wake bytes", {"--map", "sa1", "--code", "AKFJ"}, 100,
         [](const Bytes&) {
             EXPECT_EQ(SA1.KnownIdleLoop, Memory.RomImage + 0x0C93);
             EXPECT_EQ(SA1.WakeByte1, Memory.RegisterMemory + 0x300A);
             EXPECT_EQ(SA1.WakeByte2, Memory.RegisterMemory + 0x300E);
             SA1.WaitPasses = 2;
             QrxSetWord(0x1234, 0x00300A);
             EXPECT_EQ(SA1.WaitPasses, 0);
         }},
        {"SA-1 game without a known loop", {"--map", "sa1", "--code", "QRXT"}, 100,
         [](const Bytes&) {
             EXPECT_EQ(SA1.KnownIdleLoop, nullptr);
             EXPECT_EQ(SA1.WakeByte1, nullptr);
             EXPECT_EQ(SA1.WakeByte2, nullptr);
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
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
    std::function<void()> settings;
    std::vector<std::string> messages;  // every message of the load, in order
};

const std::string kNoHeader = "No ROM file header found.";
const std::string kOneHeader = "Found ROM file header (and ignored it).";
const std::string kManyHeaders = "Found multiple ROM file headers (and ignored them).";
const std::string kConverting = "ROM image is in interleaved format - converting...";
const std::string kLied = "ROM lied about its type! Trying again.";
const std::string kHint = "Try specifying the -hd command line option if the game doesn't work\n";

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

TEST_F(MemmapTest, LoadReportsHeadersAndTheInformationLine) {
    const std::vector<InfoCase> cases = {
        {"plain LoROM", {"--map", "lorom"}, nullptr, Good(kLoRom8)},
        {"PAL HiROM with a bad checksum",
         {"--map", "hirom", "--size", "0x200000", "--checksum", "bad", "--country", "2", "--sram-code", "5",
          "--type", "1"},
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
         {kOneHeader, Line("QUORIX TEST", "checksum ok",
                           "HiROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")}},
        {"interleaved HiROM",
         {"--map", "hirom", "--size", "0x180000", "--interleave", "plain"},
         nullptr,
         {kNoHeader, kConverting,
          Line("QUORIX TEST", "checksum ok", "HiROM, 16Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")}},
        {"TREASURE HUNTER G keeps its order",
         {"--map", "lorom", "--map-byte", "0x21", "--title", "TREASURE HUNTER G"},
         nullptr,
         Plain("TREASURE HUNTER G", "checksum ok",
               "LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 8Kb")},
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
        if (c.settings) c.settings();
        const std::string path = MakeImage("info" + std::to_string(k++) + ".sfc", c.image);
        ASSERT_TRUE(Load(path));
        EXPECT_EQ(TakeTexts(), c.messages);
    }
}

TEST_F(MemmapTest, CopierHeaderChoices) {
    struct Case {
        const char* name;
        Args image;
        std::function<void()> settings;
        int32_t headers;
        uint32_t imageSize;
        uint32_t firstByteAt;  // image offset of the twin byte that lands at ROM offset 0
        bool hint;
    };
    // The pokes clear both unskipped header positions, so that only the position
    // behind the 512 bytes scores well and the hint must follow.
    const Args zeroed = {"--poke", "0x7DB0:" + std::string(160, '0'), "--poke", "0xFDB0:" + std::string(160, '0')};
    Args headered = {"--map", "lorom", "--copier-header"};
    headered.insert(headered.end(), zeroed.begin(), zeroed.end());
    const std::vector<Case> cases = {
        {"found and removed", {"--map", "lorom", "--copier-header"}, nullptr, 1, 0x100000, 0, false},
        {"forced on a plain image", {"--map", "lorom"}, [] { Settings.AssumeCopierHeader = 1; }, 1, 0xFE000, 512,
         false},
        {"kept when told there is none", headered, [] { Settings.AssumeNoCopierHeader = 1; }, 0, 0x100000, 0, true},
        {"one per part of a series", {"--map", "lorom", "--copier-header", "--split", "3"}, nullptr, 3, 0x100000, 0,
         false},
        // 6 MB + 512 bytes are read; that length looks like one header and the 6 MB
        // behind it are the image.
        {"file past the read limit", {"--map", "lorom", "--size", "0x700000"}, nullptr, 1, 0x600000, 512, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        if (c.settings) c.settings();
        Bytes twin;
        const std::string path = MakeImage("hdr" + std::to_string(k++) + ".1", c.image, &twin);
        ASSERT_TRUE(Load(path));
        const auto texts = TakeTexts();
        EXPECT_EQ(Memory.CopierHeaders, c.headers);
        EXPECT_EQ(Memory.ImageSize, c.imageSize);
        EXPECT_EQ(Contains(texts, kHint), c.hint);
        EXPECT_EQ(Contains(texts, kNoHeader), c.headers == 0);
        EXPECT_EQ(Contains(texts, kOneHeader), c.headers == 1);
        EXPECT_EQ(Contains(texts, kManyHeaders), c.headers > 1);
        if (c.headers == 0) {
            EXPECT_EQ(Memory.RomImage[512 + 0x1234], twin[0x1234]) << "header bytes stay in front";
        } else {
            EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin.data() + c.firstByteAt, 0x10000));
        }
    }
}

// ---------------------------------------------------------------------------------
// Numbered parts and interleaved images read the same as their plain twins.
// ---------------------------------------------------------------------------------

// What the whole address space shows: every map entry kind, and for memory blocks
// a few bytes of each.
std::vector<uint32_t> AddressSpaceView() {
    std::vector<uint32_t> view;
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        const QrxMapEntry e = Memory.BlockReadMap[block];
        if (QrxIsMarker(e)) {
            view.push_back(0x1000000u | static_cast<uint32_t>(e));
            continue;
        }
        const uint32_t base = block << 12;
        for (uint32_t off : {0x000u, 0x123u, 0x7C0u, 0xFFFu}) view.push_back(QrxGetByte(base + off));
    }
    return view;
}

TEST_F(MemmapTest, InterleavedAndSplitImagesMatchTheirTwins) {
    struct Case {
        const char* name;
        std::string file;
        Args image;
        std::function<void()> settings;
        std::vector<Probe> probes;  // for the large layout, whose twin maps differently
    };
    const std::vector<Case> cases = {
        {"plain interleave of 1.5 MB", "a.sfc", {"--map", "hirom", "--size", "0x180000", "--interleave", "plain"}, nullptr, {}},
        {"plain interleave keeps a trailing 32 KB", "b.sfc",
         {"--map", "hirom", "--size", "0x188000", "--interleave", "plain"}, nullptr, {}},
        {"second interleaved order", "c.sfc", {"--map", "lorom", "--size", "0x100000", "--interleave", "mode2"},
         [] { Settings.AssumeInterleaved2 = 1; }, {}},
        {"large layout of 6 MB", "d.sfc", {"--map", "exhirom", "--size", "0x600000", "--interleave", "large"}, nullptr,
         {{0xC00000, Src::Rom, 0x200000}, {0xFFFFFF, Src::Rom, 0x5FFFFF}, {0x400000, Src::Rom, 0},
          {0x008000, Src::Rom, 0x8000}, {0x3FFFFF, Src::Rom, 0x3FFFFF}}},
        {"numbered series", "e.1", {"--map", "hirom", "--size", "0x200000", "--split", "4"}, nullptr, {}},
        {"copier's series names", "sf32527a.smc", {"--map", "lorom", "--size", "0x100000", "--split", "3", "--gzip"},
         nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        if (c.settings) c.settings();
        Bytes twin;
        const std::string path = MakeImage(c.file, c.image, &twin);
        ASSERT_TRUE(Load(path));
        const uint32_t size = Memory.ImageSize;
        EXPECT_EQ(size, twin.size() & ~0x1FFFu);
        EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin.data(), size)) << "ROM region differs from the twin";
        if (!c.probes.empty()) {
            EXPECT_EQ(Memory.IsHiRom, 1);
            for (const Probe& p : c.probes) CheckProbe(p, twin);
            continue;
        }
        const auto view = AddressSpaceView();
        const std::string line = String;
        const uint8_t hi = Memory.IsHiRom;

        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        ASSERT_TRUE(Load(Path(c.file + ".twin")));
        EXPECT_EQ(Memory.IsHiRom, hi);
        EXPECT_EQ(std::string(String), line);
        EXPECT_TRUE(AddressSpaceView() == view) << "the address space differs from the twin's";
    }
}

// The late conversion from the second interleaved order, which the main loop runs
// for a SuperFX image that hit a BRK: it puts the image in order in place.
TEST_F(MemmapTest, LateSecondOrderConversion) {
    // The SuperFX layout keeps a copy of the first 2 MB at offset 2 MB, so the 3 MB
    // image (96 blocks, reordered as 128) is a plain Lo-ROM.
    for (const char* size : {"0x100000", "0x300000"}) {
        SCOPED_TRACE(size);
        const std::string map = std::string(size) == "0x100000" ? "superfx" : "lorom";
        Bytes twin;
        const std::string path =
            MakeImage(std::string("late") + size + ".sfc", {"--map", map, "--size", size, "--interleave", "mode2"},
                      &twin);
        ASSERT_TRUE(Load(path));
        EXPECT_NE(0, std::memcmp(Memory.RomImage, twin.data(), twin.size()));
        QrxHostClearMessages();
        QrxDeinterleaveMode2();
        EXPECT_EQ(TakeTexts().front(), kConverting);
        EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin.data(), twin.size()));
        EXPECT_EQ(Settings.HasSuperFx, map == "superfx");
    }
}

// A reordering that fails the rescoring is undone by reading the file again; the
// retry's forced settings do not outlive the load.
TEST_F(MemmapTest, InterleaveRetryRestoresTheUserChoices) {
    // A plain HiROM forced to be taken as interleaved: after the reorder the Lo-ROM
    // position holds the stored block 16 ($80000), whose header area is cleared, so
    // the rescoring finds no plausible header there.
    Bytes twin;
    const std::string path =
        MakeImage("liar.sfc", {"--map", "hirom", "--poke", "0x87FB0:" + std::string(160, '0')}, &twin);
    Settings.AssumeInterleaved = 1;
    ASSERT_TRUE(Load(path));
    const auto texts = TakeTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], kNoHeader);
    EXPECT_EQ(texts[1], kConverting);
    EXPECT_EQ(texts[2], kLied);
    EXPECT_EQ(texts[3], kNoHeader);
    EXPECT_EQ(Memory.IsHiRom, 1);
    EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin.data(), twin.size()));
    EXPECT_EQ(Settings.AssumeInterleaved, 1);
    EXPECT_EQ(Settings.AssumeNotInterleaved, 0);

    // The next load is judged afresh: an interleaved image is put in order again.
    Settings.AssumeInterleaved = 0;
    Bytes twin2;
    ASSERT_TRUE(Load(MakeImage("next.sfc", {"--map", "hirom", "--size", "0x100000", "--interleave", "plain"}, &twin2)));
    EXPECT_TRUE(Contains(TakeTexts(), kConverting));
    EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin2.data(), twin2.size()));
}

// ---------------------------------------------------------------------------------
// Malformed images end in a refusal with a message, or load what they hold.
// ---------------------------------------------------------------------------------
TEST_F(MemmapTest, MalformedImagesAreRefusedOrLoadSafely) {
    struct Case {
        const char* name;
        std::function<std::string(MemmapTest&)> make;  // returns the path to load
        std::function<void()> settings;
        bool loads;
        std::function<std::string(const std::string&)> message;  // expected message, from the path
    };
    auto tooSmall = [](uint32_t n) {
        return [n](const std::string& p) {
            return "ROM image \"" + p + "\" holds " + std::to_string(n) +
                   " bytes, less than the smallest image (8 KB); not loaded.";
        };
    };
    auto readError = [](const std::string& p) {
        return "Read error in ROM image \"" + p + "\" (damaged or cut-off file); not loaded.";
    };
    auto cannotOpen = [](const std::string& p) { return "Cannot open ROM image \"" + p + "\"."; };
    auto raw = [](const std::string& name, size_t n) {
        return [name, n](MemmapTest& t) {
            const std::string p = t.Path(name);
            qrxtest::WriteFile(p, Bytes(n, 0xA7));
            return p;
        };
    };
    const std::vector<Case> cases = {
        {"no name", [](MemmapTest&) { return std::string(); }, nullptr, false,
         [](const std::string&) { return std::string("No ROM image named; nothing loaded."); }},
        {"missing file", [](MemmapTest& t) { return t.Path("absent.sfc"); }, nullptr, false, cannotOpen},
        {"empty file", raw("empty.sfc", 0), nullptr, false, tooSmall(0)},
        {"100 bytes", raw("tiny.sfc", 100), nullptr, false, tooSmall(100)},
        {"7 KB", raw("seven.sfc", 7 * 1024), nullptr, false, tooSmall(7 * 1024)},
        {"copier-header option on 100 bytes", raw("tinyhd.sfc", 100), [] { Settings.AssumeCopierHeader = 1; },
         false, tooSmall(100)},
        {"copier-header option on 600 bytes", raw("smallhd.sfc", 600), [] { Settings.AssumeCopierHeader = 1; },
         false, tooSmall(88)},
        {"corrupt gzip stream",
         [](MemmapTest& t) { return t.MakeImage("corrupt.sfc.gz", {"--gzip", "--corrupt-gzip"}); }, nullptr, false,
         readError},
        {"cut-off gzip stream",
         [](MemmapTest& t) { return t.MakeImage("cutgz.sfc.gz", {"--gzip", "--cut-gzip", "300000"}); }, nullptr,
         false, readError},
        {"a directory", [](MemmapTest& t) {
             fs::create_directories(t.Path("dir.sfc"));
             return t.Path("dir.sfc");
         },
         nullptr, false, readError},
        {"very long path", [](MemmapTest& t) { return t.Path(std::string(5000, 'x') + ".sfc"); }, nullptr, false,
         cannotOpen},
        {"image cut inside its first bank",
         [](MemmapTest& t) { return t.MakeImage("cut.sfc", {"--map", "lorom", "--cut", "0x9000"}); }, nullptr, true,
         nullptr},
        {"HiROM cut before its header", [](MemmapTest& t) { return t.MakeImage("cuthi.sfc", {"--map", "hirom", "--cut", "0x3000"}); },
         nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        if (c.settings) c.settings();
        const std::string path = c.make(*this);
        EXPECT_EQ(Load(path), c.loads);
        const auto texts = TakeTexts();
        if (c.message) {
            EXPECT_TRUE(Contains(texts, c.message(path))) << "expected: " << c.message(path);
        }
        if (!c.loads) {
            if (!path.empty()) {
                EXPECT_NE(Memory.ImagePath, path) << "a refused file never becomes the image";
            }
        } else {
            EXPECT_EQ(Memory.ImageSize, (fs::file_size(path) & ~0x1FFFull));
            CheckEveryReach();
        }
    }
}

// Paths longer than any fixed field load and name their battery RAM file.
TEST_F(MemmapTest, LongPathsWork) {
    std::string deep = dir_;
    while (deep.size() < 900) deep += "/" + std::string(60, 'd');
    fs::create_directories(deep);
    const std::string image = deep + "/" + std::string(100, 'n') + ".sfc";
    ASSERT_TRUE(Mkrom({"image", image, "--map", "lorom"}));
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(Memory.ImagePath, image);
    const std::string srm = deep + "/" + std::string(100, 'n') + ".srm";
    EXPECT_TRUE(Memory.SaveSRAM(srm.c_str()));
    EXPECT_EQ(fs::file_size(srm), 8192u);
    EXPECT_TRUE(Memory.LoadSRAM(srm.c_str()));
}

// ---------------------------------------------------------------------------------
// IPS patches.
// ---------------------------------------------------------------------------------
TEST_F(MemmapTest, IpsPatchesApplyWithinTheImage) {
    struct Check {
        uint32_t offset;
        int value;  // -1: the twin's byte
    };
    struct Case {
        const char* name;
        bool headered;  // the image carries a copier header, the patch is made for it
        Args patch;
        bool beside;    // beside the image, else in the saved-state directory
        bool loads;
        uint32_t imageSize;
        std::vector<Check> checks;
    };
    const std::string ramp = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    const std::vector<Case> cases = {
        {"plain record", false, {"--record", "0x100:A1B2C3"}, true, true, 0x100000,
         {{0x100, 0xA1}, {0x101, 0xB2}, {0x102, 0xC3}, {0x103, -1}, {0xFF, -1}}},
        {"run grows the image", false, {"--rle", "0x100000:0x8000:0xFF"}, true, true, 0x108000,
         {{0x100000, 0xFF}, {0x107FFF, 0xFF}, {0x108000, 0}, {0xFFFFF, -1}}},
        {"truncation", false, {"--truncate", "0x80000"}, true, true, 0x80000, {{0x7FFFF, -1}, {0x80000, 0}}},
        {"truncation past the end changes nothing", false, {"--truncate", "0x200000"}, true, true, 0x100000,
         {{0xFFFFF, -1}, {0x100000, 0}}},
        {"record for a headered file", true, {"--record", "0x8200:AA", "--truncate", "0x80200"}, true, true, 0x80000,
         {{0x8000, 0xAA}, {0x8001, -1}, {0x80000, 0}}},
        {"record reaching below the header", true, {"--record", "0x1F0:" + ramp}, true, true, 0x100000,
         {{0x0, 0x10}, {0xF, 0x1F}, {0x10, -1}}},
        {"run reaching below the header", true, {"--rle", "0x100:0x180:0x77"}, true, true, 0x100000,
         {{0x0, 0x77}, {0x7F, 0x77}, {0x80, -1}}},
        {"truncation below the header", true, {"--truncate", "0x100"}, true, false, 0, {}},
        {"record past the 6 MB area stops the patch", false,
         {"--record", "0x10:AA", "--record", "0x5FFFF0:" + ramp, "--record", "0x20:BB"}, true, true, 0x100000,
         {{0x10, 0xAA}, {0x20, -1}}},
        {"run past the 6 MB area stops the patch", false, {"--rle", "0x5FFFFF:2:0x11", "--record", "0x20:BB"}, true,
         true, 0x100000, {{0x20, -1}}},
        {"run up to the end of the 6 MB area", false, {"--rle", "0x5F0001:0xFFFF:0x22"}, true, true, 0x600000,
         {{0x5F0000, 0}, {0x5F0001, 0x22}, {0x5FFFFF, 0x22}, {0x4000, -1}}},
        {"file ends inside record data", false, {"--record", "0x10:AABBCCDD", "--no-eof", "--cut", "2"}, true, true,
         0x100000, {{0x10, 0xAA}, {0x11, 0xBB}, {0x12, -1}}},
        {"file ends inside a record offset", false, {"--record", "0x10:AA", "--record", "0x20:BB", "--no-eof", "--cut", "4"},
         true, true, 0x100000, {{0x10, 0xAA}, {0x20, -1}}},
        {"file ends inside the truncation", false, {"--record", "0x10:AA", "--truncate", "0x80000", "--cut", "1"}, true,
         true, 0x100000, {{0x10, 0xAA}}},
        {"wrong magic", false, {"--magic", "PATCX", "--record", "0x10:AA"}, true, true, 0x100000, {{0x10, -1}}},
        {"patch in the saved-state directory", false, {"--record", "0x10:AA"}, false, true, 0x100000, {{0x10, 0xAA}}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        const std::string stem = "ips" + std::to_string(k++);
        Args image = {"--map", "lorom"};
        if (c.headered) image.push_back("--copier-header");
        Bytes twin;
        const std::string path = MakeImage(stem + ".sfc", image, &twin);
        const std::string patch = (c.beside ? dir_ : snapshots_) + "/" + stem + ".ips";
        Args args = {"ips", patch};
        args.insert(args.end(), c.patch.begin(), c.patch.end());
        ASSERT_TRUE(Mkrom(args));
        EXPECT_EQ(Load(path), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(Memory.ImageSize, c.imageSize);
        for (const Check& ch : c.checks) {
            SCOPED_TRACE("offset " + Hex(ch.offset));
            EXPECT_EQ(Memory.RomImage[ch.offset], ch.value < 0 ? twin.at(ch.offset) : ch.value);
        }
    }
}

// ---------------------------------------------------------------------------------
// Battery RAM file.
// ---------------------------------------------------------------------------------
using qrxtest::RandomBytes;

TEST_F(MemmapTest, BatteryRamSurvivesSaveAndReload) {
    ASSERT_TRUE(Load(MakeImage("save.sfc", {"--map", "lorom", "--sram-code", "3"})));
    const Bytes pattern = RandomBytes(8192, 7);
    for (uint32_t i = 0; i < 8192; ++i) QrxSetByte(pattern[i], 0x700000 + i);
    EXPECT_EQ(CPU.SaveRamDirty, 1);
    const std::string srm = Path("save.srm");
    ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
    Bytes file;
    ASSERT_TRUE(qrxtest::ReadFile(srm, file));
    EXPECT_TRUE(file == pattern);
    EXPECT_FALSE(fs::exists(srm + ".tmp"));

    std::memset(Memory.SaveRam, 0, kSaveRamSize);
    ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
    EXPECT_EQ(0, std::memcmp(Memory.SaveRam, pattern.data(), pattern.size()));
    for (uint32_t i = 8192; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;
}

TEST_F(MemmapTest, BatteryRamFilesOfEverySize) {
    ASSERT_TRUE(Load(MakeImage("sizes.sfc", {"--map", "lorom", "--sram-code", "3"})));
    constexpr size_t kSize = 8192;
    struct Case {
        size_t bytes;
        bool note;  // a message says the size is unexpected
    };
    const std::vector<Case> cases = {{0, true},          {100, true},         {kSize, false},   {kSize + 512, false},
                                     {kSize + 25, false}, {3 * kSize, true}, {200000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const Bytes data = RandomBytes(c.bytes, static_cast<uint32_t>(c.bytes));
        const std::string srm = Path("s" + std::to_string(c.bytes) + ".srm");
        ASSERT_TRUE(qrxtest::WriteFile(srm, data));
        QrxHostClearMessages();
        EXPECT_TRUE(Memory.LoadSRAM(srm.c_str()));
        EXPECT_EQ(!QrxHostTakeMessages().empty(), c.note);
        if (c.bytes == kSize + 512) {
            EXPECT_EQ(0, std::memcmp(Memory.SaveRam, data.data() + 512, kSize));
            continue;
        }
        const size_t loaded = std::min<size_t>(c.bytes, kSaveRamSize);
        if (loaded > 0) {
            EXPECT_EQ(0, std::memcmp(Memory.SaveRam, data.data(), loaded));
        }
        for (size_t i = loaded; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;
    }
    QrxHostClearMessages();
    EXPECT_FALSE(Memory.LoadSRAM(Path("missing.srm").c_str()));
    for (size_t i = 0; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;
    fs::create_directories(Path("dir.srm"));
    EXPECT_FALSE(Memory.LoadSRAM(Path("dir.srm").c_str()));
}

TEST_F(MemmapTest, BatteryRamSizesFollowTheHeader) {
    struct Case {
        const char* name;
        Args image;
        uintmax_t fileBytes;
    };
    const std::vector<Case> cases = {
        {"8 KB", {"--map", "lorom", "--sram-code", "3"}, 8192},
        {"declared 256 KB is cut to 128 KB", {"--map", "lorom", "--sram-code", "8"}, 131072},
        {"code $FF is cut to 128 KB", {"--map", "lorom", "--sram-code", "0xFF"}, 131072},
        {"S-RTC block behind 8 KB", {"--map", "srtc", "--sram-code", "3"}, 8192 + 25},
        {"S-RTC block behind 128 KB", {"--map", "srtc", "--sram-code", "7"}, 131072 + 25},
        {"S-RTC block alone", {"--map", "srtc", "--sram-code", "0"}, 25},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeImage("sz" + std::to_string(k) + ".sfc", c.image)));
        const std::string srm = Path("sz" + std::to_string(k++) + ".srm");
        const Bytes pattern = RandomBytes(kSaveRamSize, 99);
        std::memcpy(Memory.SaveRam, pattern.data(), kSaveRamSize);
        ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
        ASSERT_EQ(fs::file_size(srm), c.fileBytes);
        Bytes saved;
        ASSERT_TRUE(qrxtest::ReadFile(srm, saved));
        const size_t game = c.fileBytes >= 8192 ? (c.fileBytes & ~size_t{0x3FF}) : 0;
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        EXPECT_EQ(0, std::memcmp(Memory.SaveRam, pattern.data(), game)) << "game data survives";
        if (c.fileBytes > game && game > 0) {
            EXPECT_EQ(0, std::memcmp(Memory.SaveRam + game, saved.data() + game, 25)) << "clock block read back";
        }
    }
}

TEST_F(MemmapTest, SaveRamWithoutAnImageWritesNothing) {
    ASSERT_TRUE(Load(MakeImage("x.sfc", {"--map", "lorom"})));
    Memory.ImagePath.clear();
    EXPECT_TRUE(Memory.SaveSRAM(Path("never.srm").c_str()));
    EXPECT_FALSE(fs::exists(Path("never.srm")));
}

// A failed write returns false, keeps the previous file and keeps the dirty flag.
TEST_F(MemmapTest, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(Load(MakeImage("keep.sfc", {"--map", "lorom", "--sram-code", "3"})));
    const Bytes old = RandomBytes(8192, 1);
    struct Case {
        const char* name;
        std::function<std::string(MemmapTest&)> target;
        std::function<void()> before;
        std::function<void()> after;
    };
    const std::vector<Case> cases = {
        {"target is a directory",
         [](MemmapTest& t) {
             fs::create_directories(t.Path("isdir.srm"));
             return t.Path("isdir.srm");
         },
         nullptr, nullptr},
        {"directory missing", [](MemmapTest& t) { return t.Path("nowhere/x.srm"); }, nullptr, nullptr},
        {"parent is a file",
         [&](MemmapTest& t) {
             qrxtest::WriteFile(t.Path("plain.srm"), old);
             return t.Path("plain.srm/x.srm");
         },
         nullptr, nullptr},
        {"path too long", [](MemmapTest& t) { return t.Path(std::string(300, 'y') + ".srm"); }, nullptr, nullptr},
        {"disk full",
         [&](MemmapTest& t) {
             qrxtest::WriteFile(t.Path("full.srm"), old);
             return t.Path("full.srm");
         },
         // A file-size limit below the save RAM makes the write fail as a full disk does.
         [] {
             signal(SIGXFSZ, SIG_IGN);
             rlimit limit{4096, RLIM_INFINITY};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
             signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.target(*this);
        std::error_code ec;
        const bool existed = fs::is_regular_file(target, ec);
        std::memset(Memory.SaveRam, 0xEE, 8192);
        CPU.SaveRamDirty = 1;
        QrxHostClearMessages();
        if (c.before) c.before();
        const bool ok = Memory.SaveSRAM(target.c_str());
        if (c.after) c.after();
        EXPECT_FALSE(ok);
        EXPECT_EQ(CPU.SaveRamDirty, 1);
        EXPECT_FALSE(QrxHostTakeMessages().empty()) << "a failed save is reported";
        EXPECT_FALSE(fs::exists(target + ".tmp", ec));
        if (existed) {
            Bytes now;
            ASSERT_TRUE(qrxtest::ReadFile(target, now));
            EXPECT_TRUE(now == old) << "the previous save is intact";
        }
    }
    EXPECT_TRUE(fs::is_directory(Path("isdir.srm")));
}

}  // namespace
