// Where qrx-run's outputs and the battery-RAM save land when the name is not a
// plain file: a symbolic link is followed (the link stays, its target gets the
// bytes), and a device node is written in place or, for the battery RAM, left
// alone; neither is ever replaced by a regular file through the rename of a
// temporary. The test program writes its battery RAM, so the save happens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "specialnodes.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uintmax_t kBatteryRamBytes = 2048;  // the test program's header: 2 KB
constexpr uintmax_t kWorkRamBytes = 0x20000;

bool NoTemporariesIn(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".tmp") return false;
    return true;
}

TEST(AuditOutputFiles, LinkedOutputsKeepTheirLinksAndFillTheirTargets) {
    const std::string dir = qrxtest::ScratchDir("audit_links");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/save.real", {1, 2, 3}));
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/wram.real", {4}));
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/frame.real", {5}));
    fs::create_symlink("save.real", dir + "/save.srm");
    fs::create_symlink("wram.real", dir + "/wram.bin");
    fs::create_symlink(dir + "/frame.real", dir + "/frame.png");  // an absolute link too
    std::string err;
    const int rc = qrxtest::RunQrx({"--frames", "30", "--sram", dir + "/save.srm", "--dump-wram", dir + "/wram.bin",
                                    "--png", dir + "/frame.png", qrxtest::RomPath("host_sram")},
                                   &err);
    EXPECT_EQ(rc, 0) << err;
    for (const char* link : {"save.srm", "wram.bin", "frame.png"})
        EXPECT_TRUE(fs::is_symlink(dir + "/" + link)) << link;
    EXPECT_EQ(fs::file_size(dir + "/save.real"), kBatteryRamBytes);
    EXPECT_EQ(fs::file_size(dir + "/wram.real"), kWorkRamBytes);
    Bytes png;
    ASSERT_TRUE(qrxtest::ReadFile(dir + "/frame.real", png));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[2], 'N');
    EXPECT_EQ(png[3], 'G');
    EXPECT_TRUE(NoTemporariesIn(dir));
}

// Needs a device node of our own (creating one needs the right to, as root has);
// the system's /dev is never used, so a fault here cannot damage the machine.
TEST(AuditOutputFiles, DeviceNodesAreWrittenInPlaceAndNeverReplaced) {
    const std::string dir = qrxtest::ScratchDir("audit_devices");
    const std::string sink = dir + "/sink";  // like /dev/null: takes every byte
    const std::string full = dir + "/full";  // like /dev/full: every write fails
    if (mknod(sink.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
        mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "no right to create device nodes here";
    }
    std::string err;
    int rc = qrxtest::RunQrx({"--frames", "30", "--dump-wram", sink, "--png", sink, "--wav", sink, "--sram", sink,
                              qrxtest::RomPath("host_sram")},
                             &err);
    EXPECT_EQ(rc, 1) << "the battery RAM could not be saved, which fails the run";
    EXPECT_NE(err.find("Cannot write battery RAM file \"" + sink + "\"; the previous file is kept."), std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_character_file(sink));

    for (const char* option : {"--dump-wram", "--png", "--wav"}) {
        SCOPED_TRACE(option);
        rc = qrxtest::RunQrx({"--frames", "2", option, full, qrxtest::RomPath("host_sram")}, &err);
        EXPECT_EQ(rc, 1) << "a failed write to a device fails the run";
        EXPECT_TRUE(fs::is_character_file(full));
    }
    EXPECT_TRUE(NoTemporariesIn(dir));
}

// --save-state onto a pipe, a directory or a device: the run fails with the
// reason, and the node is left as it was.
TEST(AuditOutputFiles, SavedStatesOntoNodesThatAreNoFilesAreRefused) {
    const std::string dir = qrxtest::ScratchDir("audit_state_nodes");
    for (const qrxtest::SpecialNode& node : qrxtest::MakeSpecialNodes(dir, ".qrx")) {
        SCOPED_TRACE(node.what);
        std::string err;
        EXPECT_EQ(qrxtest::RunQrx({"--frames", "2", "--save-state", node.path, qrxtest::RomPath("host_sram")}, &err),
                  1);
        EXPECT_NE(err.find("Cannot write the saved state \"" + node.path + "\": " + node.refusal), std::string::npos)
            << err;
        EXPECT_TRUE(qrxtest::StillThere(node));
    }
    EXPECT_TRUE(NoTemporariesIn(dir));
}

}  // namespace
