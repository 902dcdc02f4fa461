#include "testutil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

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
        for (char& c : owner)
            if (c == '/') c = '_';
    }
    std::filesystem::path p = std::filesystem::path(QRX_BINARY_DIR) / "scratch" / name;
    if (!owner.empty()) p /= owner;
    std::error_code ec;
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
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

int RunProgram(const std::vector<std::string>& command, const std::string& stdoutPath, std::string* err,
               const std::string& stdinPath) {
    if (command.empty()) return -1;
    std::vector<std::string> all = command;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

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
    if (err) posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) close(pipefd[1]);
    if (rc != 0) {
        if (err) close(pipefd[0]);
        return -1;
    }
    // Drained before the wait, so a chatty child never blocks on a full pipe.
    if (err) *err = ReadToEnd(pipefd[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunQrx(const std::vector<std::string>& args, std::string* err, const std::string& stdoutPath,
           const std::string& stdinPath) {
    std::vector<std::string> command{std::string(QRX_BINARY_DIR) + "/qrx-run"};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, stdoutPath, err, stdinPath);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

bool ParseBenchLine(const std::string& text, BenchLine& out) {
    int consumed = 0;
    if (std::sscanf(text.c_str(), "frames=%d seconds=%lf fps=%lf%n", &out.frames, &out.seconds, &out.fps, &consumed) !=
        3)
        return false;
    out.text = text.substr(0, static_cast<size_t>(consumed));
    return true;
}

}  // namespace qrxtest
