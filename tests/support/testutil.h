// Helpers shared by the test suites: where the built test programs and the
// independent test data live, reading whole files, and running qrx-run.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qrxtest {

// build/roms/NAME.sfc, assembled from tests/roms/NAME.s.
std::string RomPath(const std::string& name);
// ../shared/SUB relative to the project root; empty when the folder is absent.
std::string SharedPath(const std::string& sub);
// A fresh, empty directory under the build tree for one test's files, named
// after NAME and the running test case.
std::string ScratchDir(const std::string& name);

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// Everything that can still be read from FD (a pipe's read end, say), which
// is then closed.
std::string ReadToEnd(int fd);

// Runs COMMAND[0] (looked up on PATH when it has no slash) with the rest of
// COMMAND as its arguments, without a shell, and waits for it. Standard output
// goes to the file STDOUT_PATH when one is named (created or truncated), else it
// stays the test's; standard error is captured into *err when given, else it
// stays the test's. Standard input comes from the file STDIN_PATH when one is
// named. Returns the exit status (-1 when it did not start or exit).
int RunProgram(const std::vector<std::string>& command, const std::string& stdoutPath = "", std::string* err = nullptr,
               const std::string& stdinPath = "");

// A program started without waiting for it: COMMAND as for RunProgram,
// standard output and standard error into files when named. The end
// signals (SIGINT, SIGHUP, SIGTERM) start at their default action and
// unblocked in it, whatever the test runner left them at. A child still
// running when the object goes is killed and reaped.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    bool Start(const std::vector<std::string>& command, const std::string& stdoutPath = "",
               const std::string& stderrPath = "");
    int pid() const { return pid_; }
    // Waits up to MS for the end: the exit status; -1 when it was ended by a
    // signal (its number in *SIGNAL) or did not end in time (then it is
    // killed, and *SIGNAL is 0).
    int Wait(uint32_t ms, int* signal = nullptr);

private:
    int pid_ = -1;
};

// Runs build/qrx-run with the arguments (no shell), captures standard error
// into *err when given, sends standard output to STDOUT_PATH when one is named,
// and returns its exit status (-1 when it did not exit).
int RunQrx(const std::vector<std::string>& args, std::string* err = nullptr, const std::string& stdoutPath = "",
           const std::string& stdinPath = "");

// Makes file modes bind for the rest of a scope: when the tests run as root
// (who passes every permission check), the scope runs under the unprivileged
// user and group 65534, and the rights come back at its end; otherwise
// nothing changes. The whole process takes the ids, so the scope should not
// overlap other threads' file work. `Active` is false when root could not
// give its rights up; a case that needs them to bind then skips.
class WithoutRootRights {
public:
    WithoutRootRights();
    ~WithoutRootRights();
    WithoutRootRights(const WithoutRootRights&) = delete;
    WithoutRootRights& operator=(const WithoutRootRights&) = delete;
    bool Active() const { return active_; }

private:
    bool dropped_ = false;
    bool active_ = false;
};

// How long a test waits for something that must happen on a host of any
// load: a thread scheduled, a program started, a window drawn. A condition
// that is met at all is met well within it, even with twice as many busy
// threads as cores beside the test.
constexpr uint32_t kPatienceMs = 30000;

// Polls DONE every POLL_MS milliseconds until it holds or MS milliseconds
// have passed; whether it held.
bool WaitUntil(const std::function<bool()>& done, uint32_t ms = kPatienceMs, uint32_t pollMs = 5);

// The kernel's id of the calling thread.
int CurrentThreadId();
// True while thread TID of this process sleeps: blocked in a wait, a read or
// a sleep rather than running or runnable.
bool ThreadSleeps(int tid);
// True while a thread of this process is blocked taking LOCK, which another
// thread holds (not merely asleep somewhere else).
bool AThreadWaitsFor(const std::mutex& lock);

// Shell functions for the scripts that drive a program under Xvfb, so that
// they wait for what they look at rather than for fixed times:
//   shot WINDOW FILE X Y ROWS COLOUR  screenshots of WINDOW ("root": the
//       screen) into FILE until its pixel X, Y is COLOUR ('#RRGGBB'), Y
//       counted in the bottom ROWS rows (a window's client area below its
//       menu bar) unless ROWS is 0; the last one stays, at most about 30 s
//   focused WINDOW  waits until WINDOW has the keyboard (at most 30 s)
std::string XScriptFunctions();

// N bytes of repeatable noise: the same SEED gives the same bytes.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);

// The speed line qrx-run --bench prints: "frames=N seconds=S fps=F".
struct BenchLine {
    int frames = -1;
    double seconds = -1, fps = -1;
    std::string text;  // the line as printed, without its line end
};
// Reads the speed line at the start of TEXT; false when TEXT does not start with one.
bool ParseBenchLine(const std::string& text, BenchLine& out);

}  // namespace qrxtest
