// The server's side of the display protocol: names must end inside their
// 50-byte field and stay inside the run directory, frame sizes must fit the
// mapping, and blit rectangles must lie inside the frame and the screen.
// The packet is made here as a client would, in a private run directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tessark/protocol.h"

namespace {

// Puts client and server in one process: tests write the packet through packet_, as a client
// would, and check what the server functions make of it through state_.
class TessarkProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable array, and base_
        // copies it only afterwards.
        char pattern[] = "/tmp/qrx-proto-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        // Set before the first SharedAlloc, so nothing is allocated while the user's real run
        // directory is still in the environment.
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        ASSERT_TRUE(qplat::SharedAlloc(tsrk::kPacketBytes, &packet_));
        std::string why;
        ASSERT_TRUE(tsrk::ServerTakePacket(&state_, {0, 0, packet_.id, getpid()}, &why)) << why;
    }
    // Goes in reverse of SetUp: the server's side closes before the client's block is freed, and
    // the directory goes last. With ec, a failed removal does not throw.
    void TearDown() override {
        tsrk::ServerClose(&state_);
        qplat::SharedFree(&packet_);
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    // OFFSET counts bytes, not words, and is not checked: all four bytes must lie inside the
    // packet.
    void Word(size_t offset, int32_t value) { std::memcpy(Bytes() + offset, &value, sizeof value); }
    uint8_t* Bytes() { return static_cast<uint8_t*>(packet_.address); }
    std::string base_;
    qplat::SharedBlock packet_;
    tsrk::ServerState state_;
};

TEST_F(TessarkProtocol, ANamedPacketMustExistAndBeLargeEnough) {
    tsrk::ServerState other;
    std::string why;
    // Flipping the lowest bit gives an id that surely differs from the real one.
    EXPECT_FALSE(tsrk::ServerTakePacket(&other, {0, 0, packet_.id ^ 1u, getpid()}, &why));
    EXPECT_FALSE(tsrk::ServerTakePacket(&other, {0, 0, packet_.id, getpid() + 1}, &why));  // another owner
    qplat::SharedBlock small;
    // 1000 bytes fall 68 short of the packet size.
    ASSERT_TRUE(qplat::SharedAlloc(1000, &small));
    EXPECT_FALSE(tsrk::ServerTakePacket(&other, {0, 0, small.id, getpid()}, &why));
    EXPECT_EQ(why, "packet smaller than 1068 bytes");
    qplat::SharedFree(&small);
}

TEST_F(TessarkProtocol, APacketCutShortIsRefusedUntilItIsWholeAgain) {
    Word(tsrk::kWordMode, 640);
    const qplat::QueueElement element{0, 0, packet_.id, getpid()};
    // At 0 no page of the mapping is backed by the file any more, so touching it would raise
    // SIGBUS. At 1000 the first page stays readable, so only a look at the file's size can tell
    // that the packet is short.
    for (const off_t cut : {off_t{0}, off_t{1000}}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(ftruncate(packet_.handle, cut), 0);
        std::string why;
        EXPECT_FALSE(tsrk::ServerTakePacket(&state_, element, &why));
        EXPECT_EQ(why, "packet cut short");
        EXPECT_EQ(tsrk::PacketWord(state_, tsrk::kWordMode), 0);
        tsrk::SetPacketWord(&state_, tsrk::kWordModeResult, 1);  // goes nowhere, and does not fault
        ASSERT_EQ(ftruncate(packet_.handle, static_cast<off_t>(tsrk::kPacketBytes)), 0);
        // Bytes dropped by the cut come back as zeros, so the word has to be written again before
        // it can be read as 640.
        Word(tsrk::kWordMode, 640);
        EXPECT_TRUE(tsrk::ServerTakePacket(&state_, element, &why)) << why;
        EXPECT_EQ(tsrk::PacketWord(state_, tsrk::kWordMode), 640);
    }
}

TEST_F(TessarkProtocol, NamesEndInTheirFieldAndStayInTheRunDirectory) {
    const std::string longest = "\\SEM32\\" + std::string(49 - 7, 'A');  // 49 characters and the zero
    const struct {
        std::string text;
        // Says whether the loop writes a zero after the text; TAKEN is the verdict expected of
        // PacketName.
        bool terminated;
        bool taken;
    } cases[] = {
        {"\\SEM32\\TSRK_PM_WAKEUP", true, true},
        {longest, true, true},
        {"\\SEM32\\" + std::string(50 - 7, 'A'), false, false},  // no zero within 50 bytes
        {"\\SEM32\\../../home/x", true, false},
        {"\\SEM32\\..", true, false},
        {"\\SEM32\\a\\b", true, false},
        {"\\SEM32\\", true, false},
        {"\\QUEUES\\TSRK_CLIENT_LISTENER", true, false},  // the wrong kind
        {"/tmp/evil", true, false},
        {"\\SEM32\\with space", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The filler runs four bytes past the field, so no zero left by an earlier case can end an
        // unterminated name there.
        std::memset(Bytes() + tsrk::kSemNameOffset, 'Z', tsrk::kNameFieldBytes + 4);
        std::memcpy(Bytes() + tsrk::kSemNameOffset, c.text.data(), std::min<size_t>(c.text.size(), 50));
        // For the longest name the zero lands at index 49, the last byte of the field.
        if (c.terminated) Bytes()[tsrk::kSemNameOffset + c.text.size()] = 0;
        std::string name, why;
        EXPECT_EQ(tsrk::PacketName(state_, tsrk::kSemNameOffset, "\\SEM32\\", &name, &why), c.taken) << why;
        if (c.taken) {
            EXPECT_EQ(name, c.text);
        }
    }
}

TEST_F(TessarkProtocol, AFrameMustFitItsMapping) {
    qplat::SharedBlock frame;
    ASSERT_TRUE(qplat::SharedAlloc(256 * 239 * 2, &frame));
    // The block holds 122352 bytes, exactly 256x239 at 16 bits. 256x240 needs 122880, which is 30
    // pages of 4096, so a size rounded up to pages would wrongly let it in. Depth 12 and 65536x1x8
    // would fit by bytes and are refused for their values; two negative sides give a positive
    // product, so each side needs its own check.
    const struct {
        int32_t width, height, depth;
        bool taken;
    } cases[] = {
        {256, 239, 16, true},  {256, 239, 8, true},     {256, 240, 16, false},
        {512, 478, 16, false}, {256, 239, 32, false},   {256, 239, 12, false},
        {0, 239, 16, false},   {-256, -239, 16, false}, {65536, 1, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        Word(tsrk::kWordBufferId, static_cast<int32_t>(frame.id));
        Word(tsrk::kWordBufferWidth, c.width);
        Word(tsrk::kWordBufferHeight, c.height);
        Word(tsrk::kWordBufferDepth, c.depth);
        std::string why;
        EXPECT_EQ(tsrk::ServerSetBuffer(&state_, &why), c.taken) << why;
        // A refusal must also drop the frame that an earlier case had mapped.
        EXPECT_EQ(state_.frame.address != nullptr, c.taken);
    }
    Word(tsrk::kWordBufferId, static_cast<int32_t>(frame.id + 1));
    // With height 1 and depth 8 left from the last case, 16x1 is a harmless size, so the refusal
    // must come from the id.
    Word(tsrk::kWordBufferWidth, 16);
    std::string why;
    EXPECT_FALSE(tsrk::ServerSetBuffer(&state_, &why));
    qplat::SharedFree(&frame);
}

TEST_F(TessarkProtocol, BlitRectanglesLieInsideTheFrameAndTheScreen) {
    qplat::SharedBlock frame;
    ASSERT_TRUE(qplat::SharedAlloc(256 * 239 * 2, &frame));
    Word(tsrk::kWordBufferId, static_cast<int32_t>(frame.id));
    Word(tsrk::kWordBufferWidth, 256);
    Word(tsrk::kWordBufferHeight, 239);
    Word(tsrk::kWordBufferDepth, 16);
    std::string why;
    ASSERT_TRUE(tsrk::ServerSetBuffer(&state_, &why)) << why;
    // No SET_MODE runs here, so the screen size is put straight into the state.
    state_.modeWidth = 640;
    state_.modeHeight = 480;
    // A plain blit needs its source inside the frame and its destination corner on the screen; dw
    // and dh stay 0. A stretched one must fit the screen whole: dy 1 with dh 480 ends at 481 and
    // is refused.
    const struct {
        bool stretch;
        int32_t sx, sy, w, h, dx, dy, dw, dh;
        bool taken;
    } cases[] = {
        {false, 0, 0, 256, 239, 192, 120, 0, 0, true},
        {false, 0, 0, 256, 239, 384, 241, 0, 0, true},   // right at the edges
        {false, 0, 0, 256, 239, 640, 120, 0, 0, false},  // corner past the right edge
        {false, 0, 0, 256, 239, 0, 480, 0, 0, false},    // corner past the bottom
        {false, 0, 0, 256, 239, -1, 0, 0, 0, false},
        {false, 0, 0, 257, 239, 0, 0, 0, 0, false},  // wider than the frame
        {false, 1, 0, 256, 239, 0, 0, 0, 0, false},
        {false, 0, 0, 0, 239, 0, 0, 0, 0, false},
        {false, 0, 0, 256, 0x7FFFFFFF, 0, 0, 0, 0, false},  // overflowing sum
        {true, 0, 0, 256, 239, 0, 0, 640, 480, true},
        {true, 0, 0, 256, 239, 0, 0, 641, 480, false},
        {true, 0, 0, 256, 239, 0, 1, 640, 480, false},
        {true, 0, 0, 256, 239, 0, 0, 0, 480, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << c.stretch << " src " << c.sx << "," << c.sy << " " << c.w
                                        << "x" << c.h << " dst " << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh);
        const int32_t words[] = {c.sx, c.sy, c.w, c.h, c.dx, c.dy, c.dw, c.dh};
        // The eight words lie four bytes apart from kWordSourceX, so the order of the array above
        // is the packet's own.
        for (size_t i = 0; i < 8; ++i) Word(tsrk::kWordSourceX + 4 * i, words[i]);
        tsrk::BlitRect r{};
        EXPECT_EQ(tsrk::ServerBlitRect(state_, c.stretch, &r, &why), c.taken) << why;
    }
    // An area reaching past the screen's edge is cut there, source and
    // destination alike.
    const int32_t past[] = {0, 0, 256, 239, 500, 400};
    // Only six words are written; the destination size keeps the last case's 0 and 480, which a
    // plain blit must ignore.
    for (size_t i = 0; i < 6; ++i) Word(tsrk::kWordSourceX + 4 * i, past[i]);
    tsrk::BlitRect cut{};
    ASSERT_TRUE(tsrk::ServerBlitRect(state_, false, &cut, &why));
    // 640 - 500 leaves 140 columns and 480 - 400 leaves 80 rows.
    EXPECT_EQ((std::vector<int32_t>{cut.width, cut.height, cut.destWidth, cut.destHeight}),
              (std::vector<int32_t>{140, 80, 140, 80}));
    // Without a mode nothing is blitted.
    state_.modeWidth = state_.modeHeight = 0;
    tsrk::BlitRect r{};
    Word(tsrk::kWordDestX, 0);
    EXPECT_FALSE(tsrk::ServerBlitRect(state_, false, &r, &why));
    qplat::SharedFree(&frame);
}

}  // namespace
