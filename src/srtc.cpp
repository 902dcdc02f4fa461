// The S-RTC real-time clock: the write port $2801, the read port $2800, the
// advance of the clock digits from the host's clock, and the 25-byte clock
// image in the battery RAM behind the game's data. Called by the picture
// register ports (when Settings.HasSrtc is set), the console reset, the
// battery-RAM file and the saved states, all on the emulation thread.
#include "srtc.h"

#include <cstring>
#include <ctime>

#include "memmap.h"
#include "quorix.h"

namespace {

// Weekday offsets for the months, January first. Each is the one before plus that month's length
// in a common year, modulo 7: January's 1 plus 31 gives 4 for February.
constexpr uint32_t kMonthKeys[12] = {1, 4, 4, 0, 2, 5, 0, 3, 6, 1, 4, 6};

// Digits can be read only in PORT_READY and stored only in PORT_RECEIVING_TIME. PORT_IGNORING
// drops nibbles until a 13 or 14 selects another mode.
enum : uint8_t { PORT_READY = 0, PORT_RECEIVING_TIME = 1, PORT_COMMAND = 2, PORT_IGNORING = 3 };

int64_t LibraryClock() { return static_cast<int64_t>(std::time(nullptr)); }

QrxHostClock HostClock = LibraryClock;

// The host time as the clock record keeps it: its low 32 bits.
int32_t HostSecondsNow() { return static_cast<int32_t>(static_cast<uint32_t>(HostClock())); }

// Days of a month as the clock counts them: every fourth year is a leap year.
int32_t MonthLength(int32_t month, int32_t year) {
    if (month == 2) return (year % 4 == 0) ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

// The clock image lies inside the battery RAM's allocation, or not at all.
uint8_t* ClockImage() {
    if (Memory.SaveRam == nullptr) return nullptr;
    const uint32_t offset = QrxSRTCImageOffset(Memory.SaveRamSizeCode);
    // The offset comes from a size code, so the whole image is checked against the allocation
    // before a pointer is handed out.
    if (offset + QRX_SRTC_IMAGE_BYTES > kSaveRamAllocBytes) return nullptr;
    return Memory.SaveRam + offset;
}

}  // namespace

void QrxSetSRTCHostClock(QrxHostClock clock) { HostClock = clock != nullptr ? clock : LibraryClock; }

// The image starts right behind the save data: code 3 gives 1024 << 3 = 8192. Codes from 7 up
// share 131072, which also bounds the shift.
uint32_t QrxSRTCImageOffset(uint32_t saveRamSizeCode) {
    if (saveRamSizeCode == 0) return 0;
    if (saveRamSizeCode >= 7) return 131072;
    return 1024u << saveRamSizeCode;
}

uint32_t QrxSRTCDaysInMmonth(uint32_t month, uint32_t year) {
    return static_cast<uint32_t>(MonthLength(static_cast<int32_t>(month), static_cast<int32_t>(year)));
}

// Works on years since 1900, with Sunday as 0. For 1 January 2000 the digits give year 100, so 1 +
// 100 + 25 + 1 - 1 = 126, less 1 for the leap year = 125, and 125 % 7 = 6, a Saturday.
uint32_t QrxSRTCComputeDayOfWeek() {
    const int32_t year = 10 * rtc.digits[10] + rtc.digits[9] + 100 * rtc.digits[11] - 900;
    int32_t month = rtc.digits[8];
    if (month == 0 || month > 12) month = 1;
    const int32_t day = 10 * rtc.digits[7] + rtc.digits[6];
    int32_t weekday = day + year + year / 4 + static_cast<int32_t>(kMonthKeys[month - 1]) - 1;
    // year / 4 already counts this year's leap day, which has not yet come in January and
    // February.
    if (year % 4 == 0 && month <= 2) weekday -= 1;
    // Years before 1900 make the sum negative; keep the result a weekday.
    weekday %= 7;
    if (weekday < 0) weekday += 7;
    return static_cast<uint32_t>(weekday);
}

// Resets the port protocol only; the digits and the running clock survive.
void QrxResetSRTC() {
    rtc.digitCursor = -1;
    rtc.portMode = PORT_READY;
}

void QrxHardResetSRTC() {
    rtc = Srtc{};
    rtc.digitCursor = -1;
    rtc.portMode = PORT_READY;
    rtc.clockRunning = 0;
    // Keeps QrxUpdateSrtcTime from advancing the zeroed digits until a full time has been written.
    rtc.clockUnset = 1;
    rtc.lastUpdateTime = HostSecondsNow();
}

// Splits the host seconds since the last update into days, hours, minutes and seconds, then adds
// them to the digits with carries. 90061 seconds become 1 day, 1 hour, 1 minute and 1 second.
void QrxUpdateSrtcTime() {
    if (!rtc.clockRunning || rtc.clockUnset) return;
    const int32_t now = HostSecondsNow();
    // Unsigned subtraction keeps the difference right when the 32-bit time wraps.
    int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(rtc.lastUpdateTime));
    // Stored before the early return, so after the host clock is set back the digits hold still
    // and then count on from the new time.
    rtc.lastUpdateTime = now;
    if (elapsed <= 0) return;

    int32_t days = 0, hours = 0, minutes = 0, seconds = 0;
    // Exactly 86400 stays below as 24 hours, and the hour sum then carries it into a day; 3600 and
    // 60 work the same way.
    if (elapsed > 86400) {
        days = elapsed / 86400;
        elapsed %= 86400;
    }
    if (elapsed > 3600) {
        hours = elapsed / 3600;
        elapsed %= 3600;
    }
    if (elapsed > 60) {
        minutes = elapsed / 60;
        elapsed %= 60;
    }
    seconds = elapsed > 0 ? elapsed : 0;

    seconds += rtc.digits[0] + 10 * rtc.digits[1];
    if (seconds > 59) {
        seconds -= 60;
        minutes += 1;
    }
    minutes += rtc.digits[2] + 10 * rtc.digits[3];
    if (minutes > 59) {
        minutes -= 60;
        hours += 1;
    }
    hours += rtc.digits[4] + 10 * rtc.digits[5];
    if (hours > 23) {
        hours -= 24;
        days += 1;
    }

    if (days > 0) {
        int32_t month = rtc.digits[8];
        int32_t year = 1000 + 100 * rtc.digits[11] + 10 * rtc.digits[10] + rtc.digits[9];
        int32_t day = days + rtc.digits[6] + 10 * rtc.digits[7];
        // Takes off one month at a time: 28 February 2023 plus 2 days gives 30, which is over 28,
        // so it becomes 2 March.
        while (day > MonthLength(month, year)) {
            day -= MonthLength(month, year);
            month += 1;
            if (month > 12) {
                month = 1;
                year += 1;
            }
        }
        rtc.digits[6] = static_cast<uint8_t>(day % 10);
        rtc.digits[7] = static_cast<uint8_t>(day / 10);
        rtc.digits[8] = static_cast<uint8_t>(month);
        rtc.digits[9] = static_cast<uint8_t>(year % 10);
        rtc.digits[10] = static_cast<uint8_t>((year % 100) / 10);
        // Counts centuries from the year 1000, so 2024 stores 10 here, a value above 9.
        rtc.digits[11] = static_cast<uint8_t>((year - 1000) / 100);
        // Must follow the date digits, because the weekday is computed from them.
        rtc.digits[12] = static_cast<uint8_t>(QrxSRTCComputeDayOfWeek());
    }
    rtc.digits[0] = static_cast<uint8_t>(seconds % 10);
    rtc.digits[1] = static_cast<uint8_t>(seconds / 10);
    rtc.digits[2] = static_cast<uint8_t>(minutes % 10);
    rtc.digits[3] = static_cast<uint8_t>(minutes / 10);
    rtc.digits[4] = static_cast<uint8_t>(hours % 10);
    rtc.digits[5] = static_cast<uint8_t>(hours / 10);
}

// Only the low nibble counts. To set the clock a game writes 14, then 0, then twelve digits from
// the seconds' ones up to the century; 13 then returns the port to reading.
void QrxSetSRTC(uint8_t byte, uint16_t /*address*/) {
    const uint8_t nibble = byte & 0x0F;
    switch (nibble) {
    case 13:
        rtc.portMode = PORT_READY;
        rtc.digitCursor = -1;
        return;
    case 14: rtc.portMode = PORT_COMMAND; return;
    case 15: return;
    default: break;
    }
    if (rtc.portMode == PORT_RECEIVING_TIME) {
        // Digits past the thirteenth have nowhere to go and are dropped.
        if (rtc.digitCursor < 0 || rtc.digitCursor >= QRX_SRTC_DIGITS) return;
        rtc.digits[rtc.digitCursor] = nibble;
        rtc.digitCursor += 1;
        // The twelfth digit completes the date. The weekday is computed rather than received, and
        // the clock starts from this moment's host time.
        if (rtc.digitCursor == 12) {
            rtc.lastUpdateTime = HostSecondsNow();
            rtc.digits[12] = static_cast<uint8_t>(QrxSRTCComputeDayOfWeek());
            rtc.digitCursor = 13;
            rtc.clockRunning = 1;
            rtc.clockUnset = 0;
        }
    } else if (rtc.portMode == PORT_COMMAND) {
        if (nibble == 0) {
            rtc.clockRunning = 0;
            rtc.digitCursor = 0;
            rtc.portMode = PORT_RECEIVING_TIME;
        } else if (nibble == 4) {
            // Command 4 stops the clock and zeroes its digits; a new time must be sent before it
            // runs again.
            rtc.clockRunning = 0;
            std::memset(rtc.digits, 0, sizeof rtc.digits);
            rtc.digitCursor = -1;
            rtc.portMode = PORT_IGNORING;
        } else {
            rtc.portMode = PORT_IGNORING;
        }
    }
}

// A read sequence is 0x0F, the thirteen digits, then 0x0F again. Time advances only at the opening
// marker, so a carry cannot split the digits between two reads.
uint8_t QrxGetSRTC(uint16_t /*address*/) {
    if (rtc.portMode != PORT_READY) return 0;
    if (rtc.digitCursor < 0) {
        QrxUpdateSrtcTime();
        rtc.digitCursor += 1;
        return 0x0F;
    }
    if (rtc.digitCursor > 12) {
        rtc.digitCursor = -1;
        return 0x0F;
    }
    return rtc.digits[rtc.digitCursor++];
}

void QrxSRTCPreSaveState() {
    if (!Settings.HasSrtc) return;
    uint8_t* image = ClockImage();
    if (image == nullptr) return;
    // Brings digits and time stamp to the same moment before both are stored.
    QrxUpdateSrtcTime();
    image[0] = rtc.clockUnset;
    image[1] = rtc.clockRunning;
    std::memcpy(image + 2, rtc.digits, QRX_SRTC_DIGITS);
    image[15] = static_cast<uint8_t>(rtc.digitCursor);
    image[16] = rtc.portMode;
    const uint32_t stamp = static_cast<uint32_t>(rtc.lastUpdateTime);
    // Stored low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) image[17 + i] = static_cast<uint8_t>(stamp >> (8 * i));
    std::memcpy(image + 21, &rtc.reservedTime, 4);
}

void QrxSRTCPostLoadState() {
    if (!Settings.HasSrtc) return;
    const uint8_t* image = ClockImage();
    if (image == nullptr) return;
    rtc.clockUnset = image[0];
    rtc.clockRunning = image[1];
    std::memcpy(rtc.digits, image + 2, QRX_SRTC_DIGITS);
    // The signed cast restores a stored 0xFF as -1, the position before the opening marker.
    rtc.digitCursor = static_cast<int8_t>(image[15]);
    rtc.portMode = image[16];
    uint32_t stamp = 0;
    for (int i = 0; i < 4; ++i) stamp |= static_cast<uint32_t>(image[17 + i]) << (8 * i);
    rtc.lastUpdateTime = static_cast<int32_t>(stamp);
    std::memcpy(&rtc.reservedTime, image + 21, 4);
    // A damaged image must not leave the cursor outside the digits.
    if (rtc.digitCursor < -1 || rtc.digitCursor > 13) rtc.digitCursor = -1;
    // Uses the restored stamp to add the time that passed since the image was written; a stopped
    // or unset clock stays as loaded.
    QrxUpdateSrtcTime();
}
