// The tagged-block reader shared by the saved-state readers of the current
// and the older format: a block is a three-letter tag, a colon, six decimal
// digits of length, a colon and the data. A header whose tag is not the one
// asked for is kept for the next read, so an optional block that is absent
// costs nothing. The reader never allocates by a declared length: it keeps
// up to the block's capacity and discards the rest in small pieces.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace qrx_state {

class BlockReader {
public:
    enum Result { Ok, Absent, Bad };

    explicit BlockReader(gzFile stream) : stream_(stream) {}

    // Reads exactly count raw bytes (a header line, a foreign section).
    bool ReadRaw(void* into, size_t count);
    // Reads the block `tag` into `out`: the block's bytes up to `capacity`
    // (a shorter block gives a shorter `out`). Absent: the next header has another tag,
    // or the stream ended cleanly where a header would start. Bad: a cut
    // header, a length that is zero or no number, or data cut short.
    // compareColon: the tag is compared together with the colon after it.
    Result Read(const char* tag, std::vector<uint8_t>& out, size_t capacity, bool compareColon = false);

private:
    bool LoadHeader();

    gzFile stream_;
    uint8_t header_[11] = {};
    int headerBytes_ = -1;  // -1: no header loaded
};

}  // namespace qrx_state
