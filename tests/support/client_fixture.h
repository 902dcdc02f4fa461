// A display client started inside the test process on the headless window
// backend, with its callbacks recorded, for the ambilux_* suites; and the
// ambilux-probe program run headless from a script. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ambilux/ambilux.h"
#include "testutil.h"

namespace qrxtest {

struct ClientEvent {
    int type, v1, v2;
    bool operator==(const ClientEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ClientEvent& e) {
    return out << "{" << e.type << ", " << e.v1 << ", " << e.v2 << "}";
}

// Messages of the test's own, handled by its extra window procedure.
constexpr uint32_t kRunOnWindowThread = qplat::kUiUserMessage + 200;  // p1: std::function<void()>*
constexpr uint32_t kSyncMessage = qplat::kUiUserMessage + 201;

class ClientSession {
public:
    static ClientSession& Current() { return *current_; }

    // Starts the client in DIR (its log lands there). The result of TSRKC_init.
    int32_t Start(const std::string& dir, int32_t width, int32_t height, int32_t depth, bool joystick = false,
                  const Smglmode* modeList = nullptr) {
        setenv("QUORIX_UI", "headless", 1);
        if (chdir(dir.c_str()) != 0) return -1;
        dir_ = dir;
        current_ = this;
        static const Smglmode modes[] = {{256, 239, 8}, {256, 239, 16}, {0, 0, 0}};
        const Smglevents callbacks{Extra, nullptr, Event, Closed, Command};
        result_ = TSRKC_init(width, height, depth, &callbacks, "Quorix Main Window", "Quorix for OS/2",
                             modeList ? modeList : modes, 0x3F, 1, joystick);
        return result_;
    }

    // Closes the window as the user would and waits for the window thread.
    void Stop() {
        Smglclient* c = TSRKC_clientState();
        if (result_ != TSRKC_INIT_OK || !c->windowThread) return;
        qplat::UiPost(c->clientWindow, qplat::kUiClose, 0, 0);
        qplat::ThreadWait(c->windowThread);
        result_ = -1;
    }

    ~ClientSession() { Stop(); }

    // Waits until the window thread has handled everything posted so far,
    // and what that handling posted in turn (a few rounds).
    void Sync() {
        for (int round = 0; round < 4; ++round) qplat::UiSend(TSRKC_clientState()->clientWindow, kSyncMessage, 0, 0);
    }

    void OnWindowThread(std::function<void()> work) {
        qplat::UiSend(TSRKC_clientState()->clientWindow, kRunOnWindowThread, reinterpret_cast<qplat::MsgParam>(&work),
                      0);
    }

    std::vector<ClientEvent> TakeEvents() {
        std::lock_guard<std::mutex> held(lock_);
        std::vector<ClientEvent> out;
        out.swap(events_);
        return out;
    }

    std::vector<uint32_t> commands;
    int closedCalls = 0;

    std::string Log() const {
        std::ifstream in(dir_ + "/tsrkc_debug.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static qplat::MsgResult Extra(qplat::Window w, uint32_t m, qplat::MsgParam p1, qplat::MsgParam p2) {
        if (m == kRunOnWindowThread) {
            (*reinterpret_cast<std::function<void()>*>(p1))();
            return 0;
        }
        return qplat::UiDefaultWindowProc(w, m, p1, p2);
    }
    static void Event(InputEventType t, int16_t v1, int16_t v2) {
        std::lock_guard<std::mutex> held(current_->lock_);
        current_->events_.push_back(ClientEvent{t, v1, v2});
    }
    static void Closed() { ++current_->closedCalls; }
    static void Command(uint32_t id) { current_->commands.push_back(id); }

    inline static ClientSession* current_ = nullptr;
    std::mutex lock_;
    std::vector<ClientEvent> events_;
    std::string dir_;
    int32_t result_ = -1;
};

// Runs build/ambilux-probe headless in DIR with SCRIPT (written to
// DIR/script.txt) and dumps into DIR/dump. Its standard output is returned in
// *out; the exit status is the result.
inline int RunProbe(const std::string& dir, const std::string& script, const std::vector<std::string>& args,
                    std::string* out, std::string* err = nullptr, const std::vector<std::string>& env = {}) {
    std::ofstream(dir + "/script.txt") << script;
    std::vector<std::string> command{"env",
                                     "-C",
                                     dir,
                                     "QUORIX_UI=headless",
                                     "QUORIX_SCRIPT=" + dir + "/script.txt",
                                     "QUORIX_DUMP_DIR=" + dir + "/dump"};
    command.insert(command.end(), env.begin(), env.end());
    command.push_back(std::string(QRX_BINARY_DIR) + "/ambilux-probe");
    command.insert(command.end(), args.begin(), args.end());
    std::filesystem::create_directories(dir + "/dump");
    const int rc = RunProgram(command, dir + "/stdout.txt", err);
    std::ifstream in(dir + "/stdout.txt");
    std::stringstream text;
    text << in.rdbuf();
    if (out) *out = text.str();
    return rc;
}

// The lines of TEXT that start with PREFIX.
inline std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace qrxtest
