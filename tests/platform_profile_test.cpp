// The settings profile file: exact values, partial files, safe rewrites.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"
#include "testutil.h"

namespace {

using qrxtest::ReadText;

// Drives QplatProfile against a file in a scratch directory. A test seeds the file with WriteText
// or leaves it absent, constructs a profile on its path, changes it with Write and settles it with
// Close, then compares the bytes on disk or asks a second profile. Write returning true only means
// that the change was accepted; whether it reached the disk is known from Close, with the reason
// in Error. Tests of failing paths also count directory entries, which exposes a temporary left
// behind.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Takes ints so that a table can mix character literals with numbers. Each is cut to its low eight
// bits, so '/' becomes 0x2F and 0xFF stays 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(PlatformProfile, ValuesRoundTripByteForByte) {
    const std::string path = qrxtest::ScratchDir("profile") + "/QUORIX.INI";
    struct Case {
        const char* application;
        const char* key;
        std::vector<uint8_t> value;
    };
    // The path value holds a blank, '=', brackets, a newline, a zero and 0xFF, each of which could
    // break a line of text if it were stored raw. The last case has no bytes at all: it must still
    // be found, unlike a key that was never written.
    const std::vector<Case> cases = {
        {"Sound options", "Sound Quality", Bytes({4, 0, 0, 0})},
        {"Sound options", "Stereo enabled", Bytes({1})},
        {"General options", "Path to SNES ROMs", Bytes({'/', 'a', ' ', '=', '[', ']', '\n', 0, 0xFF})},
        {"Keyboard options", "Pad 1 Top-left button", Bytes({0x10})},
        {"Video options", "Empty", {}},
    };
    {
        // The inner block destroys the writing profile before the next one opens, so the values
        // read below can only come from the file.
        QplatProfile profile(path);
        for (const Case& c : cases) ASSERT_TRUE(profile.Write(c.application, c.key, c.value.data(), c.value.size()));
        ASSERT_TRUE(profile.Close()) << profile.Error();
    }
    QplatProfile again(path);
    EXPECT_TRUE(again.Error().empty());
    for (const Case& c : cases) {
        std::vector<uint8_t> read;
        ASSERT_TRUE(again.Query(c.application, c.key, read)) << c.key;
        EXPECT_EQ(read, c.value) << c.key;
    }
    std::vector<uint8_t> missing;
    // Both names must match: the first query has a known application with an unknown key, the
    // second a known key under an unknown application.
    EXPECT_FALSE(again.Query("Sound options", "No such key", missing));
    EXPECT_FALSE(again.Query("No such application", "Sound Quality", missing));
}

TEST(PlatformProfile, WritingSomeKeysKeepsTheOthers) {
    const std::string path = qrxtest::ScratchDir("profile") + "/QUORIX.INI";
    // Values are stored as two hex digits a byte, so 07000000 is the four bytes 07 00 00 00 and 00
    // is a single zero byte.
    WriteText(path, "[Sound options]\nSound Quality=07000000\nStereo enabled=00\n[Video options]\n16 bit color=01\n");
    QplatProfile profile(path);
    const uint8_t stereo = 1;
    ASSERT_TRUE(profile.Write("Sound options", "Stereo enabled", &stereo, 1));
    ASSERT_TRUE(profile.Close()) << profile.Error();
    EXPECT_EQ(ReadText(path),
              "[Sound options]\nSound Quality=07000000\nStereo enabled=01\n[Video options]\n16 bit color=01\n");
}

TEST(PlatformProfile, UnchangedProfileIsNotRewritten) {
    const std::string path = qrxtest::ScratchDir("profile") + "/QUORIX.INI";
    const std::string text = "[A]\nkey=00\n# a note the file keeps\n";
    WriteText(path, text);
    QplatProfile profile(path);
    // Writes the byte the file already holds. The call succeeds but leaves nothing to save, and
    // the '#' line, which is neither a section nor a key, must survive unchanged.
    const uint8_t same = 0;
    ASSERT_TRUE(profile.Write("A", "key", &same, 1));
    ASSERT_TRUE(profile.Close());
    EXPECT_EQ(ReadText(path), text);
}

TEST(PlatformProfile, MalformedLinesAreSkipped) {
    const std::string path = qrxtest::ScratchDir("profile") + "/QUORIX.INI";
    // In order: a key before any section, an odd number of digits, digits that are not hex, a line
    // without '=', an empty key, and an empty section name. Only good=0aFF is valid; it shows that
    // both letter cases and a carriage return at the end are accepted, giving 0A FF.
    WriteText(path, "orphan=01\n[A]\nodd=123\nnothex=zz\nnoequals\n=01\ngood=0aFF\r\n[]\nlost=01\n");
    QplatProfile profile(path);
    std::vector<uint8_t> value;
    EXPECT_TRUE(profile.Query("A", "good", value));
    EXPECT_EQ(value, Bytes({0x0A, 0xFF}));
    // Asking for "lost" under A shows that the empty section header ends section A instead of
    // being passed over, which would have given its key to A.
    for (const char* key : {"orphan", "odd", "nothex", "noequals", "", "lost"})
        EXPECT_FALSE(profile.Query("A", key, value)) << key;
    EXPECT_FALSE(profile.Query("", "lost", value));
}

TEST(PlatformProfile, NamesThatCannotBeStoredAreRefused) {
    const std::string path = qrxtest::ScratchDir("profile") + "/QUORIX.INI";
    QplatProfile profile(path);
    const uint8_t byte = 1;
    // These names would be misread in a file of [section] and key=value lines. Each is tried as
    // the application and as the key, since both positions must refuse it.
    for (const char* bad : {"", "a=b", "two\nlines", "[start", "end]"}) {
        EXPECT_FALSE(profile.Write(bad, "key", &byte, 1)) << bad;
        EXPECT_FALSE(profile.Write("A", bad, &byte, 1)) << bad;
    }
    // With every write refused nothing has changed, so Close succeeds without creating a file.
    EXPECT_TRUE(profile.Close());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PlatformProfile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    if (geteuid() == 0) GTEST_SKIP() << "a read-only directory does not stop root";
    const std::string dir = qrxtest::ScratchDir("profile");
    const std::string path = dir + "/QUORIX.INI";
    WriteText(path, "[A]\nkey=00\n");
    // Without write permission on the directory no new entry can be made in it, though the profile
    // itself stays writable. Writing straight into the old file would therefore succeed here and
    // be caught by the checks below.
    chmod(dir.c_str(), 0555);
    QplatProfile profile(path);
    const uint8_t byte = 1;
    ASSERT_TRUE(profile.Write("A", "key", &byte, 1));
    EXPECT_FALSE(profile.Close());
    EXPECT_FALSE(profile.Error().empty());
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(ReadText(path), "[A]\nkey=00\n");
    // The directory iterator leaves out "." and "..", so a count of 1 is the profile alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(PlatformProfile, ProfileNameTakenByADirectoryFailsWithoutLeftovers) {
    const std::string dir = qrxtest::ScratchDir("profile");
    const std::string path = dir + "/QUORIX.INI";
    // A file cannot be renamed over a directory, so the save has to fail at the target name. The
    // entry inside lets the test see that the directory was not cleared to make room.
    std::filesystem::create_directories(path + "/inside");
    QplatProfile profile(path);
    const uint8_t byte = 1;
    ASSERT_TRUE(profile.Write("A", "key", &byte, 1));
    EXPECT_FALSE(profile.Close());
    EXPECT_FALSE(profile.Error().empty());
    EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(PlatformProfile, WriteGoesThroughRename) {
    // A second name for the old file keeps the old contents: the new file
    // replaced the name instead of being written into the old one.
    const std::string dir = qrxtest::ScratchDir("profile");
    const std::string path = dir + "/QUORIX.INI";
    WriteText(path, "[A]\nkey=00\n");
    ASSERT_EQ(link(path.c_str(), (dir + "/old").c_str()), 0);
    QplatProfile profile(path);
    const uint8_t byte = 1;
    ASSERT_TRUE(profile.Write("A", "key", &byte, 1));
    ASSERT_TRUE(profile.Close());
    EXPECT_EQ(ReadText(path), "[A]\nkey=01\n");
    EXPECT_EQ(ReadText(dir + "/old"), "[A]\nkey=00\n");
}

// A profile whose file is there but could not be read is never written over:
// a fresh file would lose what it holds (a changed key, a foreign section).
TEST(PlatformProfile, ProfileThatCouldNotBeReadIsNeverWrittenOver) {
    const std::string text = "[Keyboard options]\nPad 1 Start button=39\n[Another program]\nits key=0102\n";
    struct Case {
        const char* what;
        bool needsModes;  // file modes must bind
        // Puts the unreadable object at path. The pipe has no contents, so its version ignores the
        // text.
        void (*make)(const std::string& path, const std::string& text);
    };
    const Case cases[] = {
        {"a file without read permission", true,
         [](const std::string& path, const std::string& text) {
             WriteText(path, text);
             chmod(path.c_str(), 0);
         }},
        {"a pipe", false,
         [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        const std::string dir = qrxtest::ScratchDir("profile");
        const std::string path = dir + "/QUORIX.INI";
        chmod(dir.c_str(), 0777);  // the directory itself would let a new file in
        c.make(path, text);
        {
            // Lives only for this block, so the checks after it run with the original rights
            // again. Where it is not active, file modes would not stop the read and the case is
            // skipped.
            qrxtest::WithoutRootRights rights;
            if (c.needsModes && !rights.Active()) continue;
            QplatProfile profile(path);
            // The failed read is already reported by the constructor, before anything is written.
            EXPECT_NE(profile.Error().find("cannot read"), std::string::npos) << c.what << ": " << profile.Error();
            const uint8_t key = 0x1C;
            // The profile still accepts the change in memory; the refusal comes from Close, whose
            // message replaces or extends the first one.
            ASSERT_TRUE(profile.Write("Keyboard options", "Pad 1 Start button", &key, 1));
            EXPECT_FALSE(profile.Close()) << c.what;
            EXPECT_NE(profile.Error().find("not written over"), std::string::npos) << c.what << ": " << profile.Error();
        }
        struct stat info {};
        // lstat looks at the name itself, so the type tells whether the object is still the one
        // that was put there.
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << c.what;
        if (S_ISREG(info.st_mode)) {
            // Gives back read permission so that the contents can be compared. The pipe is only
            // checked by type, because opening it for reading would block with no writer.
            chmod(path.c_str(), 0644);
            EXPECT_EQ(ReadText(path), text) << c.what;
        } else {
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << c.what;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
            << c.what << ": no temporary is left";
    }
}

// A profile that is a symbolic link is written through it, as the battery
// RAM and the saved states are: the link stays and the file it names gets the
// new contents. A link that names nothing is replaced by the file.
TEST(PlatformProfile, SymbolicLinkIsWrittenThrough) {
    struct Case {
        const char* what;
        std::string link;    // what QUORIX.INI points at, relative to its directory or absolute
        std::string target;  // the file that ends up holding the profile, relative to the directory
        bool linkStays;
    };
    // Comes before the table because the absolute link is built from it.
    const std::string dir = qrxtest::ScratchDir("profile");
    const Case cases[] = {
        {"a relative link into another directory", "settings/real.ini", "settings/real.ini", true},
        {"an absolute link", dir + "/settings/absolute.ini", "settings/absolute.ini", true},
        {"a link to a link", "settings/hop", "settings/after-hop.ini", true},
        {"a link that names nothing", "settings/missing.ini", "QUORIX.INI", false},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty directory; otherwise the link of the previous case would
        // be in the way and the entry counts would not hold.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/settings");
        for (const char* name : {"/settings/real.ini", "/settings/absolute.ini", "/settings/after-hop.ini"})
            WriteText(dir + name, "[A]\nkey=00\n[Kept]\nother=05\n");
        // A relative link is resolved from the directory that holds it, so this one names
        // settings/after-hop.ini. The third case thus goes from QUORIX.INI to settings/hop and on
        // to that file.
        std::filesystem::create_symlink("after-hop.ini", dir + "/settings/hop");
        const std::string path = dir + "/QUORIX.INI";
        std::filesystem::create_symlink(c.link, path);
        QplatProfile profile(path);
        // A link that names nothing counts as an absent profile, not as one that could not be
        // read.
        EXPECT_TRUE(profile.Error().empty()) << c.what << ": " << profile.Error();
        const uint8_t byte = 1;
        ASSERT_TRUE(profile.Write("A", "key", &byte, 1));
        ASSERT_TRUE(profile.Close()) << c.what << ": " << profile.Error();
        EXPECT_EQ(std::filesystem::is_symlink(path), c.linkStays) << c.what;
        // Through a working link the old contents are loaded first, so the [Kept] section comes
        // back out. The dangling link gave an empty profile, and only the new key is written.
        const std::string expected = c.linkStays ? "[A]\nkey=01\n[Kept]\nother=05\n" : "[A]\nkey=01\n";
        EXPECT_EQ(ReadText(dir + "/" + c.target), expected) << c.what;
        // No temporary is left beside the link or the file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2)
            << c.what;
        // The four entries are the three seeded files and hop. In the last case this also shows
        // that settings/missing.ini was not created.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/settings"),
                                std::filesystem::directory_iterator()),
                  4)
            << c.what;
    }
}

}  // namespace
