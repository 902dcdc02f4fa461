// The console brought up once per test program, as the host brings it up at
// start: the host's settings, the memory and the sound unit. A suite registers
// it with QRX_CONSOLE_ENVIRONMENT() at namespace scope.
#pragma once

#include <gtest/gtest.h>

#include "apu.h"
#include "host.h"
#include "memmap.h"

namespace qrxtest {

class ConsoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QrxHostSetEcho(false);
        QrxHostDefaultSettings();
        QrxHostSettleSettings();
        ASSERT_TRUE(Memory.Init());
        ASSERT_TRUE(QrxInitAPU());
    }
};

}  // namespace qrxtest

#define QRX_CONSOLE_ENVIRONMENT()                                                                                      \
    const auto* const kConsoleEnvironment = ::testing::AddGlobalTestEnvironment(new qrxtest::ConsoleEnvironment)

#include <string>
#include <vector>

#include "testutil.h"

namespace qrxtest {

// Runs tools/mkrom.py with the arguments (standard library only, no site
// start-up); true when it exited with status 0.
inline bool MakeRom(const std::vector<std::string>& args) {
    std::vector<std::string> command{"python3", "-I", "-S", std::string(QRX_SOURCE_DIR) + "/tools/mkrom.py"};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command) == 0;
}

}  // namespace qrxtest
