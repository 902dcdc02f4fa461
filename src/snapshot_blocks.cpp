// The tagged-block reader of the saved-state formats (see snapshot_blocks.h).
#include "snapshot_blocks.h"

#include <algorithm>
#include <cstring>

namespace qrx_state {

bool BlockReader::ReadRaw(void* into, size_t count) {
    uint8_t* bytes = static_cast<uint8_t*>(into);
    while (count > 0) {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(count, 1u << 20));
        const int got = gzread(stream_, bytes, piece);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool BlockReader::LoadHeader() {
    if (headerBytes_ >= 0) return true;
    headerBytes_ = 0;
    while (headerBytes_ < 11) {
        const int got = gzread(stream_, header_ + headerBytes_, static_cast<unsigned>(11 - headerBytes_));
        if (got <= 0) break;
        headerBytes_ += got;
    }
    return true;
}

BlockReader::Result BlockReader::Read(const char* tag, std::vector<uint8_t>& out, size_t capacity, bool compareColon) {
    out.clear();
    LoadHeader();
    if (headerBytes_ == 0) return Absent;  // the stream ended where a block would start
    if (headerBytes_ < 11) return Bad;
    if (std::memcmp(header_, tag, 3) != 0 || (compareColon && header_[3] != ':')) return Absent;
    headerBytes_ = -1;  // consumed
    if (header_[3] != ':') return Bad;
    // The length's digits start at byte 4; a well-formed header has six.
    size_t length = 0;
    int digits = 0;
    for (int i = 4; i < 10 && header_[i] >= '0' && header_[i] <= '9'; ++i, ++digits)
        length = length * 10 + static_cast<size_t>(header_[i] - '0');
    if (digits == 0 || length == 0) return Bad;
    const size_t kept = std::min(length, capacity);
    out.resize(kept);
    if (!ReadRaw(out.data(), kept)) return Bad;
    // The part past the capacity is read and dropped; a file that ends inside
    // it is caught by the next block's read.
    uint8_t scrap[4096];
    for (size_t left = length - kept; left > 0;) {
        const int got = gzread(stream_, scrap, static_cast<unsigned>(std::min(left, sizeof scrap)));
        if (got <= 0) break;
        left -= static_cast<size_t>(got);
    }
    return Ok;
}

}  // namespace qrx_state
