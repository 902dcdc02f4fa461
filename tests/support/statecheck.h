// A run that goes on from a saved state must be the run without one: the
// check shared by the saved-state suites.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apu.h"
#include "host.h"
#include "memmap.h"
#include "testutil.h"

namespace qrxtest {

// Loads one of our test programs in-process with the host's start-up
// settings, the memories made once per test program.
inline void LoadProgramInProcess(const std::string& name) {
    QrxHostSetEcho(false);
    QrxHostDefaultSettings();
    QrxHostSettleSettings();
    if (!Memory.WorkRam) {
        ASSERT_TRUE(Memory.Init());
        ASSERT_TRUE(QrxInitAPU());
        ASSERT_TRUE(QrxHostInitDisplay());
    }
    ASSERT_TRUE(Memory.LoadROM(RomPath(name).c_str()));
}

// N + M frames in one run, and N frames saved then M more from the state in a
// fresh process, give the same memories and picture.
inline void ExpectStateContinuation(const std::string& rom, const std::string& dir, int saveFrame = 100,
                                    int framesAfter = 50) {
    const std::vector<std::string> dumps = {"--dump-wram", "--dump-vram", "--dump-aram", "--png"};
    auto outputs = [&](const std::string& prefix) {
        std::vector<std::string> args;
        for (const std::string& d : dumps) args.insert(args.end(), {d, dir + "/" + prefix + d.substr(2)});
        return args;
    };
    std::vector<std::string> whole = outputs("whole");
    whole.insert(whole.end(), {"--frames", std::to_string(saveFrame + framesAfter), rom});
    std::string err;
    ASSERT_EQ(qrxtest::RunQrx(whole, &err), 0) << err;
    ASSERT_EQ(qrxtest::RunQrx({"--frames", std::to_string(saveFrame), "--save-state", dir + "/mid.qrx", rom}, &err), 0)
        << err;
    std::vector<std::string> rest = outputs("rest");
    rest.insert(rest.end(), {"--frames", std::to_string(framesAfter), "--load-state", dir + "/mid.qrx", rom});
    ASSERT_EQ(qrxtest::RunQrx(rest, &err), 0) << err;
    for (const std::string& d : dumps) {
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(qrxtest::ReadFile(dir + "/whole" + d.substr(2), a));
        ASSERT_TRUE(qrxtest::ReadFile(dir + "/rest" + d.substr(2), b));
        EXPECT_TRUE(a == b) << rom << " saved at frame " << saveFrame << ": " << d;
    }
}

}  // namespace qrxtest
