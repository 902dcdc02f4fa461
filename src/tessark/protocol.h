// The display server protocol between the display client (libambilux) and a
// full-screen display server (tessark, or the test double): the names of the
// channel, the command and event numbers, the packet's offsets, and the
// server's side of taking a command: mapping the packet and the frame
// buffer by their ids, checking every field it takes from the packet, the
// reply and the events. The client may cut either block short at any time:
// the server reaches them only through guarded copies (platform/sharedmem.h),
// and converts a blit's pixels from a copy of its own.
//
// The constants are header-only (the client uses them); the server side is
// the static library tessarkproto, used on the server's command thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/sharedmem.h"

namespace tsrk {

constexpr const char* kCommandQueueName = "\\QUEUES\\Tessark Command Queue";
constexpr const char* kListenerQueueName = "\\QUEUES\\TSRK_CLIENT_LISTENER";
constexpr const char* kWakeupSemName = "\\SEM32\\TSRK_PM_WAKEUP";

enum Command : uint32_t {
    kCmdInit = 0,
    kCmdShutdown = 1,
    kCmdSetMode = 2,
    kCmdEndMode = 3,
    kCmdSetBuffer = 4,
    kCmdFreeBuffer = 5,
    kCmdBlit = 6,
    kCmdStretchBlit = 7,
    kCmdPollInput = 8,
    kCmdSetPalette = 9,
};
// Stated data length of each command (the stretched blit's destination size
// lies past its stated 36 bytes; the server reads the shared packet).
constexpr uint32_t kCommandLength[] = {108, 8, 24, 8, 28, 12, 36, 36, 0, 1068};

enum Event : uint32_t {
    kEvtModeSwitch = 1,
    kEvtKeyDown = 2,
    kEvtKeyUp = 3,
    kEvtMouseMove = 4,
    kEvtButtonDown = 5,
    kEvtButtonUp = 6,
};

// Packet layout.
constexpr size_t kPacketBytes = 1068;
constexpr size_t kNameFieldBytes = 50;
constexpr size_t kSemNameOffset = 8;
constexpr size_t kListenerNameOffset = 58;
constexpr size_t kPaletteOffset = 44;
constexpr size_t kPaletteBytes = 1024;
constexpr size_t kWordMode = 8, kWordModeHeight = 12, kWordModeDepth = 16, kWordModeResult = 20;
constexpr size_t kWordBufferId = 12, kWordBufferWidth = 16, kWordBufferHeight = 20, kWordBufferDepth = 24;
constexpr size_t kWordSourceX = 12, kWordSourceY = 16, kWordAreaWidth = 20, kWordAreaHeight = 24;
constexpr size_t kWordDestX = 28, kWordDestY = 32, kWordDestWidth = 36, kWordDestHeight = 40;

// Largest side of a frame or mode either side accepts.
constexpr int32_t kMaxSide = 16384;

// --- the server's side ---

// What a server holds of one client.
struct ServerState {
    qplat::QueueHandle commands = 0;      // created by the server
    qplat::QueueHandle listener = 0;      // the client's, opened at INIT
    qplat::SharedEventHandle wakeup = 0;  // the client's reply event, opened at INIT
    pid_t client = 0;                     // the process the packet belongs to
    qplat::SharedBlock packet;
    uint32_t packetId = 0;
    qplat::SharedBlock frame;  // mapped by SET_BUFFER
    int32_t frameWidth = 0, frameHeight = 0, frameDepth = 0;
    int32_t modeWidth = 0, modeHeight = 0, modeDepth = 0;  // 0 while no mode is set
    // The last blit's source rows, from row sourceTop on, and the palette,
    // as copied out of the client's blocks.
    std::vector<uint8_t> source;
    int32_t sourceTop = 0, sourceRows = 0;
    uint8_t palette[kPaletteBytes] = {};
};

// A checked blit: source rectangle in the frame, destination in the mode.
struct BlitRect {
    int32_t sx, sy, width, height;
    int32_t dx, dy, destWidth, destHeight;
};

// Creates the command queue. False with WHY.
bool ServerOpen(ServerState* s, std::string* why);
// Maps the packet that ELEMENT names (its data word is the packet's id; the
// sender's credentials give its owner). False with WHY when it cannot be
// mapped, is smaller than a packet or was cut short.
bool ServerTakePacket(ServerState* s, const qplat::QueueElement& element, std::string* why);
// 32-bit word of the packet at OFFSET (0 when the client cut the packet).
int32_t PacketWord(const ServerState& s, size_t offset);
void SetPacketWord(ServerState* s, size_t offset, int32_t value);
// The packet's 256 palette entries (blue, green, red, unused) into PALETTE;
// false, with zeros, when the client cut the packet.
bool PacketPalette(const ServerState& s, uint8_t palette[kPaletteBytes]);
// A name field at OFFSET: it must end within its 50 bytes and name an object
// of the expected kind ("\SEM32\" or "\QUEUES\" and a plain file name).
bool PacketName(const ServerState& s, size_t offset, const char* kindPrefix, std::string* name, std::string* why);
// INIT: opens the reply event and the listener queue by the packet's names.
bool ServerInit(ServerState* s, std::string* why);
// SET_MODE's request, checked (sides 1..kMaxSide, depth 8/16/24/32).
bool ServerModeRequest(const ServerState& s, int32_t* width, int32_t* height, int32_t* depth, std::string* why);
// SET_MODE's request word, read before the reply overwrites it: true when
// the client lets the server make a mode of its own for the request.
bool CustomModesAllowed(const ServerState& s);
// SET_BUFFER: maps the frame buffer and checks that its size fits.
bool ServerSetBuffer(ServerState* s, std::string* why);
void ServerFreeBuffer(ServerState* s);
// BLIT / STRETCH_BLIT: the rectangles, checked against frame and mode.
bool ServerBlitRect(const ServerState& s, bool stretch, BlitRect* rect, std::string* why);
// BLIT / STRETCH_BLIT, once the rectangles are checked: copies the source
// rows out of the frame buffer (and, for 8-bit frames, the palette out of
// the packet). False with WHY when the client cut either block short.
bool ServerCopySource(ServerState* s, const BlitRect& rect, std::string* why);
// The copied source's pixel (x, y) as red, green, blue (8-bit frames through
// the copied palette); black outside the copied rows.
void FramePixelRgb(const ServerState& s, int32_t x, int32_t y, uint8_t rgb[3]);
void ServerReply(const ServerState& s);
void ServerSendEvent(const ServerState& s, uint32_t event, uint32_t value);
void ServerClose(ServerState* s);

}  // namespace tsrk
