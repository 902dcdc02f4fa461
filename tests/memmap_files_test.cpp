// The files beside a cartridge image: IPS patches (applied within the image, a
// damaged one refused with the record where it stopped) and the battery RAM file
// (saved and reloaded, files of every size, sizes by header, a failed save, a file
// that cannot be read, bytes past the cartridge's size kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "memmap.h"
#include "memmap_fixture.h"

namespace {

using namespace qrxmemmap;

// Every test builds a cartridge image with the generator, loads it, and then compares memory,
// files and reported messages with what the case table expects. Messages collect in a queue that
// TakeTexts empties, so a test clears the queue before the step whose messages it counts. Battery
// RAM saves depend on the load before them: a header, surplus bytes or a read failure found by
// LoadSRAM changes what SaveSRAM does with that same file name, while another name gets an
// ordinary save. The order of load, change and save is therefore part of what is tested.
class MemmapFilesTest : public MemmapTest {};

// ---------------------------------------------------------------------------------
// IPS patches.
// ---------------------------------------------------------------------------------
TEST_F(MemmapFilesTest, IpsPatchesApplyWithinTheImage) {
    // One byte of the loaded image to look at after patching.
    struct Check {
        uint32_t offset;
        int value;  // -1: the twin's byte
    };
    struct Case {
        const char* name;
        bool headered;  // the image carries a copier header, the patch is made for it
        Args patch;
        bool beside;  // beside the image, else in the saved-state directory
        bool loads;
        // Size after patching. It is not looked at when the load is refused, so those cases hold
        // 0.
        uint32_t imageSize;
        std::vector<Check> checks;
        const char* stop = nullptr;  // a damaged patch: where the message says it stopped
    };
    // 32 bytes that each hold their own index, so a clipped record shows where it was cut. Written
    // at 0x1F0 of a file with a 0x200-byte header, the first 16 fall into the header and image
    // byte 0 receives 0x10. Written at 0x5FFFF0, they would end at 0x600010, past the 6 MB limit
    // of 0x600000.
    const std::string ramp = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    // Patches for a headered file count its 512 header bytes: offset 0x8200 is image byte 0x8000,
    // and truncating to 0x80200 leaves 0x80000. The run of 0x180 bytes from 0x100 ends at 0x280,
    // so it fills image bytes 0 to 0x7F. A one-byte record takes 3 offset, 2 length and 1 data
    // bytes, so the second record starts at 5 + 6 = 11, the $B in the messages. Bytes beyond the
    // final image size, and a gap that a patch jumps over, are expected to read 0.
    const std::vector<Case> cases = {
        {"plain record",
         false,
         {"--record", "0x100:A1B2C3"},
         true,
         true,
         0x100000,
         {{0x100, 0xA1}, {0x101, 0xB2}, {0x102, 0xC3}, {0x103, -1}, {0xFF, -1}}},
        {"run grows the image",
         false,
         {"--rle", "0x100000:0x8000:0xFF"},
         true,
         true,
         0x108000,
         {{0x100000, 0xFF}, {0x107FFF, 0xFF}, {0x108000, 0}, {0xFFFFF, -1}}},
        {"truncation", false, {"--truncate", "0x80000"}, true, true, 0x80000, {{0x7FFFF, -1}, {0x80000, 0}}},
        {"truncation past the end changes nothing",
         false,
         {"--truncate", "0x200000"},
         true,
         true,
         0x100000,
         {{0xFFFFF, -1}, {0x100000, 0}}},
        {"record for a headered file",
         true,
         {"--record", "0x8200:AA", "--truncate", "0x80200"},
         true,
         true,
         0x80000,
         {{0x8000, 0xAA}, {0x8001, -1}, {0x80000, 0}}},
        {"record reaching below the header",
         true,
         {"--record", "0x1F0:" + ramp},
         true,
         true,
         0x100000,
         {{0x0, 0x10}, {0xF, 0x1F}, {0x10, -1}}},
        {"run reaching below the header",
         true,
         {"--rle", "0x100:0x180:0x77"},
         true,
         true,
         0x100000,
         {{0x0, 0x77}, {0x7F, 0x77}, {0x80, -1}}},
        {"truncation below the header", true, {"--truncate", "0x100"}, true, false, 0, {}},
        // A damaged patch refuses the load and names the record it stopped at
        // (records count from 1; the first starts at patch byte 5, behind "PATCH").
        {"record past the 6 MB area",
         false,
         {"--record", "0x10:AA", "--record", "0x5FFFF0:" + ramp, "--record", "0x20:BB"},
         true,
         false,
         0,
         {},
         "record 2 (patch byte $B): the record reaches past the 6 MB image area"},
        {"run past the 6 MB area",
         false,
         {"--rle", "0x5FFFFF:2:0x11", "--record", "0x20:BB"},
         true,
         false,
         0,
         {},
         "record 1 (patch byte $5): the record reaches past the 6 MB image area"},
        {"run up to the end of the 6 MB area",
         false,
         {"--rle", "0x5F0001:0xFFFF:0x22"},
         true,
         true,
         0x600000,
         {{0x5F0000, 0}, {0x5F0001, 0x22}, {0x5FFFFF, 0x22}, {0x4000, -1}}},
        {"file ends inside record data",
         false,
         {"--record", "0x10:AABBCCDD", "--no-eof", "--cut", "2"},
         true,
         false,
         0,
         {},
         "record 1 (patch byte $5): the file ends inside the record"},
        {"file ends inside a record offset",
         false,
         {"--record", "0x10:AA", "--record", "0x20:BB", "--no-eof", "--cut", "4"},
         true,
         false,
         0,
         {},
         "record 2 (patch byte $B): the file ends inside the record"},
        {"file ends inside the truncation",
         false,
         {"--record", "0x10:AA", "--truncate", "0x80000", "--cut", "1"},
         true,
         false,
         0,
         {},
         "record 2 (patch byte $B): the file ends inside the truncation length"},
        {"file ends without its end marker",
         false,
         {"--record", "0x10:AA", "--no-eof"},
         true,
         false,
         0,
         {},
         "record 2 (patch byte $B): the file ends without its end marker"},
        {"wrong magic", false, {"--magic", "PATCX", "--record", "0x10:AA"}, true, true, 0x100000, {{0x10, -1}}},
        {"patch in the saved-state directory", false, {"--record", "0x10:AA"}, false, true, 0x100000, {{0x10, 0xAA}}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        // The image and its patch share this stem, which is how the loader pairs them. A new
        // number for each case keeps an earlier case's patch from being applied to a later image.
        const std::string stem = "ips" + std::to_string(k++);
        Args image = {"--map", "lorom"};
        if (c.headered) image.push_back("--copier-header");
        // Receives the generator's own copy of the image bytes, the reference for every offset the
        // patch must leave alone. It is indexed like the loaded image, without the copier header.
        Bytes twin;
        const std::string path = MakeImage(stem + ".sfc", image, &twin);
        const std::string patch = (c.beside ? dir_ : snapshots_) + "/" + stem + ".ips";
        Args args = {"ips", patch};
        args.insert(args.end(), c.patch.begin(), c.patch.end());
        ASSERT_TRUE(Mkrom(args));
        // A patch with the wrong magic is expected to load as well: it is passed over and the
        // image stays as generated.
        EXPECT_EQ(Load(path), c.loads);
        const auto texts = TakeTexts();
        // Only cases with a stop text check the message. The truncation below the header is
        // refused too, but its wording is left open.
        if (c.stop) {
            const std::string text = "IPS patch \"" + patch + "\" is damaged at " + c.stop + "; ROM image not loaded.";
            EXPECT_TRUE(Contains(texts, text)) << "expected: " << text;
            // A refused patch leaves no image behind, not even the unpatched one.
            EXPECT_TRUE(Memory.ImagePath.empty());
        }
        if (!c.loads) continue;
        EXPECT_EQ(Memory.ImageSize, c.imageSize);
        for (const Check& ch : c.checks) {
            SCOPED_TRACE("offset " + Hex(ch.offset));
            // at() throws for an offset past the generated image, so -1 suits only offsets that
            // existed before patching.
            EXPECT_EQ(Memory.RomImage[ch.offset], ch.value < 0 ? twin.at(ch.offset) : ch.value);
        }
    }
}

// ---------------------------------------------------------------------------------
// Battery RAM file.
// ---------------------------------------------------------------------------------
using qrxtest::RandomBytes;

TEST_F(MemmapFilesTest, BatteryRamSurvivesSaveAndReload) {
    // The size code is a power of two in KB: code 3 gives 1024 << 3 = 8192 bytes, the size used
    // throughout this test.
    ASSERT_TRUE(Load(MakeImage("save.sfc", {"--map", "lorom", "--sram-code", "3"})));
    const Bytes pattern = RandomBytes(8192, 7);
    // Written through the emulated bus instead of straight into SaveRam, because the bus write is
    // what raises the dirty flag checked below.
    for (uint32_t i = 0; i < 8192; ++i) QrxSetByte(pattern[i], 0x700000 + i);
    EXPECT_EQ(CPU.SaveRamDirty, 1);
    const std::string srm = Path("save.srm");
    ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
    Bytes file;
    ASSERT_TRUE(qrxtest::ReadFile(srm, file));
    EXPECT_TRUE(file == pattern);
    // No temporary file under this name may remain once the save has succeeded.
    EXPECT_FALSE(fs::exists(srm + ".tmp"));

    // Wiped first, so that the comparison after the load can't pass on bytes left over from the
    // writes above.
    std::memset(Memory.SaveRam, 0, kSaveRamSize);
    ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
    EXPECT_EQ(0, std::memcmp(Memory.SaveRam, pattern.data(), pattern.size()));
    // The load fills whatever the file does not cover with 0x60, up to the end of the buffer.
    for (uint32_t i = 8192; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;
}

TEST_F(MemmapFilesTest, BatteryRamFilesOfEverySize) {
    ASSERT_TRUE(Load(MakeImage("sizes.sfc", {"--map", "lorom", "--sram-code", "3"})));
    constexpr size_t kSize = 8192;
    struct Case {
        size_t bytes;
        bool note;  // a message says the size is unexpected
    };
    // Two sizes pass without a note: the exact 8192 bytes, and 8192 + 25, which has room for a
    // clock block. 512 bytes too many are taken as a header in front. Short, empty and oversized
    // files still load, but with a message.
    const std::vector<Case> cases = {{0, true},           {100, true},       {kSize, false}, {kSize + 512, true},
                                     {kSize + 25, false}, {3 * kSize, true}, {200000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const Bytes data = RandomBytes(c.bytes, static_cast<uint32_t>(c.bytes));
        const std::string srm = Path(std::to_string(c.bytes) + "-bytes.srm");
        ASSERT_TRUE(qrxtest::WriteFile(srm, data));
        QrxHostClearMessages();
        EXPECT_TRUE(Memory.LoadSRAM(srm.c_str()));
        EXPECT_EQ(!QrxHostTakeMessages().empty(), c.note);
        if (c.bytes == kSize + 512) {
            // With a header the battery RAM starts at file byte 512. The general check below
            // compares from byte 0, so this case skips it.
            EXPECT_EQ(0, std::memcmp(Memory.SaveRam, data.data() + 512, kSize));
            continue;
        }
        // A file larger than the buffer is cut to it, and then no 0x60 bytes are left to check.
        const size_t loaded = std::min<size_t>(c.bytes, kSaveRamSize);
        // For the empty file data() may be null, which memcmp must not be given even with length
        // 0.
        if (loaded > 0) {
            EXPECT_EQ(0, std::memcmp(Memory.SaveRam, data.data(), loaded));
        }
        for (size_t i = loaded; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;
    }
    QrxHostClearMessages();
    EXPECT_FALSE(Memory.LoadSRAM(Path("missing.srm").c_str()));
    // The buffer still held the last case's random bytes, so a missing file must reset it to 0x60
    // as well as return false.
    for (size_t i = 0; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;
    fs::create_directories(Path("dir.srm"));
    EXPECT_FALSE(Memory.LoadSRAM(Path("dir.srm").c_str()));
}

TEST_F(MemmapFilesTest, BatteryRamSizesFollowTheHeader) {
    struct Case {
        const char* name;
        Args image;
        // Code n stands for 1024 << n bytes, capped at 128 KB: code 8 would be 262144 and becomes
        // 131072. The S-RTC map adds 25 bytes, even when there is no battery RAM in front of them.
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
        // The whole buffer is filled, so the length of the saved file can come only from the
        // header and not from how much was written.
        std::memcpy(Memory.SaveRam, pattern.data(), kSaveRamSize);
        ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
        ASSERT_EQ(fs::file_size(srm), c.fileBytes);
        Bytes saved;
        ASSERT_TRUE(qrxtest::ReadFile(srm, saved));
        // Rounds down to whole KB to drop the clock block: 8217 becomes 8192 and 131097 becomes
        // 131072. The file of 25 bytes has no game data, so it gets 0.
        const size_t game = c.fileBytes >= 8192 ? (c.fileBytes & ~size_t{0x3FF}) : 0;
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        EXPECT_EQ(0, std::memcmp(Memory.SaveRam, pattern.data(), game)) << "game data survives";
        // The clock block is compared with the saved file, not with the random pattern. The S-RTC
        // case without battery RAM skips this check, since game is 0 there.
        if (c.fileBytes > game && game > 0) {
            EXPECT_EQ(0, std::memcmp(Memory.SaveRam + game, saved.data() + game, 25)) << "clock block read back";
        }
    }
}

TEST_F(MemmapFilesTest, SaveRamWithoutAnImageWritesNothing) {
    ASSERT_TRUE(Load(MakeImage("x.sfc", {"--map", "lorom"})));
    // An empty path means that no image is loaded. The save then counts as successful although no
    // file is created.
    Memory.ImagePath.clear();
    EXPECT_TRUE(Memory.SaveSRAM(Path("never.srm").c_str()));
    EXPECT_FALSE(fs::exists(Path("never.srm")));
}

// A failed write returns false, keeps the previous file and keeps the dirty flag.
TEST_F(MemmapFilesTest, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(Load(MakeImage("keep.sfc", {"--map", "lorom", "--sram-code", "3"})));
    const Bytes old = RandomBytes(8192, 1);
    // target prepares the file system and returns the path to save to. before and after enclose
    // the save alone, and either may be empty.
    struct Case {
        const char* name;
        std::function<std::string(MemmapTest&)> target;
        std::function<void()> before;
        std::function<void()> after;
    };
    // Each case makes the save fail in a different place. The 300-character name exceeds the 255
    // bytes that common file systems allow for one name, and a path below a plain file cannot be
    // opened. Only the disk-full case has an earlier regular file at the target itself, so it is
    // the one that checks the old contents.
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
             // By default this signal ends the process when a write crosses the limit. Ignored, it
             // lets the write return an error that SaveSRAM can report.
             signal(SIGXFSZ, SIG_IGN);
             rlimit limit{4096, RLIM_INFINITY};
             getrlimit(RLIMIT_FSIZE, &limit);
             // 4096 is half of the 8192 bytes to be saved, so the write fails partway. Only the
             // soft limit is lowered, because a process may raise that again up to the hard limit
             // without privileges.
             limit.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             // Lifts the soft limit back to the hard one, so that later cases can write full-size
             // files.
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
             signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.target(*this);
        std::error_code ec;
        // Asked after target has run, since that call may create the file. The error code overload
        // keeps an unusable path, such as the overlong name, from throwing; such a path counts as
        // not existing.
        const bool existed = fs::is_regular_file(target, ec);
        // Contents that differ from the old file, so a save that did overwrite it would be
        // noticed.
        std::memset(Memory.SaveRam, 0xEE, 8192);
        CPU.SaveRamDirty = 1;
        QrxHostClearMessages();
        if (c.before) c.before();
        const bool ok = Memory.SaveSRAM(target.c_str());
        // Undone right after the save and before any check, so that the file-size limit cannot
        // disturb the rest of the test program.
        if (c.after) c.after();
        EXPECT_FALSE(ok);
        EXPECT_EQ(CPU.SaveRamDirty, 1);
        EXPECT_FALSE(QrxHostTakeMessages().empty()) << "a failed save is reported";
        // A failed save must also clean up its partly written temporary file.
        EXPECT_FALSE(fs::exists(target + ".tmp", ec));
        if (existed) {
            Bytes now;
            ASSERT_TRUE(qrxtest::ReadFile(target, now));
            EXPECT_TRUE(now == old) << "the previous save is intact";
        }
    }
    // The first case's directory must still be one, neither removed nor replaced by a file.
    EXPECT_TRUE(fs::is_directory(Path("isdir.srm")));
}

// A battery RAM file that is there but cannot be opened (a link that loops here;
// a file the user may not read takes the same path) or read (a directory) is
// reported, and no save replaces it: it may hold the only copy of the saves.
TEST_F(MemmapFilesTest, UnreadableBatteryRamFileIsReportedAndNeverSavedOver) {
    ASSERT_TRUE(Load(MakeImage("unread.sfc", {"--map", "lorom", "--sram-code", "3"})));
    // make creates the unreadable entry and returns its path; unchanged tells afterwards whether
    // that entry is still what make created.
    struct Case {
        const char* name;
        std::function<std::string(MemmapTest&)> make;
        std::string reportStart;
        std::function<bool(const std::string&)> unchanged;
    };
    const std::vector<Case> cases = {
        {"a link to itself",
         [](MemmapTest& t) {
             // Opening a link that points to itself fails, because resolving it never reaches a
             // file.
             fs::create_symlink(t.Path("loop.srm"), t.Path("loop.srm"));
             return t.Path("loop.srm");
         },
         "Cannot open battery RAM file",
         [](const std::string& p) { return fs::is_symlink(p) && fs::read_symlink(p) == p; }},
        {"a directory",
         [](MemmapTest& t) {
             // A directory can be opened for reading on POSIX systems, but reading from it fails.
             // That is why this case expects a different message from the link.
             fs::create_directories(t.Path("dir.srm"));
             return t.Path("dir.srm");
         },
         "Read error in battery RAM file", [](const std::string& p) { return fs::is_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string srm = c.make(*this);
        QrxHostClearMessages();
        EXPECT_FALSE(Memory.LoadSRAM(srm.c_str()));
        const auto loadTexts = TakeTexts();
        ASSERT_EQ(loadTexts.size(), 1u);
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this text.
        EXPECT_EQ(loadTexts[0].rfind(c.reportStart + " \"" + srm + "\"", 0), 0u) << loadTexts[0];
        EXPECT_NE(loadTexts[0].find("The file is not written over."), std::string::npos) << loadTexts[0];
        for (size_t i = 0; i < kSaveRamSize; ++i) ASSERT_EQ(Memory.SaveRam[i], 0x60) << i;

        // Cleared so that the check for 1 below proves that the refused save itself marks the
        // battery RAM as unsaved.
        CPU.SaveRamDirty = 0;
        EXPECT_FALSE(Memory.SaveSRAM(srm.c_str()));
        EXPECT_EQ(TakeTexts(), std::vector<std::string>{"Battery RAM file \"" + srm +
                                                        "\" could not be read when the game was loaded; it is "
                                                        "not written over."});
        EXPECT_EQ(CPU.SaveRamDirty, 1) << "the battery RAM is still unsaved";
        EXPECT_TRUE(c.unchanged(srm));
        EXPECT_FALSE(fs::exists(srm + ".tmp"));
        // Another file name saves as usual.
        EXPECT_TRUE(Memory.SaveSRAM(Path("elsewhere.srm").c_str()));
        // The refusal belongs to the file name that failed to load, so the same battery RAM goes
        // to another name in full.
        EXPECT_EQ(fs::file_size(Path("elsewhere.srm")), 8192u);
    }
}

// A file 512 bytes longer than what a save writes holds a copier's header in
// front: the load says so once, and every save writes it back in front.
TEST_F(MemmapFilesTest, AHeaderInFrontIsKeptAtEverySave) {
    // fileBytes and savedBytes differ only where an S-RTC file lacks its clock block: 8704 bytes
    // are read and 8729 written, because the save adds the missing 25.
    struct Case {
        const char* name;
        const char* map;
        size_t fileBytes;   // the header, the battery RAM and, for the clock, its block
        size_t savedBytes;  // what a save writes
    };
    const std::vector<Case> cases = {
        {"8 KB behind the header", "lorom", 512 + 8192, 512 + 8192},
        {"an S-RTC cartridge's battery RAM and clock", "srtc", 512 + 8192 + 25, 512 + 8192 + 25},
        {"an S-RTC file without the clock's block gets it", "srtc", 512 + 8192, 512 + 8192 + 25},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeImage("head" + std::to_string(k) + ".sfc", {"--map", c.map, "--sram-code", "3"})));
        const std::string srm = Path("head" + std::to_string(k++) + ".srm");
        const Bytes old = RandomBytes(c.fileBytes, static_cast<uint32_t>(c.fileBytes));
        ASSERT_TRUE(qrxtest::WriteFile(srm, old));
        QrxHostClearMessages();
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        // Taking the messages here also empties the queue, so the check after the saves sees only
        // what the saves reported.
        const std::vector<std::string> notes = TakeTexts();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("taken as a header"), std::string::npos) << notes[0];
        EXPECT_EQ(0, std::memcmp(Memory.SaveRam, old.data() + 512, 8192)) << "the battery RAM behind the header";
        // Two saves, because the header must outlast the first one. The pattern shifts by one each
        // time, so a second save that wrote nothing would be caught.
        for (int save = 0; save < 2; ++save) {
            for (size_t i = 0; i < 8192; ++i) Memory.SaveRam[i] = static_cast<uint8_t>(i * 5 + save);
            ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
            Bytes now;
            ASSERT_TRUE(qrxtest::ReadFile(srm, now));
            ASSERT_EQ(now.size(), c.savedBytes);
            EXPECT_TRUE(std::equal(old.begin(), old.begin() + 512, now.begin())) << "the header, save " << save;
            for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(now[512 + i], static_cast<uint8_t>(i * 5 + save)) << i;
        }
        EXPECT_TRUE(TakeTexts().empty()) << "the saves say nothing";
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        EXPECT_EQ(TakeTexts().size(), 1u) << "the saved file is read as it was written";
        // The + 1 is the pattern of the second save, the last one written to this file.
        for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(Memory.SaveRam[i], static_cast<uint8_t>(i * 5 + 1)) << i;
        // A save to another file writes the battery RAM alone.
        ASSERT_TRUE(Memory.SaveSRAM(Path("other.srm").c_str()));
        // The header stays with the file it was read from, so the other file is 512 bytes shorter:
        // 8192 bytes, or 8217 with the clock.
        EXPECT_EQ(std::filesystem::file_size(Path("other.srm")), c.savedBytes - 512);
    }
}

// A file longer than the cartridge's battery RAM keeps the bytes past it: a save
// writes the battery RAM, then those bytes as they were read.
TEST_F(MemmapFilesTest, BytesPastTheCartridgesSizeAreKept) {
    struct Case {
        const char* name;
        const char* map;
        size_t game;  // the bytes a save writes in front of the kept ones
        size_t extra;
    };
    // None of the surplus sizes is 512, which would be taken as a header in front instead. 25
    // bytes behind a plain cartridge's RAM look like a clock block, yet they have to be kept like
    // any others.
    const std::vector<Case> cases = {
        {"25 bytes behind a plain cartridge's", "lorom", 8192, 25},
        {"100 bytes", "lorom", 8192, 100},
        {"three times the size", "lorom", 8192, 2 * 8192},
        {"past the largest battery RAM", "lorom", 8192, 200000},
        {"behind an S-RTC cartridge's clock block", "srtc", 8192 + 25, 40},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeImage("tail" + std::to_string(k) + ".sfc", {"--map", c.map, "--sram-code", "3"})));
        const std::string srm = Path("tail" + std::to_string(k++) + ".srm");
        const Bytes old = RandomBytes(c.game + c.extra, static_cast<uint32_t>(c.extra));
        ASSERT_TRUE(qrxtest::WriteFile(srm, old));
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        // New battery RAM contents, so the rewritten front of the file can be told from the part
        // that must stay as it was read.
        for (size_t i = 0; i < 8192; ++i) Memory.SaveRam[i] = static_cast<uint8_t>(i * 7);
        ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
        Bytes now;
        ASSERT_TRUE(qrxtest::ReadFile(srm, now));
        ASSERT_EQ(now.size(), old.size());
        for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(now[i], static_cast<uint8_t>(i * 7)) << i;
        // The comparison starts behind everything the save writes itself. For the S-RTC case that
        // is byte 8217, so the 25 clock bytes are not compared.
        EXPECT_TRUE(std::equal(now.begin() + static_cast<std::ptrdiff_t>(c.game), now.end(),
                               old.begin() + static_cast<std::ptrdiff_t>(c.game)))
            << "the kept bytes";
    }
}

}  // namespace
