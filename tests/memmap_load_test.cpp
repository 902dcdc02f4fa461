// ROM image loading: copier headers, numbered parts, interleaved orders and their
// retry, the late second-order conversion, malformed and oversized images, a plain
// image that starts like a compressed one, and long paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "memmap.h"
#include "memmap_fixture.h"

namespace {

using namespace qrxmemmap;

class MemmapLoadTest : public MemmapTest {};

TEST_F(MemmapLoadTest, CopierHeaderChoices) {
    struct Case {
        const char* name;
        Args image;
        std::function<void()> settings;
        int32_t headers;
        uint32_t imageSize;
        int32_t firstByteAt;  // image offset of the twin byte that lands at ROM offset 0;
                              // -512: the 512 header bytes stay in front of the twin
        bool hint;
        bool cut = false;  // the file is longer than the loader reads: a message says so
    };
    // The pokes clear both unskipped header positions, so that only the position
    // behind the 512 bytes scores well and the hint must follow.
    const Args zeroed = {"--poke", "0x7DB0:" + std::string(160, '0'), "--poke", "0xFDB0:" + std::string(160, '0')};
    Args headered = {"--map", "lorom", "--copier-header"};
    headered.insert(headered.end(), zeroed.begin(), zeroed.end());
    const std::vector<Case> cases = {
        {"found and removed", {"--map", "lorom", "--copier-header"}, nullptr, 1, 0x100000, 0, false},
        {"forced on a plain image",
         {"--map", "lorom"},
         [] { Settings.AssumeCopierHeader = 1; },
         1,
         0xFE000,
         512,
         false},
        {"kept when told there is none", headered, [] { Settings.AssumeNoCopierHeader = 1; }, 0, 0x100000, -512, true},
        {"one per part of a series",
         {"--map", "lorom", "--copier-header", "--split", "3"},
         nullptr,
         3,
         0x100000,
         0,
         false},
        // 6 MB + 512 bytes are read and the rest is cut off; that length would look
        // like one header in front of 6 MB, but a cut length tells nothing of one.
        {"file past the read limit", {"--map", "lorom", "--size", "0x700000"}, nullptr, 0, 0x600000, 0, false, true},
        // The same for a file that happens to hold a copier header: without the
        // option it stays in front, and the hint says to give the option.
        {"file past the read limit with a header",
         {"--map", "lorom", "--size", "0x700000", "--copier-header"},
         nullptr,
         0,
         0x600000,
         -512,
         true,
         true},
        {"the option still removes it",
         {"--map", "lorom", "--size", "0x700000", "--copier-header"},
         [] { Settings.AssumeCopierHeader = 1; },
         1,
         0x600000,
         0,
         false,
         true},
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
        if (c.firstByteAt < 0) {
            EXPECT_EQ(Memory.RomImage[512 + 0x1234], twin[0x1234]) << "header bytes stay in front";
        } else {
            EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin.data() + c.firstByteAt, 0x10000));
        }
        const std::string cutText = "ROM image \"" + path + "\" is larger than the " + std::to_string(kRomReadLimit) +
                                    " bytes the loader takes; the rest is cut off.";
        EXPECT_EQ(Contains(texts, cutText), c.cut);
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

TEST_F(MemmapLoadTest, InterleavedAndSplitImagesMatchTheirTwins) {
    struct Case {
        const char* name;
        std::string file;
        Args image;
        std::function<void()> settings;
        std::vector<Probe> probes;  // for the large layout, whose twin maps differently
    };
    const std::vector<Case> cases = {
        {"plain interleave of 1.5 MB",
         "a.sfc",
         {"--map", "hirom", "--size", "0x180000", "--interleave", "plain"},
         nullptr,
         {}},
        {"plain interleave keeps a trailing 32 KB",
         "b.sfc",
         {"--map", "hirom", "--size", "0x188000", "--interleave", "plain"},
         nullptr,
         {}},
        {"second interleaved order",
         "c.sfc",
         {"--map", "lorom", "--size", "0x100000", "--interleave", "mode2"},
         [] { Settings.AssumeInterleaved2 = 1; },
         {}},
        {"large layout of 6 MB",
         "d.sfc",
         {"--map", "exhirom", "--size", "0x600000", "--interleave", "large"},
         nullptr,
         {{0xC00000, Src::Rom, 0x200000},
          {0xFFFFFF, Src::Rom, 0x5FFFFF},
          {0x400000, Src::Rom, 0},
          {0x008000, Src::Rom, 0x8000},
          {0x3FFFFF, Src::Rom, 0x3FFFFF}}},
        {"numbered series", "e.1", {"--map", "hirom", "--size", "0x200000", "--split", "4"}, nullptr, {}},
        {"copier's series names",
         "sf32527a.smc",
         {"--map", "lorom", "--size", "0x100000", "--split", "3", "--gzip"},
         nullptr,
         {}},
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
TEST_F(MemmapLoadTest, LateSecondOrderConversion) {
    // The SuperFX layout keeps a copy of the first 2 MB at offset 2 MB, so the 3 MB
    // image (96 blocks, reordered as 128) is a plain Lo-ROM.
    for (const char* size : {"0x100000", "0x300000"}) {
        SCOPED_TRACE(size);
        const std::string map = std::string(size) == "0x100000" ? "superfx" : "lorom";
        Bytes twin;
        const std::string path = MakeImage(std::string("late") + size + ".sfc",
                                           {"--map", map, "--size", size, "--interleave", "mode2"}, &twin);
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
TEST_F(MemmapLoadTest, InterleaveRetryRestoresTheUserChoices) {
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
TEST_F(MemmapLoadTest, MalformedImagesAreRefusedOrLoadSafely) {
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
        {"copier-header option on 100 bytes", raw("tinyhd.sfc", 100), [] { Settings.AssumeCopierHeader = 1; }, false,
         tooSmall(100)},
        {"copier-header option on 600 bytes", raw("smallhd.sfc", 600), [] { Settings.AssumeCopierHeader = 1; }, false,
         tooSmall(88)},
        {"corrupt gzip stream",
         [](MemmapTest& t) {
             return t.MakeImage("corrupt.sfc.gz", {"--gzip", "--corrupt-gzip"});
         },
         nullptr, false, readError},
        {"cut-off gzip stream",
         [](MemmapTest& t) {
             return t.MakeImage("cutgz.sfc.gz", {"--gzip", "--cut-gzip", "300000"});
         },
         nullptr, false, readError},
        // Cut before a first byte could come out: a cut compressed file, not a plain image.
        {"gzip stream cut inside its header",
         [](MemmapTest& t) {
             return t.MakeImage("cuthead.sfc.gz", {"--gzip", "--cut-gzip", "6"});
         },
         nullptr, false, readError},
        {"gzip stream cut after its header",
         [](MemmapTest& t) {
             return t.MakeImage("cutbody.sfc.gz", {"--gzip", "--cut-gzip", "11"});
         },
         nullptr, false, readError},
        {"a directory",
         [](MemmapTest& t) {
             fs::create_directories(t.Path("dir.sfc"));
             return t.Path("dir.sfc");
         },
         nullptr, false, readError},
        {"very long path", [](MemmapTest& t) { return t.Path(std::string(5000, 'x') + ".sfc"); }, nullptr, false,
         cannotOpen},
        {"image cut inside its first bank",
         [](MemmapTest& t) {
             return t.MakeImage("cut.sfc", {"--map", "lorom", "--cut", "0x9000"});
         },
         nullptr, true, nullptr},
        {"HiROM cut before its header",
         [](MemmapTest& t) {
             return t.MakeImage("cuthi.sfc", {"--map", "hirom", "--cut", "0x3000"});
         },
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
TEST_F(MemmapLoadTest, LongPathsWork) {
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

// A plain image may start with the two bytes of the compressed-file signature.
// When what follows cannot be decoded from its first byte, the file is read as
// the plain image it is; a compressed stream damaged further on stays a read error.
TEST_F(MemmapLoadTest, PlainImageThatStartsWithTheCompressedSignature) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no compression method", "1F8B00"},
        {"reserved flag bits", "1F8B08E0"},
    };
    int k = 0;
    for (const auto& [name, poke] : cases) {
        SCOPED_TRACE(name);
        Bytes twin;
        const std::string path =
            MakeImage("sig" + std::to_string(k++) + ".sfc", {"--map", "lorom", "--poke", "0:" + poke}, &twin);
        ASSERT_EQ(twin[0], 0x1F);
        ASSERT_EQ(twin[1], 0x8B);
        ASSERT_TRUE(Load(path));
        EXPECT_EQ(Memory.ImageSize, twin.size());
        EXPECT_EQ(0, std::memcmp(Memory.RomImage, twin.data(), twin.size())) << "the file is the image";
    }
}

// A numbered series with a part missing before its last one is refused with the
// missing part's name, rather than loaded as far as the gap.
TEST_F(MemmapLoadTest, SplitImageWithAMissingPartNamesIt) {
    struct Case {
        const char* name;
        std::string first;
        Args image;
        std::string removed;
    };
    const std::vector<Case> cases = {
        {"second of four", "m.1", {"--split", "4"}, "m.2"},
        {"third of four", "n.1", {"--split", "4"}, "n.3"},
        {"copier's names", "sf32528a.smc", {"--split", "3"}, "sf32528b.smc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args = {"--map", "hirom", "--size", "0x200000"};
        args.insert(args.end(), c.image.begin(), c.image.end());
        const std::string path = MakeImage(c.first, args);
        ASSERT_TRUE(fs::remove(Path(c.removed)));
        EXPECT_FALSE(Load(path));
        const std::string text =
            "Part \"" + Path(c.removed) + "\" of the split ROM image \"" + path + "\" is missing; not loaded.";
        EXPECT_TRUE(Contains(TakeTexts(), text)) << "expected: " << text;
        EXPECT_TRUE(Memory.ImagePath.empty());
    }
}

}  // namespace
