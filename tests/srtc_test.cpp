// The S-RTC clock: the write port's commands and digits, the read-out, the
// advance of the digits by host seconds (through a stepped host clock), the
// day of the week, the 25-byte clock image in the battery RAM and the
// battery-RAM file of an S-RTC cartridge, and a test program run end to end
// by qrx-run with a fixed host time.
//
// Expected dates are worked out by hand from the calendar rules of the clock
// (a leap year every fourth year, a carry by one subtraction per step).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "host.h"
#include "memmap.h"
#include "ppu.h"
#include "quorix.h"
#include "srtc.h"
#include "testutil.h"

namespace {

using Digits = std::array<uint8_t, QRX_SRTC_DIGITS>;

int64_t gNow = 0;
int64_t SteppedClock() { return gNow; }

constexpr uint8_t kReset = 13, kCommand = 14, kSetTime = 0, kClear = 4;
constexpr int64_t kJan2000 = 946684800;  // 2000-01-01 00:00:00 UTC

// Twelve digits of a date and time, seconds units first, as the game writes them.
Digits Time(int year, int month, int day, int hour, int minute, int second) {
    Digits d{};
    d[0] = second % 10;
    d[1] = second / 10;
    d[2] = minute % 10;
    d[3] = minute / 10;
    d[4] = hour % 10;
    d[5] = hour / 10;
    d[6] = day % 10;
    d[7] = day / 10;
    d[8] = month;
    d[9] = year % 10;
    d[10] = (year % 100) / 10;
    d[11] = (year - 1000) / 100;
    return d;
}

void Write(uint8_t nibble) { QrxSetSRTC(nibble, SRTC_WRITE_PORT); }

void SetClock(const Digits& d) {
    Write(kCommand);
    Write(kSetTime);
    for (int i = 0; i < 12; ++i) Write(d[i]);
    Write(kReset);
}

// A whole read-out: $0F, the thirteen digits, $0F.
std::vector<uint8_t> ReadOut() {
    std::vector<uint8_t> out;
    for (int i = 0; i < 15; ++i) out.push_back(QrxGetSRTC(SRTC_READ_PORT));
    return out;
}

Digits Held() {
    Digits d;
    std::memcpy(d.data(), rtc.digits, d.size());
    return d;
}

QRX_CONSOLE_ENVIRONMENT();

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = kJan2000;
        QrxSetSRTCHostClock(SteppedClock);
        Settings.HasSrtc = 1;
        Memory.SaveRamSizeCode = 1;  // 2 KB of game data, the image behind it
        QrxHardResetSRTC();
    }
    void TearDown() override { QrxSetSRTCHostClock(nullptr); }
};

TEST_F(Clock, HardResetReadsZerosAndStandsStill) {
    std::vector<uint8_t> expected(15, 0);
    expected.front() = expected.back() = 0x0F;
    EXPECT_EQ(ReadOut(), expected);
    gNow += 100000;
    EXPECT_EQ(ReadOut(), expected);
    EXPECT_EQ(rtc.lastUpdateTime, static_cast<int32_t>(kJan2000)) << "an unset clock keeps its stamp";
}

TEST_F(Clock, SettingTheTimeComputesTheWeekdayAndStartsTheClock) {
    SetClock(Time(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(rtc.digits[11], 10);
    EXPECT_EQ(rtc.digits[12], 6) << "1 January 2000 is a Saturday";
    EXPECT_EQ(rtc.clockRunning, 1);
    EXPECT_EQ(rtc.clockUnset, 0);
    const std::vector<uint8_t> out = ReadOut();
    EXPECT_EQ(out[0], 0x0F);
    EXPECT_EQ(out[14], 0x0F);
    EXPECT_EQ(out[9], 1) << "month";
    EXPECT_EQ(out[13], 6) << "weekday";
    // Reading on starts a new read-out with a fresh update.
    gNow += 3661;
    const std::vector<uint8_t> next = ReadOut();
    EXPECT_EQ(std::vector<uint8_t>(next.begin() + 1, next.begin() + 7), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}))
        << "01:01:01";
}

TEST_F(Clock, WeekdaysOfKnownDates) {
    struct Case {
        int year, month, day, weekday;
    };
    const Case cases[] = {
        {2000, 1, 1, 6}, {1999, 12, 31, 5}, {2000, 2, 29, 2}, {2000, 3, 1, 3},
        {1970, 1, 1, 4}, {2024, 7, 4, 4},   {1900, 3, 1, 4},  {2099, 12, 31, 4},
    };
    for (const Case& c : cases) {
        SetClock(Time(c.year, c.month, c.day, 12, 0, 0));
        EXPECT_EQ(rtc.digits[12], c.weekday) << c.year << "-" << c.month << "-" << c.day;
    }
    // Before 1900 the sum runs negative; the weekday stays 0-6.
    SetClock(Time(1800, 1, 1, 0, 0, 0));
    EXPECT_LT(rtc.digits[12], 7);
}

TEST_F(Clock, AdvanceCarriesThroughTheCalendar) {
    struct Case {
        const char* name;
        Digits from;
        int64_t seconds;
        Digits to;
    };
    const Case cases[] = {
        {"exactly a day", Time(2000, 1, 1, 0, 0, 0), 86400, Time(2000, 1, 2, 0, 0, 0)},
        {"hour, minute and second", Time(2000, 1, 1, 0, 0, 0), 3661, Time(2000, 1, 1, 1, 1, 1)},
        {"end of the century", Time(1999, 12, 31, 12, 0, 0), 86400, Time(2000, 1, 1, 12, 0, 0)},
        {"carry from seconds into the next year", Time(1999, 12, 31, 23, 59, 59), 1, Time(2000, 1, 1, 0, 0, 0)},
        {"29 February 1900 holds", Time(1900, 2, 28, 0, 0, 0), 86400, Time(1900, 2, 29, 0, 0, 0)},
        {"then 1 March 1900", Time(1900, 2, 29, 0, 0, 0), 86400, Time(1900, 3, 1, 0, 0, 0)},
        {"29 February 2100 holds", Time(2100, 2, 28, 6, 0, 0), 86400, Time(2100, 2, 29, 6, 0, 0)},
        {"no 29 February 2001", Time(2001, 2, 28, 0, 0, 0), 86400, Time(2001, 3, 1, 0, 0, 0)},
        {"thirty days of April", Time(2000, 4, 30, 0, 0, 0), 86400, Time(2000, 5, 1, 0, 0, 0)},
        {"ten days across a month", Time(2000, 1, 25, 0, 0, 0), 10 * 86400, Time(2000, 2, 4, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClock(c.from);
        gNow += c.seconds;
        QrxUpdateSrtcTime();
        Digits want = c.to;
        const Digits got = Held();
        want[12] = got[12];
        EXPECT_EQ(got, want);
    }
}

TEST_F(Clock, AClockSetBackOrStoppedDoesNotMove) {
    SetClock(Time(2000, 1, 1, 10, 0, 0));
    const Digits set = Held();
    gNow -= 500;
    QrxUpdateSrtcTime();
    EXPECT_EQ(Held(), set);
    EXPECT_EQ(rtc.lastUpdateTime, static_cast<int32_t>(kJan2000 - 500)) << "takes the new stamp";
    gNow += 560;  // counted from the set-back stamp: 9 minutes 20 seconds
    QrxUpdateSrtcTime();
    EXPECT_EQ(Held(), [] {
        Digits d = Time(2000, 1, 1, 10, 9, 20);
        d[12] = rtc.digits[12];
        return d;
    }());

    // The clear command stops the clock and zeroes the digits.
    Write(kCommand);
    Write(kClear);
    Write(kReset);
    gNow += 1000;
    QrxUpdateSrtcTime();
    EXPECT_EQ(Held(), Digits{});
}

TEST_F(Clock, TheDifferenceOfTheLow32BitsCountsPast2038) {
    SetClock(Time(2038, 1, 19, 3, 14, 0));
    gNow = 0x7FFFFFF0;
    rtc.lastUpdateTime = static_cast<int32_t>(gNow);
    gNow += 0x20;  // past 2^31: the low 32 bits turn negative
    QrxUpdateSrtcTime();
    EXPECT_EQ(rtc.digits[0] + 10 * rtc.digits[1], 32);
    gNow = (int64_t{1} << 32) + 100;  // 2106: the low bits wrap to 100
    rtc.lastUpdateTime = static_cast<int32_t>(static_cast<uint32_t>(gNow - 60));
    QrxUpdateSrtcTime();
    EXPECT_EQ(rtc.digits[2] + 10 * rtc.digits[3], 15);
}

TEST_F(Clock, PortModesGateReadsAndDigits) {
    SetClock(Time(2000, 6, 15, 8, 30, 0));
    const Digits set = Held();
    Write(kCommand);
    EXPECT_EQ(QrxGetSRTC(SRTC_READ_PORT), 0) << "a read while a command is awaited";
    Write(7);  // an unknown command ignores what follows
    Write(3);
    Write(15);
    EXPECT_EQ(Held(), set);
    Write(kReset);
    EXPECT_EQ(QrxGetSRTC(SRTC_READ_PORT), 0x0F);

    // A thirteenth digit of a time is dropped, not written past the digits.
    Write(kCommand);
    Write(kSetTime);
    for (int i = 0; i < 14; ++i) Write(1);
    EXPECT_EQ(rtc.digitCursor, 13);
    EXPECT_EQ(rtc.digits[12], QrxSRTCComputeDayOfWeek());
    // Out-of-range digits are taken as written.
    Write(kCommand);
    Write(kSetTime);
    const Digits odd = {9, 9, 9, 9, 9, 9, 9, 9, 12, 9, 9, 9, 0};
    for (int i = 0; i < 12; ++i) Write(odd[i]);
    EXPECT_EQ(rtc.digits[1], 9);
    EXPECT_EQ(rtc.digits[5], 9);
}

TEST(ClockMonth, LengthsEveryFourthYearLeap) {
    EXPECT_EQ(QrxSRTCDaysInMmonth(2, 1900), 29u);
    EXPECT_EQ(QrxSRTCDaysInMmonth(2, 2100), 29u);
    EXPECT_EQ(QrxSRTCDaysInMmonth(2, 2001), 28u);
    EXPECT_EQ(QrxSRTCDaysInMmonth(9, 2001), 30u);
    EXPECT_EQ(QrxSRTCDaysInMmonth(13, 2001), 31u);
}

TEST_F(Clock, ImageOffsetsBySizeCode) {
    EXPECT_EQ(QrxSRTCImageOffset(0), 0u);
    EXPECT_EQ(QrxSRTCImageOffset(1), 2048u);
    EXPECT_EQ(QrxSRTCImageOffset(6), 65536u);
    EXPECT_EQ(QrxSRTCImageOffset(7), 131072u);
    EXPECT_EQ(QrxSRTCImageOffset(200), 131072u);
}

TEST_F(Clock, ImageRoundTripAndDamagedCursor) {
    for (uint8_t code : {0, 1, 7, 9}) {
        SCOPED_TRACE(static_cast<int>(code));
        Memory.SaveRamSizeCode = code;
        SetClock(Time(2000, 1, 1, 0, 0, 0));
        QrxSRTCPreSaveState();
        const uint8_t* image = Memory.SaveRam + QrxSRTCImageOffset(code);
        EXPECT_EQ(image[0], 0);
        EXPECT_EQ(image[1], 1);
        EXPECT_EQ(image[2 + 8], 1) << "month";
        EXPECT_EQ(image[15], 0xFF);
        EXPECT_EQ(image[17] | image[18] << 8 | image[19] << 16 | static_cast<uint32_t>(image[20]) << 24,
                  static_cast<uint32_t>(kJan2000));
        QrxHardResetSRTC();
        gNow += 3661;
        QrxSRTCPostLoadState();
        EXPECT_EQ(Held(), [] {
            Digits d = Time(2000, 1, 1, 1, 1, 1);
            d[12] = rtc.digits[12];
            return d;
        }());
        gNow -= 3661;
    }
    Memory.SaveRamSizeCode = 1;
    uint8_t* image = Memory.SaveRam + QrxSRTCImageOffset(1);
    for (int cursor : {14, 0x7F, 0xFE}) {
        image[15] = static_cast<uint8_t>(cursor);
        QrxSRTCPostLoadState();
        EXPECT_EQ(rtc.digitCursor, -1) << cursor;
    }
    image[15] = 13;
    QrxSRTCPostLoadState();
    EXPECT_EQ(rtc.digitCursor, 13);
}

TEST_F(Clock, BatteryFilesOfImageLengthRestoreOthersReset) {
    const std::string dir = qrxtest::ScratchDir("srtc");
    const std::string srm = dir + "/clock.srm";
    Memory.ImagePath = dir + "/clock.sfc";
    for (uint8_t code : {1, 0, 7}) {
        SCOPED_TRACE(static_cast<int>(code));
        Memory.SaveRamSizeCode = code;
        const uint32_t p = Memory.SaveRamBytes();
        SetClock(Time(2000, 1, 1, 0, 0, 0));
        ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
        ASSERT_EQ(std::filesystem::file_size(srm), p + 25);

        gNow += 3661;  // the time between save and load
        QrxHardResetSRTC();
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        EXPECT_EQ(rtc.digits[4], 1);
        EXPECT_EQ(rtc.digits[2], 1);
        EXPECT_EQ(rtc.digits[0], 1);
        EXPECT_EQ(rtc.digitCursor, -1);
        EXPECT_EQ(rtc.portMode, 0);

        if (p > 0) {
            // A file of the game data alone: the clock must be set again.
            std::vector<uint8_t> game(p, 0x11);
            ASSERT_TRUE(qrxtest::WriteFile(srm, game));
            ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
            EXPECT_EQ(rtc.clockUnset, 1);
            EXPECT_EQ(Held(), Digits{});
            EXPECT_EQ(Memory.SaveRam[0], 0x11);
        }
        gNow -= 3661;
    }
    Memory.ImagePath.clear();
}

// The test program sets 1 January 2000 00:00:00 when it finds the clock unset,
// then reads the clock out into work RAM; with a battery file a second run an
// hour, a minute and a second later finds the clock running on.
TEST(ClockProgram, SetsAndReadsTheClockThroughTheBatteryFile) {
    const std::string dir = qrxtest::ScratchDir("srtc_prog");
    const std::string srm = dir + "/clock.srm";
    const std::string wram = dir + "/wram.bin";
    auto run = [&](int64_t when) {
        std::vector<uint8_t> dump;
        const int rc = qrxtest::RunQrx({"--frames", "2", "--host-time", std::to_string(when), "--sram", srm,
                                        "--dump-wram", wram, qrxtest::RomPath("srtc_clock")});
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(qrxtest::ReadFile(wram, dump));
        dump.resize(0x300);
        return dump;
    };
    const std::vector<uint8_t> zeros{0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F};
    const std::vector<uint8_t> jan{0x0F, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 10, 6, 0x0F};
    const std::vector<uint8_t> later{0x0F, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 10, 6, 0x0F};

    std::vector<uint8_t> first = run(kJan2000);
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 0x200, first.begin() + 0x20F), zeros);
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 0x220, first.begin() + 0x22F), jan);
    EXPECT_EQ(first[0x240], 1) << "the program set the clock";
    EXPECT_EQ(std::filesystem::file_size(srm), 2048u + 25u);

    std::vector<uint8_t> second = run(kJan2000 + 3661);
    EXPECT_EQ(std::vector<uint8_t>(second.begin() + 0x200, second.begin() + 0x20F), later);
    EXPECT_EQ(second[0x240], 0) << "the clock was running";
}

}  // namespace
