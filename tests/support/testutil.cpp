/*
 * Runs the programs under test and watches the threads of the test process itself, with the file
 * helpers that both tasks lean on. RunProgram, and RunQrx through it, spawns a program, drains its
 * standard error and then reaps it, while a Child keeps its process id between Start and Wait and
 * kills whatever is left when it is destroyed. The thread checks read the kernel's text files
 * under /proc/self/task through ReadText. Failures come back as false, -1 or an empty string, and
 * only rights that cannot be restored end the process.
 */
#include "testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace qrxtest {

std::string RomPath(const std::string& name) { return std::string(QRX_ROM_DIR) + "/" + name + ".sfc"; }

std::string SharedPath(const std::string& sub) {
    std::filesystem::path p = std::filesystem::path(QRX_SHARED_DIR) / sub;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return {};
    return p.string();
}

// The directory is named after the running test as well, so that cases which
// ctest runs side by side (the instances of one parameterised test, say) never
// share their files.
std::string ScratchDir(const std::string& name) {
    std::string owner;
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        owner = std::string(test->test_suite_name()) + "." + test->name();
        // A parameterised test has slashes in its names, so "Sizes/Suite.Case/3" becomes
        // "Sizes_Suite.Case_3" and stays one directory level.
        for (char& c : owner)
            if (c == '/') c = '_';
    }
    std::filesystem::path p = std::filesystem::path(QRX_BINARY_DIR) / "scratch" / name;
    if (!owner.empty()) p /= owner;
    std::error_code ec;
    // Clears what an earlier run left, so a second call with the same name in one test also
    // deletes the files made after the first.
    std::filesystem::remove_all(p, ec);
    std::filesystem::create_directories(p, ec);
    return p.string();
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    // When the file cannot be opened, the caller's vector keeps its old contents.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The flush brings a late write error, such as a full disk, into the result; the destructor
    // would swallow it.
    return static_cast<bool>(out.flush());
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buf[4096];
    // A read error ends the loop just as the end of the data does, and the text gathered so far is
    // still returned.
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

namespace {

// COMMAND as the argument vector of a spawn (pointers into ALL).
std::vector<char*> ArgumentVector(std::vector<std::string>& all) {
    // The pointers lead into the strings themselves, so the vector passed in must stay alive and
    // unchanged until the spawn has returned.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

int RunProgram(const std::vector<std::string>& command, const std::string& stdoutPath, std::string* err,
               const std::string& stdinPath) {
    if (command.empty()) return -1;
    std::vector<std::string> all = command;
    std::vector<char*> argv = ArgumentVector(all);

    // Both ends close at exec (the child keeps only its standard error): a
    // grandchild that outlives the child, as an X server left behind by
    // xvfb-run, must not hold the pipe open and keep the read below waiting.
    int pipefd[2] = {-1, -1};
    if (err && pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    // The duplicate on descriptor 2 does not inherit close-on-exec, so it is the one copy of the
    // write end that survives in the child.
    if (err) posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to go before the read, which would otherwise never see the
    // end of the pipe.
    if (err) close(pipefd[1]);
    if (rc != 0) {
        if (err) close(pipefd[0]);
        return -1;
    }
    // Drained before the wait, so a chatty child never blocks on a full pipe.
    if (err) *err = ReadToEnd(pipefd[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives -1, the same as one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::~Child() {
    // The guard matters because kill with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool Child::Start(const std::vector<std::string>& command, const std::string& stdoutPath,
                  const std::string& stderrPath) {
    // One object holds one process: a second Start is refused until Wait has cleared the id.
    if (command.empty() || pid_ > 0) return false;
    std::vector<std::string> all = command;
    std::vector<char*> argv = ArgumentVector(all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t endSignals, none;
    sigemptyset(&endSignals);
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&endSignals, signal);
    sigemptyset(&none);
    // Ignored signals stay ignored across exec and the signal mask is inherited, so both are reset
    // here; under nohup, for example, the child would otherwise ignore SIGHUP.
    posix_spawnattr_setsigdefault(&attributes, &endSignals);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    pid_ = rc == 0 ? pid : -1;
    return rc == 0;
}

// Polls without blocking about every 10 ms, and looks at least once even when ms is 0. Each path
// that had a child leaves pid_ at -1, so the destructor cannot signal an id the kernel has since
// given to another process.
int Child::Wait(uint32_t ms, int* signal) {
    if (signal) *signal = 0;
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t done = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         (done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    if (done < 0) return -1;
    if (WIFSIGNALED(status) && signal) *signal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunQrx(const std::vector<std::string>& args, std::string* err, const std::string& stdoutPath,
           const std::string& stdinPath) {
    std::vector<std::string> command{std::string(QRX_BINARY_DIR) + "/qrx-run"};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, stdoutPath, err, stdinPath);
}

bool WaitUntil(const std::function<bool()>& done, uint32_t ms, uint32_t pollMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // A last look, in case the condition came true during the final sleep or while this thread
        // was not scheduled.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

int CurrentThreadId() { return static_cast<int>(gettid()); }

bool ThreadSleeps(int tid) {
    // The state is the first field after the command name, which is in
    // parentheses and may itself hold spaces and parentheses.
    const std::string stat = ReadText("/proc/self/task/" + std::to_string(tid) + "/stat");
    // In "12 (a) b) S 1" the last parenthesis is at index 8 and the state at index 10. A thread
    // that has gone gives empty text and so counts as not sleeping.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

bool AThreadWaitsFor(const std::mutex& lock) {
    // A blocked thread's system call is its number and its arguments in hex;
    // a mutex that cannot be taken is a futex wait on the mutex's first word.
    const uintptr_t word = reinterpret_cast<uintptr_t>(&lock);
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::istringstream call(ReadText((task.path() / "syscall").string()));
        long number = -1;
        std::string address;
        // For a thread that is not blocked the file holds the word "running", so reading a number
        // fails and the thread is passed over.
        if (call >> number >> address && number == SYS_futex && std::stoull(address, nullptr, 16) == word) return true;
    }
    return false;
}

std::string XScriptFunctions() {
    // With Y 10, ROWS 200 and a picture 230 rows high, the pixel looked at is in row 10 + 230 -
    // 200 = 40. Neither function reports a timeout: the script simply goes on.
    return "shot() { for i in $(seq 150); do import -window $1 \"$2\"; y=$4; [ $5 -ne 0 ] && "
           "y=$(($4 + $(identify -format %h \"$2\") - $5)); [ \"$(convert \"$2\" -crop 1x1+$3+$y -depth 8 txt:- | "
           "grep -o '#[0-9A-F]\\{6\\}')\" = \"$6\" ] && return; sleep 0.2; done; }\n"
           "focused() { for i in $(seq 300); do [ \"$(xdotool getwindowfocus)\" = \"$1\" ] && return; sleep 0.1; "
           "done; }\n";
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        // The arithmetic wraps modulo 2^32, and the top byte is taken because the low bits of such
        // a generator repeat after short periods. Seed 0 gives 60 as its first byte.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

bool ParseBenchLine(const std::string& text, BenchLine& out) {
    int consumed = 0;
    // The %n is not counted in the result, hence 3. For "frames=60 seconds=1.5 fps=40" it stores
    // 28, the length to cut the text to. A partial match may already have overwritten some fields.
    if (std::sscanf(text.c_str(), "frames=%d seconds=%lf fps=%lf%n", &out.frames, &out.seconds, &out.fps, &consumed) !=
        3)
        return false;
    out.text = text.substr(0, static_cast<size_t>(consumed));
    return true;
}

WithoutRootRights::WithoutRootRights() {
    if (geteuid() != 0) {
        // Modes bind already, and dropped_ stays false so that the destructor changes nothing.
        active_ = true;
        return;
    }
    constexpr uid_t kNobody = 65534;
    // The group goes first, since without root's user id the change of group would be refused. If
    // the user id then cannot be changed, the group is taken back and Active stays false.
    if (setegid(kNobody) != 0) return;
    if (seteuid(kNobody) != 0) {
        setegid(0);
        return;
    }
    dropped_ = active_ = true;
}

// A failed restoration aborts the run, because the tests after it would go on with the wrong
// rights.
WithoutRootRights::~WithoutRootRights() {
    if (!dropped_) return;
    // The user id first: only root may take the group back.
    if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
}

}  // namespace qrxtest
