// The dialog layer without a display: menus from a table, control states
// and the messages the user's actions give a dialog procedure, the modal
// loop, posts to a dialog that is gone, stretched bitmaps, message boxes
// and the file chooser's listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dialog.h"
#include "platform/threads.h"
#include "testutil.h"

namespace {

using namespace qplat;

// The comma expression sets the variable while the file's globals are initialized, so the backend
// choice is made before a test runs. The suite setup below checks the constant.
const bool kHeadless = (setenv("QUORIX_UI", "headless", 1), true);

struct Seen {
    uint32_t message;
    MsgParam p1, p2;
};
// Shared by all dialogs that use Recorder, so a test that creates a second dialog finds the
// messages of both in here.
std::vector<Seen> seen;

// The message is stored before the default handling, so messages that the handling itself causes
// come later in the list. Passing it on keeps the default behaviour the tests depend on, such as
// Esc ending the dialog.
MsgResult Recorder(Window dialog, uint32_t message, MsgParam p1, MsgParam p2) {
    seen.push_back({message, p1, p2});
    return DlgDefaultProc(dialog, message, p1, p2);
}

// The order of the rows matters: radios 20, 21 and 22 follow each other and form one run, while
// radio 5 is parted from them by other controls and so forms its own. Positions and sizes are in
// dialog units, not pixels. Control 34 is read-only, and control 40 names bitmap 7, which no one
// has registered at the start.
DialogTable TestTable() {
    return DialogTable{"Test",
                       100,
                       80,
                       {
                           {10, ControlKind::Check, "Check", 0, 0, 40, 10},
                           {20, ControlKind::Radio, "One", 0, 10, 40, 10},
                           {21, ControlKind::Radio, "Two", 0, 20, 40, 10},
                           {22, ControlKind::Radio, "Three", 0, 30, 40, 10},
                           {30, ControlKind::Spin, nullptr, 50, 0, 40, 12},
                           {31, ControlKind::HScroll, nullptr, 50, 14, 40, 10},
                           {32, ControlKind::List, nullptr, 50, 30, 40, 30},
                           {33, ControlKind::Entry, "start", 0, 60, 60, 12},
                           {34, ControlKind::Entry, nullptr, 0, 40, 40, 12, kCtlReadOnly},
                           {40, ControlKind::Bitmap, nullptr, 60, 60, 20, 10, 0, 7},
                           {1, ControlKind::DefaultButton, "Ok", 70, 70, 20, 10},
                           {5, ControlKind::Radio, "Alone", 0, 70, 40, 10},
                       }};
}

// Gives each test a fresh dialog built from the table, with the message list emptied after
// creation.
class DialogLayer : public ::testing::Test {
protected:
    Window dialog = 0;
    static void SetUpTestSuite() {
        ASSERT_TRUE(kHeadless);
        std::string why;
        ASSERT_TRUE(UiInitThread(&why)) << why;
    }
    void SetUp() override {
        seen.clear();
        dialog = DlgCreate(0, TestTable(), Recorder);
        ASSERT_NE(dialog, 0u);
        // Creating the dialog sends kDlgInit at least. Clearing it away lets a test count only
        // what its own actions cause.
        seen.clear();
    }
    // Also runs after a test whose modal loop has ended the dialog, so the handle may already be
    // dead here.
    void TearDown() override { DlgDestroy(dialog); }
    size_t Count(uint32_t message) {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Seen& s : seen) n += s.message == message;
        return n;
    }
};

TEST_F(DialogLayer, InitIsTheFirstMessageAndTheSizeScalesByOneFactor) {
    seen.clear();
    // A second dialog is needed because SetUp has already thrown away the first one's opening
    // messages.
    const Window other = DlgCreate(0, TestTable(), Recorder);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().message, kDlgInit);
    const UiRect r = DlgRect(other);
    EXPECT_EQ(r.width, 100 * kDialogUnitPixels);
    EXPECT_EQ(r.height, 80 * kDialogUnitPixels);
    const UiRect c = DlgControlRect(other, 30);
    EXPECT_EQ(c.x, 50 * kDialogUnitPixels);
    EXPECT_EQ(c.width, 40 * kDialogUnitPixels);
    DlgDestroy(other);
    EXPECT_FALSE(DlgAlive(other));
}

TEST_F(DialogLayer, ClicksToggleChecksAndRadiosStayOneInTheirRun) {
    DlgUserClick(dialog, 10);
    EXPECT_TRUE(DlgChecked(dialog, 10));
    ASSERT_EQ(Count(kDlgControl), 1u);
    // The control id sits in the low 16 bits and the notification code starts at bit 16, a layout
    // the other kDlgControl checks use too.
    EXPECT_EQ(seen.back().p1, 10u | (MsgParam{kNotifyClicked} << 16));
    DlgUserClick(dialog, 10);
    EXPECT_FALSE(DlgChecked(dialog, 10));

    // Checked up front so that the clicks on 21 and 22 would show up here if they cleared radios
    // beyond their own run.
    DlgSetCheck(dialog, 5, true);  // a radio of another run
    DlgUserClick(dialog, 21);
    DlgUserClick(dialog, 22);
    EXPECT_FALSE(DlgChecked(dialog, 20));
    EXPECT_FALSE(DlgChecked(dialog, 21));
    EXPECT_TRUE(DlgChecked(dialog, 22));
    EXPECT_TRUE(DlgChecked(dialog, 5));
    // The program's own call clears the rest of the run just as a click does: 22 was on and goes
    // off.
    DlgSetCheck(dialog, 20, true);
    EXPECT_FALSE(DlgChecked(dialog, 22));
}

// Both a click and a spin are tried, since neither may change the control nor send a notification
// while it is disabled.
TEST_F(DialogLayer, DisabledControlsTakeNoUserAction) {
    DlgEnable(dialog, 10, false);
    DlgUserClick(dialog, 10);
    DlgEnable(dialog, 30, false);
    DlgUserSpin(dialog, 30, 1);
    EXPECT_FALSE(DlgChecked(dialog, 10));
    EXPECT_EQ(Count(kDlgControl), 0u);
    EXPECT_FALSE(DlgEnabled(dialog, 10));
    EXPECT_TRUE(DlgEnabled(dialog, 20));
    EXPECT_FALSE(DlgEnabled(dialog, 999));  // no such control
}

TEST_F(DialogLayer, SpinValuesStayInTheirLimitsAndNotify) {
    DlgSpinSetLimits(dialog, 30, 512, 32768);
    DlgSpinSetValue(dialog, 30, 2048);
    EXPECT_EQ(Count(kDlgControl), 1u);  // setting it notifies, as the user's change does
    struct Case {
        // Typed text is reduced to its digits and then held to 512..32768: 99999 comes down to
        // 32768, 7 goes up to 512, 4x096 reads as 4096, and an empty entry ends at the lower
        // limit.
        const char* typed;
        int32_t value;
    } cases[] = {{"3000", 3000}, {"99999", 32768}, {"7", 512}, {"4x096", 4096}, {"", 512}};
    for (const Case& c : cases) {
        DlgUserType(dialog, 30, c.typed);
        EXPECT_EQ(DlgSpinValue(dialog, 30), c.value) << c.typed;
    }
    // Starts at the upper limit, so the step up has no room and stays at 32768, while the step
    // down gives 32767. The text has to follow the value.
    DlgSpinSetValue(dialog, 30, 32768);
    DlgUserSpin(dialog, 30, 1);
    EXPECT_EQ(DlgSpinValue(dialog, 30), 32768);
    DlgUserSpin(dialog, 30, -1);
    EXPECT_EQ(DlgSpinValue(dialog, 30), 32767);
    EXPECT_EQ(DlgText(dialog, 30), "32767");
}

TEST_F(DialogLayer, ScrollCommandsReachTheProcedureAndPositionsStayInRange) {
    DlgScrollSetRange(dialog, 31, 2, 128);
    // Positions outside 2..128 are moved to the nearer end rather than refused: 500 becomes 128
    // and 0 becomes 2.
    DlgScrollSetPos(dialog, 31, 500);
    EXPECT_EQ(DlgScrollPos(dialog, 31), 128);
    DlgScrollSetPos(dialog, 31, 0);
    EXPECT_EQ(DlgScrollPos(dialog, 31), 2);
    DlgUserScroll(dialog, 31, kScrollPageRight);
    ASSERT_EQ(Count(kDlgScroll), 1u);
    // For a scroll the control id and the command travel in separate parameters, unlike the packed
    // p1 of kDlgControl.
    EXPECT_EQ(seen.back().p1, 31u);
    EXPECT_EQ(seen.back().p2, MsgParam{kScrollPageRight});
    EXPECT_EQ(DlgScrollPos(dialog, 31), 2);  // the procedure moves it, not the layer
}

TEST_F(DialogLayer, ListSelectionNotifiesAndRefusesRowsItDoesNotHold) {
    // -1 stands for no selection, which is how an empty list starts.
    EXPECT_EQ(DlgListSelection(dialog, 32), -1);
    for (const char* item : {"a", "b", "c"}) DlgListAdd(dialog, 32, item);
    EXPECT_EQ(DlgListCount(dialog, 32), 3u);
    DlgUserSelect(dialog, 32, 2);
    EXPECT_EQ(DlgListSelection(dialog, 32), 2);
    EXPECT_EQ(seen.back().p1, 32u | (MsgParam{kNotifySelect} << 16));
    // With three items the rows are 0 to 2, so 3 is just past the end and -1 is before the start.
    // Both leave row 2 selected, and the count of 1 below shows that neither notified.
    DlgUserSelect(dialog, 32, 3);
    DlgUserSelect(dialog, 32, -1);
    EXPECT_EQ(DlgListSelection(dialog, 32), 2);
    EXPECT_EQ(Count(kDlgControl), 1u);
    DlgListSelect(dialog, 32, -1);  // the program may clear it, without a notification
    EXPECT_EQ(DlgListSelection(dialog, 32), -1);
    EXPECT_EQ(Count(kDlgControl), 1u);
}

TEST_F(DialogLayer, EntriesKeepTheirLimitAndReadOnlyOnesRefuseTyping) {
    EXPECT_EQ(DlgText(dialog, 33), "start");
    // The limit applies to the program's text as well, so eight letters are cut to four. Read-only
    // bars only the user, which is why DlgSetText still works on 34.
    DlgSetTextLimit(dialog, 34, 4);
    DlgSetText(dialog, 34, "abcdefgh");
    EXPECT_EQ(DlgText(dialog, 34), "abcd");
    // Had the typing been accepted, the limit would have left "type", so an unchanged "abcd" can
    // only mean a refusal.
    DlgUserType(dialog, 34, "typed");
    EXPECT_EQ(DlgText(dialog, 34), "abcd");
    DlgUserType(dialog, 33, "typed");
    EXPECT_EQ(DlgText(dialog, 33), "typed");
    EXPECT_EQ(seen.back().p1, 33u | (MsgParam{kNotifyChange} << 16));
}

TEST_F(DialogLayer, KeysAndFocusChangesReachTheProcedure) {
    EXPECT_FALSE(DlgUserKey(dialog, 46, true));  // the default leaves keys unused
    ASSERT_EQ(Count(kUiChar), 1u);
    // The flags are in the low half of p1 and the key's scan code, 46 here, starts at bit 16. The
    // true passed above marks a release, hence kKeyUp.
    EXPECT_EQ(seen.back().p1, MsgParam{kKeyHasScanCode | kKeyUp} | (46u << 16));
    DlgSetFocus(dialog, 34);  // the program's own move is not reported
    EXPECT_EQ(DlgFocus(dialog), 34);
    EXPECT_EQ(Count(kUiFocus), 0u);
    DlgUserFocus(dialog, 33);
    ASSERT_EQ(Count(kUiFocus), 1u);
    // The focus message names the control that lost the focus, 34, not the one that gained it.
    EXPECT_EQ(seen.back().p1, 34u);
    EXPECT_EQ(DlgFocus(dialog), 33);
}

TEST_F(DialogLayer, PushButtonsEndTheDialogAndTheModalLoopDrainsPosts) {
    // Posted messages are handled while the dialog runs; the button ends it.
    ASSERT_TRUE(UiPost(dialog, kUiUserMessage + 7, 1, 2));
    // Posted after the user message, so the loop has to handle that one first. The command carries
    // the id of the Ok button, and the same id comes back as the modal result.
    ASSERT_TRUE(UiPost(dialog, kUiCommand, 1, 0));
    EXPECT_EQ(DlgRunModal(dialog), 1u);
    EXPECT_EQ(Count(kUiUserMessage + 7), 1u);
    EXPECT_FALSE(DlgAlive(dialog));
    EXPECT_FALSE(UiPost(dialog, kUiUserMessage + 7, 0, 0));  // gone: dropped
}

TEST_F(DialogLayer, EscCancelsAndOtherKeysAreLeftUnused) {
    // The last argument is true for a release. A release of Esc has to leave the dialog running,
    // or the release of a key pressed earlier could close it.
    EXPECT_FALSE(DlgUserKey(dialog, 1, true));  // only the press cancels
    EXPECT_FALSE(DlgEnded(dialog));
    EXPECT_TRUE(DlgUserKey(dialog, 1, false));
    MsgResult result = 0;
    EXPECT_TRUE(DlgEnded(dialog, &result));
    EXPECT_EQ(result, MsgResult{kMbCancel});
    EXPECT_FALSE(DlgUserKey(dialog, 28, false));  // an ended dialog takes no keys
}

TEST_F(DialogLayer, PostsFromAnotherThreadReachTheRunningDialog) {
    const Window target = dialog;
    // The post may land before the modal loop starts or while it waits. The result is the same
    // either way, so the test needs no delay.
    const ThreadId poster = ThreadStart([target] { UiPost(target, kUiClose, 0, 0); }, 256 * 1024);
    ASSERT_NE(poster, 0u);
    EXPECT_EQ(DlgRunModal(dialog), MsgResult{kMbCancel});
    // The thread is waited for so that it doesn't run on into the next test.
    ThreadWait(poster);
}

// Both source sides are odd, so there is one true centre pixel at column 2, row 1, for the scaled
// centre to be compared with.
TEST(Bitmaps, StretchedToAnySizeTheCornersAndCentreAreTheBitmaps) {
    Bitmap source;
    source.width = 5;
    source.height = 3;
    // Each pixel gets its own colour: the centre is pixel 7 with 112, 113, 114, and the last,
    // pixel 14, ends at 226, which still fits a byte.
    for (int i = 0; i < 15; ++i)
        for (int c = 0; c < 3; ++c) source.rgb.push_back(static_cast<uint8_t>(i * 16 + c));
    auto at = [](const Bitmap& b, int x, int y) {
        const uint8_t* p = &b.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
        return std::vector<uint8_t>(p, p + 3);
    };
    // The sizes cover growing by uneven factors, a tall shape, and the source's own size, where
    // the checked pixels must come back unchanged.
    for (auto [w, h] : {std::pair{111, 76}, std::pair{320, 176}, std::pair{40, 300}, std::pair{5, 3}}) {
        const Bitmap out = ScaleBitmap(source, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(at(out, 0, 0), at(source, 0, 0));
        EXPECT_EQ(at(out, w - 1, 0), at(source, 4, 0));
        EXPECT_EQ(at(out, 0, h - 1), at(source, 0, 2));
        EXPECT_EQ(at(out, w - 1, h - 1), at(source, 4, 2));
        EXPECT_EQ(at(out, w / 2, h / 2), at(source, 2, 1)) << w << "x" << h;
    }
    // A zero side or an empty source gives a bitmap without pixels instead of a division by zero
    // or a read past the data.
    EXPECT_EQ(ScaleBitmap(source, 0, 10).rgb.size(), 0u);
    EXPECT_EQ(ScaleBitmap(Bitmap{}, 10, 10).rgb.size(), 0u);
}

TEST_F(DialogLayer, ABitmapControlShowsItsBitmapAndNothingWithoutOne) {
    EXPECT_EQ(DlgBitmapPicture(dialog, 40).width, 0);  // bitmap 7 was never registered
    Bitmap b;
    b.width = 2;
    b.height = 1;
    // One red and one blue pixel. Stretched, the first byte is the red of the top left corner and
    // the last byte the blue of the bottom right, so both ends are checked with one value.
    b.rgb = {255, 0, 0, 0, 0, 255};
    UiRegisterBitmap(7, b);
    const Bitmap shown = DlgBitmapPicture(dialog, 40);
    EXPECT_EQ(shown.width, 20 * kDialogUnitPixels);
    EXPECT_EQ(shown.height, 10 * kDialogUnitPixels);
    EXPECT_EQ(shown.rgb[0], 255);
    EXPECT_EQ(shown.rgb[shown.rgb.size() - 1], 255);
    // Registering an empty bitmap removes the entry. The registry outlives the test's dialog, so
    // this also restores the state the first line expects.
    UiRegisterBitmap(7, Bitmap{});
    EXPECT_EQ(UiFindBitmap(7), nullptr);
}

// Needs the thread's UI but no dialog, hence a fixture apart from DialogLayer.
class Menus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        ASSERT_TRUE(UiInitThread(&why)) << why;
    }
};

TEST_F(Menus, MnemonicsEnableByIdAndChoosingPostsTheCommand) {
    // The tilde marks the letter after it and is dropped from the text. The letter keeps its case,
    // L in one label and x in the other.
    char mnemonic = 0;
    EXPECT_EQ(MenuPlainText("~Load ROM...", &mnemonic), "Load ROM...");
    EXPECT_EQ(mnemonic, 'L');
    EXPECT_EQ(MenuPlainText("E~xit", &mnemonic), "Exit");
    EXPECT_EQ(mnemonic, 'x');

    static Window client = 0;
    // Static storage lets the window procedure below reach the list without a capture.
    static std::vector<MsgParam> commands;
    ASSERT_TRUE(UiRegisterClass("menu test", [](Window w, uint32_t m, MsgParam p1, MsgParam p2) -> MsgResult {
        if (m == kUiCommand) commands.push_back(p1);
        // Turns a posted user message into the quit that ends UiRunLoop.
        if (m == kUiUserMessage) UiPost(w, kUiQuit, 0, 0);
        return UiDefaultWindowProc(w, m, p1, p2);
    }));
    const Window frame = UiCreateFrame("menu test", "menus", kFrameMenu, 64, 64, &client);
    ASSERT_NE(frame, 0u);
    // The middle number is the depth: File is at 0 and the other three lie below it at 1. The
    // entry without text is a separator.
    const MenuEntry table[] = {{1, 0, "~File"}, {11, 1, "~Open"}, {0xFFFF, 1, nullptr}, {12, 1, "~Quit"}};
    ASSERT_TRUE(UiSetMenu(frame, table, 4));
    EXPECT_TRUE(UiMenuEnabled(frame, 11));
    EXPECT_FALSE(UiMenuEnabled(frame, 0xFFFF));  // separators are never commands
    UiMenuEnable(frame, 11, false);
    EXPECT_FALSE(UiMenuEnabled(frame, 11));
    EXPECT_FALSE(UiMenuChoose(frame, 11));
    EXPECT_FALSE(UiMenuChoose(frame, 1));   // a submenu is no command
    EXPECT_FALSE(UiMenuChoose(frame, 99));  // nor an id the menu lacks
    EXPECT_TRUE(UiMenuChoose(frame, 12));
    UiMenuEnable(frame, 11, true);
    EXPECT_TRUE(UiMenuChoose(frame, 11));
    // Goes in behind the two chosen commands, so the quit it leads to can't overtake them and the
    // loop ends with both recorded.
    UiPost(client, kUiUserMessage, 0, 0);
    UiRunLoop();
    // Holds the accepted choices in the order they were made. Disabled item 11, submenu 1 and
    // unknown id 99 left nothing behind.
    EXPECT_EQ(commands, (std::vector<MsgParam>{12, 11}));
    UiDestroyFrame(frame);
}

TEST(MessageBoxes, AHandlerAnswersAndTheKindBoundsTheAnswer) {
    std::vector<MessageBoxInfo> boxes;
    // This handler answers Ok whatever the kind, and the kind then limits it: a Question passes Ok
    // on, while an Error box turns it into Cancel.
    UiSetMessageBoxHandler([&](const MessageBoxInfo& info) {
        boxes.push_back(info);
        return MsgResult{kMbOk};
    });
    EXPECT_EQ(UiMessageBox(3, "text", "title", MessageBoxKind::Question), MsgResult{kMbOk});
    EXPECT_EQ(UiMessageBox(3, "bad", "oops", MessageBoxKind::Error), MsgResult{kMbCancel});  // Cancel is its one button
    // The reverse case: the handler says Cancel, but a Notice has only Ok to give. This handler
    // stores nothing, so the list stays at two.
    UiSetMessageBoxHandler([&](const MessageBoxInfo&) { return MsgResult{kMbCancel}; });
    EXPECT_EQ(UiMessageBox(3, "note", "fyi", MessageBoxKind::Notice), MsgResult{kMbOk});
    // The handler is global and the first one refers to a local list, so none may stay set when
    // the test returns.
    UiSetMessageBoxHandler(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "title");
    EXPECT_EQ(boxes[1].text, "bad");
    EXPECT_EQ(boxes[1].owner, 3u);
}

TEST(FileChooser, ListingAppliesTheFilterPerTypeAndKeepsDirectories) {
    const std::string dir = qrxtest::ScratchDir("filechooser");
    for (const char* name : {"a.sfc", "b.txt", "c"}) std::ofstream(dir + "/" + name) << "x";
    std::filesystem::create_directories(dir + "/sub");
    FileOpenRequest request;
    request.typeText = "Games";
    // For Games it keeps names longer than four characters: a.sfc and b.txt have five, c has one.
    // The directory sub has three and is listed all the same, because the filter doesn't apply to
    // directories.
    request.filter = [](const std::string& name, const std::string& type) {
        return type != "Games" || name.size() > 4;
    };
    EXPECT_EQ(UiFileListing(dir, request, "Games"), (std::vector<std::string>{"a.sfc", "b.txt", "sub"}));
    EXPECT_EQ(UiFileListing(dir, request, kAllFilesType), (std::vector<std::string>{"a.sfc", "b.txt", "c", "sub"}));

    // A preset value shows that a cancelled choice leaves the caller's string alone.
    std::string chosen = "unchanged";
    EXPECT_FALSE(UiFileOpen(0, request, &chosen));  // headless without a choice: cancelled
    EXPECT_EQ(chosen, "unchanged");
    // The handler builds its answer from the request, so Games.sfc proves that the request reached
    // it.
    UiSetFileOpenHandler([](const FileOpenRequest& s) { return s.typeText + ".sfc"; });
    EXPECT_TRUE(UiFileOpen(0, request, &chosen));
    EXPECT_EQ(chosen, "Games.sfc");
    UiSetFileOpenHandler(nullptr);
}

}  // namespace
