// The audio mixer device (see audio.h): the buffer queue that every backend
// plays from, and the SDL2, null and WAV backends.
//
// SDL2 plays through the system's sound library, which writes its own
// complaints (a missing sound card, an unknown device) to standard error;
// they are handed to the library-log sink instead, where the program's
// own log takes them.
#include "audio.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "timer.h"

namespace {

enum class Backend { Sdl, Null, Wav };

struct Device {
    Backend backend = Backend::Sdl;
    std::string backendName = "sdl";
    std::string wavPath;
    uint32_t maxBufferBytes = 0;  // 0: no cap
    int failStep = 0;
    bool open = false;
    std::string failure;  // why the last refusal refused
    QplatAudioSetup setup;
    std::vector<std::vector<uint8_t>> memory;

    // The queue of buffers handed to the write entry, and the play position
    // in its first buffer.
    std::mutex queueLock;
    std::deque<QplatAudioBuffer*> queue;
    uint32_t playedBytes = 0;
    std::atomic<uint64_t> buffersPlayed{0};

    // SDL backend.
    SDL_AudioDeviceID sdlDevice = 0;
    // Null and WAV backends. The player starts at the first write and ends
    // at the stop; a write that comes while it stops (the player's own last
    // event, on its thread) starts no other. playerLock guards the player,
    // stopping and the start.
    std::mutex playerLock;
    std::thread player;
    bool stopping = false;
    std::atomic<bool> playing{false};
    FILE* wav = nullptr;
    std::string wavTemporary;
    uint64_t wavBytes = 0;
};

Device TheDevice;

std::atomic<QplatAudioLogFn> LibraryLog{nullptr};

int Refuse(Device& device, const std::string& why) {
    device.failure = why;
    return 1;
}

std::string TestRefusal(int step) {
    return "the device refused step " + std::to_string(step) + " (QUORIX_AUDIO fail=" + std::to_string(step) + ")";
}

// The sound library's own lines, in the shape it would have written them.
void LibraryLine(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[1024];
    int used =
        std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) ", file ? file : "?", line, function ? function : "?");
    if (used < 0 || static_cast<size_t>(used) >= sizeof text) used = 0;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used), format, arguments);
    va_end(arguments);
    std::string whole = text;
    if (error != 0) whole += std::string(": ") + snd_strerror(error);
    if (const QplatAudioLogFn sink = LibraryLog.load()) sink(whole.c_str());
}

// The openings of each WAV file named in this run, so that a later opening
// writes beside the earlier recordings instead of over them.
std::map<std::string, unsigned> WavOpenings;

std::string NumberedWavPath(const std::string& path, unsigned opening) {
    if (opening <= 1) return path;
    std::filesystem::path numbered(path);
    numbered.replace_filename(numbered.stem().string() + "-" + std::to_string(opening) + numbered.extension().string());
    return numbered.string();
}

void ParseBackend(Device& device) {
    const char* choice = std::getenv("QUORIX_AUDIO");
    std::string text = choice != nullptr ? choice : "sdl";
    device.maxBufferBytes = 0;
    device.failStep = 0;
    device.wavPath.clear();
    if (text.rfind("wav:", 0) == 0) {
        device.backend = Backend::Wav;
        device.backendName = "wav";
        device.wavPath = text.substr(4);
        return;
    }
    const std::string head = text.substr(0, text.find(','));
    device.backend = head == "null" ? Backend::Null : Backend::Sdl;
    device.backendName = head == "null" ? "null" : "sdl";
    size_t at = text.find(',');
    while (at != std::string::npos) {
        const size_t next = text.find(',', at + 1);
        const std::string option = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (option.rfind("max=", 0) == 0)
            device.maxBufferBytes = static_cast<uint32_t>(std::strtoul(option.c_str() + 4, nullptr, 10));
        if (option.rfind("fail=", 0) == 0) device.failStep = std::atoi(option.c_str() + 5);
        at = next;
    }
}

// Fills `out` with the next `length` bytes of the queued buffers (silence
// when none is queued) and reports each buffer that has been played through.
// Runs on the device's thread; the event entry may queue the next buffer.
void Play(Device& device, uint8_t* out, uint32_t length) {
    const uint8_t silence = device.setup.bitsPerSample == 8 ? 0x80 : 0x00;
    while (length > 0) {
        QplatAudioBuffer* finished = nullptr;
        {
            std::lock_guard<std::mutex> guard(device.queueLock);
            if (device.queue.empty()) {
                std::memset(out, silence, length);
                return;
            }
            QplatAudioBuffer* buffer = device.queue.front();
            const uint32_t size = buffer->data != nullptr ? buffer->bufferLength : 0;
            const uint32_t take = std::min(length, size - std::min(size, device.playedBytes));
            if (take > 0) std::memcpy(out, buffer->data + device.playedBytes, take);
            out += take;
            length -= take;
            device.playedBytes += take;
            if (device.playedBytes >= size) {
                device.queue.pop_front();
                device.playedBytes = 0;
                finished = buffer;
            }
        }
        if (finished != nullptr) {
            device.buffersPlayed.fetch_add(1);
            if (device.setup.event != nullptr) device.setup.event(finished, 0, QPLAT_AUDIO_WRITE_COMPLETE);
        }
    }
}

void SdlCallback(void* context, Uint8* stream, int length) {
    Play(*static_cast<Device*>(context), stream, static_cast<uint32_t>(length));
}

void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteWavHeader(Device& device) {
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const uint32_t channels = device.setup.channels;
    const uint32_t bytesPerSample = device.setup.bitsPerSample / 8;
    const uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(device.wavBytes, 0xFFFFFFF0u));
    PutLe(header + 4, 36 + dataBytes, 4);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);  // PCM
    PutLe(header + 22, channels, 2);
    PutLe(header + 24, device.setup.samplesPerSec, 4);
    PutLe(header + 28, device.setup.samplesPerSec * channels * bytesPerSample, 4);
    PutLe(header + 32, channels * bytesPerSample, 2);
    PutLe(header + 34, device.setup.bitsPerSample, 2);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataBytes, 4);
    std::fseek(device.wav, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, device.wav);
    std::fseek(device.wav, 0, SEEK_END);
}

// The null and WAV backends' device thread: one buffer's worth of bytes per
// buffer period, on absolute deadlines so that the played time keeps to the
// clock.
void PlayInRealTime(Device& device) {
    const uint32_t frameBytes = device.setup.channels * (device.setup.bitsPerSample / 8);
    const uint32_t chunk = device.setup.bufferSize;
    const uint64_t periodNanos =
        static_cast<uint64_t>(chunk / frameBytes) * 1'000'000'000u / device.setup.samplesPerSec;
    std::vector<uint8_t> scratch(chunk);
    QplatClock& clock = QplatSystemClock();
    uint64_t deadline = clock.NowNanos();
    while (device.playing.load()) {
        deadline += periodNanos;
        clock.SleepUntil(deadline);
        if (!device.playing.load()) break;
        Play(device, scratch.data(), chunk);
        if (device.wav != nullptr && std::fwrite(scratch.data(), 1, chunk, device.wav) == chunk)
            device.wavBytes += chunk;
    }
}

}  // namespace

int QplatAudioOpen(bool /*shareable: this system's devices are always shared*/) {
    Device& device = TheDevice;
    if (device.open) return Refuse(device, "the sound device is open already");
    ParseBackend(device);
    device.failure.clear();
    if (device.failStep == 1) return Refuse(device, TestRefusal(1));
    if (device.backend == Backend::Sdl) {
        snd_lib_error_set_handler(LibraryLine);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Refuse(device, std::string("no sound driver: ") + SDL_GetError());
    }
    if (device.backend == Backend::Wav) {
        const std::string named = device.wavPath;
        const unsigned opening = WavOpenings[named] + 1;
        device.wavPath = NumberedWavPath(named, opening);
        device.wavTemporary = device.wavPath + ".tmp";
        device.wav = std::fopen(device.wavTemporary.c_str(), "wb");
        if (device.wav == nullptr)
            return Refuse(device, "cannot write " + device.wavTemporary + ": " + std::strerror(errno));
        WavOpenings[named] = opening;
        device.wavBytes = 0;
    }
    device.open = true;
    device.buffersPlayed = 0;
    return 0;
}

int QplatAudioSetUp(QplatAudioSetup& setup) {
    Device& device = TheDevice;
    if (!device.open) return Refuse(device, "the sound device is not open");
    if (device.failStep == 2) return Refuse(device, TestRefusal(2));
    if ((setup.bitsPerSample != 8 && setup.bitsPerSample != 16) || setup.channels < 1 || setup.channels > 2 ||
        setup.samplesPerSec == 0)
        return Refuse(device, "the sound format is not one the device plays");
    const uint32_t frameBytes = setup.channels * (setup.bitsPerSample / 8);
    uint32_t size = setup.bufferSize;
    if (device.maxBufferBytes != 0 && size > device.maxBufferBytes) size = device.maxBufferBytes;
    size -= size % frameBytes;
    if (size == 0) return Refuse(device, "the sound buffer is smaller than one sample");
    setup.bufferSize = size;
    device.setup = setup;
    if (device.backend == Backend::Sdl) {
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = static_cast<int>(setup.samplesPerSec);
        want.format = setup.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(setup.channels);
        want.samples = static_cast<Uint16>(std::min<uint32_t>(size / frameBytes, 32768));
        want.callback = SdlCallback;
        want.userdata = &device;
        device.sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device.sdlDevice == 0)
            return Refuse(device, std::string("the sound device cannot be opened: ") + SDL_GetError());
    }
    if (device.backend == Backend::Wav) WriteWavHeader(device);
    return 0;
}

int QplatAudioAllocate(QplatAudioBuffer* buffers, uint32_t count, uint32_t size) {
    Device& device = TheDevice;
    if (!device.open || buffers == nullptr || count == 0) return Refuse(device, "no sound buffers to allocate");
    if (device.failStep == 3) return Refuse(device, TestRefusal(3));
    device.memory.assign(count, std::vector<uint8_t>());
    for (uint32_t i = 0; i < count; ++i) {
        // A device that runs short leaves the last buffer without memory.
        if (device.failStep == 4 && i == count - 1) {
            buffers[i].data = nullptr;
            Refuse(device, TestRefusal(4));
            continue;
        }
        device.memory[i].assign(size, 0);
        buffers[i].data = device.memory[i].data();
        buffers[i].bufferLength = size;
    }
    return 0;
}

int QplatAudioWrite(QplatAudioBuffer* buffers, uint32_t count) {
    Device& device = TheDevice;
    if (!device.open || buffers == nullptr) return 1;
    {
        std::lock_guard<std::mutex> guard(device.queueLock);
        for (uint32_t i = 0; i < count; ++i) device.queue.push_back(&buffers[i]);
    }
    if (device.backend == Backend::Sdl) {
        if (device.sdlDevice != 0 && SDL_GetAudioDeviceStatus(device.sdlDevice) != SDL_AUDIO_PLAYING)
            SDL_PauseAudioDevice(device.sdlDevice, 0);
    } else {
        std::lock_guard<std::mutex> held(device.playerLock);
        if (!device.playing && !device.stopping) {
            device.playing = true;
            device.player = std::thread(PlayInRealTime, std::ref(device));
        }
    }
    return 0;
}

int QplatAudioStop() {
    Device& device = TheDevice;
    if (!device.open) return 1;
    // After these return the device's thread calls no event entry any more.
    if (device.sdlDevice != 0) SDL_PauseAudioDevice(device.sdlDevice, 1);
    std::thread player;
    {
        std::lock_guard<std::mutex> held(device.playerLock);
        device.stopping = true;
        device.playing = false;
        player = std::move(device.player);
    }
    if (player.joinable()) player.join();
    {
        std::lock_guard<std::mutex> held(device.playerLock);
        device.stopping = false;  // the player is gone: the next write may start one
    }
    std::lock_guard<std::mutex> guard(device.queueLock);
    device.queue.clear();
    device.playedBytes = 0;
    return 0;
}

int QplatAudioFree(QplatAudioBuffer* buffers, uint32_t count) {
    Device& device = TheDevice;
    if (!device.open) return 1;
    for (uint32_t i = 0; buffers != nullptr && i < count; ++i) buffers[i].data = nullptr;
    device.memory.clear();
    return 0;
}

int QplatAudioClose() {
    Device& device = TheDevice;
    if (!device.open) return 1;
    QplatAudioStop();
    if (device.sdlDevice != 0) {
        SDL_CloseAudioDevice(device.sdlDevice);
        device.sdlDevice = 0;
    }
    if (device.backend == Backend::Sdl) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    int result = 0;
    if (device.wav != nullptr) {
        WriteWavHeader(device);
        if (std::fclose(device.wav) != 0) result = 1;
        device.wav = nullptr;
        if (result == 0 && std::rename(device.wavTemporary.c_str(), device.wavPath.c_str()) != 0) result = 1;
        if (result != 0) std::remove(device.wavTemporary.c_str());
    }
    device.open = false;
    return result;
}

std::string QplatAudioBackendName() { return TheDevice.backendName; }
std::string QplatAudioFailure() { return TheDevice.failure; }
void QplatAudioSetLibraryLog(QplatAudioLogFn sink) { LibraryLog = sink; }
uint64_t QplatAudioBuffersPlayed() { return TheDevice.buffersPlayed.load(); }
