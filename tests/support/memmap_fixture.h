// The cartridge memory's test fixture: the console brought up once per program,
// a scratch directory per test (also the saved-state directory, where patches are
// looked for), images written by tools/mkrom.py with their plain twins, the loader's
// fixed messages, and the probes that check what an address shows after a load.
//
// Images are synthetic: tools/mkrom.py writes them at test time into a scratch
// directory, filled with seeded random bytes so that every image offset is
// recognisable, together with their plain twins. Expected reads are derived from
// the layout rules and looked up in the twin, never taken from the loader.
#pragma once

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

namespace qrxmemmap {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------
// Fixture generator and loader helpers.
// ---------------------------------------------------------------------------------

// Runs tools/mkrom.py with the arguments; true when it exited with status 0.
inline bool Mkrom(const Args& args) {
    // -I -S: the standard library alone, without site start-up (faster, and immune
    // to the user's Python environment).
    Args command{"python3", "-I", "-S", std::string(QRX_SOURCE_DIR) + "/tools/mkrom.py"};
    command.insert(command.end(), args.begin(), args.end());
    return qrxtest::RunProgram(command) == 0;
}

inline std::vector<std::string> TakeTexts() {
    std::vector<std::string> texts;
    for (auto& m : QrxHostTakeMessages()) texts.push_back(m.text);
    return texts;
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& text) {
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
inline const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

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

inline std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "$%06X", v);
    return b;
}

inline void CheckProbe(const Probe& p, const Bytes& twin) {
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
    case Src::Marker: EXPECT_EQ(entry, p.offset); break;
    }
}

// The Lo-ROM scratch area, found through a map whose blocks 6 and 7 of bank $00
// both start at the area (their entries differ by the 4 KB of bias).
inline uintptr_t ScratchStart() {
    static uintptr_t start = 0;
    const QrxMapEntry b6 = Memory.BlockReadMap[0x006], b7 = Memory.BlockReadMap[0x007];
    if (start == 0 && !QrxIsMarker(b6) && b6 - b7 == 0x1000) start = b6 + 0x6000;
    return start;
}

// True when host bytes lo ... hi lie in one of the buffers that map entries name,
// with the zeroed room the record keeps around each.
inline bool InsideMappedBuffers(uintptr_t lo, uintptr_t hi) {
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
inline void CheckEveryReach() {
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

inline const std::string kNoHeader = "No ROM file header found.";
inline const std::string kOneHeader = "Found ROM file header (and ignored it).";
inline const std::string kManyHeaders = "Found multiple ROM file headers (and ignored them).";
inline const std::string kConverting = "ROM image is in interleaved format - converting...";
inline const std::string kLied = "ROM lied about its type! Trying again.";
inline const std::string kHint = "Try specifying the -hd command line option if the game doesn't work\n";

}  // namespace qrxmemmap
