// Tests of the cheat search: the start, search steps against the snapshot or
// a given value at every width and signedness, the positions a wide step
// leaves alone at each memory's end, and the printed results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "cheats.h"

namespace {

bool IsCandidate(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1; }

// A search over memories of its own: work RAM, battery RAM and register
// memory whose I-RAM window starts at $3000.
class CheatSearch : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<SCheatData>();
        std::memset(data_.get(), 0, sizeof(SCheatData));
        std::memset(wram_, 0, sizeof wram_);
        std::memset(sram_, 0, sizeof sram_);
        std::memset(registers_, 0, sizeof registers_);
        data_->wram = wram_;
        data_->sram = sram_;
        data_->register_memory = registers_;
    }
    uint8_t* Iram() { return registers_ + CHEAT_IRAM_OFFSET; }
    bool WramCandidate(uint32_t i) const { return IsCandidate(data_->wram_candidates, i); }
    uint32_t CandidateCount() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < CHEAT_WRAM_BYTES; ++i) n += IsCandidate(data_->wram_candidates, i);
        for (uint32_t i = 0; i < CHEAT_SRAM_BYTES; ++i) n += IsCandidate(data_->sram_candidates, i);
        for (uint32_t i = 0; i < CHEAT_IRAM_BYTES; ++i) n += IsCandidate(data_->iram_candidates, i);
        return n;
    }

    std::unique_ptr<SCheatData> data_;
    static inline uint8_t wram_[CHEAT_WRAM_BYTES];
    static inline uint8_t sram_[CHEAT_SRAM_BYTES];
    static inline uint8_t registers_[0x8000];
};

constexpr uint32_t kAllPositions = CHEAT_WRAM_BYTES + CHEAT_SRAM_BYTES + CHEAT_IRAM_BYTES;

TEST_F(CheatSearch, LessKeepsOnlyValuesThatWentDown) {
    wram_[0x100] = 5;
    wram_[0x101] = 3;
    wram_[0x102] = 3;
    sram_[0x10] = 9;
    Iram()[0x20] = 2;
    QrxStartCheatSearch(data_.get());
    EXPECT_EQ(CandidateCount(), kAllPositions);
    wram_[0x100] = 3;  // 5 to 3: down
    wram_[0x101] = 5;  // 3 to 5: up
    sram_[0x10] = 8;
    Iram()[0x20] = 1;
    QrxSearchForChange(data_.get(), CHEAT_CMP_LESS, CHEAT_SIZE_8, false, true);
    EXPECT_TRUE(WramCandidate(0x100));
    EXPECT_FALSE(WramCandidate(0x101));
    EXPECT_FALSE(WramCandidate(0x102)) << "3 to 3 did not go down";
    EXPECT_TRUE(IsCandidate(data_->sram_candidates, 0x10));
    EXPECT_TRUE(IsCandidate(data_->iram_candidates, 0x20));
    EXPECT_EQ(CandidateCount(), 3u);
}

// With update, the surviving positions' copies hold what the step saw, so the
// next step compares with that; without it, with the start's copy.
TEST_F(CheatSearch, UpdateMakesTheNextStepCompareWithThisOne) {
    for (bool update : {true, false}) {
        SetUp();
        wram_[0x40] = 9;
        QrxStartCheatSearch(data_.get());
        wram_[0x40] = 7;
        QrxSearchForChange(data_.get(), CHEAT_CMP_LESS, CHEAT_SIZE_8, false, update);
        wram_[0x40] = 8;  // up from 7, still below the start's 9
        QrxSearchForChange(data_.get(), CHEAT_CMP_LESS, CHEAT_SIZE_8, false, update);
        EXPECT_EQ(WramCandidate(0x40), !update) << "update " << update;
    }
}

TEST_F(CheatSearch, SignedAndUnsignedReadings) {
    struct Case {
        QrxCheatDataSize size;
        bool isSigned;
        uint8_t before[4], after[4];
        bool afterIsLess;
    };
    const Case cases[] = {
        {CHEAT_SIZE_8, true, {0x01}, {0xFF}, true},  // -1 < 1
        {CHEAT_SIZE_8, false, {0x01}, {0xFF}, false},
        {CHEAT_SIZE_16, true, {0x00, 0x01}, {0x00, 0x80}, true},  // $8000 = -32768
        {CHEAT_SIZE_16, false, {0x00, 0x01}, {0x00, 0x80}, false},
        {CHEAT_SIZE_16, false, {0x01, 0x02}, {0xFF, 0x01}, true},  // little-endian: $02 01 > $01 FF
        {CHEAT_SIZE_24, true, {0, 0, 0x01}, {0, 0, 0x80}, true},
        {CHEAT_SIZE_32, true, {0, 0, 0, 0x01}, {0, 0, 0, 0x80}, true},
        {CHEAT_SIZE_32, false, {0, 0, 0, 0x01}, {0, 0, 0, 0x80}, false},
    };
    for (const Case& c : cases) {
        SetUp();
        std::memcpy(wram_ + 0x200, c.before, 4);
        QrxStartCheatSearch(data_.get());
        std::memcpy(wram_ + 0x200, c.after, 4);
        QrxSearchForChange(data_.get(), CHEAT_CMP_LESS, c.size, c.isSigned, false);
        EXPECT_EQ(WramCandidate(0x200), c.afterIsLess) << "size " << c.size << " signed " << c.isSigned;
    }
}

// Nothing changed, so a not-equal step drops every position it visits; the
// last one to three positions of each memory are never visited.
TEST_F(CheatSearch, WideStepsLeaveTheLastPositionsAlone) {
    struct Case {
        uint32_t size;  // 7 acts as 32 bits
        uint32_t leftOut;
    };
    const Case cases[] = {{CHEAT_SIZE_8, 0}, {CHEAT_SIZE_16, 1}, {CHEAT_SIZE_24, 2}, {CHEAT_SIZE_32, 3}, {7, 3}};
    for (const Case& c : cases) {
        SetUp();
        QrxStartCheatSearch(data_.get());
        QrxSearchForChange(data_.get(), CHEAT_CMP_NOT_EQUAL, static_cast<QrxCheatDataSize>(c.size), false, false);
        EXPECT_EQ(CandidateCount(), 3 * c.leftOut) << "size " << c.size;
        if (c.leftOut == 0) continue;
        EXPECT_TRUE(WramCandidate(0x1FFFF)) << c.size;
        EXPECT_FALSE(WramCandidate(0x1FFFF - c.leftOut)) << c.size;
        EXPECT_TRUE(IsCandidate(data_->sram_candidates, 0xFFFF)) << c.size;
        EXPECT_TRUE(IsCandidate(data_->iram_candidates, 0x1FFF)) << c.size;
    }
}

TEST_F(CheatSearch, SearchForAGivenValue) {
    wram_[0x300] = 0x2A;
    QrxStartCheatSearch(data_.get());
    // 256 never equals a byte: every candidate goes.
    QrxSearchForValue(data_.get(), CHEAT_CMP_EQUAL, CHEAT_SIZE_8, 256, false, false);
    EXPECT_EQ(CandidateCount(), 0u);

    QrxStartCheatSearch(data_.get());
    QrxSearchForValue(data_.get(), CHEAT_CMP_EQUAL, CHEAT_SIZE_8, 0x2A, false, false);
    EXPECT_EQ(CandidateCount(), 1u);
    EXPECT_TRUE(WramCandidate(0x300));

    // Signed, the value is a 32-bit number: -1 matches a byte $FF read signed.
    wram_[0x301] = 0xFF;
    QrxStartCheatSearch(data_.get());
    QrxSearchForValue(data_.get(), CHEAT_CMP_EQUAL, CHEAT_SIZE_8, 0xFFFFFFFF, true, false);
    EXPECT_EQ(CandidateCount(), 1u);
    EXPECT_TRUE(WramCandidate(0x301));

    // A comparison past "equal" acts as not-equal.
    QrxStartCheatSearch(data_.get());
    QrxSearchForValue(data_.get(), static_cast<QrxCheatComparisonType>(9), CHEAT_SIZE_8, 0, false, false);
    EXPECT_EQ(CandidateCount(), 2u);
}

TEST_F(CheatSearch, AFreshStartPrintsEveryPosition) {
    wram_[0x1FFFF] = 0xAB;
    sram_[0x0012] = 0xCD;
    Iram()[0x1FFF] = 0xEF;
    QrxStartCheatSearch(data_.get());
    wram_[0x1FFFF] = 0xAC;  // the current byte is printed, not the copy
    testing::internal::CaptureStdout();
    QrxOutputCheatSearchResults(data_.get());
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::string line, first, lastWram, sramLine, last;
    uint32_t count = 0;
    while (std::getline(lines, line)) {
        if (count == 0) first = line;
        if (line.rfind("WRAM: 1ffff", 0) == 0) lastWram = line;
        if (line.rfind("SRAM: 0012", 0) == 0) sramLine = line;
        last = line;
        ++count;
    }
    EXPECT_EQ(count, kAllPositions);
    EXPECT_EQ(first, "WRAM: 00000: 00");
    EXPECT_EQ(lastWram, "WRAM: 1ffff: ac");
    EXPECT_EQ(sramLine, "SRAM: 0012: cd");
    EXPECT_EQ(last, "IRAM: 01fff: ef");
}

TEST_F(CheatSearch, AStepBeforeAnyStartFindsNoCandidates) {
    QrxSearchForChange(data_.get(), CHEAT_CMP_EQUAL, CHEAT_SIZE_8, false, false);
    EXPECT_EQ(CandidateCount(), 0u);
}

}  // namespace
