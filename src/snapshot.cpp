// Saved states of the current format: the block layer (tagged blocks of
// big-endian fields), the field tables of every unit record, Freeze and
// Unfreeze with the repairs after a load, the entry points of the host's save
// and load keys, the state-file opener shared by the hosts, and the SPC sound
// file writer. Called on the window thread while the emulation-loop mutex is
// held, or once at start-up on the emulation thread.
#include "snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "apu.h"
#include "c4.h"
#include "cpu.h"
#include "dma.h"
#include "dsp1.h"
#include "fxemu.h"
#include "getset.h"
#include "memmap.h"
#include "port.h"
#include "ppu.h"
#include "quorix.h"
#include "sa1.h"
#include "savefile.h"
#include "sdd1.h"
#include "snapshot_blocks.h"
#include "soundux.h"
#include "spc700.h"
#include "srtc.h"

namespace {

// ---- field tables -------------------------------------------------------------------

// One integer member, one array member of 8-, 16- or 32-bit elements, or a
// member of an element of an array of records (Outer[index].Member).
template <typename Member>
FreezeData IntegerAt(size_t offset) {
    static_assert(sizeof(Member) == 1 || sizeof(Member) == 2 || sizeof(Member) == 4 || sizeof(Member) == 8);
    return {static_cast<int32_t>(offset), static_cast<int32_t>(sizeof(Member)), FIELD_INTEGER};
}

template <typename Element, size_t N>
FreezeData ArrayAt(size_t offset) {
    constexpr int32_t kind = sizeof(Element) == 1 ? FIELD_BYTES : sizeof(Element) == 2 ? FIELD_WORDS : FIELD_DWORDS;
    static_assert(sizeof(Element) == 1 || sizeof(Element) == 2 || sizeof(Element) == 4);
    return {static_cast<int32_t>(offset), static_cast<int32_t>(N), kind};
}

template <typename T>
struct ArrayTraits;
template <typename E, size_t N>
struct ArrayTraits<E[N]> {
    using Element = E;
    static constexpr size_t count = N;
};

#define QRX_INT(Record, member) IntegerAt<decltype(Record::member)>(offsetof(Record, member))
#define QRX_ARRAY(Record, member)                                                                                      \
    ArrayAt<ArrayTraits<decltype(Record::member)>::Element, ArrayTraits<decltype(Record::member)>::count>(             \
        offsetof(Record, member))
// A member of element `index` of the record array Outer::array.
#define QRX_INNER_INT(Outer, array, index, Inner, member)                                                              \
    IntegerAt<decltype(Inner::member)>(offsetof(Outer, array) + (index) * sizeof(Inner) + offsetof(Inner, member))

std::vector<FreezeData> BuildCPU() {
    return {QRX_INT(SCPU, RunFlags),   QRX_INT(SCPU, SkipNextBranch), QRX_INT(SCPU, NmiThisFrame),
            QRX_INT(SCPU, IrqSources), QRX_INT(SCPU, WaiHalted),      QRX_INT(SCPU, NextEventKind),
            QRX_INT(SCPU, LineClock),  QRX_INT(SCPU, EventClock),     QRX_INT(SCPU, ScanLine),
            QRX_INT(SCPU, FetchCost),  QRX_INT(SCPU, WordFetchCost),  QRX_INT(SCPU, FastRomCost)};
}

template <typename Regs>
std::vector<FreezeData> BuildRegisters() {
    return {QRX_INT(Regs, PB), QRX_INT(Regs, DB), QRX_INT(Regs, P), QRX_INT(Regs, A), QRX_INT(Regs, D),
            QRX_INT(Regs, S),  QRX_INT(Regs, X),  QRX_INT(Regs, Y), QRX_INT(Regs, PC)};
}

std::vector<FreezeData> BuildPPU() {
    std::vector<FreezeData> t = {
        QRX_INT(SPPU, VideoMode),           QRX_INT(SPPU, Mode1Bg3High),   QRX_INT(SPPU, MasterBrightness),
        QRX_INT(SPPU, VramIncrementOnHigh), QRX_INT(SPPU, VramStep),       QRX_INT(SPPU, VramAddress),
        QRX_INT(SPPU, VramRemapMask),       QRX_INT(SPPU, VramRemapCount), QRX_INT(SPPU, VramRemapShift)};
    for (size_t b = 0; b < 4; ++b) {
        t.push_back(QRX_INNER_INT(SPPU, Layers, b, SLayerRegs, MapBase));
        t.push_back(QRX_INNER_INT(SPPU, Layers, b, SLayerRegs, ScrollY));
        t.push_back(QRX_INNER_INT(SPPU, Layers, b, SLayerRegs, ScrollX));
        t.push_back(QRX_INNER_INT(SPPU, Layers, b, SLayerRegs, BigTiles));
        t.push_back(QRX_INNER_INT(SPPU, Layers, b, SLayerRegs, TileBase));
        t.push_back(QRX_INNER_INT(SPPU, Layers, b, SLayerRegs, MapSize));
    }
    t.push_back(QRX_INT(SPPU, CgramWriteHigh));
    t.push_back(QRX_ARRAY(SPPU, Palette));
    t.push_back(QRX_INT(SPPU, PriorityBaseSprite));
    for (size_t s = 0; s < 128; ++s) {
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, X));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, Y));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, Tile));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, FlipY));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, FlipX));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, PriorityLevel));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, PaletteNumber));
        t.push_back(QRX_INNER_INT(SPPU, Sprites, s, SSpriteRegs, LargeSize));
    }
    const FreezeData middle[] = {
        QRX_INT(SPPU, OamRotation),      QRX_INT(SPPU, OamAddress),     QRX_INT(SPPU, OamWriteState),
        QRX_INT(SPPU, OamSpareWord),     QRX_INT(SPPU, IrqLine),        QRX_INT(SPPU, IrqDot),
        QRX_INT(SPPU, LatchedV),         QRX_INT(SPPU, LatchedH),       QRX_INT(SPPU, LatchedHHigh),
        QRX_INT(SPPU, LatchedVHigh),     QRX_INT(SPPU, BeamLatched),    QRX_INT(SPPU, Mode7A),
        QRX_INT(SPPU, Mode7B),           QRX_INT(SPPU, Mode7C),         QRX_INT(SPPU, Mode7D),
        QRX_INT(SPPU, Mode7OriginX),     QRX_INT(SPPU, Mode7OriginY),   QRX_INT(SPPU, Pad1SerialBit),
        QRX_INT(SPPU, Pad2SerialBit),    QRX_INT(SPPU, Pad3SerialBit),  QRX_INT(SPPU, CgramAddress),
        QRX_INT(SPPU, FixedRed),         QRX_INT(SPPU, FixedGreen),     QRX_INT(SPPU, FixedBlue),
        QRX_INT(SPPU, OamAddressReload), QRX_INT(SPPU, VisibleLines),   QRX_INT(SPPU, WramPortAddress),
        QRX_INT(SPPU, ScreenBlanked),    QRX_INT(SPPU, SpriteTableGap), QRX_INT(SPPU, SpriteSizePair),
        QRX_INT(SPPU, SpriteTileBase),   QRX_INT(SPPU, OamReadHigh),    QRX_INT(SPPU, VIrqOn),
        QRX_INT(SPPU, HIrqOn),           QRX_INT(SPPU, HIrqCycle),      QRX_INT(SPPU, MosaicSize),
        QRX_INT(SPPU, Mode7FlipX),       QRX_INT(SPPU, Mode7FlipY),     QRX_INT(SPPU, Mode7Outside),
        QRX_INT(SPPU, Win1Left),         QRX_INT(SPPU, Win1Right),      QRX_INT(SPPU, Win2Left),
        QRX_INT(SPPU, Win2Right)};
    t.insert(t.end(), std::begin(middle), std::end(middle));
    // The window settings go layer by layer, five settings a layer.
    for (size_t l = 0; l < 6; ++l) {
        t.push_back(IntegerAt<uint8_t>(offsetof(SPPU, WinLogic) + l));
        t.push_back(IntegerAt<uint8_t>(offsetof(SPPU, Win1On) + l));
        t.push_back(IntegerAt<uint8_t>(offsetof(SPPU, Win2On) + l));
        t.push_back(IntegerAt<uint8_t>(offsetof(SPPU, Win1Inner) + l));
        t.push_back(IntegerAt<uint8_t>(offsetof(SPPU, Win2Inner) + l));
    }
    const FreezeData tail[] = {QRX_INT(SPPU, CgramReadHigh), QRX_INT(SPPU, MultiplyStale),
                               QRX_ARRAY(SPPU, LayerMosaic), QRX_ARRAY(SPPU, OamBytes),
                               QRX_INT(SPPU, MultiplyStale), QRX_ARRAY(SPPU, MouseSensitivity)};
    t.insert(t.end(), std::begin(tail), std::end(tail));
    return t;
}

// A member of channel c of the DMA array.
#define QRX_CHANNEL_INT(c, member) IntegerAt<decltype(SDMA::member)>((c) * sizeof(SDMA) + offsetof(SDMA, member))

std::vector<FreezeData> BuildDMA() {
    std::vector<FreezeData> t;
    for (size_t c = 0; c < DMA_CHANNELS; ++c) {
        const FreezeData channel[] = {
            QRX_CHANNEL_INT(c, PortToMem),   QRX_CHANNEL_INT(c, MemFixed),   QRX_CHANNEL_INT(c, MemDown),
            QRX_CHANNEL_INT(c, XferMode),    QRX_CHANNEL_INT(c, MemBank),    QRX_CHANNEL_INT(c, MemOffset),
            QRX_CHANNEL_INT(c, TableOffset), QRX_CHANNEL_INT(c, PortReg),    QRX_CHANNEL_INT(c, Length),
            QRX_CHANNEL_INT(c, UsePointers), QRX_CHANNEL_INT(c, DataOffset), QRX_CHANNEL_INT(c, DataBank),
            QRX_CHANNEL_INT(c, OnceOnly),    QRX_CHANNEL_INT(c, LinesLeft),  QRX_CHANNEL_INT(c, EntryStart)};
        t.insert(t.end(), std::begin(channel), std::end(channel));
    }
    return t;
}

std::vector<FreezeData> BuildAPU() {
    return {QRX_INT(SAPU, CycleCounter),   QRX_INT(SAPU, IplRomVisible),       QRX_INT(SAPU, TraceFlags),
            QRX_INT(SAPU, KeyedVoices),    QRX_ARRAY(SAPU, OutputPorts),       QRX_ARRAY(SAPU, DspRegisters),
            QRX_ARRAY(SAPU, RamUnderIpl),  QRX_ARRAY(SAPU, TimerCount),        QRX_ARRAY(SAPU, TimerPeriod),
            QRX_ARRAY(SAPU, TimerRunning), QRX_ARRAY(SAPU, TimerPeriodWritten)};
}

std::vector<FreezeData> BuildAPURegisters() {
    return {QRX_INT(SAPURegisters, P), IntegerAt<uint16_t>(offsetof(SAPURegisters, YA)), QRX_INT(SAPURegisters, X),
            QRX_INT(SAPURegisters, S), QRX_INT(SAPURegisters, PC)};
}

std::vector<FreezeData> BuildSoundData() {
    std::vector<FreezeData> t = {QRX_INT(SSoundData, MasterVolumeLeft), QRX_INT(SSoundData, MasterVolumeRight),
                                 QRX_INT(SSoundData, EchoVolumeLeft),   QRX_INT(SSoundData, EchoVolumeRight),
                                 QRX_INT(SSoundData, EchoVoices),       QRX_INT(SSoundData, EchoFeedback),
                                 QRX_INT(SSoundData, EchoPosition),     QRX_INT(SSoundData, EchoLength),
                                 QRX_INT(SSoundData, EchoWriteEnabled), QRX_INT(SSoundData, EchoVoicesWritten),
                                 QRX_INT(SSoundData, PitchModVoices),   QRX_ARRAY(SSoundData, Reserved)};
    const std::vector<FreezeData> voice = {QRX_INT(Channel, State),        QRX_INT(Channel, Type),
                                           QRX_INT(Channel, VolumeLeft),   QRX_INT(Channel, VolumeRight),
                                           QRX_INT(Channel, PitchHz),      QRX_INT(Channel, Phase),
                                           QRX_INT(Channel, Looping),      QRX_INT(Channel, EnvLevel),
                                           QRX_INT(Channel, LevelLeft),    QRX_INT(Channel, LevelRight),
                                           QRX_INT(Channel, EnvTarget),    QRX_INT(Channel, EnvAccumulator),
                                           QRX_INT(Channel, EnvRate),      QRX_INT(Channel, EnvDirection),
                                           QRX_INT(Channel, AttackTime),   QRX_INT(Channel, DecayTime),
                                           QRX_INT(Channel, SustainTime),  QRX_INT(Channel, ReleaseTime),
                                           QRX_INT(Channel, SustainLevel), QRX_INT(Channel, Sample),
                                           QRX_ARRAY(Channel, Decoded),    QRX_ARRAY(Channel, SavedPrevious),
                                           QRX_INT(Channel, SampleNumber), QRX_INT(Channel, LastBlock),
                                           QRX_INT(Channel, NeedsDecode),  QRX_INT(Channel, BlockAddress),
                                           QRX_INT(Channel, SampleIndex),  QRX_INT(Channel, Mode)};
    for (size_t v = 0; v < 8; ++v)
        for (FreezeData f : voice) {
            f.offset += static_cast<int32_t>(offsetof(SSoundData, Voices) + v * sizeof(Channel));
            t.push_back(f);
        }
    return t;
}

std::vector<FreezeData> BuildSA1() {
    return {QRX_INT(SSA1, FlagWord),   QRX_INT(SSA1, NmiFlag),    QRX_INT(SSA1, IrqKinds),
            QRX_INT(SSA1, WaiWaiting), QRX_INT(SSA1, MathA),      QRX_INT(SSA1, MathB),
            QRX_INT(SSA1, MathOp),     QRX_INT(SSA1, MathResult), QRX_INT(SSA1, MathOverflow)};
}

// The echo delay line and its filter history, which the mixer holds beside
// SoundData, with the output they were mixed for: the line's values stand for
// that output rate and channel layout. The line's values follow the packed
// fields in the "ECH" block.
struct SEchoBlock {
    uint32_t OutputRate;
    uint8_t Stereo;
    uint32_t FilterIndex;  // Z
    int16_t History[16];   // Loop
    uint32_t LineValues;   // SoundData.EchoLength
};

std::vector<FreezeData> BuildEcho() {
    return {QRX_INT(SEchoBlock, OutputRate), QRX_INT(SEchoBlock, Stereo), QRX_INT(SEchoBlock, FilterIndex),
            QRX_ARRAY(SEchoBlock, History), QRX_INT(SEchoBlock, LineValues)};
}

// The DSP-1's doubles travel as their 64-bit patterns.
std::vector<FreezeData> BuildDSP1() {
    std::vector<FreezeData> t = {
        QRX_INT(SDSP1, awaiting_command), QRX_INT(SDSP1, no_parameter_yet), QRX_INT(SDSP1, command),
        QRX_INT(SDSP1, parameter_count),  QRX_INT(SDSP1, parameter_index),  QRX_INT(SDSP1, result_count),
        QRX_INT(SDSP1, result_index),     QRX_ARRAY(SDSP1, parameters),     QRX_ARRAY(SDSP1, results)};
    const size_t projection = offsetof(SDSP1, projection);
    const FreezeData fields[] = {
        QRX_INT(SDsp1Projection, ViewerX1),      QRX_INT(SDsp1Projection, ViewerY1), QRX_INT(SDsp1Projection, ViewerZ1),
        QRX_INT(SDsp1Projection, ViewerX),       QRX_INT(SDsp1Projection, ViewerY),  QRX_INT(SDsp1Projection, ViewerZ),
        QRX_INT(SDsp1Projection, ScreenX),       QRX_INT(SDsp1Projection, ScreenY),  QRX_INT(SDsp1Projection, ScreenZ),
        QRX_INT(SDsp1Projection, NumberOfSlope), QRX_INT(SDsp1Projection, Op02FX),   QRX_INT(SDsp1Projection, Op02FY),
        QRX_INT(SDsp1Projection, Op02FZ),        QRX_INT(SDsp1Projection, Op02LFE),  QRX_INT(SDsp1Projection, Op02LES),
        QRX_INT(SDsp1Projection, Op02AAS),       QRX_INT(SDsp1Projection, Op02AZS),  QRX_INT(SDsp1Projection, Op02CXF),
        QRX_INT(SDsp1Projection, Op02CYF),       QRX_INT(SDsp1Projection, Op0AVS)};
    for (FreezeData f : fields) {
        f.offset += static_cast<int32_t>(projection);
        t.push_back(f);
    }
    // The three forward matrices, then the three objective ones, row by row.
    constexpr size_t kMatrixValues = sizeof(SDSP1::forward) / sizeof(double);
    for (const size_t matrices : {offsetof(SDSP1, forward), offsetof(SDSP1, objective)})
        for (size_t i = 0; i < kMatrixValues; ++i) t.push_back(IntegerAt<double>(matrices + i * sizeof(double)));
    return t;
}

// `values` 16-bit values from the start of a record: the echo line's part of its block.
std::vector<FreezeData> LineTable(size_t values) { return {{0, static_cast<int32_t>(values), FIELD_WORDS}}; }

// The packed bytes of a table: the length of a block without padding.
size_t PackedBytes(const std::vector<FreezeData>& table) {
    size_t bytes = 0;
    for (const FreezeData& f : table) bytes += static_cast<size_t>(FreezeSize(f.size, f.type));
    return bytes;
}

// ---- the stream ---------------------------------------------------------------------

constexpr const char* kMagic = "#!quorix";
constexpr int kVersion = 1;
constexpr size_t kHeaderLineBytes = 14;
constexpr size_t kNameCapacity = 260;

// The block lengths the file gives each structure block, whatever the layout
// of the records the fields come from.
constexpr size_t kCpuBlock = 56, kRegBlock = 16, kPpuBlock = 2774, kDmaBlock = 176, kApuBlock = 222, kApuRegBlock = 8,
                 kSoundBlock = 1500, kSa1Block = 32849, kSa1RegBlock = 16;

// Writes count whole bytes; false (and the stream stays failed) on a short write.
bool WriteAll(gzFile stream, const void* data, size_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(count, 1u << 20));
        if (gzwrite(stream, bytes, piece) != static_cast<int>(piece)) return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool FreezeBlock(gzFile stream, const char* tag, const void* data, size_t length) {
    char header[16];
    std::snprintf(header, sizeof header, "%.3s:%06u:", tag, static_cast<unsigned>(length));
    return WriteAll(stream, header, 11) && WriteAll(stream, data, length);
}

bool FreezeStruct(gzFile stream, const char* tag, const void* record, const std::vector<FreezeData>& table,
                  size_t length) {
    const std::vector<uint8_t> block = PackFields(record, table, length);
    return FreezeBlock(stream, tag, block.data(), block.size());
}

// A file name compared as the file system of the saving machine would: case
// folded, whole path first, then the part after the last separator.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// ---- the staged state ---------------------------------------------------------------

// Every block of a current-format file, read and checked before anything of
// the running machine changes.
struct StagedState {
    std::string name;
    std::vector<uint8_t> cpu, reg, ppu, dma, vram, wram, sram, registerMemory;
    bool hasSound = false;
    std::vector<uint8_t> apu, apuRegisters, soundRam, sound;
    bool hasSa1 = false;
    std::vector<uint8_t> sa1, sa1Registers;
    // The blocks behind those that older readers know (they stop after "SAR",
    // "SOU" or "FIL"); each empty when the file has none.
    std::vector<uint8_t> echo, c4Ram, dsp1;
};

int ReadHeaderLine(qrx_state::BlockReader& reader) {
    uint8_t line[kHeaderLineBytes];
    if (!reader.ReadRaw(line, sizeof line)) return STATE_WRONG_FORMAT;
    if (std::memcmp(line, kMagic, 8) != 0 || line[8] != ':') return STATE_WRONG_FORMAT;
    int version = 0;
    for (size_t i = 9; i < 13; ++i) {
        if (!std::isdigit(line[i])) return STATE_WRONG_FORMAT;
        version = version * 10 + (line[i] - '0');
    }
    if (line[13] != '\n') return STATE_WRONG_FORMAT;
    return version > kVersion ? STATE_WRONG_VERSION : STATE_OK;
}

int Stage(gzFile stream, StagedState& staged) {
    using qrx_state::BlockReader;
    BlockReader reader(stream);
    if (const int header = ReadHeaderLine(reader); header != STATE_OK) return header;
    std::vector<uint8_t> name;
    if (reader.Read("NAM", name, kNameCapacity) != BlockReader::Ok) return STATE_WRONG_FORMAT;
    name.push_back(0);
    staged.name.assign(reinterpret_cast<const char*>(name.data()),
                       strnlen(reinterpret_cast<const char*>(name.data()), kNameCapacity - 1));

    struct Required {
        const char* tag;
        std::vector<uint8_t>* into;
        size_t capacity;
    };
    const Required machine[] = {
        {"CPU", &staged.cpu, kCpuBlock},      {"REG", &staged.reg, kRegBlock},
        {"PPU", &staged.ppu, kPpuBlock},      {"DMA", &staged.dma, kDmaBlock},
        {"VRA", &staged.vram, kVideoRamSize}, {"RAM", &staged.wram, kWorkRamSize},
        {"SRA", &staged.sram, kSaveRamSize},  {"FIL", &staged.registerMemory, kRegisterMemorySize}};
    for (const Required& r : machine)
        if (reader.Read(r.tag, *r.into, r.capacity) != BlockReader::Ok) return STATE_WRONG_FORMAT;

    // An optional block is absent only when another tag or the clean end of
    // the file stands in its place; its own tag with a bad length or short
    // data is a damaged file.
    switch (reader.Read("APU", staged.apu, kApuBlock)) {
    case BlockReader::Bad: return STATE_WRONG_FORMAT;
    case BlockReader::Absent: break;
    case BlockReader::Ok: {
        staged.hasSound = true;
        const Required sound[] = {{"ARE", &staged.apuRegisters, kApuRegBlock},
                                  {"ARA", &staged.soundRam, 0x10000},
                                  {"SOU", &staged.sound, kSoundBlock}};
        for (const Required& r : sound)
            if (reader.Read(r.tag, *r.into, r.capacity) != BlockReader::Ok) return STATE_WRONG_FORMAT;
        break;
    }
    }
    switch (reader.Read("SA1", staged.sa1, kSa1Block)) {
    case BlockReader::Bad: return STATE_WRONG_FORMAT;
    case BlockReader::Absent: break;
    case BlockReader::Ok:
        staged.hasSa1 = true;
        if (reader.Read("SAR", staged.sa1Registers, kSa1RegBlock) != BlockReader::Ok) return STATE_WRONG_FORMAT;
        break;
    }
    // The echo line, the C4's RAM and the DSP-1, each optional, in this order.
    const Required trailing[] = {{"ECH", &staged.echo, PackedBytes(SnapEcho()) + 2 * size_t{kEchoLineCapacity}},
                                 {"C4R", &staged.c4Ram, QRX_C4_RAM_BYTES},
                                 {"DP1", &staged.dsp1, PackedBytes(SnapDSP1())}};
    for (const Required& r : trailing)
        if (reader.Read(r.tag, *r.into, r.capacity) == BlockReader::Bad) return STATE_WRONG_FORMAT;
    return STATE_OK;
}

// The run-flag bits that describe how this host drives the console (debug
// stop, single step, breakpoints, frame advance): a state keeps the values
// they had before the load, so a file can never stop a host that has no
// debugger. The trace bit of the file joins the current one.
constexpr uint32_t kHostRunBits = RF_HALT | RF_STEP | RF_BREAKPOINTS | RF_FRAME_ADVANCE;

void CopyImage(uint8_t* into, const std::vector<uint8_t>& from, size_t capacity) {
    if (into != nullptr) std::memcpy(into, from.data(), std::min(from.size(), capacity));
}

// The echo line as the block gives it, when it was mixed for the output this
// machine mixes for and is as long as the line the restored registers give;
// else the line starts empty (the repair after the load emptied it).
void RestoreEcho(const std::vector<uint8_t>& block) {
    const size_t headerBytes = PackedBytes(SnapEcho());
    if (block.size() < headerBytes) return;
    SEchoBlock head{};
    UnpackFields(&head, SnapEcho(), block);
    QrxSoundGuard guard(QrxSoundLock);
    const size_t values = head.LineValues;
    if (head.OutputRate != static_cast<uint32_t>(so.PlaybackRate) || head.Stereo != so.Stereo ||
        values != static_cast<size_t>(SoundData.EchoLength) || values > size_t{kEchoLineCapacity} ||
        (block.size() - headerBytes) / 2 < values)
        return;
    std::vector<int16_t> line(values);
    UnpackFields(line.data(), LineTable(values), std::vector<uint8_t>(block.begin() + headerBytes, block.end()));
    std::copy(line.begin(), line.end(), Echo);
    std::copy(std::begin(head.History), std::end(head.History), Loop);
    Z = head.FilterIndex;
}

void Apply(const StagedState& staged) {
    const uint32_t hostBits = CPU.RunFlags & kHostRunBits;
    const uint32_t traceBit = CPU.RunFlags & RF_TRACE;
    const uint32_t sa1TraceBit = SA1.FlagWord & SA1_FLAG_TRACE;
    const uint8_t soundTrace = APU.TraceFlags;
    const bool wasMuted = QrxSetSoundMute(true);

    QrxReset();
    QrxSetSoundMute(true);
    UnpackFields(&CPU, SnapCPU(), staged.cpu);
    CPU.RunFlags = (CPU.RunFlags & ~kHostRunBits) | hostBits | traceBit;
    UnpackFields(&Registers, SnapRegisters(), staged.reg);
    UnpackFields(&PPU, SnapPPU(), staged.ppu);
    UnpackFields(DMA, SnapDMA(), staged.dma);
    CopyImage(Memory.VideoRam, staged.vram, kVideoRamSize);
    CopyImage(Memory.WorkRam, staged.wram, kWorkRamSize);
    CopyImage(Memory.SaveRam, staged.sram, kSaveRamSize);
    CopyImage(Memory.RegisterMemory, staged.registerMemory, kRegisterMemorySize);

    if (staged.hasSound) {
        UnpackFields(&APU, SnapAPU(), staged.apu);
        UnpackFields(&APURegisters, SnapAPURegisters(), staged.apuRegisters);
        CopyImage(IAPU.SoundRam, staged.soundRam, 0x10000);
        UnpackFields(&SoundData, SnapSoundData(), staged.sound);
        APU.TraceFlags = soundTrace;  // an unbounded trace log is not the file's to start
        QrxRestoreSoundProcessorAfterLoad();
        QrxSetSoundMute(wasMuted);
    } else {
        Settings.SoundCpuActive = 0;
        IAPU.Running = 0;
    }
    // SA-1 blocks on a cartridge without an SA-1 would run it on maps that
    // were never built: they are read and dropped.
    if (staged.hasSa1 && Settings.HasSa1) {
        UnpackFields(&SA1, SnapSA1(), staged.sa1);
        UnpackFields(&SA1Registers, SnapSA1Registers(), staged.sa1Registers);
        QrxFixSA1AfterSnapshotLoad();
        SA1.FlagWord |= sa1TraceBit;
    }
    QrxRepairAfterLoad();
    if (staged.hasSound) RestoreEcho(staged.echo);
    // A chip's block on a cartridge without that chip is read and dropped.
    if (Settings.HasC4 && Memory.C4Area != nullptr && !staged.c4Ram.empty())
        CopyImage(Memory.C4Area, staged.c4Ram, QRX_C4_RAM_BYTES);
    if (Settings.HasDsp1 && !staged.dsp1.empty()) {
        UnpackFields(&DSP1, SnapDSP1(), staged.dsp1);
        QrxFixDSP1AfterSnapshotLoad();
    }
    if (Settings.HasSuperFx) QrxSuperFXPostLoadState();
    QrxSRTCPostLoadState();
}

// The SA-1's live registers folded into its register record, as the main
// processor's are when the main loop returns.
void PackSa1Registers() {
    if (SA1.PcCursor != nullptr && SA1.PcBase != nullptr)
        SA1Registers.PC = static_cast<uint16_t>(SA1.PcCursor - SA1.PcBase);
    SA1Registers.P = static_cast<uint16_t>((SA1Registers.P & 0xFF3C) | ((SA1.OverflowBit & 1) << 6) |
                                           (SA1.SignTest & 0x80) | (SA1.CarryBit & 1) | (SA1.ZeroTest == 0 ? 0x02 : 0));
}

// ---- state files --------------------------------------------------------------------

struct OpenState {
    std::string temporary;  // empty for a file opened for reading
    std::string target;
};

std::mutex& OpenStatesLock() {
    static std::mutex lock;
    return lock;
}
std::map<gzFile, OpenState>& OpenStates() {
    static std::map<gzFile, OpenState> states;
    return states;
}

}  // namespace

// ---- the block layer --------------------------------------------------------------------

int32_t FreezeSize(int32_t size, int32_t type) {
    if (type == FIELD_WORDS) return size * 2;
    if (type == FIELD_DWORDS) return size * 4;
    return size;
}

namespace {

uint64_t LoadHost(const uint8_t* p, int32_t width) {
    uint64_t value = 0;
    std::memcpy(&value, p, static_cast<size_t>(width));  // the host is little-endian
    return value;
}

void StoreHost(uint8_t* p, uint64_t value, int32_t width) { std::memcpy(p, &value, static_cast<size_t>(width)); }

// Calls emit(host byte address, width) for every big-endian unit of the
// table's fields in stream order.
template <typename Emit>
void ForEachUnit(const std::vector<FreezeData>& table, Emit emit) {
    for (const FreezeData& f : table) {
        switch (f.type) {
        case FIELD_INTEGER:
            if (f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8) emit(static_cast<size_t>(f.offset), f.size);
            break;
        case FIELD_BYTES:
        case FIELD_WORDS:
        case FIELD_DWORDS: {
            const int32_t width = f.type == FIELD_BYTES ? 1 : f.type == FIELD_WORDS ? 2 : 4;
            for (int32_t i = 0; i < f.size; ++i)
                emit(static_cast<size_t>(f.offset) + static_cast<size_t>(i * width), width);
            break;
        }
        default: break;
        }
    }
}

}  // namespace

std::vector<uint8_t> PackFields(const void* record, const std::vector<FreezeData>& table, size_t length) {
    std::vector<uint8_t> block(length, 0);
    const uint8_t* source = static_cast<const uint8_t*>(record);
    size_t at = 0;
    ForEachUnit(table, [&](size_t offset, int32_t width) {
        const uint64_t value = LoadHost(source + offset, width);
        for (int32_t i = width - 1; i >= 0; --i, ++at)
            if (at < block.size()) block[at] = static_cast<uint8_t>(value >> (8 * i));
    });
    return block;
}

void UnpackFields(void* record, const std::vector<FreezeData>& table, const std::vector<uint8_t>& block) {
    uint8_t* target = static_cast<uint8_t*>(record);
    size_t at = 0;
    ForEachUnit(table, [&](size_t offset, int32_t width) {
        uint64_t value = 0;
        for (int32_t i = 0; i < width; ++i, ++at) value = (value << 8) | (at < block.size() ? block[at] : 0);
        StoreHost(target + offset, value, width);
    });
}

#define QRX_TABLE(Name, Builder)                                                                                       \
    const std::vector<FreezeData>& Name() {                                                                            \
        static const std::vector<FreezeData> table = Builder;                                                          \
        return table;                                                                                                  \
    }
QRX_TABLE(SnapCPU, BuildCPU())
QRX_TABLE(SnapRegisters, BuildRegisters<SRegisters>())
QRX_TABLE(SnapPPU, BuildPPU())
QRX_TABLE(SnapDMA, BuildDMA())
QRX_TABLE(SnapAPU, BuildAPU())
QRX_TABLE(SnapAPURegisters, BuildAPURegisters())
QRX_TABLE(SnapSoundData, BuildSoundData())
QRX_TABLE(SnapSA1, BuildSA1())
QRX_TABLE(SnapSA1Registers, BuildRegisters<SSA1Registers>())
QRX_TABLE(SnapEcho, BuildEcho())
QRX_TABLE(SnapDSP1, BuildDSP1())
#undef QRX_TABLE

// ---- freezing -----------------------------------------------------------------------

namespace {

bool FreezeEcho(gzFile stream) {
    QrxSoundGuard guard(QrxSoundLock);
    SEchoBlock head{};
    head.OutputRate = static_cast<uint32_t>(so.PlaybackRate);
    head.Stereo = so.Stereo;
    head.FilterIndex = Z;
    // Every value the mixer stores in the line and its history is a 16-bit sample.
    std::transform(std::begin(Loop), std::end(Loop), head.History, [](int32_t v) { return static_cast<int16_t>(v); });
    const size_t values = static_cast<size_t>(std::clamp(SoundData.EchoLength, 0, kEchoLineCapacity));
    head.LineValues = static_cast<uint32_t>(values);
    const std::vector<int16_t> line(Echo, Echo + values);
    std::vector<uint8_t> block = PackFields(&head, SnapEcho(), PackedBytes(SnapEcho()));
    const std::vector<uint8_t> packedLine = PackFields(line.data(), LineTable(values), 2 * values);
    block.insert(block.end(), packedLine.begin(), packedLine.end());
    return FreezeBlock(stream, "ECH", block.data(), block.size());
}

}  // namespace

bool Freeze(gzFile stream) {
    const bool wasMuted = QrxSetSoundMute(true);
    if (Settings.HasSuperFx) QrxSuperFXPreSaveState();
    QrxSRTCPreSaveState();
    for (Channel& voice : SoundData.Voices) {
        voice.SavedPrevious[0] = static_cast<int16_t>(voice.Previous[0]);
        voice.SavedPrevious[1] = static_cast<int16_t>(voice.Previous[1]);
    }

    char line[32];
    std::snprintf(line, sizeof line, "%s:%04d\n", kMagic, kVersion);
    bool ok = WriteAll(stream, line, kHeaderLineBytes);
    const std::string& name = Memory.ImagePath;
    ok = ok && FreezeBlock(stream, "NAM", name.c_str(), name.size() + 1);
    ok = ok && FreezeStruct(stream, "CPU", &CPU, SnapCPU(), kCpuBlock);
    ok = ok && FreezeStruct(stream, "REG", &Registers, SnapRegisters(), kRegBlock);
    ok = ok && FreezeStruct(stream, "PPU", &PPU, SnapPPU(), kPpuBlock);
    ok = ok && FreezeStruct(stream, "DMA", DMA, SnapDMA(), kDmaBlock);
    ok = ok && FreezeBlock(stream, "VRA", Memory.VideoRam, kVideoRamSize);
    ok = ok && FreezeBlock(stream, "RAM", Memory.WorkRam, kWorkRamSize);
    ok = ok && FreezeBlock(stream, "SRA", Memory.SaveRam, kSaveRamSize);
    ok = ok && FreezeBlock(stream, "FIL", Memory.RegisterMemory, kRegisterMemorySize);
    if (Settings.SoundCpuActive) {
        ok = ok && FreezeStruct(stream, "APU", &APU, SnapAPU(), kApuBlock);
        ok = ok && FreezeStruct(stream, "ARE", &APURegisters, SnapAPURegisters(), kApuRegBlock);
        ok = ok && FreezeBlock(stream, "ARA", IAPU.SoundRam, 0x10000);
        ok = ok && FreezeStruct(stream, "SOU", &SoundData, SnapSoundData(), kSoundBlock);
    }
    if (Settings.HasSa1) {
        PackSa1Registers();
        ok = ok && FreezeStruct(stream, "SA1", &SA1, SnapSA1(), kSa1Block);
        ok = ok && FreezeStruct(stream, "SAR", &SA1Registers, SnapSA1Registers(), kSa1RegBlock);
    }
    // Behind every block that older readers know, so that they, which stop
    // after "SAR", "SOU" or "FIL", still load the file.
    if (Settings.SoundCpuActive) ok = ok && FreezeEcho(stream);
    if (Settings.HasC4 && Memory.C4Area != nullptr)
        ok = ok && FreezeBlock(stream, "C4R", Memory.C4Area, QRX_C4_RAM_BYTES);
    if (Settings.HasDsp1) ok = ok && FreezeStruct(stream, "DP1", &DSP1, SnapDSP1(), PackedBytes(SnapDSP1()));
    QrxSetSoundMute(wasMuted);
    if (Settings.HasSuperFx) QrxSuperFXPostSaveState();
    return ok;
}

namespace {

// A state belongs to a loaded image on a machine whose memories exist.
bool MachineReady() {
    return Memory.WorkRam != nullptr && Memory.VideoRam != nullptr && Memory.SaveRam != nullptr &&
           Memory.RegisterMemory != nullptr && IAPU.SoundRam != nullptr && !Memory.ImagePath.empty();
}

}  // namespace

bool QrxFreezeGame(const char* fileName) {
    if (!MachineReady()) return false;
    gzFile stream = nullptr;
    if (!QrxOpenSnapshotFile(fileName, false, &stream)) return false;
    const bool written = Freeze(stream);
    // The host's closer renames the new file into place only when every write
    // and the close succeeded; a failed save keeps the last good one.
    const bool closed = QrxCloseSnapshotFile(stream);
    return written && closed;
}

int Snapshot(const char* fileName) { return QrxFreezeGame(fileName) ? 1 : 0; }

// ---- thawing ------------------------------------------------------------------------

void QrxCheckStateImageName(const std::string& name) {
    const std::string& loaded = Memory.ImagePath;
    if (SameNameIgnoringCase(name, loaded)) return;
    if (SameNameIgnoringCase(QrxBasename(name.c_str()), QrxBasename(loaded.c_str()))) return;
    QrxMessage(QRX_MSG_WARNING, QRX_MSGNO_WRONG_ROM,
               "Current loaded ROM image doesn't match that required by freeze-game file.");
}

int Unfreeze(gzFile stream) {
    StagedState staged;
    if (const int result = Stage(stream, staged); result != STATE_OK) return result;
    QrxCheckStateImageName(staged.name);
    Apply(staged);
    return STATE_OK;
}

void QrxRestoreSoundProcessorAfterLoad() {
    Settings.SoundCpuActive = 1;
    IAPU.Running = 1;
    QrxFixAPUAfterSnapshotLoad();  // program counter, flags, direct page, timers
    IAPU.Running = 1;
}

void QrxRestorePictureAfterLoad() {
    IPPU.PaletteDirty = 1;
    IPPU.SpritesDirty = 1;
    CPU.DmaActive = 0;
    QrxFixColourBrightness();
    IPPU.DrawThisFrame = 0;
}

void QrxRestoreProcessorAfterLoad() {
    ICPU.ProgramBankBits = static_cast<uint32_t>(Registers.PB) << 16;
    ICPU.DataBankBits = static_cast<uint32_t>(Registers.DB) << 16;
    QrxSetPCBase(ICPU.ProgramBankBits + Registers.PC);
    QrxUnpackStatus();
    QrxSelectOpcodeTable();

    // A restored next event stands while it is one of the four kinds at a
    // cycle within the line; anything else is scheduled afresh from the
    // timers, as at a line's start.
    const int32_t lineCycles = Settings.LineCycles;
    if (CPU.NextEventKind <= EV_HTIMER_LATE && CPU.EventClock >= -1 && CPU.EventClock <= lineCycles) return;
    int32_t cycle;
    uint8_t kind;
    if (CPU.NextEventKind == EV_BLANK_BEGIN || CPU.NextEventKind == EV_HTIMER_LATE) {
        kind = EV_LINE_END;
        cycle = lineCycles;
    } else {
        kind = EV_BLANK_BEGIN;
        cycle = Settings.HBlankStartCycle;
    }
    const int32_t hTimer = PPU.HIrqCycle;
    if (PPU.HIrqOn && hTimer < cycle && hTimer > CPU.EventClock &&
        (!PPU.VIrqOn || CPU.ScanLine == static_cast<int32_t>(PPU.IrqLine))) {
        kind = hTimer < Settings.HBlankStartCycle ? EV_HTIMER_EARLY : EV_HTIMER_LATE;
        cycle = hTimer;
    }
    CPU.EventClock = cycle;
    CPU.NextEventKind = kind;
}

void QrxRepairAfterLoad() {
    // The clocks the loop adds cycles to stay far from overflowing; a clock
    // outside the line only makes the loop run on to its next event. The
    // event clock is rescheduled below when it lies outside the line.
    constexpr int32_t kClockBound = 1 << 20;
    CPU.LineClock = std::clamp(CPU.LineClock, -kClockBound, kClockBound);
    const int32_t lines = Settings.AssumePal ? 313 : 263;
    if (CPU.ScanLine < 0 || CPU.ScanLine >= lines) CPU.ScanLine = 0;
    CPU.FastRomCost = CPU.FastRomCost == 6 ? 6 : 8;
    Memory.FixROMSpeed();

    QrxRestorePictureAfterLoad();
    QrxFixAPUAfterSnapshotLoad();
    QrxFixSoundAfterSnapshotLoad();
    // The echo of the machine before the load is not the state's: the line
    // starts empty unless the state carries its own (RestoreEcho).
    QrxClearEcho();
    QrxRestoreProcessorAfterLoad();
    if (CPU.NextEventKind > EV_HTIMER_LATE) CPU.NextEventKind = EV_LINE_END;

    // What no block carries: the H-DMA channels active in this frame, as the
    // frame start takes them, and the ROM windows that the coprocessors'
    // bank registers point (kept in the register memory).
    IPPU.ActiveHdmaMask = Settings.HdmaOff ? 0 : Memory.RegisterMemory[CPU_HDMAEN];
    QrxSDD1ReapplyMemoryMap();
}

bool QrxUnfreezeGame(const char* fileName) {
    if (!MachineReady()) return false;
    if (QrxLoadOrigSnapshot(fileName)) return true;
    if (QrxUnfreezePyrel(fileName)) return true;
    gzFile stream = nullptr;
    if (!QrxOpenSnapshotFile(fileName, true, &stream)) return false;
    const int result = Unfreeze(stream);
    QrxCloseSnapshotFile(stream);
    if (result == STATE_WRONG_FORMAT)
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_WRONG_FORMAT, "File not in Quorix freeze format");
    else if (result == STATE_WRONG_VERSION)
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_WRONG_VERSION, "Incompatable Quorix freeze file format version");
    return result == STATE_OK;
}

bool QrxLoadSnapshot(const char* fileName) { return QrxUnfreezeGame(fileName); }

// ---- state files --------------------------------------------------------------------

gzFile QrxOpenStateFile(const std::string& path, bool readOnly) {
    if (path.empty()) return nullptr;
    if (readOnly) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
        return gzopen(path.c_str(), "rb");
    }
    const QrxSaveTarget target = QrxResolveSaveTarget(path);
    if (target.path.empty()) {
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_FILE, QrxRefusedSaveText("the saved state", path, target).c_str());
        return nullptr;
    }
    OpenState state;
    state.target = target.path;
    state.temporary = state.target + ".tmp";
    gzFile stream = gzopen(state.temporary.c_str(), "wb");
    if (stream == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(OpenStatesLock());
    OpenStates()[stream] = state;
    return stream;
}

bool QrxFinishStateFile(gzFile stream) {
    if (stream == nullptr) return false;
    OpenState state;
    {
        std::lock_guard<std::mutex> guard(OpenStatesLock());
        const auto found = OpenStates().find(stream);
        if (found != OpenStates().end()) {
            state = found->second;
            OpenStates().erase(found);
        }
    }
    int error = Z_OK;
    gzerror(stream, &error);
    const bool written = error == Z_OK;
    const bool closed = gzclose(stream) == Z_OK;
    if (state.temporary.empty()) return closed;
    std::error_code ec;
    if (written && closed) {
        std::filesystem::rename(state.temporary, state.target, ec);
        if (!ec) return true;
    }
    std::filesystem::remove(state.temporary, ec);
    return false;
}

// ---- the SPC sound file -------------------------------------------------------------------

bool QrxSPCDump(const char* fileName) {
    const bool wasMuted = QrxSetSoundMute(true);
    std::vector<uint8_t> file(0x10200, 0);
    static const char kSignature[] = "SNES-SPC700 Sound File Data v0.30";
    std::memcpy(file.data(), kSignature, 33);
    file[0x21] = file[0x22] = file[0x23] = 0x1A;
    file[0x24] = 30;
    file[0x25] = static_cast<uint8_t>(APURegisters.PC);
    file[0x26] = static_cast<uint8_t>(APURegisters.PC >> 8);
    file[0x27] = APURegisters.YA.B.A;
    file[0x28] = APURegisters.X;
    file[0x29] = APURegisters.YA.B.Y;
    file[0x2A] = APURegisters.P;
    file[0x2B] = APURegisters.S;
    if (IAPU.SoundRam != nullptr) std::memcpy(file.data() + 0x100, IAPU.SoundRam, 0x10000);
    std::memcpy(file.data() + 0x10100, APU.DspRegisters, 128);
    std::memcpy(file.data() + 0x101C0, APU.RamUnderIpl, 64);

    const bool ok = QrxWriteFileReplacing(fileName != nullptr ? fileName : "", file, "the SPC sound file");
    QrxSetSoundMute(wasMuted);
    return ok;
}
