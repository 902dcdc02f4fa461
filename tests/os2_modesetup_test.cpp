// The display-mode setup without a display: the dialog procedure with a
// fake mode tool (tests/GAMode.EXE) that lists none, one or both 256 x 239
// modes, logs its arguments and can fail; the message boxes it shows; the
// tool started without a shell; and the stand-in built beside the program.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "modesetup.h"
#include "platform/threads.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

using namespace qplat;

// Set during static initialization, ahead of UiInitThread in SetUpTestSuite, which asserts this
// constant first.
const bool kHeadless = (setenv("QUORIX_UI", "headless", 1), true);

// Own copies of a box's strings, so they can be examined after the handler has returned.
struct Shown {
    std::string title, text;
    MessageBoxKind kind;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ModeSetup : public ::testing::Test {
protected:
    std::string dir;
    Window dialog = 0;
    std::vector<Shown> boxes;
    std::deque<MsgResult> answers;  // for questions; Ok when empty

    static void SetUpTestSuite() {
        ASSERT_TRUE(kHeadless);
        std::string why;
        ASSERT_TRUE(UiInitThread(&why)) << why;
    }
    void SetUp() override {
        dir = qrxtest::ScratchDir("modesetup");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Environment variables last for the whole process and steer the fake tool, so settings
        // left by an earlier case are removed here. The log path is absolute, which keeps it in
        // one place wherever the tool is installed.
        for (const char* name : {"FAKE_GAMODE_MODES", "FAKE_GAMODE_ADD", "FAKE_GAMODE_SLEEP"}) unsetenv(name);
        setenv("FAKE_GAMODE_LOG", (dir + "/runs.log").c_str(), 1);
        UiSetMessageBoxHandler([this](const MessageBoxInfo& info) {
            boxes.push_back({info.title, info.text, info.kind});
            // Notices and errors are answered with Ok without using up an entry, so the queue
            // lines up with the questions alone.
            if (info.kind != MessageBoxKind::Question || answers.empty()) return MsgResult{kMbOk};
            const MsgResult answer = answers.front();
            answers.pop_front();
            return answer;
        });
        dialog = DlgCreate(0, ModeSetupDialogTable(), ConfigSDDProc);
        ASSERT_NE(dialog, 0u);
    }
    void TearDown() override {
        // Some cases destroy the dialog themselves, hence the check. The handler is removed
        // afterwards because it captures this fixture.
        if (DlgAlive(dialog)) DlgDestroy(dialog);
        UiSetMessageBoxHandler(nullptr);
    }
    // Puts the fake tool into DIR/SUB.
    std::string InstallFake(const std::string& sub, fs::perms perms = fs::perms::owner_all) {
        const std::string target = sub.empty() ? dir : dir + "/" + sub;
        fs::create_directories(target);
        fs::copy_file(std::string(QRX_SOURCE_DIR) + "/tests/GAMode.EXE", target + "/GAMode.EXE",
                      fs::copy_options::overwrite_existing);
        // The mode is set after the copy, so it replaces whatever the copy brought along. Leaving
        // out the execute bit gives a tool that can be found but not run.
        fs::permissions(target + "/GAMode.EXE", perms);
        return target;
    }
    // Types the directory, presses Ok and runs the window thread's loop until
    // the dialog ends or shows box number COUNT (at most the patience).
    void RunWith(const std::string& directory, size_t count) {
        DlgUserType(dialog, IDC_SDD_DIRECTORY, directory);
        DlgUserClick(dialog, 1);
        // The wait ends at COUNT boxes or more, so callers compare the exact number or titles
        // afterwards to catch a surplus box.
        Pump([&] { return boxes.size() >= count; });
    }
    // Runs the window loop until done() holds, the dialog ends or the limit passes. A helper
    // thread posts a harmless message every 20 ms, so the loop keeps waking to test its condition;
    // with an idle queue the deadline could otherwise go unnoticed.
    template <typename Done>
    void Pump(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(qrxtest::kPatienceMs)) {
        std::atomic<bool> stop{false};
        // Copied so that the helper thread does not read the fixture's member.
        const Window target = dialog;
        const ThreadId ticker = ThreadStart(
            [&stop, target] {
                while (!stop) {
                    UiPost(target, kUiUserMessage + 1, 0, 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            },
            256 * 1024);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        UiRunLoopWhile([&] { return !done() && !DlgEnded(dialog) && std::chrono::steady_clock::now() < deadline; });
        stop = true;
        // The helper holds a reference to the local stop flag, so it has to finish before this
        // function returns.
        ThreadWait(ticker);
    }
    // One entry per tool run, in order. A log that was never created reads as empty text and gives
    // an empty list.
    std::vector<std::string> Runs() {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(dir + "/runs.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (const Shown& b : boxes) titles.push_back(b.title);
        return titles;
    }
};

TEST(ModeToolPath, AddsOneSlashAndTheToolName) {
    EXPECT_EQ(ModeToolPath(""), "GAMode.EXE");
    EXPECT_EQ(ModeToolPath("/opt/sdd"), "/opt/sdd/GAMode.EXE");
    EXPECT_EQ(ModeToolPath("/opt/sdd/"), "/opt/sdd/GAMode.EXE");
    // Long directories are cut to 247 characters: with the 11 of "/GAMode.EXE" the path comes to
    // 258.
    EXPECT_EQ(ModeToolPath(std::string(300, 'a')), std::string(247, 'a') + "/GAMode.EXE");
}

TEST_F(ModeSetup, BothModesListedNeedNothingAdded) {
    // The directory is typed with a trailing slash below, so this also covers the path join inside
    // the dialog.
    InstallFake("sdd");
    setenv("FAKE_GAMODE_MODES", "8 16", 1);
    RunWith(dir + "/sdd/", 2);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"About to query available modes...", "No need to add new modes"}));
    EXPECT_EQ(boxes[1].kind, MessageBoxKind::Notice);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"show"}));
    MsgResult result = 0;
    EXPECT_TRUE(DlgEnded(dialog, &result));
    EXPECT_EQ(result, 1u);
}

// Each row gives what the fake tool lists, the wording of the question and the expected runs. With
// "16" listed, just the 8 bit mode is added; "silent" and "first8" must be treated like an empty
// list, with both modes added.
TEST_F(ModeSetup, WhatIsMissingIsAddedEightBitsFirst) {
    struct Case {
        const char* modes;
        const char* asked;
        std::vector<std::string> runs;
    } cases[] = {
        {"", "256x239 8 bit and 16 bit video modes", {"show", "add 256 239 8", "add 256 239 16"}},
        {"silent", "256x239 8 bit and 16 bit video modes", {"show", "add 256 239 8", "add 256 239 16"}},
        {"first8", "256x239 8 bit and 16 bit video modes", {"show", "add 256 239 8", "add 256 239 16"}},
        {"16", "256x239 8 bit video mode", {"show", "add 256 239 8"}},
        {"8", "256x239 16 bit video mode", {"show", "add 256 239 16"}},
    };
    InstallFake("sdd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        setenv("FAKE_GAMODE_MODES", c.modes, 1);
        // The log is removed so that Runs sees this row's runs and not those of the rows before.
        fs::remove(dir + "/runs.log");
        boxes.clear();
        // Each row ends by destroying its dialog. The first row uses the one from SetUp, later
        // rows need a new one.
        if (!DlgAlive(dialog)) dialog = DlgCreate(0, ModeSetupDialogTable(), ConfigSDDProc);
        RunWith(dir + "/sdd", 3);
        ASSERT_EQ(Titles(), (std::vector<std::string>{"About to query available modes...", "About to add new modes...",
                                                      "Operation was successful!"}));
        EXPECT_EQ(boxes[1].text, std::string("About to attempt to add the ") + c.asked +
                                     " to your Scitech Display Doctor setup.  Your screen will blank out momentarily "
                                     "again.");
        EXPECT_EQ(boxes[2].kind, MessageBoxKind::Notice);
        EXPECT_EQ(Runs(), c.runs);
        EXPECT_TRUE(DlgEnded(dialog));
        DlgDestroy(dialog);
    }
}

TEST_F(ModeSetup, CancellingAQuestionRunsNothingMore) {
    InstallFake("sdd");
    // Cancelling the first question comes before the query, so the tool is not run and no log
    // exists. In the second round the query is accepted and the addition refused, which leaves the
    // single "show".
    answers = {kMbCancel};
    RunWith(dir + "/sdd", 1);
    EXPECT_FALSE(fs::exists(dir + "/runs.log"));
    answers = {kMbOk, kMbCancel};
    boxes.clear();
    RunWith(dir + "/sdd", 2);
    Pump([] { return false; }, std::chrono::milliseconds(400));  // time for a run that must not come
    EXPECT_EQ(Runs(), (std::vector<std::string>{"show"}));
    EXPECT_FALSE(DlgEnded(dialog));
    // The dialog stays open with Ok enabled again, so the user can retry.
    EXPECT_TRUE(DlgEnabled(dialog, 1));
}

TEST_F(ModeSetup, AnEmptyFieldLooksInTheCurrentDirectory) {
    // An empty subdirectory puts the tool straight into the scratch directory, which SetUp made
    // the current one.
    InstallFake("");
    setenv("FAKE_GAMODE_MODES", "8 16", 1);
    RunWith("", 2);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"show"}));
    EXPECT_TRUE(DlgEnded(dialog));
}

TEST_F(ModeSetup, FailuresEachGiveTheirBoxAndKeepTheDialogOpen) {
    InstallFake("sdd");
    InstallFake("locked", fs::perms::owner_read | fs::perms::owner_write);
    setenv("FAKE_GAMODE_ADD", "fail", 1);
    // The box counts show how far each attempt gets: a missing tool fails before any question (1),
    // one that cannot run fails after the query question (2), and a failed addition comes after
    // both questions (3).
    struct Case {
        std::string directory;
        const char* modes;
        size_t boxes;
        std::string title, text;
    } cases[] = {
        {dir + "/nowhere", "", 1, "Error finding executable",
         "Could not find GAMode.EXE at the location specified.  Please try again."},
        {dir + "/locked", "", 2, "Error running executable", "Could not run GAMode.EXE.  Bummer!"},
        {dir + "/sdd", "16", 3, "Error adding 256 x 239 8 bit mode",
         "GAMode.EXE did not add the mode successfully.  Attempted command was: CMD /C " + dir +
             "/sdd/GAMode.EXE  add 256 239 8"},
        {dir + "/sdd", "8", 3, "Error adding 256 x 239 16 bit mode",
         "GAMode.EXE did not add the mode successfully.  Attempted command was: CMD /C " + dir +
             "/sdd/GAMode.EXE  add 256 239 16"},
    };
    // One dialog serves all rows, which works because a failure must leave it open and Ok enabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        setenv("FAKE_GAMODE_MODES", c.modes, 1);
        boxes.clear();
        RunWith(c.directory, c.boxes);
        // This has to be an assertion that stops the test, since back() on an empty vector is
        // undefined.
        ASSERT_EQ(boxes.size(), c.boxes);
        EXPECT_EQ(boxes.back().title, c.title);
        EXPECT_EQ(boxes.back().text, c.text);
        EXPECT_EQ(boxes.back().kind, MessageBoxKind::Error);
        EXPECT_FALSE(DlgEnded(dialog));
        EXPECT_TRUE(DlgEnabled(dialog, 1));
    }
}

// Every descriptor the process may still open is taken, so the run cannot
// make its pipe.
class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        rlimit tight = saved_;
        // The limit is one above the highest descriptor allowed. If the highest open one is 10,
        // the limit is 14 and descriptors up to 13 can be opened, so the loop below needs few dup
        // calls. dup takes the lowest free number, so gaps are filled too.
        tight.rlim_cur = static_cast<rlim_t>(highest + 4);
        setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = dup(0)) >= 0;) taken_.push_back(fd);
    }
    ~NoDescriptorsLeft() {
        // The duplicates are closed and the saved limit put back, so the rest of the process can
        // open files again.
        for (int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST_F(ModeSetup, OutputThatCannotBeReadGivesTheNoOutputBox) {
    InstallFake("sdd");
    {
        // The inner scope frees the descriptors before the checks below run.
        NoDescriptorsLeft full;
        RunWith(dir + "/sdd", 2);
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, "Error running executable");
    EXPECT_EQ(boxes[1].text,
              "GAMode.EXE produced no output!  Bummer!  Attempted command was: CMD /C " + dir + "/sdd/GAMode.EXE show");
    // No log means the tool was never started: the failure came before it could write its
    // arguments.
    EXPECT_FALSE(fs::exists(dir + "/runs.log"));
}

TEST_F(ModeSetup, ADirectoryNameIsNeverACommand) {
    // A shell would split this name at the semicolon and run touch. The tool must instead be found
    // in the directory of exactly that name, and neither possible place may hold the file touch
    // would create.
    InstallFake("x;touch pwned");
    setenv("FAKE_GAMODE_MODES", "8 16", 1);
    RunWith("x;touch pwned", 2);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"About to query available modes...", "No need to add new modes"}));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"show"}));
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
    EXPECT_FALSE(fs::exists(dir + "/x/pwned"));
}

TEST_F(ModeSetup, OkIsRefusedDuringARunAndClosingWaitsForIt) {
    InstallFake("sdd");
    setenv("FAKE_GAMODE_SLEEP", "1", 1);
    DlgUserType(dialog, IDC_SDD_DIRECTORY, dir + "/sdd");
    // Taken before the click, so the time measured includes the whole run with its one-second
    // sleep.
    const auto start = std::chrono::steady_clock::now();
    DlgUserClick(dialog, 1);
    // Ok is disabled as soon as the click returns, while the tool is still running.
    EXPECT_FALSE(DlgEnabled(dialog, 1));
    DlgUserClick(dialog, 1);  // refused: no second question, no second run
    EXPECT_EQ(boxes.size(), 1u);
    // The run goes on, and the destroy waits for its second's sleep; its
    // report finds no dialog.
    DlgDestroy(dialog);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"show"}));
    UiRunLoopWhile([] { return false; });
    EXPECT_EQ(boxes.size(), 1u);
}

TEST(ModeTool, TheStandInListsBothModesAndAddsSuccessfully) {
    const std::string tool = std::string(QRX_BINARY_DIR) + "/GAMode.EXE";
    ASSERT_TRUE(fs::exists(tool));
    std::vector<std::string> lines;
    ASSERT_EQ(RunModeTool(tool, {"show"}, &lines), 0u);
    ASSERT_GT(lines.size(), 2u);
    bool has8 = false, has16 = false;
    // The first line is skipped, so a mode has to appear on a later line to count. rfind with
    // position 0 tests whether the line starts with the text.
    for (size_t i = 1; i < lines.size(); ++i) {
        has8 = has8 || lines[i].rfind("   256 x  239 x  8", 0) == 0;
        has16 = has16 || lines[i].rfind("   256 x  239 x 16", 0) == 0;
    }
    EXPECT_TRUE(has8);
    EXPECT_TRUE(has16);
    // Emptied so that the count below covers the output of the add run alone.
    lines.clear();
    ASSERT_EQ(RunModeTool(tool, {"add", "256", "239", "8"}, &lines), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("successfully"), std::string::npos);
    // A tool that does not exist is reported by a value of its own, apart from the 0 of a
    // successful run.
    EXPECT_EQ(RunModeTool(std::string(QRX_BINARY_DIR) + "/no such tool", {"show"}, &lines), uint32_t{SDD_NOT_STARTED});
}

}  // namespace
