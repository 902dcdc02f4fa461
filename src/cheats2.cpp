// The cheat search: narrows down, step by step, the byte positions of work
// RAM, of the first 64 KB of battery RAM and of the SA-1 I-RAM where a game
// keeps a counter, by comparing each candidate's current value with the copy
// taken at the start (or at the last updating step) or with a given number.
// The debugger's "cheat", "less" and "print" commands drive it, on the
// emulation thread.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "cheats.h"

namespace {

// One memory the search walks: its current bytes, its copy and its candidates.
struct SearchRegion {
    const uint8_t* current;
    uint8_t* snapshot;
    uint32_t* candidates;
    uint32_t bytes;
    const char* lineFormat;
};

constexpr int kRegionCount = 3;

// The regions in the order every operation walks them. A memory that is not
// there yet (no console reset has pointed the search at it) has no bytes.
void Regions(SCheatData* data, SearchRegion (&regions)[kRegionCount]) {
    regions[0] = {data->wram, data->wram_snapshot, data->wram_candidates, CHEAT_WRAM_BYTES, "WRAM: %05x: %02x\n"};
    regions[1] = {data->sram, data->sram_snapshot, data->sram_candidates, CHEAT_SRAM_BYTES, "SRAM: %04x: %02x\n"};
    regions[2] = {data->register_memory ? data->register_memory + CHEAT_IRAM_OFFSET : nullptr, data->iram_snapshot,
                  data->iram_candidates, CHEAT_IRAM_BYTES, "IRAM: %05x: %02x\n"};
    for (SearchRegion& region : regions)
        if (region.current == nullptr) region.bytes = 0;
}

bool IsCandidate(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1; }
void DropCandidate(uint32_t* bits, uint32_t i) { bits[i >> 5] &= ~(1u << (i & 31)); }

// The little-endian value of Bytes bytes at p, sign-extended when Signed.
// Both readings fit a 64-bit number, so one comparison serves both.
template <int Bytes, bool Signed>
inline int64_t ReadValue(const uint8_t* p) {
    uint32_t value = p[0];
    if constexpr (Bytes > 1) value |= static_cast<uint32_t>(p[1]) << 8;
    if constexpr (Bytes > 2) value |= static_cast<uint32_t>(p[2]) << 16;
    if constexpr (Bytes > 3) value |= static_cast<uint32_t>(p[3]) << 24;
    if constexpr (!Signed) return value;
    constexpr int shift = 32 - 8 * Bytes;
    return static_cast<int32_t>(value << shift) >> shift;
}

template <QrxCheatComparisonType Comparison>
inline bool Holds(int64_t current, int64_t reference) {
    if constexpr (Comparison == CHEAT_CMP_LESS) return current < reference;
    if constexpr (Comparison == CHEAT_CMP_GREATER) return current > reference;
    if constexpr (Comparison == CHEAT_CMP_LESS_EQUAL) return current <= reference;
    if constexpr (Comparison == CHEAT_CMP_GREATER_EQUAL) return current >= reference;
    if constexpr (Comparison == CHEAT_CMP_EQUAL) return current == reference;
    return current != reference;
}

// The reference of a step: the snapshot's value at the same position, or one
// fixed number.
struct AgainstSnapshot {};
struct AgainstValue {
    int64_t value;
};

// One step over every region. Width, signedness and comparison are fixed for
// the step, so a position costs a bit test, a read and one comparison. The
// last Bytes - 1 positions of a region are never visited: a wider value there
// would reach past the region.
template <int Bytes, bool Signed, QrxCheatComparisonType Comparison, typename Reference>
void SearchStep(SCheatData* data, Reference reference, bool update) {
    SearchRegion regions[kRegionCount];
    Regions(data, regions);
    for (const SearchRegion& region : regions) {
        if (region.bytes < static_cast<uint32_t>(Bytes)) continue;
        const uint32_t end = region.bytes - (Bytes - 1);
        for (uint32_t i = 0; i < end; ++i) {
            if (!IsCandidate(region.candidates, i)) continue;
            const int64_t current = ReadValue<Bytes, Signed>(region.current + i);
            int64_t against;
            if constexpr (std::is_same_v<Reference, AgainstSnapshot>)
                against = ReadValue<Bytes, Signed>(region.snapshot + i);
            else
                against = reference.value;
            if (!Holds<Comparison>(current, against))
                DropCandidate(region.candidates, i);
            else if (update)
                region.snapshot[i] = region.current[i];
        }
    }
}

template <int Bytes, bool Signed, typename Reference>
void ChooseComparison(SCheatData* data, QrxCheatComparisonType comparison, Reference reference, bool update) {
    switch (comparison) {
    case CHEAT_CMP_LESS: return SearchStep<Bytes, Signed, CHEAT_CMP_LESS>(data, reference, update);
    case CHEAT_CMP_GREATER: return SearchStep<Bytes, Signed, CHEAT_CMP_GREATER>(data, reference, update);
    case CHEAT_CMP_LESS_EQUAL: return SearchStep<Bytes, Signed, CHEAT_CMP_LESS_EQUAL>(data, reference, update);
    case CHEAT_CMP_GREATER_EQUAL: return SearchStep<Bytes, Signed, CHEAT_CMP_GREATER_EQUAL>(data, reference, update);
    case CHEAT_CMP_EQUAL: return SearchStep<Bytes, Signed, CHEAT_CMP_EQUAL>(data, reference, update);
    default: return SearchStep<Bytes, Signed, CHEAT_CMP_NOT_EQUAL>(data, reference, update);
    }
}

template <int Bytes, typename Reference>
void ChooseSignedness(SCheatData* data, QrxCheatComparisonType comparison, bool isSigned, Reference reference,
                      bool update) {
    if (isSigned)
        ChooseComparison<Bytes, true>(data, comparison, reference, update);
    else
        ChooseComparison<Bytes, false>(data, comparison, reference, update);
}

template <typename Reference>
void Search(SCheatData* data, QrxCheatComparisonType comparison, QrxCheatDataSize size, bool isSigned,
            Reference reference, bool update) {
    if (data == nullptr) return;
    switch (size) {
    case CHEAT_SIZE_8: return ChooseSignedness<1>(data, comparison, isSigned, reference, update);
    case CHEAT_SIZE_16: return ChooseSignedness<2>(data, comparison, isSigned, reference, update);
    case CHEAT_SIZE_24: return ChooseSignedness<3>(data, comparison, isSigned, reference, update);
    default: return ChooseSignedness<4>(data, comparison, isSigned, reference, update);
    }
}

}  // namespace

void QrxStartCheatSearch(SCheatData* data) {
    if (data == nullptr) return;
    SearchRegion regions[kRegionCount];
    Regions(data, regions);
    for (const SearchRegion& region : regions)
        if (region.bytes != 0) std::memcpy(region.snapshot, region.current, region.bytes);
    std::memset(data->wram_candidates, 0xFF, sizeof data->wram_candidates);
    std::memset(data->sram_candidates, 0xFF, sizeof data->sram_candidates);
    std::memset(data->iram_candidates, 0xFF, sizeof data->iram_candidates);
}

void QrxSearchForChange(SCheatData* data, QrxCheatComparisonType comparison, QrxCheatDataSize size, bool isSigned,
                        bool update) {
    Search(data, comparison, size, isSigned, AgainstSnapshot{}, update);
}

void QrxSearchForValue(SCheatData* data, QrxCheatComparisonType comparison, QrxCheatDataSize size, uint32_t value,
                       bool isSigned, bool update) {
    const int64_t reference = isSigned ? static_cast<int64_t>(static_cast<int32_t>(value)) : value;
    Search(data, comparison, size, isSigned, AgainstValue{reference}, update);
}

void QrxOutputCheatSearchResults(SCheatData* data) {
    if (data == nullptr) return;
    SearchRegion regions[kRegionCount];
    Regions(data, regions);
    for (const SearchRegion& region : regions)
        for (uint32_t i = 0; i < region.bytes; ++i)
            if (IsCandidate(region.candidates, i)) std::printf(region.lineFormat, i, region.current[i]);
    std::fflush(stdout);
}
