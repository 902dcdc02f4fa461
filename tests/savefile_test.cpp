// The targets of the console's file writers: plain names, links followed to
// their files, and names that are no regular file refused and left alone;
// and the whole-file writer that goes through a temporary beside the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "port.h"
#include "savefile.h"
#include "specialnodes.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TEST(SaveTarget, FilesAndLinksAreTargetsAndOtherNodesAreRefused) {
    const std::string dir = qrxtest::ScratchDir("savefile_targets");
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/file", {1}));
    // The link text is relative, so it resolves against the link's own directory, not the working
    // directory.
    fs::create_symlink("file", dir + "/to_file");
    fs::create_symlink("nowhere", dir + "/dangling");
    struct Case {
        const char* what;
        std::string name, target;
    };
    // Only the link to a regular file changes the name. The expected path there is canonical
    // because the scratch directory may itself be reached through links. The last two cases are
    // not refusals: the name comes back unchanged, and a missing directory shows only when the
    // write is tried.
    const Case cases[] = {
        {"a name that is not there", dir + "/new", dir + "/new"},
        {"a regular file", dir + "/file", dir + "/file"},
        {"a link to a regular file: its file", dir + "/to_file", fs::canonical(dir + "/file").string()},
        {"a link that leads nowhere is replaced", dir + "/dangling", dir + "/dangling"},
        {"a name under a missing directory", dir + "/none/x", dir + "/none/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QrxSaveTarget t = QrxResolveSaveTarget(c.name);
        EXPECT_EQ(t.path, c.target);
        EXPECT_TRUE(t.refusal.empty()) << t.refusal;
    }
    for (const qrxtest::SpecialNode& node : qrxtest::MakeSpecialNodes(dir)) {
        SCOPED_TRACE(node.what);
        const QrxSaveTarget t = QrxResolveSaveTarget(node.path);
        EXPECT_TRUE(t.path.empty());
        // A find from position 0 that returns 0 is a prefix test, so the refusal may go on after
        // the node's own words.
        EXPECT_EQ(t.refusal.rfind(node.refusal, 0), 0u) << t.refusal;
    }
}

TEST(SaveTarget, WholeFilesReplaceTheTargetOrLeaveEverythingAsItWas) {
    const std::string dir = qrxtest::ScratchDir("savefile_writes");
    QrxHostSetEcho(false);
    // Far longer than the two bytes already in "real", so a write that left the old content or cut
    // the new one short would show.
    const Bytes bytes = qrxtest::RandomBytes(3000, 5);
    ASSERT_TRUE(qrxtest::WriteFile(dir + "/real", {9, 9}));
    fs::create_symlink("real", dir + "/to_real");
    for (const std::string& name : {dir + "/new", dir + "/to_real"}) {
        SCOPED_TRACE(name);
        // Emptied for each name, so the check after the write sees this write's messages alone.
        QrxHostClearMessages();
        ASSERT_TRUE(QrxWriteFileReplacing(name, bytes, "the test file"));
        Bytes back;
        ASSERT_TRUE(qrxtest::ReadFile(name, back));
        EXPECT_EQ(back, bytes);
        EXPECT_TRUE(QrxHostTakeMessages().empty());
    }
    // Reading back through the name cannot show this: a plain file put in the link's place would
    // give the same bytes.
    EXPECT_TRUE(fs::is_symlink(dir + "/to_real")) << "the link stays, its file takes the bytes";

    for (const qrxtest::SpecialNode& node : qrxtest::MakeSpecialNodes(dir)) {
        SCOPED_TRACE(node.what);
        QrxHostClearMessages();
        EXPECT_FALSE(QrxWriteFileReplacing(node.path, bytes, "the test file"));
        EXPECT_TRUE(qrxtest::StillThere(node));
        const std::vector<QrxHostMessage> messages = QrxHostTakeMessages();
        // Must stop here on a wrong count, since the next lines index the first message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, QRX_MSG_ERROR);
        EXPECT_EQ(messages[0].number, QRX_MSGNO_FILE);
        EXPECT_EQ(messages[0].text, "Cannot write the test file \"" + node.path + "\": " + node.refusal +
                                        ", not a regular file, and is left as it is.");
    }
    EXPECT_FALSE(QrxWriteFileReplacing(dir + "/none/x", bytes, "the test file")) << "no directory to write in";
    // Runs after the successful, refused and failed writes, so a temporary left in this directory
    // by one of them is caught.
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".tmp");
    QrxHostSetEcho(true);
}

}  // namespace
