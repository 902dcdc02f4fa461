// Saved states written elsewhere, read and converted, never written: the
// older "#!hollix" format of this emulator (raw little-endian images of older
// records in tagged blocks) and the foreign "Pyrel Save State File V0.6"
// format (fixed sections, fed largely through the register write paths so
// that derived state is built as a game's own writes build it). The load key
// tries both before the current format. Each reader checks that its whole
// file is there before it touches the machine, and is silent when the file is
// not its own. On the window thread under the emulation-loop mutex, or at
// start-up on the emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "dma.h"
#include "fxemu.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"
#include "snapshot.h"
#include "snapshot_blocks.h"
#include "soundux.h"

namespace {

// Little-endian reads from a staged block; bytes past its end read as zero.
struct LittleEndian {
    // Held by reference: the staged vector must outlive the reader. The callers pass members of a
    // staged record that lives until the whole state is applied.
    const std::vector<uint8_t>& bytes;
    uint32_t U8(size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
    uint32_t U16(size_t at) const { return U8(at) | (U8(at + 1) << 8); }
    uint32_t U32(size_t at) const { return U16(at) | (U16(at + 2) << 16); }
    // The cast to 16 bits comes before the widening so that the sign carries over: bytes FE FF
    // read as 0xFFFE and give -2, not 65534.
    int32_t S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    int32_t S32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    void Copy(uint8_t* into, size_t at, size_t count) const {
        for (size_t i = 0; i < count; ++i) into[i] = static_cast<uint8_t>(U8(at + i));
    }
};

// Opens a state for reading as the current format's reader does, so the three
// readers resolve a name the same way.
gzFile OpenForReading(const char* fileName) {
    gzFile stream = nullptr;
    // Null stands for any failure to open, so a caller tests one value. A stream that is returned
    // belongs to the caller, which closes it as soon as staging ends.
    return QrxOpenSnapshotFile(fileName, true, &stream) ? stream : nullptr;
}

// The state of the loaded console as every reader leaves it once its records
// are filled.
void FinishLoad() { QrxRepairAfterLoad(); }

// ---- the older format ---------------------------------------------------------------

constexpr int kOrigLatestVersion = 4;

// Everything the file holds, still as raw bytes. Staging fills this and touches no console record,
// so a file that fails halfway leaves the running game as it was. The last four blocks have
// content only when hasSound is set.
struct OrigStaged {
    int version = 0;
    std::string name;
    std::vector<uint8_t> cpu, reg, ppu, dma, vram, wram, sram, registerMemory;
    bool hasSound = false;
    std::vector<uint8_t> apu, apuRegisters, soundRam, sound;
};

// 1 when staged, -1 not of this format or a required block missing or bad,
// -2 a version past the latest.
int StageOrig(gzFile stream, OrigStaged& staged) {
    using qrx_state::BlockReader;
    BlockReader reader(stream);
    uint8_t line[14];
    // Eight characters identify the format; the version digits sit at positions 9 to 12 of the
    // same 14 bytes. A file shorter than that fails here as well.
    if (!reader.ReadRaw(line, sizeof line) || std::memcmp(line, "#!hollix", 8) != 0) return -1;
    int version = 0;
    // Stops at the first character that is no digit: "0003" gives 3, and no digit at all gives 0.
    // Four digits at most, so the number cannot overflow.
    for (size_t i = 9; i < 13 && line[i] >= '0' && line[i] <= '9'; ++i) version = version * 10 + (line[i] - '0');
    if (version > kOrigLatestVersion) return -2;
    staged.version = version;

    std::vector<uint8_t> name, ignored;
    if (reader.Read("NAM", name, 260, true) != BlockReader::Ok) return -1;
    // Pads a short name with zeros or cuts a long one, so the bounded length search below stays
    // inside the vector and the name ends at its first zero byte.
    name.resize(259);
    staged.name.assign(reinterpret_cast<const char*>(name.data()),
                       strnlen(reinterpret_cast<const char*>(name.data()), 259));
    struct Required {
        const char* tag;
        std::vector<uint8_t>* into;
        size_t capacity;
    };
    // Tag, destination and size limit of the blocks that must be present, in the order they are
    // asked for. HiR has to be there like the others, but its bytes are not used.
    const Required machine[] = {
        {"HiR", &ignored, 65},          {"CPU", &staged.cpu, 72},       {"REG", &staged.reg, 16},
        {"PPU", &staged.ppu, 3124},     {"DMA", &staged.dma, 192},      {"VRA", &staged.vram, 0x10000},
        {"RAM", &staged.wram, 0x20000}, {"SRA", &staged.sram, 0x10000}, {"FIL", &staged.registerMemory, 0x8000}};
    for (const Required& r : machine)
        if (reader.Read(r.tag, *r.into, r.capacity, true) != BlockReader::Ok) return -1;
    // Three outcomes matter here: a bad block rejects the file, a good one makes the three other
    // sound blocks mandatory, and anything else means a state saved without sound, which is still
    // accepted.
    const BlockReader::Result apu = reader.Read("APU", staged.apu, 224, true);
    if (apu == BlockReader::Bad) return -1;
    if (apu == BlockReader::Ok) {
        staged.hasSound = true;
        const Required sound[] = {
            {"ARE", &staged.apuRegisters, 8}, {"ARA", &staged.soundRam, 0x10000}, {"SOU", &staged.sound, 66864}};
        for (const Required& r : sound)
            if (reader.Read(r.tag, *r.into, r.capacity, true) != BlockReader::Ok) return -1;
    }
    return 1;
}

// Offsets are byte positions in the older record. Version 3 holds the clocks, the scan line and
// the fetch costs as 16-bit values near the start; the other accepted versions hold them as 32-bit
// values from 0x30 on. Reading with the wrong layout would give plausible but false timing. The
// run flags are taken whole from the file, so the caller has to put the host's bits back
// afterwards.
void ApplyOrigCpu(const LittleEndian& c, int version) {
    CPU.RunFlags = c.U32(0x00);
    CPU.SkipNextBranch = static_cast<uint8_t>(c.U8(0x0C));
    CPU.NmiThisFrame = static_cast<uint8_t>(c.U8(0x0D));
    CPU.IrqSources = static_cast<uint8_t>(c.U8(0x0E));
    CPU.WaiHalted = static_cast<uint8_t>(c.U8(0x0F));
    CPU.NextEventKind = static_cast<uint8_t>(c.U8(0x11));
    if (version == 3) {
        CPU.LineClock = c.S16(0x04);
        CPU.EventClock = c.S16(0x06);
        CPU.ScanLine = static_cast<int32_t>(c.U16(0x0A));
        CPU.FetchCost = static_cast<int32_t>(c.U16(0x1C));
        CPU.WordFetchCost = static_cast<int32_t>(c.U16(0x1E));
    } else {
        CPU.LineClock = c.S32(0x30);
        CPU.EventClock = c.S32(0x34);
        CPU.ScanLine = c.S32(0x38);
        CPU.FetchCost = c.S32(0x3C);
        CPU.WordFetchCost = c.S32(0x40);
    }
    CPU.FastRomCost = static_cast<int32_t>(c.U16(0x20));
}

// The record is packed without gaps: two bank bytes, then seven 16-bit registers, which makes the
// 16 bytes that the REG block may hold.
void ApplyOrigRegisters(const LittleEndian& r) {
    Registers.PB = static_cast<uint8_t>(r.U8(0));
    Registers.DB = static_cast<uint8_t>(r.U8(1));
    Registers.P = static_cast<uint16_t>(r.U16(2));
    Registers.A = static_cast<uint16_t>(r.U16(4));
    Registers.D = static_cast<uint16_t>(r.U16(6));
    Registers.S = static_cast<uint16_t>(r.U16(8));
    Registers.X = static_cast<uint16_t>(r.U16(10));
    Registers.Y = static_cast<uint16_t>(r.U16(12));
    Registers.PC = static_cast<uint16_t>(r.U16(14));
}

// Fills the picture state field by field from fixed offsets of the older record, so the order of
// the members in the present PPU record is free to change. Offsets that are skipped belong to
// fields not taken over. Nothing here goes through the register ports; what is derived from these
// fields is left to the repair at the end of the load.
void ApplyOrigPpu(const LittleEndian& p, int version) {
    PPU.VideoMode = static_cast<uint8_t>(p.U8(0x000));
    PPU.Mode1Bg3High = static_cast<uint8_t>(p.U8(0x001));
    PPU.MasterBrightness = static_cast<uint8_t>(p.U8(0x002));
    PPU.VramIncrementOnHigh = static_cast<uint8_t>(p.U8(0x004));
    PPU.VramStep = static_cast<uint8_t>(p.U8(0x005));
    PPU.VramAddress = static_cast<uint16_t>(p.U16(0x006));
    PPU.VramRemapMask = static_cast<uint16_t>(p.U16(0x008));
    PPU.VramRemapCount = static_cast<uint16_t>(p.U16(0x00A));
    PPU.VramRemapShift = static_cast<uint16_t>(p.U16(0x00C));
    for (size_t b = 0; b < 4; ++b) {
        const size_t at = 0x014 + 0x16 * b;
        SLayerRegs& layer = PPU.Layers[b];
        layer.MapBase = static_cast<uint16_t>(p.U16(at + 0x0));
        layer.ScrollY = static_cast<uint16_t>(p.U16(at + 0x2));
        layer.ScrollX = static_cast<uint16_t>(p.U16(at + 0x4));
        layer.BigTiles = static_cast<uint8_t>(p.U8(at + 0x8));
        layer.TileBase = static_cast<uint16_t>(p.U16(at + 0xA));
        layer.MapSize = static_cast<uint16_t>(p.U16(at + 0xC));
    }
    PPU.CgramWriteHigh = static_cast<uint8_t>(p.U8(0x066));
    // 256 colours of two bytes each take 0x068 to 0x267, which is why the next field is read at
    // 0x268.
    for (size_t i = 0; i < 256; ++i) PPU.Palette[i] = static_cast<uint16_t>(p.U16(0x068 + 2 * i));
    PPU.PriorityBaseSprite = static_cast<uint8_t>(p.U8(0x268));
    for (size_t s = 0; s < 128; ++s) {
        const size_t at = 0x26A + 0xE * s;
        SSpriteRegs& sprite = PPU.Sprites[s];
        // Signed, so that a sprite partly off the left edge keeps its place: 0xFFF8 becomes -8.
        sprite.X = static_cast<int16_t>(p.U16(at + 0x0));
        sprite.Y = static_cast<uint16_t>(p.U16(at + 0x2));
        sprite.Tile = static_cast<uint16_t>(p.U16(at + 0x4));
        sprite.FlipY = static_cast<uint8_t>(p.U8(at + 0x6));
        sprite.FlipX = static_cast<uint8_t>(p.U8(at + 0x7));
        sprite.PriorityLevel = static_cast<uint8_t>(p.U8(at + 0x8));
        sprite.PaletteNumber = static_cast<uint8_t>(p.U8(at + 0x9));
        sprite.LargeSize = static_cast<uint8_t>(p.U8(at + 0xA));
    }
    PPU.OamRotation = static_cast<uint8_t>(p.U8(0x978));
    PPU.OamAddress = static_cast<uint16_t>(p.U16(0x97A));
    PPU.OamWriteState = static_cast<uint8_t>(p.U8(0x97C));
    PPU.OamSpareWord = static_cast<uint16_t>(p.U16(0x97E));
    PPU.IrqLine = static_cast<uint16_t>(p.U16(0x980));
    PPU.IrqDot = static_cast<uint16_t>(p.U16(0x982));
    PPU.LatchedV = static_cast<uint16_t>(p.U16(0x984));
    PPU.LatchedH = static_cast<uint16_t>(p.U16(0x986));
    PPU.LatchedHHigh = static_cast<uint8_t>(p.U8(0x988));
    PPU.LatchedVHigh = static_cast<uint8_t>(p.U8(0x989));
    PPU.BeamLatched = static_cast<uint8_t>(p.U8(0x98A));
    // The six matrix values lie next to each other in the file, from 0x98C to 0x997. The pointer
    // table keeps their file order independent of the layout of the PPU record.
    int16_t* const matrix[] = {&PPU.Mode7A, &PPU.Mode7B,       &PPU.Mode7C,
                               &PPU.Mode7D, &PPU.Mode7OriginX, &PPU.Mode7OriginY};
    for (size_t i = 0; i < 6; ++i) *matrix[i] = static_cast<int16_t>(p.U16(0x98C + 2 * i));
    PPU.Pad1SerialBit = static_cast<uint8_t>(p.U8(0x998));
    PPU.Pad2SerialBit = static_cast<uint8_t>(p.U8(0x999));
    PPU.CgramAddress = static_cast<uint8_t>(p.U8(0x99A));
    PPU.FixedRed = static_cast<uint8_t>(p.U8(0x99B));
    PPU.FixedGreen = static_cast<uint8_t>(p.U8(0x99C));
    PPU.FixedBlue = static_cast<uint8_t>(p.U8(0x99D));
    PPU.OamAddressReload = static_cast<uint16_t>(p.U16(0x99E));
    PPU.VisibleLines = static_cast<uint16_t>(p.U16(0x9A0));
    PPU.WramPortAddress = p.U32(0x9A4);
    PPU.ScreenBlanked = static_cast<uint8_t>(p.U8(0x9A9));
    PPU.SpriteSizePair = static_cast<uint8_t>(p.U8(0x9AC));
    // Version 2 kept the sprite name base in units of half the later ones and
    // had no name select.
    const uint32_t nameBase = p.U16(0x9AE);
    // For version 2 a stored 0x1000 becomes 0x2000; later versions pass through unchanged. The gap
    // at 0xC2C is read only for versions other than 2.
    PPU.SpriteTileBase = static_cast<uint16_t>(version == 2 ? nameBase << 1 : nameBase);
    PPU.SpriteTableGap = static_cast<uint16_t>(version == 2 ? 0 : p.U16(0xC2C));
    PPU.OamReadHigh = static_cast<uint8_t>(p.U8(0x9B1));
    // The raw sprite memory is restored beside the decoded sprites above; both come from the file,
    // so neither is computed from the other here.
    p.Copy(PPU.OamBytes, 0x9B2, OAM_BYTES);
    PPU.VIrqOn = static_cast<uint8_t>(p.U8(0xBD2));
    PPU.HIrqOn = static_cast<uint8_t>(p.U8(0xBD3));
    PPU.HIrqCycle = static_cast<int16_t>(p.U16(0xBD4));
    PPU.MosaicSize = static_cast<uint8_t>(p.U8(0xBD6));
    p.Copy(PPU.LayerMosaic, 0xBD7, 4);
    PPU.Mode7FlipX = static_cast<uint8_t>(p.U8(0xBDB));
    PPU.Mode7FlipY = static_cast<uint8_t>(p.U8(0xBDC));
    PPU.Mode7Outside = static_cast<uint8_t>(p.U8(0xBDD));
    PPU.Win1Left = static_cast<uint8_t>(p.U8(0xBDE));
    PPU.Win1Right = static_cast<uint8_t>(p.U8(0xBDF));
    PPU.Win2Left = static_cast<uint8_t>(p.U8(0xBE0));
    PPU.Win2Right = static_cast<uint8_t>(p.U8(0xBE1));
    p.Copy(PPU.WinLogic, 0xC0C, 6);
    p.Copy(PPU.Win1On, 0xC12, 6);
    p.Copy(PPU.Win2On, 0xC18, 6);
    p.Copy(PPU.Win1Inner, 0xC1E, 6);
    p.Copy(PPU.Win2Inner, 0xC24, 6);
    PPU.CgramReadHigh = static_cast<uint8_t>(p.U8(0xC2B));
    PPU.MultiplyStale = static_cast<uint8_t>(p.U8(0xC2E));
    PPU.Pad3SerialBit = static_cast<uint8_t>(p.U8(0xC2F));
}

// One record of 24 bytes per channel: channel 2 starts at byte 48. The eight channels together
// fill the 192 bytes that the DMA block may hold.
void ApplyOrigDma(const LittleEndian& d) {
    for (size_t c = 0; c < DMA_CHANNELS; ++c) {
        const size_t at = 24 * c;
        SDMA& ch = DMA[c];
        ch.PortToMem = static_cast<uint8_t>(d.U8(at + 0x00));
        ch.MemFixed = static_cast<uint8_t>(d.U8(at + 0x01));
        ch.MemDown = static_cast<uint8_t>(d.U8(at + 0x02));
        ch.XferMode = static_cast<uint8_t>(d.U8(at + 0x03));
        ch.MemBank = static_cast<uint8_t>(d.U8(at + 0x04));
        ch.MemOffset = static_cast<uint16_t>(d.U16(at + 0x06));
        ch.TableOffset = static_cast<uint16_t>(d.U16(at + 0x08));
        ch.PortReg = static_cast<uint8_t>(d.U8(at + 0x0A));
        ch.Length = static_cast<uint16_t>(d.U16(at + 0x0C));
        ch.UsePointers = static_cast<uint8_t>(d.U8(at + 0x0E));
        ch.DataOffset = static_cast<uint16_t>(d.U16(at + 0x10));
        ch.DataBank = static_cast<uint8_t>(d.U8(at + 0x12));
        ch.OnceOnly = static_cast<uint8_t>(d.U8(at + 0x13));
        ch.LinesLeft = static_cast<uint8_t>(d.U8(at + 0x14));
        ch.EntryStart = static_cast<uint8_t>(d.U8(at + 0x15));
    }
}

// Reads two blocks: the sound unit's own state and the sound processor's registers. The trace
// flags come from the file as well and are replaced by the caller, which kept the user's setting.
void ApplyOrigApu(const LittleEndian& a, const LittleEndian& r) {
    APU.CycleCounter = a.S32(0x00);
    APU.IplRomVisible = static_cast<uint8_t>(a.U8(0x04));
    APU.TraceFlags = static_cast<uint8_t>(a.U8(0x05));
    APU.KeyedVoices = static_cast<uint8_t>(a.U8(0x06));
    a.Copy(APU.OutputPorts, 0x07, 4);
    a.Copy(APU.DspRegisters, 0x0B, 128);
    a.Copy(APU.RamUnderIpl, 0x8B, 64);
    for (size_t t = 0; t < 3; ++t) {
        // Three arrays follow each other: counts at 0xCC, periods at 0xD2, then the byte flags at
        // 0xD8 and 0xDB. Timer 1 thus has its count at 0xCE and its period at 0xD4.
        APU.TimerCount[t] = static_cast<uint16_t>(a.U16(0xCC + 2 * t));
        APU.TimerPeriod[t] = static_cast<uint16_t>(a.U16(0xD2 + 2 * t));
        APU.TimerRunning[t] = static_cast<uint8_t>(a.U8(0xD8 + t));
        APU.TimerPeriodWritten[t] = static_cast<uint8_t>(a.U8(0xDB + t));
    }
    APURegisters.P = static_cast<uint8_t>(r.U8(0));
    // Byte 1 of the register block is passed over; the 16-bit pair starts on the next even offset.
    APURegisters.YA.W = static_cast<uint16_t>(r.U16(2));
    APURegisters.X = static_cast<uint8_t>(r.U8(4));
    APURegisters.S = static_cast<uint8_t>(r.U8(5));
    APURegisters.PC = static_cast<uint16_t>(r.U16(6));
}

// A head of 0x30 bytes, then eight voices of 8352 bytes: 48 + 8 x 8352 = 66864, the size limit of
// the SOU block.
void ApplyOrigSound(const LittleEndian& s) {
    SoundData.MasterVolumeLeft = static_cast<int16_t>(s.U16(0x00));
    SoundData.MasterVolumeRight = static_cast<int16_t>(s.U16(0x02));
    SoundData.EchoVolumeLeft = static_cast<int16_t>(s.U16(0x04));
    SoundData.EchoVolumeRight = static_cast<int16_t>(s.U16(0x06));
    SoundData.EchoVoices = s.S32(0x08);
    SoundData.EchoFeedback = s.S32(0x0C);
    SoundData.EchoPosition = s.S32(0x10);
    SoundData.EchoLength = s.S32(0x14);
    SoundData.EchoWriteEnabled = s.S32(0x18);
    SoundData.EchoVoicesWritten = s.S32(0x1C);
    SoundData.PitchModVoices = s.S32(0x20);
    for (size_t i = 0; i < 3; ++i) SoundData.Reserved[i] = s.S32(0x24 + 4 * i);
    for (size_t v = 0; v < 8; ++v) {
        // Voice 1 starts at 0x30 + 0x20A0 = 0x20D0. Within a voice, bytes 0x14 to 0x2013 are not
        // read, which is why the offsets jump from 0x0010 to 0x2014.
        const size_t at = 0x30 + 8352 * v;
        Channel& ch = SoundData.Voices[v];
        ch.State = s.S32(at + 0x0000);
        ch.Type = s.S32(at + 0x0004);
        ch.VolumeLeft = static_cast<int16_t>(s.U16(at + 0x0008));
        ch.VolumeRight = static_cast<int16_t>(s.U16(at + 0x000A));
        ch.PitchHz = s.U32(at + 0x000C);
        ch.Phase = s.U32(at + 0x0010);
        ch.Looping = static_cast<uint8_t>(s.U8(at + 0x2014));
        ch.EnvLevel = s.S32(at + 0x2018);
        ch.LevelLeft = static_cast<int16_t>(s.U16(at + 0x201C));
        ch.LevelRight = static_cast<int16_t>(s.U16(at + 0x201E));
        ch.EnvTarget = static_cast<int16_t>(s.U16(at + 0x2020));
        ch.EnvAccumulator = s.U32(at + 0x2024);
        ch.EnvRate = s.U32(at + 0x2028);
        ch.EnvDirection = s.S32(at + 0x202C);
        ch.AttackTime = s.S32(at + 0x2030);
        ch.DecayTime = s.S32(at + 0x2034);
        ch.SustainTime = s.S32(at + 0x2038);
        ch.ReleaseTime = s.S32(at + 0x203C);
        ch.SustainLevel = s.S32(at + 0x2040);
        ch.Sample = static_cast<int16_t>(s.U16(at + 0x2044));
        for (size_t i = 0; i < 16; ++i) ch.Decoded[i] = static_cast<int16_t>(s.U16(at + 0x2046 + 2 * i));
        for (size_t i = 0; i < 2; ++i) {
            ch.SavedPrevious[i] = static_cast<int16_t>(s.U16(at + 0x2066 + 2 * i));
            // The file has one pair of previous samples, and both fields start from it, so
            // decoding goes on from the values that the state was saved with.
            ch.Previous[i] = ch.SavedPrevious[i];
        }
        ch.SampleNumber = static_cast<uint16_t>(s.U16(at + 0x206A));
        ch.LastBlock = static_cast<uint8_t>(s.U8(at + 0x206C));
        ch.NeedsDecode = static_cast<uint8_t>(s.U8(at + 0x206D));
        ch.BlockAddress = s.U32(at + 0x2070);
        ch.SampleIndex = s.U32(at + 0x2074);
        ch.Mode = s.S32(at + 0x207C);
    }
}

void CopyImage(uint8_t* into, const std::vector<uint8_t>& from, size_t capacity) {
    // Copies no more than the smaller of the two sizes, so a short block cannot be read past its
    // end nor a long one overrun the target. Whatever lies beyond the copied part keeps what the
    // reset left there. A memory that is not allocated is skipped.
    if (into != nullptr) std::memcpy(into, from.data(), std::min(from.size(), capacity));
}

// The run-flag bits that say how the host drives the console keep their
// values through every load (see snapshot.cpp); so does the sound trace.
constexpr uint32_t kHostRunBits = RF_HALT | RF_STEP | RF_BREAKPOINTS | RF_FRAME_ADVANCE;

// Puts a fully staged state into the machine. The reset first gives defaults to fields that the
// older format lacks; the records and memories follow, and the common repair comes last because it
// works from the filled records.
void ApplyOrig(const OrigStaged& staged) {
    const uint32_t hostBits = CPU.RunFlags & kHostRunBits;
    const uint8_t soundTrace = APU.TraceFlags;
    // The earlier mute setting has to be taken before the reset. The second call below only makes
    // sure that the sound is muted while the records are filled, so its result is dropped.
    const bool wasMuted = QrxSetSoundMute(true);
    QrxReset();
    QrxSetSoundMute(true);
    ApplyOrigCpu(LittleEndian{staged.cpu}, staged.version);
    // The file's run flags have just replaced the whole word. The host's bits return here, so
    // loading a state made while single-stepping does not stop a console that runs freely.
    CPU.RunFlags = (CPU.RunFlags & ~kHostRunBits) | hostBits;
    ApplyOrigRegisters(LittleEndian{staged.reg});
    ApplyOrigPpu(LittleEndian{staged.ppu}, staged.version);
    ApplyOrigDma(LittleEndian{staged.dma});
    CopyImage(Memory.VideoRam, staged.vram, kVideoRamSize);
    CopyImage(Memory.WorkRam, staged.wram, kWorkRamSize);
    // The block holds at most 64 KB; save RAM above that keeps its content from after the reset.
    CopyImage(Memory.SaveRam, staged.sram, 0x10000);
    CopyImage(Memory.RegisterMemory, staged.registerMemory, kRegisterMemorySize);
    if (staged.hasSound) {
        ApplyOrigApu(LittleEndian{staged.apu}, LittleEndian{staged.apuRegisters});
        CopyImage(IAPU.SoundRam, staged.soundRam, 0x10000);
        ApplyOrigSound(LittleEndian{staged.sound});
        // This has to come after the sound records, since they carry a trace setting of their own.
        APU.TraceFlags = soundTrace;
        QrxRestoreSoundProcessorAfterLoad();
        QrxSetSoundMute(wasMuted);
    } else {
        // Without sound blocks there is no program state to continue from, so the sound processor
        // is switched off instead of running from its reset state beside a game that is already
        // under way.
        Settings.SoundCpuActive = 0;
        IAPU.Running = 0;
    }
    FinishLoad();
}

// ---- the foreign format -------------------------------------------------------------

constexpr char kPyrelText[] = "Pyrel Save State File V0.6";
// Section sizes in bytes. The format has no tags: a section is found only by reading everything
// before it, so one wrong size would shift all later sections.
constexpr size_t kPyrelHeader = 64, kPyrelSkip1 = 8, kPyrelRegisters = 3019;
constexpr size_t kPyrelSpc = 304, kPyrelDsp = 256, kPyrelSa1 = 2741, kPyrelFxState = 692;

struct PyrelStaged {
    std::vector<uint8_t> header, registers, wram, vram;
    std::vector<uint8_t> soundRam, spc, dsp;
    std::vector<uint8_t> fxSram, fxState;
    std::vector<uint8_t> sa1, bwram;
};

// Reads every section the file must hold for this cartridge; false when the
// text differs or any section is cut short.
bool StagePyrel(gzFile stream, PyrelStaged& staged) {
    qrx_state::BlockReader reader(stream);
    // Sizes the vector and fills it from the stream; false means the stream ended early. The
    // skipped parts are read as well, into a scratch vector, because that is how the stream gets
    // past them.
    auto take = [&](std::vector<uint8_t>& into, size_t count) {
        into.resize(count);
        return reader.ReadRaw(into.data(), count);
    };
    std::vector<uint8_t> skip;
    // 26 is the length of the text without its closing zero; the header bytes after it are data.
    if (!take(staged.header, kPyrelHeader) || std::memcmp(staged.header.data(), kPyrelText, 26) != 0) return false;
    if (!take(skip, kPyrelSkip1) || !take(staged.registers, kPyrelRegisters)) return false;
    if (!take(staged.wram, 0x20000) || !take(staged.vram, 0x10000)) return false;
    // This header byte says whether the sound sections follow. ApplyPyrel tests the same byte, so
    // the two must stay in step, or it would apply empty vectors.
    if (staged.header[0x24] != 0) {
        if (!take(staged.soundRam, 0x10000) || !take(skip, 16) || !take(staged.spc, kPyrelSpc) || !take(skip, 1068) ||
            !take(staged.dsp, kPyrelDsp))
            return false;
    }
    // The file is not asked which coprocessor it was saved with; the loaded cartridge decides
    // which sections must follow. A state of a plain game therefore fails on an SA-1 cartridge
    // when the data runs out.
    if (Settings.HasSuperFx) {
        if (!take(staged.fxSram, 0x10000) || !take(skip, 0x10000) || !take(staged.fxState, kPyrelFxState)) return false;
    }
    if (Settings.HasSa1) {
        if (!take(staged.sa1, kPyrelSa1) || !take(staged.bwram, 0x10000) || !take(skip, 0x10000)) return false;
    }
    return true;
}

// Sprite size select from the foreign file's small and large size codes.
uint8_t PyrelSpriteSizes(uint32_t small, uint32_t large) {
    // The large code is tested first, then the small one: small 4 with large 16 gives 3, small 1
    // with large 64 gives 2. Codes that are not listed fall into the last choice of their branch,
    // so the result stays within 0 to 6.
    if (large == 16) return small == 1 ? 1 : 3;
    if (large == 4) return small == 1 ? 0 : 6;
    if (small == 1) return 2;
    return small == 4 ? 4 : 5;
}

// Mixes two ways of restoring. Values with a plain counterpart are assigned directly; values from
// which the port handlers derive further state are written through QrxSetPPU or QrxSetCPU. The
// order matters wherever a port write moves an address that is assigned afterwards. It expects a
// console that has just been reset.
void ApplyPyrelRegisters(const LittleEndian& r) {
    QrxSetCPU(static_cast<uint8_t>(r.U8(0x002)), CPU_NMITIMEN);
    Memory.RegisterMemory[CPU_RDNMI] = static_cast<uint8_t>(r.U8(0x003));
    PPU.IrqLine = static_cast<uint16_t>(r.U16(0x004));
    PPU.MasterBrightness = static_cast<uint8_t>(r.U8(0x006));
    PPU.IrqDot = static_cast<uint16_t>(r.U16(0x9DF));
    PPU.ScreenBlanked = (r.U8(0x008) & 0x80) ? 1 : 0;
    // Writing through the data port also decodes the sprites. The writes start at the address the
    // reset left and advance it, so the saved address, reload value and priority sprite are set
    // after the loop.
    for (size_t i = 0; i < OAM_BYTES; ++i) QrxSetPPU(static_cast<uint8_t>(r.U8(0x134 + i)), PPU_OAMDATA);
    // The file stores two table bases and the PPU record stores their distance: 0x4000 and 0x5000
    // give a gap of 0x1000.
    PPU.SpriteTableGap = static_cast<uint16_t>(r.U16(0x00D) - r.U16(0x009));
    PPU.SpriteTileBase = static_cast<uint16_t>(r.U16(0x009));
    PPU.SpriteSizePair = PyrelSpriteSizes(r.U8(0x011), r.U8(0x012));
    PPU.OamAddress = static_cast<uint16_t>(r.U16(0x019));
    PPU.VideoMode = static_cast<uint8_t>(r.U8(0x01E));
    PPU.OamAddressReload = static_cast<uint16_t>(r.U16(0x01B));
    PPU.PriorityBaseSprite = static_cast<uint8_t>(r.U8(0x01D));
    PPU.Mode1Bg3High = static_cast<uint8_t>(r.U8(0x01F));
    // One byte holds a flag per layer, bit 0 for the first: 0x05 gives big tiles to layers 0 and
    // 2. The mosaic flags below are split the same way.
    for (size_t b = 0; b < 4; ++b) PPU.Layers[b].BigTiles = (r.U8(0x020) >> b) & 1;
    // The file counts from zero, the PPU record from one: a stored 3 means blocks of 4 pixels.
    PPU.MosaicSize = static_cast<uint8_t>(r.U8(0x021) + 1);
    for (size_t b = 0; b < 4; ++b) PPU.LayerMosaic[b] = (r.U8(0x022) >> b) & 1;
    for (size_t b = 0; b < 4; ++b) {
        SLayerRegs& layer = PPU.Layers[b];
        // Map and tile bases are stored at twice the unit used here, so 0x8000 becomes 0x4000. The
        // scroll values need no such scaling.
        layer.MapBase = static_cast<uint16_t>(r.U16(0x023 + 2 * b) >> 1);
        layer.MapSize = static_cast<uint16_t>(r.U8(0x043 + b));
        layer.TileBase = static_cast<uint16_t>(r.U16(0x047 + 2 * b) >> 1);
        layer.ScrollX = static_cast<uint16_t>(r.U16(0x04F + 2 * b));
        layer.ScrollY = static_cast<uint16_t>(r.U16(0x059 + 2 * b));
    }
    PPU.VramStep = static_cast<uint8_t>(r.U16(0x061) >> 1);
    PPU.VramIncrementOnHigh = static_cast<uint8_t>(r.U8(0x063));
    IPPU.VramReadDirect = static_cast<uint8_t>(r.U8(0x064));
    // The port write sets up the address remapping, for which this function has no direct
    // assignment. The video memory address follows it, so the saved value stands whatever the
    // write does.
    QrxSetPPU(static_cast<uint8_t>(r.U8(0x9D0)), PPU_VMAIN);
    PPU.VramAddress = static_cast<uint16_t>(r.U16(0x065));
    // 512 bytes make 256 colours, low byte first, through the port so that its derived colours
    // follow. The loop relies on the colour address left by the reset, and the saved address is
    // set only afterwards.
    for (size_t i = 0; i < 512; ++i) QrxSetPPU(static_cast<uint8_t>(r.U8(0x5D0 + i)), PPU_CGDATA);
    PPU.CgramAddress = static_cast<uint8_t>(r.U8(0x069));
    Memory.RegisterMemory[PPU_TM] = static_cast<uint8_t>(r.U8(0x06C));
    Memory.RegisterMemory[PPU_TS] = static_cast<uint8_t>(r.U8(0x06D));
    Memory.RegisterMemory[CPU_WRMPYA] = static_cast<uint8_t>(r.U8(0x071));
    Memory.RegisterMemory[CPU_WRDIVL] = static_cast<uint8_t>(r.U8(0x072));
    Memory.RegisterMemory[CPU_WRDIVH] = static_cast<uint8_t>(r.U8(0x073));
    // The operands above and these four result bytes go straight into the register memory. No
    // multiplication or division is started, so the game reads the results it had when the state
    // was saved.
    for (size_t i = 0; i < 4; ++i) Memory.RegisterMemory[CPU_RDDIVL + i] = static_cast<uint8_t>(r.U8(0x074 + i));
    Memory.RegisterMemory[PPU_SETINI] = static_cast<uint8_t>(r.U8(0x9DE));
    PPU.VisibleLines = static_cast<uint16_t>(r.U16(0x06F));
    PPU.LatchedH = static_cast<uint16_t>(r.U16(0x078));
    PPU.LatchedV = static_cast<uint16_t>(r.U16(0x07A));
    PPU.Win1Left = static_cast<uint8_t>(r.U8(0x07F));
    PPU.Win1Right = static_cast<uint8_t>(r.U8(0x080));
    PPU.Win2Left = static_cast<uint8_t>(r.U8(0x081));
    PPU.Win2Right = static_cast<uint8_t>(r.U8(0x082));
    for (size_t i = 0; i < 3; ++i) {
        // Two stored bytes carry four bits each for one window register: low 0x03 and high 0x0A
        // combine to 0xA3. The three results go to three consecutive ports from PPU_W12SEL on.
        const uint32_t low = r.U8(0x083 + 2 * i) & 0x0F, high = r.U8(0x084 + 2 * i) & 0x0F;
        QrxSetPPU(static_cast<uint8_t>((high << 4) | low), static_cast<uint16_t>(PPU_W12SEL + i));
    }
    // A table, because these four ports are not consecutive: the screen enables set earlier lie
    // between the second and the third.
    const uint16_t windowPorts[] = {PPU_WBGLOG, PPU_WOBJLOG, PPU_TMW, PPU_TSW};
    for (size_t i = 0; i < 4; ++i) QrxSetPPU(static_cast<uint8_t>(r.U8(0x089 + i)), windowPorts[i]);
    QrxSetPPU(static_cast<uint8_t>(r.U8(0x08D)), PPU_M7SEL);
    int16_t* const matrix[] = {&PPU.Mode7A, &PPU.Mode7B,       &PPU.Mode7C,
                               &PPU.Mode7D, &PPU.Mode7OriginX, &PPU.Mode7OriginY};
    for (size_t i = 0; i < 6; ++i) *matrix[i] = static_cast<int16_t>(r.U16(0x08E + 2 * i));
    for (size_t i = 0; i < 3; ++i) Memory.RegisterMemory[0x0856 + i] = static_cast<uint8_t>(r.U8(0x09C + i));
    PPU.WramPortAddress = r.U32(0x0A1);
    // 16 registers for each of eight channels, written through the CPU ports so that the DMA
    // records are decoded from them. The HDMA enable follows further down, once the channels it
    // applies to are set up.
    for (uint16_t i = 0; i < 128; ++i)
        QrxSetCPU(static_cast<uint8_t>(r.U8(0x0A5 + i)), static_cast<uint16_t>(CPU_DMA + i));
    // The file has one flag for a pending timer interrupt and does not say which timer raised it,
    // so both sources are marked. Sources that are already set stay.
    if (r.U8(0x126) != 0) CPU.IrqSources |= IRQ_SRC_HTIMER | IRQ_SRC_VTIMER;
    QrxSetCPU(static_cast<uint8_t>(r.U8(0x128)), CPU_HDMAEN);
    PPU.FixedRed = static_cast<uint8_t>(r.U8(0x1C2));
    PPU.FixedGreen = static_cast<uint8_t>(r.U8(0x1C3));
    PPU.FixedBlue = static_cast<uint8_t>(r.U8(0x1C4));
    QrxSetPPU(static_cast<uint8_t>(r.U8(0x1C6)), PPU_CGWSEL);
    QrxSetPPU(static_cast<uint8_t>(r.U8(0x1C7)), PPU_CGADSUB);
}

// The sound RAM goes in first, since later steps read or change its register page at 0xF0. Timers
// and DSP registers go through their write functions, which build the derived state.
void ApplyPyrelSound(const PyrelStaged& staged) {
    CopyImage(IAPU.SoundRam, staged.soundRam, 0x10000);
    const LittleEndian spc{staged.spc};
    // The processor registers lie four bytes apart in the file; only their low byte, or low word
    // for PC, is used.
    APURegisters.PC = static_cast<uint16_t>(spc.U16(0x00));
    APURegisters.YA.B.A = static_cast<uint8_t>(spc.U8(0x04));
    APURegisters.X = static_cast<uint8_t>(spc.U8(0x08));
    APURegisters.YA.B.Y = static_cast<uint8_t>(spc.U8(0x0C));
    APURegisters.P = static_cast<uint8_t>(spc.U8(0x10));
    APURegisters.S = static_cast<uint8_t>(spc.U8(0x18));
    APU.CycleCounter = spc.S32(0x20);
    spc.Copy(APU.OutputPorts, 0x24, 4);
    for (size_t t = 0; t < 3; ++t) {
        APU.TimerRunning[t] = (spc.U8(0x28) >> t) & 1;
        // The port write sets the period of timer t at 0xFA + t. The count is assigned after it,
        // so that the saved count stands whatever the write does to it.
        QrxSetAPUTimer(static_cast<uint16_t>(0xFA + t), static_cast<uint8_t>(spc.U8(0x29 + t)));
        APU.TimerCount[t] = static_cast<uint16_t>(spc.U8(0x2C + t));
    }
    spc.Copy(APU.RamUnderIpl, 0x30, 64);
    // Bit 7 of the control register at 0xF1 says whether the boot ROM is mapped. It is read from
    // the sound RAM image just copied.
    APU.IplRomVisible = (IAPU.SoundRam[0xF1] & 0x80) ? 1 : 0;

    // The DSP registers go through the DSP's own write, key-on last, without
    // its key-off and without a soft reset.
    const uint8_t addressBefore = IAPU.SoundRam[0xF2];
    auto writeDsp = [&](uint8_t reg, uint8_t value) {
        // The DSP write takes only a value; the register number comes from the address byte at
        // 0xF2. The loop thus overwrites the game's own selection, which is saved before and put
        // back at the end.
        IAPU.SoundRam[0xF2] = reg;
        QrxSetAPUDSP(value);
    };
    for (uint8_t reg = 0; reg < 0x80; ++reg) {
        // 0x4C is key-on and 0x5C key-off. Key-on waits until pitch, volume and envelope of the
        // voices are in place, since it starts them with what is set at that moment.
        if (reg == 0x4C || reg == 0x5C) continue;
        uint8_t value = staged.dsp[reg];
        // Bit 7 is the soft reset, which would silence the voices: a stored 0xE0 is written as
        // 0x60.
        if (reg == 0x6C) value &= 0x7F;
        writeDsp(reg, value);
    }
    writeDsp(0x4C, staged.dsp[0x4C]);
    IAPU.SoundRam[0xF2] = addressBefore;
}

// Port writes come first and registers second, because a write of $2200 can take the SA-1 out of
// reset and give it fresh registers; the saved ones must win. I-RAM and save RAM follow, and the
// pointers are rebuilt last from all of it.
void ApplyPyrelSa1(const PyrelStaged& staged) {
    const LittleEndian s{staged.sa1};
    QrxSetSA1(static_cast<uint8_t>(s.U8(0x004)), 0x2200);
    // Six bytes fill $2203 to $2208: the reset, NMI and IRQ vectors, low byte first.
    for (uint16_t i = 0; i < 6; ++i)
        QrxSetSA1(static_cast<uint8_t>(s.U8(0x00C + i)), static_cast<uint16_t>(0x2203 + i));
    // Turns a stored address into the number of an 8 KB window: 0x3FE000 - 0x3FA000 = 0x4000, and
    // shifted by 13 that is 2. The mask drops the top byte before the subtraction.
    const uint32_t bwram = (s.U32(0x01C) & 0xFFFFFF) - 0x3FA000u;
    QrxSetSA1(static_cast<uint8_t>(bwram >> 13), 0x2224);
    QrxSetSA1(static_cast<uint8_t>(s.U8(0x024)), 0x2201);
    QrxSetSA1(static_cast<uint8_t>(s.U8(0x029)), 0x2209);
    SA1Registers.A = static_cast<uint16_t>(s.U16(0x250));
    SA1Registers.X = static_cast<uint16_t>(s.U16(0x254));
    SA1Registers.Y = static_cast<uint16_t>(s.U16(0x258));
    SA1Registers.D = static_cast<uint16_t>(s.U16(0x25C));
    SA1Registers.DB = static_cast<uint8_t>(s.U8(0x260));
    SA1Registers.PB = static_cast<uint8_t>(s.U8(0x264));
    SA1Registers.S = static_cast<uint16_t>(s.U16(0x268));
    // The second byte supplies bits 8 and up, where bit 8 is the emulation flag that
    // QrxSA1OpcodeTable looks at. Without it the wrong opcode table could be chosen.
    SA1Registers.P = static_cast<uint16_t>(s.U8(0x26C) | (s.U8(0x270) << 8));
    SA1Registers.PC = static_cast<uint16_t>(s.U16(0x27C));
    // The 2 KB of I-RAM, placed where the SA-1 maps expect it in the register memory; in the file
    // it takes bytes 0x2B4 to 0xAB3 of the section.
    s.Copy(Memory.RegisterMemory + 0x3000, 0x2B4, 2048);
    CopyImage(Memory.SaveRam, staged.bwram, 0x10000);
    QrxFixSA1AfterSnapshotLoad();
}

// Takes the same steps as ApplyOrig, but this format carries no run flags, so the host's bits can
// return right after the reset. The CPU registers come from the packed header, where words may
// start at odd offsets.
void ApplyPyrel(const PyrelStaged& staged) {
    const uint32_t hostBits = CPU.RunFlags & kHostRunBits;
    const uint8_t soundTrace = APU.TraceFlags;
    const bool wasMuted = QrxSetSoundMute(true);
    QrxReset();
    QrxSetSoundMute(true);
    CPU.RunFlags = (CPU.RunFlags & ~kHostRunBits) | hostBits;

    const LittleEndian h{staged.header};
    CPU.ScanLine = static_cast<int32_t>(h.U16(0x1D));
    const bool sound = h.U8(0x24) != 0;
    Registers.A = static_cast<uint16_t>(h.U16(0x29));
    Registers.DB = static_cast<uint8_t>(h.U8(0x2B));
    Registers.PB = static_cast<uint8_t>(h.U8(0x2C));
    Registers.S = static_cast<uint16_t>(h.U16(0x2D));
    Registers.D = static_cast<uint16_t>(h.U16(0x2F));
    Registers.X = static_cast<uint16_t>(h.U16(0x31));
    Registers.Y = static_cast<uint16_t>(h.U16(0x33));
    Registers.P = static_cast<uint16_t>(h.U16(0x35));
    Registers.PC = static_cast<uint16_t>(h.U16(0x37));

    ApplyPyrelRegisters(LittleEndian{staged.registers});
    // The memory images follow the register writes, so whatever those writes may do to work or
    // video RAM is overwritten by the saved content.
    CopyImage(Memory.WorkRam, staged.wram, kWorkRamSize);
    CopyImage(Memory.VideoRam, staged.vram, kVideoRamSize);
    if (sound) {
        ApplyPyrelSound(staged);
        APU.TraceFlags = soundTrace;
        QrxRestoreSoundProcessorAfterLoad();
        QrxSetSoundMute(wasMuted);
    } else {
        Settings.SoundCpuActive = 0;
        IAPU.Running = 0;
    }
    if (Settings.HasSuperFx) {
        // The cartridge RAM and the chip's registers come from separate sections; the registers go
        // to 0x7000 of the register memory.
        CopyImage(Memory.SaveRam, staged.fxSram, 0x10000);
        CopyImage(Memory.RegisterMemory + 0x7000, staged.fxState, kPyrelFxState);
    }
    if (Settings.HasSa1) ApplyPyrelSa1(staged);
    FinishLoad();
    // This runs after the common repair, when the register memory and save RAM it depends on are
    // final.
    if (Settings.HasSuperFx) QrxSuperFXPostLoadState();
}

}  // namespace

// False means that nothing in the machine has changed, whether the file is missing, foreign,
// damaged or too new; the caller can then try another reader. The file is closed before the state
// is applied.
bool QrxLoadOrigSnapshot(const char* fileName) {
    gzFile stream = OpenForReading(fileName);
    if (stream == nullptr) return false;
    OrigStaged staged;
    const int result = StageOrig(stream, staged);
    QrxCloseSnapshotFile(stream);
    if (result != 1) return false;
    // The stored image name is checked before the state is applied, but the result is not used
    // here: the load goes on either way.
    QrxCheckStateImageName(staged.name);
    ApplyOrig(staged);
    return true;
}

// The same pattern as the older format's loader, without a name check, since no image name is
// staged from this format.
bool QrxUnfreezePyrel(const char* fileName) {
    gzFile stream = OpenForReading(fileName);
    if (stream == nullptr) return false;
    PyrelStaged staged;
    const bool complete = StagePyrel(stream, staged);
    QrxCloseSnapshotFile(stream);
    if (!complete) return false;
    ApplyPyrel(staged);
    return true;
}
