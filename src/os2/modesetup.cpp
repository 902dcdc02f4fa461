// The display-mode setup dialog and its run thread (see modesetup.h).
//
// One run at a time: Ok is disabled while a run is under way and the thread
// is joined before its report is acted on, so the flags it wrote are
// settled. A dialog closed during a run waits for the thread when it is
// destroyed; the thread's post to a dialog that is gone is dropped.
#include "modesetup.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/threads.h"

// Handed to posix_spawn so that the tool runs with this program's own environment.
extern char** environ;

namespace {

using qplat::MessageBoxKind;
using qplat::Window;

constexpr const char* kToolName = "GAMode.EXE";
constexpr size_t kDirectoryLimit = 247;
// Longest piece of output taken at once; the buffer has one more byte for the terminating zero. A
// longer line is not lost but arrives as several entries.
constexpr size_t kLineLimit = 2048;
constexpr size_t kRunStack = 256 * 1024;
// Both texts are compared with the start of a listing line, blanks included, so their column
// spacing must match the tool's output exactly. The colour depth is right-aligned: two blanks
// before 8, one before 16.
constexpr const char* kMode8 = "   256 x  239 x  8";
constexpr const char* kMode16 = "   256 x  239 x 16";

// What the dialog and its run thread share. The dialog writes it before a
// thread starts; the thread writes the results before its last post, and
// the dialog reads them after joining it.
struct SddState {
    std::string program;                 // the tool's path
    std::vector<std::string> arguments;  // "show", or "add 256 239 8" / "16"
    std::string command;                 // path and arguments, for the messages
    bool lookfor = false;                // the run lists the modes (else adds one)
    bool try8 = false;                   // the run adds the 8-bit mode
    // Set by a listing run and cleared in OnOk before the next one. An adding run leaves them
    // alone, so has16bit still tells OnReport whether the 16-bit mode was there at the start.
    bool has8bit = false, has16bit = false;
    // Non-zero from a successful StartRun until JoinRun; OnOk takes it as the sign that a run is
    // under way.
    qplat::ThreadId thread = 0;
};
SddState sdd;

void Box(Window dialog, const std::string& text, const char* title, MessageBoxKind kind) {
    qplat::UiMessageBox(dialog, text, title, kind);
}

std::string WithCommand(const char* text) { return std::string(text) + sdd.command; }

// The arguments must not be empty, since the first one is examined, and sdd.program must already
// be set. The joined text is for messages; the run itself gets path and arguments separately, so
// blanks in the path need no quoting.
void SetCommand(std::vector<std::string> arguments) {
    sdd.arguments = std::move(arguments);
    sdd.command = sdd.program;
    // The adding commands keep the blank of the listing's before theirs.
    if (sdd.arguments.front() == "add") sdd.command += " ";
    for (const std::string& a : sdd.arguments) sdd.command += " " + a;
}

// Body of the run thread. It shows no boxes itself: it turns the tool's output into one report
// code and posts that to the dialog, whose window thread does the rest in OnReport.
void SDDSpawnThread(Window dialog) {
    std::vector<std::string> output;
    uint32_t report = RunModeTool(sdd.program, sdd.arguments, &output);
    if (report == 0 && sdd.lookfor) {
        // The first line of output is skipped. A listing with neither mode still ends as
        // SDD_LISTED, with both flags false.
        for (size_t i = 1; i < output.size(); ++i) {
            if (output[i].compare(0, std::strlen(kMode8), kMode8) == 0) sdd.has8bit = true;
            if (output[i].compare(0, std::strlen(kMode16), kMode16) == 0) sdd.has16bit = true;
        }
        report = SDD_LISTED;
    } else if (report == 0) {
        report = SDD_NOT_ADDED;
        for (const std::string& line : output)
            if (line.find("successfully") != std::string::npos) {
                report = SDD_ADDED;
                break;
            }
    }
    qplat::UiPost(dialog, WM_SDD_REPORT, report, 0);  // dropped when the dialog is gone
}

// Does nothing but clear the id when no run exists, so it may be called at any time from the
// dialog's thread. Posting the report is the run's last act, so after a report the wait is short.
void JoinRun() {
    if (sdd.thread != 0) qplat::ThreadWait(sdd.thread);
    sdd.thread = 0;
}

// Ok (id 1) is disabled before the thread starts, so the report cannot re-enable it too early. If
// no thread could be started no report will come, and the button has to be enabled again here.
void StartRun(Window dialog) {
    JoinRun();
    qplat::DlgEnable(dialog, 1, false);
    sdd.thread = qplat::ThreadStart([dialog] { SDDSpawnThread(dialog); }, kRunStack);
    if (sdd.thread == 0) {
        qplat::DlgEnable(dialog, 1, true);
        Box(dialog, "Could not run GAMode.EXE.  Bummer!", "Error running executable", MessageBoxKind::Error);
    }
}

void StartAdding(Window dialog, bool eightBit) {
    sdd.try8 = eightBit;
    sdd.lookfor = false;
    SetCommand({"add", "256", "239", eightBit ? "8" : "16"});
    StartRun(dialog);
}

// Starts the sequence: list the modes, then add what is missing. Leaving early, because the tool
// is not found or the question is declined, starts no thread and keeps Ok enabled for another try.
void OnOk(Window dialog) {
    if (sdd.thread != 0) return;  // a run is under way
    sdd.has8bit = sdd.has16bit = false;
    sdd.program = ModeToolPath(qplat::DlgText(dialog, IDC_SDD_DIRECTORY));
    std::error_code error;
    if (!std::filesystem::exists(sdd.program, error)) {
        Box(dialog, "Could not find GAMode.EXE at the location specified.  Please try again.",
            "Error finding executable", MessageBoxKind::Error);
        return;
    }
    SetCommand({"show"});
    if (qplat::UiMessageBox(dialog,
                            "About to query the GAMode program for the currently available video modes.  The screen "
                            "will blank momentarily while this is occurring.",
                            "About to query available modes...", MessageBoxKind::Question) != qplat::kMbOk)
        return;
    sdd.lookfor = true;
    StartRun(dialog);
}

void OnListed(Window dialog) {
    qplat::DlgSetFocus(dialog, IDC_SDD_DIRECTORY);
    if (sdd.has8bit && sdd.has16bit) {
        Box(dialog,
            "Your system is already configured to run 256x239 8 and 16 bit color video modes.  You are ready for "
            "Quorix!",
            "No need to add new modes", MessageBoxKind::Notice);
        qplat::DlgEnd(dialog, 1);
        return;
    }
    const char* modes = !sdd.has8bit && !sdd.has16bit ? "256x239 8 bit and 16 bit video modes"
                        : !sdd.has8bit                ? "256x239 8 bit video mode"
                                                      : "256x239 16 bit video mode";
    const std::string question =
        std::string("About to attempt to add the ") + modes +
        " to your Scitech Display Doctor setup.  Your screen will blank out momentarily again.";
    if (qplat::UiMessageBox(dialog, question, "About to add new modes...", MessageBoxKind::Question) != qplat::kMbOk)
        return;
    // The 8-bit mode goes first when it is missing. With neither mode present this adds 8 bit, and
    // OnReport then starts the 16-bit run; with just 16 bit missing, that single run is enough.
    StartAdding(dialog, !sdd.has8bit);
}

// The join comes first because the flags may be read only once the thread has ended. Ok is enabled
// for every outcome; a follow-up run disables it again in StartRun.
void OnReport(Window dialog, uint32_t code) {
    JoinRun();
    qplat::DlgEnable(dialog, 1, true);
    switch (code) {
    case SDD_NOT_STARTED:
        Box(dialog, "Could not run GAMode.EXE.  Bummer!", "Error running executable", MessageBoxKind::Error);
        break;
    case SDD_NO_OUTPUT:
        Box(dialog, WithCommand("GAMode.EXE produced no output!  Bummer!  Attempted command was: CMD /C "),
            "Error running executable", MessageBoxKind::Error);
        break;
    case SDD_LISTED: OnListed(dialog); break;
    case SDD_ADDED:
        // Finished if this run added the 16-bit mode, or if it added the 8-bit mode and the
        // listing had already shown 16 bit. Otherwise the 16-bit mode is still to be added.
        if (!sdd.try8 || sdd.has16bit) {
            Box(dialog,
                "Your system has been successfully configured to run 256x239 8 and 16 bit color video modes.  You "
                "are ready for Quorix!",
                "Operation was successful!", MessageBoxKind::Notice);
            qplat::DlgEnd(dialog, 1);
        } else {
            StartAdding(dialog, false);
        }
        break;
    // A failure ends the sequence without closing the dialog; pressing Ok again starts over with a
    // fresh listing.
    case SDD_NOT_ADDED:
        Box(dialog, WithCommand("GAMode.EXE did not add the mode successfully.  Attempted command was: CMD /C "),
            sdd.try8 ? "Error adding 256 x 239 8 bit mode" : "Error adding 256 x 239 16 bit mode",
            MessageBoxKind::Error);
        break;
    default: break;
    }
}

}  // namespace

// "/sdd" and "/sdd/" both give "/sdd/GAMode.EXE". An empty directory gives the bare name, which is
// looked up in the current directory, as posix_spawn does not search PATH.
std::string ModeToolPath(const std::string& directory) {
    std::string path = directory.substr(0, kDirectoryLimit);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kToolName;
}

// Blocks until the tool has closed its output and exited, so it belongs on the run thread. Lines
// are appended to the output vector. A result of 0 means that the output was read to its end; the
// exit status is not examined, and the caller judges success by the text.
uint32_t RunModeTool(const std::string& program, const std::vector<std::string>& arguments,
                     std::vector<std::string>* output) {
    int fds[2];
    if (pipe(fds) != 0) return SDD_NO_OUTPUT;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, after which both original
    // descriptors are closed in the child. Standard error is not redirected.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers but does not change the strings. The array points into
    // the program and argument strings, which outlive the call, and must end with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before reading: while it is open, the read loop
    // would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return SDD_NOT_STARTED;
    }
    FILE* in = fdopen(fds[0], "r");
    bool readable = in != nullptr;
    if (in) {
        char line[kLineLimit + 1];
        while (std::fgets(line, sizeof line, in)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            output->push_back(text);
        }
        // fgets returns null both at the end and on an error; ferror tells them apart and must be
        // asked before the stream is closed. fclose also closes the pipe descriptor.
        readable = !std::ferror(in);
        std::fclose(in);
    } else {
        close(fds[0]);
    }
    int status = 0;
    // The wait comes after the pipe is drained, as a child blocked on a full pipe would never
    // exit. It is repeated when a signal interrupts it, so that the child is reaped.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return readable ? 0u : static_cast<uint32_t>(SDD_NO_OUTPUT);
}

// Built on the first call and kept for the whole run, so the reference stays valid. Ids 1 and 2
// are the buttons; the code that disables Ok relies on its id being 1.
const qplat::DialogTable& ModeSetupDialogTable() {
    static const qplat::DialogTable table{
        "Scitech Display Doctor Setup",
        237,
        88,
        {
            {IDC_SDD_PROMPT, qplat::ControlKind::Text,
             "If you are using Scitech Display Doctor as your video driver, please enter the directory in which I "
             "can find the GAMode executable.",
             6, 4, 225, 36, qplat::kCtlCentre | qplat::kCtlWrap},
            {IDC_SDD_DIRECTORY, qplat::ControlKind::Entry, "", 6, 44, 225, 14},
            {1, qplat::ControlKind::DefaultButton, "Ok", 60, 66, 52, 16},
            {2, qplat::ControlKind::Button, "Cancel", 124, 66, 52, 16},
        },
    };
    return table;
}

qplat::MsgResult ConfigSDDProc(Window dialog, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2) {
    switch (message) {
    case qplat::kDlgInit:
        qplat::DlgCentre(dialog);
        qplat::DlgSetTextLimit(dialog, IDC_SDD_DIRECTORY, kDirectoryLimit);
        break;
    case qplat::kUiCommand:
        // The command id is in the low 16 bits of p1. Ok is handled fully here and does not reach
        // the default procedure, so the dialog stays open until DlgEnd; other commands, Cancel
        // among them, take the default way.
        if ((p1 & 0xFFFF) == 1) {
            OnOk(dialog);
            return 0;
        }
        break;
    case WM_SDD_REPORT: OnReport(dialog, static_cast<uint32_t>(p1)); return 0;
    // The state is shared by successive dialogs, so a thread left running could write its results
    // into the next dialog's run.
    case qplat::kUiDestroy: JoinRun(); break;
    default: break;
    }
    return qplat::DlgDefaultProc(dialog, message, p1, p2);
}

void RunModeSetupDialog(Window owner) { qplat::DlgRun(owner, ModeSetupDialogTable(), ConfigSDDProc); }
