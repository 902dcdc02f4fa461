// qrx-run: runs a ROM image headless for a number of frames and writes what
// was asked for (a picture, the sound, memory dumps, a speed figure).
//
//   qrx-run [core options] [tool options] ROM
//
// The command line goes through the console's own parser, which hands the
// tool's options to the host hook, so every core option works here exactly
// as under the front end. Exit status 0 on success, 1 when the image does not
// load, an option is wrong, the battery RAM file cannot be read or an output file
// cannot be written.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apu.h"
#include "cheats.h"
#include "cpu.h"
#include "debug.h"
#include "host.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "snapshot.h"
#include "soundux.h"

namespace {

void Fail(const std::string& text) { QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_FILE, text.c_str()); }

// Loads the image as the front end does: as given, then under the ROM directory.
bool LoadImage(const char* name) {
    if (Memory.LoadROM(name)) return true;
    const std::string retry = QrxGetROMDirectory() + "/" + QrxBasename(name);
    if (retry != name && Memory.LoadROM(retry.c_str())) return true;
    QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_FILE, "Error opening ROM.");
    return false;
}

// The image's cheat file replaces the cheat list, as the front end's image
// start does; the codes given on the command line are added after its
// entries, so both are in force. Without --cheat-file no file is read and
// the list stays as the command line filled it.
void LoadCheatFile() {
    if (RunOptions.CheatFilePath.empty()) return;
    QrxLoadCheatFile(RunOptions.CheatFilePath.c_str());
    QrxAddCommandLineCheats();
}

void StartSound() {
    if (!Settings.SoundCpuActive) {
        QrxMessage(QRX_MSG_INFO, QRX_MSGNO_ROM_INFO, "Sound emulation has been disabled.");
        QrxSetSoundMute(true);
        return;
    }
    Settings.Samples16Bit = 1;
    QrxInitSound(Settings.SoundRateIndex, Settings.StereoOutput != 0, Settings.AudioBufferBytes);
}

bool WriteDump(const std::string& path, const uint8_t* bytes, size_t size) {
    if (path.empty()) return true;
    std::string error;
    if (QrxHostWriteBytes(path, bytes, size, error)) return true;
    Fail("Cannot write " + path + ".");
    return false;
}

bool WriteDumps() {
    // The palette is dumped as the console's 512 bytes of colour RAM, low byte first.
    uint8_t cgram[512];
    for (int i = 0; i < 256; ++i) {
        cgram[2 * i] = PPU.Palette[i] & 0xFF;
        cgram[2 * i + 1] = PPU.Palette[i] >> 8;
    }
    bool ok = WriteDump(RunOptions.DumpWram, Memory.WorkRam, kWorkRamSize);
    ok = WriteDump(RunOptions.DumpVram, Memory.VideoRam, kVideoRamSize) && ok;
    ok = WriteDump(RunOptions.DumpCgram, cgram, sizeof cgram) && ok;
    ok = WriteDump(RunOptions.DumpOam, PPU.OamBytes, OAM_BYTES) && ok;
    ok = WriteDump(RunOptions.DumpAram, IAPU.SoundRam, 0x10000) && ok;
    ok = WriteDump(RunOptions.DumpSram, Memory.SaveRam, Memory.SaveRamBytes()) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QrxHostDefaultSettings();
    const char* image = QrxParseArgs(argc, argv);
    if (image == nullptr) {
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_BAD_OPTION, "No ROM image given.");
        QrxUsage();
    }
    QrxHostSettleSettings();

    if (!Memory.Init() || !QrxInitAPU()) {
        QrxMessage(QRX_MSG_TRACE, QRX_MSGNO_NO_MEMORY,
                   "Memory allocation failure - not enough RAM/virtual memory available.");
        return 1;
    }
    if (!QrxHostInitDisplay()) return 1;
    if (!LoadImage(image)) return 1;
    // Without --sram no file is read: the battery RAM starts as a missing file leaves it.
    // A file that is there but cannot be read is reported by the loader, kept from
    // every save, and fails the run.
    Memory.LoadSRAM(RunOptions.SramPath.empty() ? nullptr : RunOptions.SramPath.c_str());
    const bool sramReadable = !Memory.SaveRamFile.unreadable;
    LoadCheatFile();
    StartSound();

    const bool wantPng = !RunOptions.PngPath.empty();
    IPPU.DrawThisFrame = RunOptions.NoDraw ? 0 : 1;
    // The sound goes to its file frame by frame.
    QrxHostWavWriter wav;
    std::string wavError;
    std::vector<int16_t> samples;
    if (!RunOptions.WavPath.empty()) {
        const uint32_t rate = QrxHostOutputRate();
        const uint32_t channels = QrxHostOutputStereo() ? 2 : 1;
        const uint64_t fps = Settings.FrameMicros == Settings.NtscFrameMicros ? 60 : 50;
        const uint64_t expected = static_cast<uint64_t>(rate) * RunOptions.Frames / fps * channels;
        wav.Open(RunOptions.WavPath, rate, channels, expected, wavError);
    }

    if (!RunOptions.LoadStatePath.empty() && !QrxLoadSnapshot(RunOptions.LoadStatePath.c_str())) {
        Fail("Cannot load the saved state " + RunOptions.LoadStatePath + ".");
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    int32_t framesRun = 0;
    while (framesRun < RunOptions.Frames) {
        QrxHostSetFrame(static_cast<uint32_t>(framesRun));
        // Only the last frame's picture is written: only it is converted.
        QrxHostKeepFrames(wantPng && framesRun + 1 == RunOptions.Frames);
        const uint32_t frameMark = IPPU.FramesThisSecond;
        QrxMainLoop();
        // The loop returns at a frame's end, or earlier at a debug stop.
        const bool frameEnded = IPPU.FramesThisSecond != frameMark || !(CPU.RunFlags & RF_HALT);
        if (frameEnded) {
            ++framesRun;
            samples.clear();
            QrxHostMixFrame(wav.IsOpen() ? &samples : nullptr);
            wav.Append(samples.data(), samples.size());
        }
        if (CPU.RunFlags & RF_HALT) {
            if (!RunOptions.Debugger) {
                QrxMessage(QRX_MSG_INFO, QRX_MSGNO_ROM_INFO, "Debug stop: the run ends here.");
                break;
            }
            QrxDoDebug();
            if (QrxDebugQuit) break;
        }
    }
    // A run that ended before its last frame (a debug stop) keeps what the picture
    // buffer holds at the size last presented.
    if (wantPng && QrxHostLastFrame().Rgb.empty()) QrxHostKeepPictureBuffer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    bool ok = WriteDumps() && sramReadable;
    if (!RunOptions.SaveStatePath.empty() && !Snapshot(RunOptions.SaveStatePath.c_str())) {
        Fail("Cannot save the state to " + RunOptions.SaveStatePath + ".");
        ok = false;
    }
    std::string error;
    if (wantPng && !QrxHostWritePng(RunOptions.PngPath, QrxHostLastFrame(), error)) {
        Fail("Cannot write " + RunOptions.PngPath + ": " + error + ".");
        ok = false;
    }
    if (!RunOptions.WavPath.empty() && !(wav.IsOpen() && wav.Finish(wavError))) {
        Fail("Cannot write " + RunOptions.WavPath + ": " + wavError + ".");
        ok = false;
    }
    QrxExit();
    if (!QrxHostExitSaveSucceeded()) ok = false;
    if (RunOptions.Bench) {
        std::printf("frames=%d seconds=%.6f fps=%.1f\n", framesRun, seconds, seconds > 0 ? framesRun / seconds : 0.0);
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
