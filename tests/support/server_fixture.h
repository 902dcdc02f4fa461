// A private run directory and the test double of the display server for the
// suites of the full-screen session: environment set-up, the double's JSON
// log read back as commands, and waits for lines to appear. Header-only.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "testutil.h"

namespace qrxtest {

// One command as the double logged it.
struct LoggedCommand {
    int cmd = -1, length = -1;
    std::vector<int64_t> words;  // the packet words at 8..40
    std::string result;
    uint64_t ms = 0;   // when the double read it, on qplat::NowMs's clock
    std::string line;  // the whole JSON line
};

inline std::vector<int64_t> NumbersAfter(const std::string& line, const std::string& key) {
    std::vector<int64_t> out;
    size_t at = line.find("\"" + key + "\":[");
    if (at == std::string::npos) return out;
    at = line.find('[', at) + 1;
    const size_t end = line.find(']', at);
    std::stringstream in(line.substr(at, end - at));
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoll(item));
    return out;
}

inline std::vector<LoggedCommand> ReadCommands(const std::string& path) {
    std::vector<LoggedCommand> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{\"cmd\":", 0) != 0) continue;
        LoggedCommand c;
        c.line = line;
        c.cmd = std::stoi(line.substr(7));
        c.length = std::stoi(line.substr(line.find("\"length\":") + 9));
        c.words = NumbersAfter(line, "words");
        const size_t r = line.find("\"result\":\"") + 10;
        c.result = line.substr(r, line.find('"', r) - r);
        if (const size_t ms = line.rfind("\"ms\":"); ms != std::string::npos) c.ms = std::stoull(line.substr(ms + 5));
        out.push_back(c);
    }
    return out;
}

// The run directory and the double's environment for one test.
class ServerEnvironment {
public:
    explicit ServerEnvironment(const std::string& dir) : dir_(dir) {
        char pattern[] = "/tmp/qrx-run-XXXXXX";
        if (mkdtemp(pattern)) runtime_ = pattern;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("QUORIX_DISPLAY_SERVER", DoublePath().c_str(), 1);
        setenv("TSRK_DOUBLE_LOG", LogPath().c_str(), 1);
        for (const char* name :
             {"TSRK_DOUBLE_QUEUE", "TSRK_DOUBLE_MODES", "TSRK_DOUBLE_REPLY", "TSRK_DOUBLE_DUMP", "TSRK_DOUBLE_INPUT"})
            unsetenv(name);
    }
    ~ServerEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(runtime_, ec);
    }
    static std::string DoublePath() { return std::string(QRX_BINARY_DIR) + "/tessark-double"; }
    std::string LogPath() const { return dir_ + "/double.log"; }
    std::string RunDir() const { return runtime_ + "/quorix"; }
    // Processes of a display server program that run with this test's run
    // directory (a pgrep that other tests' servers cannot confuse).
    std::vector<pid_t> ServerPids() const {
        std::vector<pid_t> pids;
        const std::string mine = "XDG_RUNTIME_DIR=" + runtime_;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string command = ReadText(entry.path() / "cmdline");
            if (command.find("tessark") == std::string::npos) continue;
            std::string environment = ReadText(entry.path() / "environ");
            std::replace(environment.begin(), environment.end(), '\0', '\n');
            if ((environment + "\n").find(mine + "\n") != std::string::npos) pids.push_back(std::stoi(pid));
        }
        return pids;
    }
    int ServersAlive() const { return static_cast<int>(ServerPids().size()); }
    // The names of the files in the run directory.
    std::vector<std::string> RunFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(RunDir(), ec))
            names.push_back(entry.path().filename());
        return names;
    }
    std::vector<LoggedCommand> Commands() const { return ReadCommands(LogPath()); }
    std::string LogText() const { return ReadText(LogPath()); }

    // Waits up to MS for the double's log to hold TEXT.
    bool WaitFor(const std::string& text, uint32_t ms = kPatienceMs) const {
        return WaitUntil([&] { return LogText().find(text) != std::string::npos; }, ms, 10);
    }

private:
    std::string dir_, runtime_;
};

// Threads of this process.
inline int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

inline bool ProcessExists(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

}  // namespace qrxtest
