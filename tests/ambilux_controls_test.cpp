// The display client's input: the key table and its three exports, keys and
// buttons from the window, the windowed input pump with its relative and
// absolute pointer, the pointer grab and its loss and return with the focus.
#include <gtest/gtest.h>

#include <strings.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace {

using qrxtest::ClientEvent;
using qrxtest::ClientSession;

TEST(AmbiluxKeyTable, NamesByScanCodeAndInvalidOutside) {
    // The table covers 0 to 110, so 111 is the first code outside it. Code 109 lies inside but has
    // only a placeholder name. The function takes a signed byte, so codes above 127 would arrive
    // as negative numbers; the last rows show that those are refused and do not index before the
    // table.
    const struct {
        int scan;
        const char* name;
    } cases[] = {
        {0, "Invalid"},
        {1, "ESC"},
        {14, "Backspace"},
        {28, "Enter"},
        {41, "Tilde"},
        {57, "Spacebar"},
        {72, "Keypad 8"},
        {83, "Keypad period"},
        {84, "Sys Request"},
        {87, "F11"},
        {95, "Pause - no MGL equivalent!"},
        {97, "Up arrow"},
        {105, "Delete"},
        {109, "?Key 109?"},
        {110, "Break - no MGL equivalent!"},
        {111, "Invalid"},
        {127, "Invalid"},
        {-1, "Invalid"},
        {-128, "Invalid"},
    };
    for (const auto& c : cases) EXPECT_STREQ(TSRKC_getKeyName(static_cast<int8_t>(c.scan)), c.name) << c.scan;
}

TEST(AmbiluxKeyTable, KeyCodesOfScanCodes) {
    // The rows whose code differs from their scan code, some that do not,
    // and codes outside the table.
    const int cases[][2] = {
        {71, 104}, {72, 100}, {73, 106}, {75, 98},   {77, 99},  {79, 105}, {80, 101}, {81, 107}, {82, 102}, {83, 103},
        {90, 96},  {91, 108}, {92, 97},  {93, 84},   {94, 109}, {96, 71},  {97, 72},  {98, 73},  {99, 75},  {100, 77},
        {101, 79}, {102, 80}, {103, 81}, {104, 82},  {105, 83}, {0, 0},    {1, 1},    {28, 28},  {74, 74},  {76, 76},
        {84, 84},  {88, 88},  {95, 95},  {110, 110}, {111, 0},  {127, 0},  {-1, 0},   {-111, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TSRKC_PMkeyToMGLKeycode(static_cast<int8_t>(c[0])), c[1]) << c[0];
}

TEST(AmbiluxKeyTable, ScanCodeOfAKeyCodeIsTheLowestRowHoldingIt) {
    // The way back is not an exact inverse. Scan codes 84 and 93 both give key code 84, and
    // looking up 84 returns the lower row, so 93 does not survive the round trip. A key code that
    // no row holds, such as 90, gives 0.
    const int cases[][2] = {
        {84, 84}, {106, 73}, {107, 81}, {108, 91}, {109, 94},  // held by two rows
        {72, 97}, {100, 72}, {96, 90},  {28, 28},  {1, 1},    {90, 0},
        {93, 0},  {94, 0},   {111, 0},  {-1, 0},   {127, 0},  // held by none
    };
    for (const auto& c : cases) EXPECT_EQ(TSRKC_MGLkeyToPMKeycode(static_cast<int8_t>(c[0])), c[1]) << c[0];
}

// The example scan codes in the headless script's help (ambilux.h): each
// names its key, and the arrows are among them.
TEST(AmbiluxKeyTable, TheScriptHelpsExampleCodesNameTheirKeys) {
    const std::string header = qrxtest::ReadText(QRX_SOURCE_DIR "/src/ambilux/ambilux.h");
    // The list is cut out of the header's comment between these two markers, so rewording the help
    // there can break this test.
    const size_t from = header.find("hex: "), to = header.find(" ...)", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string list;
    for (char c : header.substr(from + 5, to - from - 5))
        if (c != '/') list += c == '\n' ? ' ' : c;
    std::set<std::string> named;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        std::istringstream words(item);
        std::string name, word;
        std::vector<std::string> parts;
        while (words >> word) parts.push_back(word);
        ASSERT_GE(parts.size(), 2u) << item;
        // The last word of an item is the scan code and all words before it form the name: "Up
        // arrow 97" gives the name "Up arrow" and the code 97.
        for (size_t i = 0; i + 1 < parts.size(); ++i) name += (i ? " " : "") + parts[i];
        const int scan = std::stoi(parts.back());
        // Case is ignored here, so the help may write a name in its own way. The arrow names
        // looked up below must match exactly.
        EXPECT_EQ(strcasecmp(TSRKC_getKeyName(static_cast<int8_t>(scan)), name.c_str()), 0)
            << name << " " << scan << " is " << TSRKC_getKeyName(static_cast<int8_t>(scan));
        named.insert(name);
    }
    for (const char* arrow : {"Up arrow", "Down arrow", "Left arrow", "Right arrow"})
        EXPECT_EQ(named.count(arrow), 1u) << arrow;
}

// Starts a 16-bit client for each test and feeds it input as window messages. Results are read
// with TakeEvents, which hands over the events gathered since its last call, so each check sees
// only its own input.
class AmbiluxInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(session_.Start(qrxtest::ScratchDir("ambilux_input"), 256, 239, 16), TSRKC_INIT_OK);
        c_ = TSRKC_clientState();
        const qplat::UiRect desktop = qplat::UiDesktop();  // the pump measures from its centre
        cx_ = desktop.width / 2;
        cy_ = desktop.height / 2;
    }
    void TearDown() override { session_.Stop(); }

    void Post(uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2 = 0) {
        qplat::UiPost(c_->clientWindow, message, p1, p2);
        session_.Sync();
    }
    // Packs a key message with the flags in the low 16 bits and the scan code above them: scan
    // code 28 adds 0x1C0000.
    void Key(uint32_t flags, uint32_t scan) { Post(qplat::kUiChar, flags | (qplat::MsgParam{scan} << 16)); }

    // A grabbed pointer movement to (CX + DX, CY + DY), then one pump.
    std::vector<ClientEvent> MoveAndPump(int32_t dx, int32_t dy) {
        // The message tells the client that the pointer has moved, and the pump does nothing
        // without it. The position is set afterwards, since the pump reads where the pointer is
        // when it runs and not what the message said.
        Post(qplat::kUiMouseMove, 0);
        qplat::UiSetPointerPosition(cx_ + dx, cy_ + dy);
        TSRKC_flushUserInput();
        session_.Sync();
        return session_.TakeEvents();
    }

    ClientSession session_;
    Smglclient* c_ = nullptr;
    int32_t cx_ = 0, cy_ = 0;
};

TEST_F(AmbiluxInput, KeysFromTheWindowCarryTheTableKeyCode) {
    using qplat::kKeyHasScanCode;
    // The event carries the key code from the table, not the scan code: 97 arrives as 0x48, which
    // is 72. A key released because the focus went away is marked in the last field, so the host
    // can tell it from a real release. Code 0x1FF does not fit in a byte and must be refused
    // whole, not cut down to its low bits.
    const struct {
        uint32_t flags, scan;
        std::vector<ClientEvent> events;
    } cases[] = {
        {kKeyHasScanCode, 28, {{IE_KEYDOWN, 28, 0}}},
        {kKeyHasScanCode | qplat::kKeyUp, 28, {{IE_KEYUP, 28, 0}}},
        {kKeyHasScanCode | qplat::kKeyUp | qplat::kKeyFocusLost, 1, {{IE_KEYUP, 1, IE_KEYUP_FOCUS_LOST}}},
        {kKeyHasScanCode, 97, {{IE_KEYDOWN, 0x48, 0}}},   // grey Up: pad 1's default Up
        {kKeyHasScanCode, 102, {{IE_KEYDOWN, 0x50, 0}}},  // grey Down
        {kKeyHasScanCode, 99, {{IE_KEYDOWN, 0x4B, 0}}},   // grey Left
        {kKeyHasScanCode, 100, {{IE_KEYDOWN, 0x4D, 0}}},  // grey Right
        {kKeyHasScanCode, 72, {{IE_KEYDOWN, 100, 0}}},    // keypad 8
        {kKeyHasScanCode | qplat::kKeyRepeat, 30, {{IE_KEYDOWN, 30, 0}}},
        {kKeyHasScanCode, 110, {{IE_KEYDOWN, 110, 0}}},
        {kKeyHasScanCode, 111, {}},  // outside the table: nothing
        {kKeyHasScanCode, 0x1FF, {}},
        {0, 28, {}},  // no scan code
    };
    for (const auto& c : cases) {
        Key(c.flags, c.scan);
        EXPECT_EQ(session_.TakeEvents(), c.events) << "scan " << c.scan << " flags " << c.flags;
    }
}

TEST_F(AmbiluxInput, AutoRepeatGivesRepeatedKeyDownsWithoutKeyUps) {
    // Only the first message lacks the repeat flag, as when a key is held down. The host sees
    // three equal key downs and a single key up.
    for (uint32_t i = 0; i < 3; ++i) Key(qplat::kKeyHasScanCode | (i ? uint32_t{qplat::kKeyRepeat} : 0u), 44);
    Key(qplat::kKeyHasScanCode | qplat::kKeyUp, 44);
    const std::vector<ClientEvent> want{
        {IE_KEYDOWN, 44, 0}, {IE_KEYDOWN, 44, 0}, {IE_KEYDOWN, 44, 0}, {IE_KEYUP, 44, 0}};
    EXPECT_EQ(session_.TakeEvents(), want);
}

TEST_F(AmbiluxInput, ButtonsAndCommands) {
    // Buttons 0 and 4 lie just outside the valid range of 1 to 3 and must give no event.
    for (qplat::MsgParam b = 0; b <= 4; ++b) {
        Post(qplat::kUiButtonDown, b);
        Post(qplat::kUiButtonUp, b);
    }
    const std::vector<ClientEvent> want{{IE_BUTTONDOWN, 1, 0}, {IE_BUTTONUP, 1, 0},   {IE_BUTTONDOWN, 2, 0},
                                        {IE_BUTTONUP, 2, 0},   {IE_BUTTONDOWN, 3, 0}, {IE_BUTTONUP, 3, 0}};
    EXPECT_EQ(session_.TakeEvents(), want);
    // The command number is in the low 16 bits, so the extra bit above must not reach the host.
    Post(qplat::kUiCommand, 0x10000 | 204);
    EXPECT_EQ(session_.commands, std::vector<uint32_t>{204});
}

TEST_F(AmbiluxInput, RelativeMovesAreLimitedToHalfTheFrame) {
    TSRKC_mouseGrab(1);
    // The limits are half of 256 and half of 239 rounded down, 128 and 119. A jump of 500 is cut
    // to them, while 7 and -3 pass unchanged.
    const struct {
        int32_t dx, dy;
        ClientEvent event;
    } cases[] = {
        {500, 0, {IE_MOUSEMOVE, 128, 0}},  // right
        {0, 500, {IE_MOUSEMOVE, 0, 119}},  // down is positive
        {-500, -500, {IE_MOUSEMOVE, -128, -119}},
        {7, -3, {IE_MOUSEMOVE, 7, -3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MoveAndPump(c.dx, c.dy), std::vector<ClientEvent>{c.event}) << c.dx << "," << c.dy;
        int32_t x = 0, y = 0;
        qplat::UiPointerPosition(&x, &y);
        // Each move is measured from the centre, so without putting the pointer back the next one
        // would include this one again.
        EXPECT_EQ(x, cx_);  // put back on the centre
        EXPECT_EQ(y, cy_);
    }
    // No movement: nothing, and the pump stays quiet until the next move.
    EXPECT_TRUE(MoveAndPump(0, 0).empty());
    // The pointer is moved here without a mouse message, which is why the pump reports nothing
    // although the position has changed.
    qplat::UiSetPointerPosition(cx_ + 5, cy_);
    TSRKC_flushUserInput();
    EXPECT_TRUE(session_.TakeEvents().empty());
}

TEST_F(AmbiluxInput, AbsoluteModeStartsAtTheCentreAndStaysInsideTheFrame) {
    TSRKC_mouseGrab(1);
    TSRKC_setMouseModeRelative(0);
    // Switching to absolute mode reports the starting position at once, the middle of the frame.
    EXPECT_EQ(session_.TakeEvents(), (std::vector<ClientEvent>{{IE_MOUSEMOVE, 128, 119}}));
    // Moves add up from row to row: 128 + 10 = 138 and 119 + 20 = 139, then both stop at the last
    // pixel (255, 238), then at 0. The final row counts from that corner, so the overshoot was not
    // remembered.
    const struct {
        int32_t dx, dy;
        ClientEvent event;
    } cases[] = {
        {10, 20, {IE_MOUSEMOVE, 138, 139}},
        {500, 500, {IE_MOUSEMOVE, 255, 238}},
        {-1000, -1000, {IE_MOUSEMOVE, 0, 0}},
        {3, 1, {IE_MOUSEMOVE, 3, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(MoveAndPump(c.dx, c.dy), std::vector<ClientEvent>{c.event});
    TSRKC_setMouseModeRelative(1);
    // Going back to relative mode sends nothing, and the next move is a plain distance again.
    EXPECT_TRUE(session_.TakeEvents().empty());
    EXPECT_EQ(MoveAndPump(-2, 0), (std::vector<ClientEvent>{{IE_MOUSEMOVE, -2, 0}}));
}

TEST_F(AmbiluxInput, UngrabbedPointerIsNotPumped) {
    EXPECT_TRUE(MoveAndPump(40, 40).empty());
    TSRKC_mouseGrab(1);
    // Grabs are not counted, so the single release below is enough after two requests.
    TSRKC_mouseGrab(1);  // again: no change
    EXPECT_EQ(MoveAndPump(40, 0).size(), 1u);
    TSRKC_mouseGrab(0);
    EXPECT_TRUE(MoveAndPump(40, 0).empty());
}

TEST_F(AmbiluxInput, FocusLossDropsTheGrabAndItsReturnRestoresIt) {
    TSRKC_mouseGrab(1);
    // The last argument is the focus state: 0 when it is lost, 1 when it comes back.
    Post(qplat::kUiFocus, 0, 0);
    EXPECT_TRUE(MoveAndPump(40, 0).empty());
    Post(qplat::kUiFocus, 0, 1);
    EXPECT_EQ(MoveAndPump(40, 0), (std::vector<ClientEvent>{{IE_MOUSEMOVE, 40, 0}}));
    // A grab request while ungrabbed by the focus forgets the focus's mark.
    Post(qplat::kUiFocus, 0, 0);
    // The host gives up the grab while the focus is away, so the returning focus must not bring it
    // back.
    TSRKC_mouseGrab(0);
    Post(qplat::kUiFocus, 0, 1);
    EXPECT_TRUE(MoveAndPump(40, 0).empty());
}

}  // namespace
