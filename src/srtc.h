// The S-RTC real-time clock: thirteen clock digits advanced from the host's
// clock, the write port $2801 (commands and digits) and the read port $2800
// (the digits one at a time), and the 25-byte clock image kept in the battery
// RAM right behind the game's data. The ports are called by the picture
// register ports when Settings.HasSrtc is set; the battery-RAM file and the
// saved states call the image save and restore. Emulation thread only.
#pragma once

#include <cstdint>

// Bytes of the clock image in the battery RAM.
constexpr uint32_t QRX_SRTC_IMAGE_BYTES = 25;
// Number of clock digits.
constexpr int QRX_SRTC_DIGITS = 13;

struct Srtc {
    uint8_t clockUnset;               // 1 until the game writes a complete time
    uint8_t clockRunning;             // 1 while the clock counts
    uint8_t digits[QRX_SRTC_DIGITS];  // s, 10s, m, 10m, h, 10h, d, 10d, month, y, 10y, century, weekday
    int8_t digitCursor;               // next digit to read or write, 0-13; -1 none
    uint8_t portMode;                 // 0 ready, 1 receiving a time, 2 waiting for a command, 3 ignoring
    int32_t lastUpdateTime;           // host time in seconds of the last update (its low 32 bits)
    uint32_t reservedTime;            // travels with lastUpdateTime in the clock image
};

extern Srtc rtc;

// The host clock the S-RTC reads: seconds since 1970. The default is the C
// library's time(); a host may fix it (qrx-run --host-time) or a test may step
// it. Passing nullptr restores the default.
using QrxHostClock = int64_t (*)();
void QrxSetSRTCHostClock(QrxHostClock clock);

// Write of $2801 (low nibble counts) and read of $2800.
void QrxSetSRTC(uint8_t byte, uint16_t address);
uint8_t QrxGetSRTC(uint16_t address);

// Soft reset: no read-out under way, port ready. Called by the console reset.
void QrxResetSRTC();
// Clears the clock: unset, stopped, time stamp now.
void QrxHardResetSRTC();
// Advances the digits by the host seconds passed since the last update: the
// 32-bit difference of the low 32 bits of the two times, read as signed, so the
// clock keeps counting past 2038.
void QrxUpdateSrtcTime();
// Day of the week (0 = Sunday) of the date in digits 6-11.
uint32_t QrxSRTCComputeDayOfWeek();
// 28-31 days of a month (leap year every fourth year).
uint32_t QrxSRTCDaysInMmonth(uint32_t month, uint32_t year);

// Offset of the clock image in the battery RAM for a save-RAM size code:
// 1024 << code, capped at 128 KB; 0 for code 0.
uint32_t QrxSRTCImageOffset(uint32_t saveRamSizeCode);
// With Settings.HasSrtc: advances the clock and writes the image into the
// battery RAM (only when it fits inside the battery RAM's allocation).
void QrxSRTCPreSaveState();
// With Settings.HasSrtc: reads the image back and advances the clock by the
// host time passed since it was written.
void QrxSRTCPostLoadState();
