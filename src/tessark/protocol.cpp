// The server's side of the display server protocol (see protocol.h): every
// value taken from the client's packet is checked before it is used, and
// every byte of the client's blocks is reached through a guarded copy.
#include "protocol.h"

#include <cstring>

#include "platform/blitter.h"

namespace tsrk {
namespace {

// Returns false in every case, so a check can set the reason and leave with one return statement.
// WHY may be null.
bool Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

bool DepthKnown(int32_t depth) { return depth == 8 || depth == 16 || depth == 24 || depth == 32; }
// The upper limit also keeps later sizes small: 16384 x 16384 pixels of 4 bytes are 1073741824
// bytes, which still fits in 32 bits.
bool SideFits(int32_t side) { return side >= 1 && side <= kMaxSide; }

// True when [start, start + length) lies inside [0, limit).
bool SpanInside(int32_t start, int32_t length, int32_t limit) {
    // The sum is made in 64 bits because both numbers come from the client and could overflow 32.
    // With limit 640, start 600 and length 40 pass, start 601 does not. A length of 0 is refused,
    // so an accepted length can be used as a divisor.
    return start >= 0 && length >= 1 && int64_t{start} + length <= limit;
}

// True when every byte of the packet BLOCK can still be read.
bool PacketWhole(const qplat::SharedBlock& block) {
    // The copy is thrown away; only whether the read succeeded matters. The answer holds for this
    // moment only, so later reads of the packet go through guarded copies again.
    uint8_t whole[kPacketBytes];
    return qplat::SharedRead(block, 0, whole, sizeof whole);
}

}  // namespace

bool ServerOpen(ServerState* s, std::string* why) {
    const int rc = qplat::QueueCreate(kCommandQueueName, &s->commands);
    if (rc != qplat::kIpcOk) return Refuse(why, "the command queue cannot be created");
    return true;
}

bool ServerTakePacket(ServerState* s, const qplat::QueueElement& element, std::string* why) {
    // The same id from the same sender keeps the present mapping. Both must match, because an id
    // is looked up together with the process that sent it.
    if (s->packet.address && s->packetId == element.data && s->client == element.sender)
        return PacketWhole(s->packet) || Refuse(why, "packet cut short");
    qplat::SharedBlock block;
    if (!qplat::SharedOpen(element.sender, element.data, &block)) return Refuse(why, "no such packet");
    if (block.size < kPacketBytes) {
        qplat::SharedFree(&block);
        return Refuse(why, "packet smaller than 1068 bytes");
    }
    if (!PacketWhole(block)) {
        qplat::SharedFree(&block);
        return Refuse(why, "packet cut short");
    }
    // The former packet is let go only after the new one has passed every check, so a refused
    // element leaves packet, id and client as they were.
    qplat::SharedFree(&s->packet);
    s->packet = block;
    s->packetId = element.data;
    s->client = element.sender;
    return true;
}

// A failed read looks the same as a real 0. For sides, depths and area sizes the range checks
// refuse 0, so such a request goes no further.
int32_t PacketWord(const ServerState& s, size_t offset) {
    int32_t value = 0;
    qplat::SharedRead(s.packet, offset, &value, sizeof value);
    return value;
}

void SetPacketWord(ServerState* s, size_t offset, int32_t value) {
    qplat::SharedWrite(s->packet, offset, &value, sizeof value);
}

bool PacketPalette(const ServerState& s, uint8_t palette[kPaletteBytes]) {
    return qplat::SharedRead(s.packet, kPaletteOffset, palette, kPaletteBytes);
}

bool PacketName(const ServerState& s, size_t offset, const char* kindPrefix, std::string* name, std::string* why) {
    // The name is checked and used from this local copy, so the client cannot change it between
    // the two.
    char field[kNameFieldBytes];
    if (!qplat::SharedRead(s.packet, offset, field, sizeof field)) return Refuse(why, "packet cut short");
    // The terminator must be among the 50 bytes, so a name has at most 49 characters.
    const void* end = std::memchr(field, 0, kNameFieldBytes);
    if (!end) return Refuse(why, "name does not end within its 50 bytes");
    const std::string text(static_cast<const char*>(field), static_cast<const char*>(end));
    const size_t prefix = std::strlen(kindPrefix);
    // A text shorter than the prefix compares unequal here, so the substr below never starts past
    // the end.
    if (text.compare(0, prefix, kindPrefix) != 0) return Refuse(why, "name of the wrong kind");
    const std::string rest = text.substr(prefix);
    // The rest must be one plain name: nothing that could lead out of the
    // run directory or be read as a path.
    if (rest.empty() || rest == "." || rest == ".." || rest.find_first_of("/\\") != std::string::npos ||
        qplat::RunFileName(rest) != rest)
        return Refuse(why, "name outside the run directory");
    *name = text;
    return true;
}

bool ServerInit(ServerState* s, std::string* why) {
    std::string semName, queueName;
    if (!PacketName(*s, kSemNameOffset, "\\SEM32\\", &semName, why)) return false;
    if (!PacketName(*s, kListenerNameOffset, "\\QUEUES\\", &queueName, why)) return false;
    // Both names have passed by now; a bad name returns earlier and leaves the handles of a former
    // INIT open.
    if (s->wakeup) qplat::SharedEventClose(s->wakeup);
    if (s->listener) qplat::QueueClose(s->listener);
    // Zero means not open to ServerReply, ServerSendEvent and ServerClose, so a failure below
    // leaves no closed handle to be used again.
    s->wakeup = s->listener = 0;
    if (qplat::SharedEventOpen(semName.c_str(), &s->wakeup) != qplat::kIpcOk)
        return Refuse(why, "the reply event cannot be opened");
    pid_t owner = 0;
    if (qplat::QueueOpen(queueName.c_str(), &s->listener, &owner) != qplat::kIpcOk)
        return Refuse(why, "the listener queue cannot be opened");
    // Without this test, input events could be sent to a process other than the one that owns the
    // packet.
    if (owner != s->client) {
        qplat::QueueClose(s->listener);
        s->listener = 0;
        return Refuse(why, "the listener queue belongs to another process");
    }
    return true;
}

bool ServerModeRequest(const ServerState& s, int32_t* width, int32_t* height, int32_t* depth, std::string* why) {
    *width = PacketWord(s, kWordMode);
    *height = PacketWord(s, kWordModeHeight);
    *depth = PacketWord(s, kWordModeDepth);
    if (!SideFits(*width) || !SideFits(*height) || !DepthKnown(*depth)) return Refuse(why, "mode out of range");
    return true;
}

bool CustomModesAllowed(const ServerState& s) { return PacketWord(s, kWordModeResult) != 0; }

bool ServerSetBuffer(ServerState* s, std::string* why) {
    // The old frame goes first, so after a refused request there is no frame and blits are refused
    // until a new one is set.
    ServerFreeBuffer(s);
    const uint32_t id = static_cast<uint32_t>(PacketWord(*s, kWordBufferId));
    const int32_t width = PacketWord(*s, kWordBufferWidth), height = PacketWord(*s, kWordBufferHeight);
    const int32_t depth = PacketWord(*s, kWordBufferDepth);
    if (!SideFits(width) || !SideFits(height) || !DepthKnown(depth)) return Refuse(why, "frame size out of range");
    qplat::SharedBlock block;
    if (!qplat::SharedOpen(s->client, id, &block)) return Refuse(why, "no such frame buffer");
    // Rows are packed without padding, as ServerCopySource also assumes: 640 x 480 at depth 16
    // needs 614400 bytes.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * (depth / 8);
    if (bytes > block.size) {
        qplat::SharedFree(&block);
        return Refuse(why, "frame larger than its mapping");
    }
    s->frame = block;
    s->frameWidth = width;
    s->frameHeight = height;
    s->frameDepth = depth;
    return true;
}

void ServerFreeBuffer(ServerState* s) {
    qplat::SharedFree(&s->frame);
    s->frameWidth = s->frameHeight = s->frameDepth = 0;
    // The copied rows can no longer be read with the cleared frame size; with no rows,
    // FramePixelRgb gives black.
    s->sourceRows = 0;
}

bool ServerBlitRect(const ServerState& s, bool stretch, BlitRect* r, std::string* why) {
    if (!s.frame.address) return Refuse(why, "no frame buffer");
    if (s.modeWidth == 0) return Refuse(why, "no mode");
    r->sx = PacketWord(s, kWordSourceX);
    r->sy = PacketWord(s, kWordSourceY);
    r->width = PacketWord(s, kWordAreaWidth);
    r->height = PacketWord(s, kWordAreaHeight);
    r->dx = PacketWord(s, kWordDestX);
    r->dy = PacketWord(s, kWordDestY);
    if (!SpanInside(r->sx, r->width, s.frameWidth) || !SpanInside(r->sy, r->height, s.frameHeight))
        return Refuse(why, "source outside the frame");
    if (stretch) {
        r->destWidth = PacketWord(s, kWordDestWidth);
        r->destHeight = PacketWord(s, kWordDestHeight);
    } else {
        // An area reaching past the screen (a frame larger than the mode) is
        // cut at the screen's edge; its corner must lie on the screen.
        if (r->dx < 0 || r->dy < 0 || r->dx >= s.modeWidth || r->dy >= s.modeHeight)
            return Refuse(why, "destination outside the screen");
        // With a mode 640 wide, an area 100 wide at dx 600 is cut to 40.
        r->destWidth = std::min(r->width, s.modeWidth - std::max(r->dx, 0));
        r->destHeight = std::min(r->height, s.modeHeight - std::max(r->dy, 0));
    }
    // The blit loop writes to the screen image without bounds checks of its own and relies on this
    // test, above all for stretched sizes, which come straight from the packet.
    if (!SpanInside(r->dx, r->destWidth, s.modeWidth) || !SpanInside(r->dy, r->destHeight, s.modeHeight))
        return Refuse(why, "destination outside the screen");
    if (!stretch) {
        // The source shrinks to the cut size, so a plain blit stays one pixel to one pixel and is
        // not scaled down.
        r->width = r->destWidth;
        r->height = r->destHeight;
    }
    return true;
}

bool ServerCopySource(ServerState* s, const BlitRect& r, std::string* why) {
    // Whole frame rows are copied, whatever sx and width are. At 640 pixels and depth 16 a row is
    // 1280 bytes, so sy 10 starts at byte 12800.
    const size_t rowBytes = static_cast<size_t>(s->frameWidth) * static_cast<size_t>(s->frameDepth / 8);
    s->source.resize(rowBytes * static_cast<size_t>(r.height));
    s->sourceTop = r.sy;
    s->sourceRows = r.height;
    const bool copied =
        qplat::SharedRead(s->frame, rowBytes * static_cast<size_t>(r.sy), s->source.data(), s->source.size()) &&
        (s->frameDepth != 8 || PacketPalette(*s, s->palette));
    if (copied) return true;
    // A partly filled copy must not be shown as a picture.
    s->sourceRows = 0;
    return Refuse(why, "frame buffer or packet cut short");
}

void FramePixelRgb(const ServerState& s, int32_t x, int32_t y, uint8_t rgb[3]) {
    // The copy begins at row sourceTop of the frame, while y counts from the frame's top.
    const int32_t row = y - s.sourceTop;
    if (row < 0 || row >= s.sourceRows || x < 0 || x >= s.frameWidth) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const size_t bytes = static_cast<size_t>(s.frameDepth / 8);
    const uint8_t* p = s.source.data() + (static_cast<size_t>(row) * s.frameWidth + x) * bytes;
    switch (s.frameDepth) {
    // The low byte comes first: bytes 0x1F, 0x00 give 0x001F.
    case 16: qplat::Rgb565ToRgb(static_cast<uint16_t>(p[0] | (p[1] << 8)), rgb); break;
    case 24:
    case 32:
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
        break;
    default: {
        // Only depth 8 gets here, as ServerSetBuffer admits no others. Index 255 starts at byte
        // 1020, so each entry lies inside the 1024-byte palette.
        const uint8_t* entry = s.palette + 4 * p[0];
        rgb[0] = entry[2];
        rgb[1] = entry[1];
        rgb[2] = entry[0];
    }
    }
}

void ServerReply(const ServerState& s) {
    // Before a successful open of the reply event there is nothing to post, and the command goes
    // unanswered.
    if (s.wakeup) qplat::SharedEventPost(s.wakeup);
}

void ServerSendEvent(const ServerState& s, uint32_t event, uint32_t value) {
    if (s.listener) qplat::QueueWrite(s.listener, event, 4, value);
}

// Also works on a state that was never fully opened, since handles of 0 are skipped. The command
// queue must have no reader left, so the command thread is joined first.
void ServerClose(ServerState* s) {
    ServerFreeBuffer(s);
    qplat::SharedFree(&s->packet);
    if (s->wakeup) qplat::SharedEventClose(s->wakeup);
    if (s->listener) qplat::QueueClose(s->listener);
    if (s->commands) qplat::QueueClose(s->commands);
    s->wakeup = s->listener = s->commands = 0;
}

}  // namespace tsrk
