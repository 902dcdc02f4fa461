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

#define QRX_CONSOLE_ENVIRONMENT() \
    const auto* const kConsoleEnvironment = ::testing::AddGlobalTestEnvironment(new qrxtest::ConsoleEnvironment)
