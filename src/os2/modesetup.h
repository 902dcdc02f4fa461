// The display-mode setup: asks for the directory of the display driver's
// mode tool "GAMode.EXE", runs it to list the video modes, and adds the
// 256 x 239 modes at 8 and 16 bits that are missing. The tool is started
// directly with an argument vector (no shell) and its output read from a
// pipe, in a short-lived thread that reports to the dialog by posting; the
// dialog procedure runs on the client's window thread.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

enum ModeSetupControl : uint16_t {
    IDC_SDD_PROMPT = 101,
    IDC_SDD_DIRECTORY = 102,
};

// The message the run thread posts to the dialog; p1 is the report code.
constexpr uint32_t WM_SDD_REPORT = qplat::kUiUserMessage + 0x60;
enum SddReport : uint32_t {
    SDD_NOT_STARTED = 1,  // the tool could not be started
    SDD_NO_OUTPUT = 2,    // its output could not be read
    SDD_LISTED = 3,       // the listing finished
    SDD_ADDED = 4,        // the tool reported that it added the mode
    SDD_NOT_ADDED = 5,    // adding finished without that report
};

// The tool's path for a directory field: the text (at most 247 characters),
// a "/" unless it is empty or ends in one, and "GAMode.EXE".
std::string ModeToolPath(const std::string& directory);
// Runs PROGRAM with ARGUMENTS (no shell), its standard output to a pipe;
// OUTPUT gets the lines. The report code for a run that cannot start or
// cannot be read, else 0.
uint32_t RunModeTool(const std::string& program, const std::vector<std::string>& arguments,
                     std::vector<std::string>* output);

const qplat::DialogTable& ModeSetupDialogTable();
qplat::MsgResult ConfigSDDProc(qplat::Window dialog, uint32_t message, qplat::MsgParam p1, qplat::MsgParam p2);
void RunModeSetupDialog(qplat::Window owner);
