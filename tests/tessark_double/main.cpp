// tessark-double: a display server for tests. It speaks the server's side of
// the display protocol without a screen and does what its environment says:
//   TSRK_DOUBLE_LOG=FILE    one JSON line per command: its number, stated
//                           length, the nine packet words at 8..40, "ok" or
//                           the reason it was refused, and when it was read
//                           (milliseconds of the monotonic clock); plus lines
//                           for selects and the end
//   TSRK_DOUBLE_QUEUE=now|late|never   create the command queue at once,
//                           after 2500 ms, or never
//   TSRK_DOUBLE_MODES=all|none|min:WxH accept every mode, none, or those at
//                           least W x H
//   TSRK_DOUBLE_REPLY=now|never|delay:MS   post the reply event
//   TSRK_DOUBLE_DUMP=DIR    each blit's source area as DIR/blit-NNNNNN.png
//                           (rectangles in the log)
//   TSRK_DOUBLE_INPUT=FILE  lines "POLL EVENT VALUE": events sent on the
//                           POLLth POLL_INPUT (from 1)
// Selects on the control channel answer MODE_SWITCH 1 (forward) or 0 (back);
// a closed control channel (the host gone) ends it, its queue removed. Started only as a
// session of the host (QUORIX_HOST_PID), and dies with it.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "tessark/protocol.h"

namespace {

std::mutex gLock;  // the log, the state (its queues, listener and mode) and the end
FILE* gLog = nullptr;
tsrk::ServerState gState;
bool gHostGone = false;  // the control channel closed before a shutdown
bool gShutDown = false;  // SHUTDOWN was carried out

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void LogLine(const std::string& json) {
    if (!gLog) return;
    std::fprintf(gLog, "%s\n", json.c_str());
    std::fflush(gLog);
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) out += (ch == '"' || ch == '\\') ? std::string("\\") + ch : std::string(1, ch);
    return out + "\"";
}

struct Rules {
    std::string queue = Env("TSRK_DOUBLE_QUEUE", "now");
    std::string modes = Env("TSRK_DOUBLE_MODES", "all");
    std::string reply = Env("TSRK_DOUBLE_REPLY", "now");
    std::string dump = Env("TSRK_DOUBLE_DUMP", "");
    std::vector<std::vector<uint32_t>> input;  // poll, event, value
};
Rules gRules;

bool ModeAccepted(int32_t width, int32_t height) {
    if (gRules.modes == "none") return false;
    int minW = 0, minH = 0;
    if (std::sscanf(gRules.modes.c_str(), "min:%dx%d", &minW, &minH) == 2) return width >= minW && height >= minH;
    return true;
}

void Reply() {
    if (gRules.reply == "never") return;
    int delay = 0;
    if (std::sscanf(gRules.reply.c_str(), "delay:%d", &delay) == 1) qplat::SleepMs(static_cast<uint32_t>(delay));
    tsrk::ServerReply(gState);
}

bool WritePng(const std::string& path, const tsrk::BlitRect& r) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, r.width, r.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(r.width) * 3);
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) tsrk::FramePixelRgb(gState, r.sx + x, r.sy + y, &row[x * 3]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

void SendScriptedInput(uint32_t poll) {
    for (const auto& line : gRules.input)
        if (line[0] == poll) tsrk::ServerSendEvent(gState, line[1], line[2]);
}

// Carries out one command; the text for the log ("ok" or why it was refused)
// and whether the server ends.
std::string Carry(const qplat::QueueElement& e, uint32_t* polls, bool* end, std::string* extra) {
    std::string why;
    if (e.request == tsrk::kCmdPollInput) {
        SendScriptedInput(++*polls);
        return "ok";
    }
    if (!tsrk::ServerTakePacket(&gState, e, &why)) return "refused: " + why;
    switch (e.request) {
    case tsrk::kCmdInit:
        if (!tsrk::ServerInit(&gState, &why)) return "refused: " + why;
        break;
    case tsrk::kCmdShutdown: *end = true; break;
    case tsrk::kCmdSetMode: {
        int32_t w, h, d;
        const bool valid = tsrk::ServerModeRequest(gState, &w, &h, &d, &why);
        const bool accepted = valid && ModeAccepted(w, h);
        tsrk::SetPacketWord(&gState, tsrk::kWordModeResult, accepted ? 1 : 0);
        if (accepted) {
            gState.modeWidth = w;
            gState.modeHeight = h;
            gState.modeDepth = d;
        }
        if (!valid) return "refused: " + why;
        return accepted ? "ok" : "rejected";
    }
    case tsrk::kCmdEndMode: gState.modeWidth = gState.modeHeight = gState.modeDepth = 0; break;
    case tsrk::kCmdSetBuffer:
        if (!tsrk::ServerSetBuffer(&gState, &why)) return "refused: " + why;
        break;
    case tsrk::kCmdFreeBuffer: tsrk::ServerFreeBuffer(&gState); break;
    case tsrk::kCmdBlit:
    case tsrk::kCmdStretchBlit: {
        tsrk::BlitRect r;
        if (!tsrk::ServerBlitRect(gState, e.request == tsrk::kCmdStretchBlit, &r, &why) ||
            !tsrk::ServerCopySource(&gState, r, &why))
            return "refused: " + why;
        static uint32_t blits = 0;
        char name[32];
        std::snprintf(name, sizeof name, "blit-%06u.png", ++blits);
        if (!gRules.dump.empty()) WritePng(gRules.dump + "/" + name, r);
        std::ostringstream rects;
        rects << ",\"source\":[" << r.sx << "," << r.sy << "," << r.width << "," << r.height << "],\"dest\":[" << r.dx
              << "," << r.dy << "," << r.destWidth << "," << r.destHeight << "],\"dump\":" << Quoted(name);
        *extra = rects.str();
        break;
    }
    case tsrk::kCmdSetPalette: {
        uint8_t p[tsrk::kPaletteBytes];
        tsrk::PacketPalette(gState, p);
        std::ostringstream head;
        head << ",\"palette\":[";
        for (int i = 0; i < 16; ++i) head << (i ? "," : "") << int(p[i]);
        *extra = head.str() + "]";
        break;
    }
    default: return "refused: unknown command";
    }
    return "ok";
}

void Log(const qplat::QueueElement& e, uint64_t readMs, const std::string& result, const std::string& extra) {
    std::ostringstream line;
    line << "{\"cmd\":" << e.request << ",\"length\":" << e.length << ",\"words\":[";
    for (size_t i = 0; i < 9; ++i)
        line << (i ? "," : "") << (gState.packet.address ? tsrk::PacketWord(gState, 8 + 4 * i) : 0);
    line << "],\"result\":" << Quoted(result) << extra << ",\"ms\":" << readMs << "}";
    LogLine(line.str());
}

void ControlThread() {
    for (;;) {
        const int select = qplat::ControlNextSelect(-1);
        if (select == -2) continue;
        std::lock_guard<std::mutex> held(gLock);
        if (select < 0) {
            // The command loop ends and removes the queue, as at a shutdown.
            if (gShutDown) return;
            LogLine("{\"end\":\"host gone\"}");
            gHostGone = true;
            if (!gState.commands) std::_Exit(0);
            qplat::QueueShutdown(gState.commands);
            return;
        }
        LogLine(std::string("{\"select\":") + (select ? "1" : "0") + "}");
        tsrk::ServerSendEvent(gState, tsrk::kEvtModeSwitch, static_cast<uint32_t>(select));
    }
}

void ReadInputScript() {
    const std::string path = Env("TSRK_DOUBLE_INPUT", "");
    if (path.empty()) return;
    std::ifstream in(path);
    uint32_t poll, event, value;
    while (in >> poll >> event >> value) gRules.input.push_back({poll, event, value});
}

}  // namespace

int main() {
    qplat::DieWithHost();
    const std::string log = Env("TSRK_DOUBLE_LOG", "");
    if (!log.empty()) gLog = std::fopen(log.c_str(), "a");
    ReadInputScript();
    {
        std::lock_guard<std::mutex> held(gLock);
        LogLine("{\"start\":" + std::to_string(qplat::CurrentProcess()) + "}");
    }
    std::thread control(ControlThread);
    control.detach();  // ends with the process (std::_Exit)
    if (gRules.queue == "never") {
        for (;;) qplat::SleepMs(1000);
    }
    if (gRules.queue == "late") qplat::SleepMs(2500);
    std::string why;
    {
        std::lock_guard<std::mutex> held(gLock);
        if (gHostGone) std::_Exit(0);
        if (!tsrk::ServerOpen(&gState, &why)) {
            LogLine("{\"end\":" + Quoted(why) + "}");
            return 1;
        }
    }
    uint32_t polls = 0;
    for (bool end = false; !end;) {
        qplat::QueueElement e;
        if (qplat::QueueRead(gState.commands, &e) != qplat::kIpcOk) break;
        const uint64_t readMs = qplat::NowMs();
        std::lock_guard<std::mutex> held(gLock);
        std::string extra;
        const std::string result = Carry(e, &polls, &end, &extra);
        gShutDown = end;
        Log(e, readMs, result, extra);
        if (e.request != tsrk::kCmdPollInput && e.request != tsrk::kCmdSetPalette) Reply();
    }
    std::lock_guard<std::mutex> held(gLock);
    if (!gHostGone) LogLine("{\"end\":\"shutdown\"}");
    tsrk::ServerClose(&gState);
    std::_Exit(0);
}
