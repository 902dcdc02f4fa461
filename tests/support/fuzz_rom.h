// Hostile cartridges for the robustness tests: from one seed, a ROM image with
// a plausible internal header (Lo-ROM, Hi-ROM or ExHi-ROM position; plain,
// SuperFX, SA-1, C4, DSP-1, S-DD1 or S-RTC cartridge type; NTSC or PAL) whose
// reset vector starts a program biased toward the hardware, plus the console
// options and joypad scripts to run it with. Every choice comes from the one
// seeded generator, so a seed names one run exactly.
//
// The program, at $00:8000, writes random values to the picture ports, the
// CPU ports and DMA/H-DMA channels (then starts transfers), the sound ports,
// the coprocessor ports, random 24-bit addresses, runs stretches of random
// bytes as code, and uploads random programs to the sound CPU through its
// start-up loader. The same program is stored at the image offsets that
// $00:8000 maps to under Lo-ROM (0) and Hi-ROM ($8000), and ExHi-ROM ($408000)
// when the image reaches that far, so it runs whatever map the loader picks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "dma.h"
#include "ppu.h"

namespace qrxfuzz {

// SplitMix64: small, fast, and the same sequence on every platform.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next64() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Next() { return static_cast<uint32_t>(Next64() >> 32); }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>((Next64() >> 11) % n); }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
    bool Chance(uint32_t num, uint32_t den) { return Below(den) < num; }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[Below(static_cast<uint32_t>(v.size()))];
    }
};

enum class Layout { Lo, Hi, ExHi };

struct CartKind {
    const char* name;
    Layout layout;
    uint8_t mapByte;
    uint8_t typeByte;
};

// The cartridge kinds of the header presets of tools/mkrom.py, plus S-DD1 and
// ExHi-ROM.
inline const std::vector<CartKind>& CartKinds() {
    static const std::vector<CartKind> kinds = {
        {"lorom", Layout::Lo, 0x20, 0x02},     {"hirom", Layout::Hi, 0x21, 0x02},
        {"exhirom", Layout::ExHi, 0x25, 0x02}, {"fastlorom", Layout::Lo, 0x30, 0x00},
        {"superfx", Layout::Lo, 0x20, 0x15},   {"superfx2", Layout::Lo, 0x20, 0x1A},
        {"sa1", Layout::Lo, 0x23, 0x35},       {"dsp1", Layout::Lo, 0x20, 0x03},
        {"dsp1hi", Layout::Hi, 0x21, 0x05},    {"c4", Layout::Lo, 0x20, 0xF3},
        {"sdd1", Layout::Lo, 0x32, 0x43},      {"srtc", Layout::Hi, 0x35, 0x55},
        {"alpha", Layout::Lo, 0x22, 0x02},
    };
    return kinds;
}

// Emits 65c816 machine code at a known CPU address (bank 0).
struct Code {
    uint32_t origin;
    std::vector<uint8_t> bytes;
    explicit Code(uint32_t at) : origin(at) {}
    uint32_t Here() const { return origin + static_cast<uint32_t>(bytes.size()); }
    void B(uint8_t b) { bytes.push_back(b); }
    void W(uint32_t w) {
        B(static_cast<uint8_t>(w));
        B(static_cast<uint8_t>(w >> 8));
    }
    void L(uint32_t l) {
        W(l);
        B(static_cast<uint8_t>(l >> 16));
    }
    // Registers: 8-bit A, 16-bit X and Y, data bank 0, decimal off.
    void Settle() {
        B(0xE2);
        B(0x20);
        B(0xC2);
        B(0x10);
        B(0xD8);
    }
    void LdaImm(uint8_t v) {
        B(0xA9);
        B(v);
    }
    void StaAbs(uint32_t a) {
        B(0x8D);
        W(a);
    }
    void StaLong(uint32_t a) {
        B(0x8F);
        L(a);
    }
    void LdaAbs(uint32_t a) {
        B(0xAD);
        W(a);
    }
    void LdaLong(uint32_t a) {
        B(0xAF);
        L(a);
    }
    void Store(uint32_t a, uint8_t v) {
        LdaImm(v);
        StaAbs(a);
    }
    // A relative branch back to `target` (which must be within reach).
    void BranchBack(uint8_t opcode, uint32_t target) {
        B(opcode);
        B(static_cast<uint8_t>(static_cast<int32_t>(target) - static_cast<int32_t>(Here() + 1)));
    }
};

// A picture-port address, biased to the ports that steer drawing.
inline uint32_t PicturePort(Rng& r) {
    static const std::vector<uint32_t> hot = {
        PPU_INIDISP, PPU_BGMODE,  PPU_MOSAIC,  PPU_BG1SC,   PPU_BG2SC,   PPU_BG3SC,   PPU_BG12NBA, PPU_BG34NBA,
        PPU_VMAIN,   PPU_VMADDL,  PPU_VMADDH,  PPU_VMDATAL, PPU_VMDATAH, PPU_CGADD,   PPU_CGDATA,  PPU_OAMADDL,
        PPU_OAMADDH, PPU_OAMDATA, PPU_TM,      PPU_TS,      PPU_CGWSEL,  PPU_CGADSUB, PPU_COLDATA, PPU_SETINI,
        PPU_M7SEL,   PPU_M7A,     PPU_M7B,     PPU_W12SEL,  PPU_W34SEL,  PPU_WOBJSEL, PPU_WH0,     PPU_WH1,
        PPU_WH2,     PPU_WH3,     PPU_WBGLOG,  PPU_WOBJLOG, PPU_TMW,     PPU_TSW,     PPU_OBSEL,   PPU_BG1HOFS,
        PPU_BG1VOFS, PPU_BG3HOFS, PPU_BG3VOFS, PPU_M7C,     PPU_M7D,     PPU_M7X,     PPU_M7Y};
    if (r.Chance(3, 4)) return r.Pick(hot);
    return PPU_INIDISP + r.Below(0x100);
}

inline uint32_t CpuPort(Rng& r) {
    if (r.Chance(1, 6)) return CPU_JOYSER0 + r.Below(2);
    if (r.Chance(1, 2)) return CPU_NMITIMEN + r.Below(0x20);
    return CPU_DMA + r.Below(0x80);
}

// A DMA A-bus address: work RAM, ROM, the port areas or anywhere.
inline uint32_t ABusAddress(Rng& r) {
    switch (r.Below(6)) {
    case 0: return 0x7E0000 + r.Below(0x20000);
    case 1: return r.Below(0x40) << 16 | (0x8000 + r.Below(0x8000));
    case 2: return PPU_INIDISP + r.Below(0x100);  // bank 0
    case 3: return CPU_NMITIMEN + r.Below(0x200);
    case 4: return 0x700000 + r.Below(0x10000);
    default: return r.Next() & 0xFFFFFF;
    }
}

inline uint32_t CoprocessorPort(Rng& r, const CartKind& cart) {
    const std::string n = cart.name;
    if (n == "sa1") return SA1_PORTS_FIRST + r.Below(0x200);
    if (n.rfind("superfx", 0) == 0) return SFX_PORTS_FIRST + r.Below(0x400);
    if (n == "c4") return 0x7F40 + r.Below(0x40);
    if (n == "sdd1") return CPU_SDD1_FIRST + r.Below(0x10);
    if (n == "srtc") return SRTC_READ_PORT + r.Below(2);
    if (n.rfind("dsp1", 0) == 0) return 0x6000 + r.Below(2) * 0x1000 + r.Below(4);
    return PPU_WMDATA + r.Below(4);
}

// A program for the sound CPU at `origin`, biased to its I/O ports and the
// DSP registers; it ends in a jump back to its start.
inline std::vector<uint8_t> SoundProgram(Rng& r, uint16_t origin, uint32_t length) {
    std::vector<uint8_t> p;
    auto movImm = [&](uint8_t dp, uint8_t v) {
        p.push_back(0x8F);
        p.push_back(v);
        p.push_back(dp);
    };
    static const std::vector<uint8_t> dspHot = {0x4C, 0x5C, 0x6C, 0x5D, 0x6D, 0x7D, 0x0D, 0x2D,
                                                0x3D, 0x4D, 0x0C, 0x1C, 0x2C, 0x3C, 0x7C};
    while (p.size() + 8 < length) {
        switch (r.Below(8)) {
        case 0:
        case 1:
        case 2: {  // a DSP register
            uint8_t reg = r.Chance(1, 2) ? r.Pick(dspHot) : static_cast<uint8_t>((r.Below(8) << 4) | r.Below(10));
            if (r.Chance(1, 10)) reg = r.Byte();
            movImm(0xF2, reg);
            movImm(0xF3, r.Byte());
            break;
        }
        case 3:  // control, timers, ports
            movImm(static_cast<uint8_t>(0xF0 + r.Below(16)), r.Byte());
            break;
        case 4:  // read a counter or port
            p.push_back(0xE4);
            p.push_back(static_cast<uint8_t>(0xF0 + r.Below(16)));
            break;
        case 5: {  // store A anywhere in sound RAM
            p.push_back(0xE8);
            p.push_back(r.Byte());
            p.push_back(0xC5);
            const uint16_t a = static_cast<uint16_t>(r.Next());
            p.push_back(static_cast<uint8_t>(a));
            p.push_back(static_cast<uint8_t>(a >> 8));
            break;
        }
        default: {  // raw bytes
            const uint32_t n = 1 + r.Below(6);
            for (uint32_t i = 0; i < n; ++i) p.push_back(r.Byte());
        }
        }
    }
    p.push_back(0x5F);  // JMP !origin
    p.push_back(static_cast<uint8_t>(origin));
    p.push_back(static_cast<uint8_t>(origin >> 8));
    return p;
}

// Emits the main CPU's side of the sound CPU's start-up upload protocol:
// wait for $AA, announce the destination, send each byte with its index and
// wait for the echo, then start the program. Each wait gives up after 2048
// polls and abandons the upload, so a sound CPU that went astray costs the
// program at most a fraction of a frame. The code has the same length for
// every operand, so it can be emitted again in place once they are known.
inline void EmitSoundUpload(Code& c, uint16_t destination, uint16_t entry, uint32_t dataAddress, uint16_t length) {
    std::vector<size_t> toEnd;  // operands of the jumps to the end
    // Polls $2140 until it equals A; on timeout jumps to the end.
    auto waitFor = [&] {
        c.B(0xA0);
        c.W(0x0800);  // LDY #$0800
        const uint32_t poll = c.Here();
        c.B(0xCD);
        c.W(PPU_APUIO0);  // CMP $2140
        c.B(0xF0);
        c.B(0x06);                 // BEQ past the jump
        c.B(0x88);                 // DEY
        c.BranchBack(0xD0, poll);  // BNE poll
        c.B(0x4C);
        toEnd.push_back(c.bytes.size());
        c.W(0);  // JMP end
    };
    c.Settle();
    c.LdaImm(0xAA);
    waitFor();
    c.B(0xA0);
    c.W(destination);  // LDY #destination
    c.B(0x8C);
    c.W(PPU_APUIO2);  // STY $2142
    c.Store(PPU_APUIO1, 0x01);
    c.Store(PPU_APUIO0, 0xCC);
    waitFor();
    c.B(0xA2);
    c.W(0x0000);  // LDX #0
    const uint32_t next = c.Here();
    c.B(0xBF);
    c.L(dataAddress);  // LDA data,X (long)
    c.StaAbs(PPU_APUIO1);
    c.B(0x8A);  // TXA
    c.StaAbs(PPU_APUIO0);
    waitFor();
    c.B(0xE8);  // INX
    c.B(0xE0);
    c.W(length);  // CPX #length
    c.B(0xF0);
    c.B(0x03);  // BEQ past the jump
    c.B(0x4C);
    c.W(next);  // JMP next
    c.B(0xA0);
    c.W(entry);
    c.B(0x8C);
    c.W(PPU_APUIO2);
    c.B(0x9C);
    c.W(PPU_APUIO1);  // STZ $2141
    c.B(0x8A);        // TXA
    c.B(0x1A);
    c.B(0x1A);  // INC A twice: index + 2 ends the upload
    c.StaAbs(PPU_APUIO0);
    const uint32_t end = c.Here();
    for (size_t at : toEnd) {
        c.bytes[at] = static_cast<uint8_t>(end);
        c.bytes[at + 1] = static_cast<uint8_t>(end >> 8);
    }
}

// One stretch of the program.
inline void EmitSnippet(Code& c, Rng& r, const CartKind& cart, bool rawCode) {
    c.Settle();
    switch (r.Below(rawCode ? 12 : 11)) {
    case 0:
    case 1:
    case 2: {  // picture ports
        const uint32_t n = 1 + r.Below(24);
        for (uint32_t i = 0; i < n; ++i) c.Store(PicturePort(r), r.Byte());
        break;
    }
    case 3: {  // a burst of video, colour or sprite memory data
        static const std::vector<uint32_t> dataPorts = {PPU_VMDATAL, PPU_VMDATAH, PPU_CGDATA, PPU_OAMDATA, PPU_WMDATA};
        const uint32_t port = r.Pick(dataPorts);
        const uint32_t n = 4 + r.Below(60);
        const bool blank = r.Chance(3, 4);  // video memory takes data only in blanking
        if (blank) c.Store(PPU_INIDISP, 0x80);
        c.Store(PPU_VMADDL, r.Byte());
        c.Store(PPU_VMADDH, r.Byte());
        for (uint32_t i = 0; i < n; ++i) c.Store(r.Chance(1, 2) ? port : PPU_VMDATAL + r.Below(2), r.Byte());
        if (blank) c.Store(PPU_INIDISP, static_cast<uint8_t>(r.Below(16)));
        break;
    }
    case 4: {  // CPU ports: interrupts, timers, arithmetic, joypads
        const uint32_t n = 1 + r.Below(10);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t port = CpuPort(r);
            if (r.Chance(1, 4))
                c.LdaAbs(port);
            else
                c.Store(port, r.Byte());
        }
        break;
    }
    case 5:
    case 6: {  // DMA or H-DMA with random channels, modes, addresses and sizes
        const uint32_t channels = 1 + r.Below(3);
        uint8_t mask = 0;
        for (uint32_t i = 0; i < channels; ++i) {
            const uint32_t ch = r.Below(8);
            mask |= static_cast<uint8_t>(1u << ch);
            const uint32_t base = QrxDmaPort(ch, DMA_DMAP);
            const uint32_t a = ABusAddress(r);
            static const std::vector<uint8_t> bBus = [] {  // B-bus addresses of the likely targets
                std::vector<uint8_t> v;
                for (uint16_t port : {PPU_VMDATAL, PPU_VMDATAH, PPU_CGDATA, PPU_OAMDATA, PPU_WMDATA, PPU_BG1HOFS,
                                      PPU_BG1VOFS, PPU_M7A, PPU_WH0, PPU_COLDATA, PPU_APUIO0, PPU_APUIO1})
                    v.push_back(QrxBBusAddress(port));
                return v;
            }();
            c.Store(base + DMA_DMAP, r.Byte());
            c.Store(base + DMA_BBAD, r.Chance(2, 3) ? r.Pick(bBus) : r.Byte());
            c.Store(base + DMA_A1TL, static_cast<uint8_t>(a));
            c.Store(base + DMA_A1TH, static_cast<uint8_t>(a >> 8));
            c.Store(base + DMA_A1B, static_cast<uint8_t>(a >> 16));
            const uint32_t size = r.Chance(1, 8) ? 0 : (r.Chance(3, 4) ? r.Below(0x400) : r.Below(0x10000));
            c.Store(base + DMA_DASL, static_cast<uint8_t>(size));
            c.Store(base + DMA_DASH, static_cast<uint8_t>(size >> 8));
            c.Store(base + DMA_DASB, r.Byte());
            if (r.Chance(1, 2)) {
                c.Store(base + DMA_A2AL, r.Byte());
                c.Store(base + DMA_A2AH, r.Byte());
                c.Store(base + DMA_NTRL, r.Byte());
            }
        }
        const bool general = r.Chance(1, 2);
        const bool blank = general && r.Chance(1, 2);
        if (blank) c.Store(PPU_INIDISP, 0x80);
        c.Store(general ? CPU_MDMAEN : CPU_HDMAEN, r.Chance(1, 8) ? r.Byte() : mask);
        if (blank) c.Store(PPU_INIDISP, static_cast<uint8_t>(r.Below(16)));
        break;
    }
    case 7: {  // sound ports
        const uint32_t n = 1 + r.Below(8);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t port = PPU_APUIO0 + r.Below(4);
            if (r.Chance(1, 3))
                c.LdaAbs(port);
            else
                c.Store(port, r.Byte());
        }
        break;
    }
    case 8: {  // coprocessor ports
        const uint32_t n = 1 + r.Below(16);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t port = CoprocessorPort(r, cart);
            if (r.Chance(1, 3))
                c.LdaAbs(port);
            else
                c.Store(port, r.Byte());
        }
        break;
    }
    case 9: {  // random 24-bit addresses, read and written
        const uint32_t n = 1 + r.Below(8);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = r.Next() & 0xFFFFFF;
            if (r.Chance(1, 2))
                c.LdaLong(a);
            else {
                c.LdaImm(r.Byte());
                c.StaLong(a);
            }
        }
        break;
    }
    case 10: {  // 16-bit stores to picture and CPU ports
        c.B(0xC2);
        c.B(0x20);  // REP #$20
        const uint32_t n = 1 + r.Below(6);
        for (uint32_t i = 0; i < n; ++i) {
            c.B(0xA9);
            c.W(r.Next());
            c.StaAbs(r.Chance(1, 2) ? PicturePort(r) : CpuPort(r));
        }
        c.B(0xE2);
        c.B(0x20);
        break;
    }
    default: {  // random bytes run as code
        const uint32_t n = 2 + r.Below(24);
        for (uint32_t i = 0; i < n; ++i) c.B(r.Byte());
    }
    }
}

// The start of the main loop again from any state: native mode, stack,
// direct page and data bank reset, interrupts on.
inline void EmitRestart(Code& c, uint32_t loop) {
    c.B(0x18);
    c.B(0xFB);  // CLC XCE
    c.B(0xC2);
    c.B(0x30);
    c.B(0xA2);
    c.W(0x1FFF);
    c.B(0x9A);  // LDX #$1FFF, TXS
    c.B(0xA9);
    c.W(0x0000);
    c.B(0x5B);  // LDA #0, TCD
    c.B(0xE2);
    c.B(0x20);
    c.B(0x48);
    c.B(0xAB);  // SEP #$20, PHA, PLB
    c.B(0x58);  // CLI
    c.B(0x5C);
    c.L(loop);  // JML loop
}

// An interrupt handler: registers saved, a few stretches, registers restored.
// A restarting handler instead goes back to the main loop, so that a program
// that ran off into random code is brought back by the next interrupt.
inline void EmitHandler(Code& c, Rng& r, const CartKind& cart, bool irq, uint32_t restartAt) {
    c.B(0xC2);
    c.B(0x30);  // REP #$30
    c.B(0x48);
    c.B(0xDA);
    c.B(0x5A);  // PHA PHX PHY
    c.Settle();
    if (irq) c.LdaAbs(CPU_TIMEUP);
    const uint32_t n = r.Below(4);
    for (uint32_t i = 0; i < n; ++i) EmitSnippet(c, r, cart, false);
    if (restartAt != 0) {
        EmitRestart(c, restartAt);
        return;
    }
    c.B(0xC2);
    c.B(0x30);
    c.B(0x7A);
    c.B(0xFA);
    c.B(0x68);  // PLY PLX PLA
    c.B(0x40);  // RTI
}

struct FuzzCase {
    uint64_t seed = 0;
    std::string description;
    std::vector<uint8_t> image;
    std::vector<std::string> options;  // console options, as on the command line
    std::string pad1, pad2;            // button scripts
    bool colourMath = true;
    bool sixteenBit = true;
    bool usesHostClock = false;  // S-RTC: the clock follows the host's time
};

inline uint32_t HeaderOffset(Layout layout) {
    switch (layout) {
    case Layout::Lo: return 0x7FC0;
    case Layout::Hi: return 0xFFC0;
    default: return 0x40FFC0;
    }
}

// The loader's checksum: the largest power of two once, the rest repeated.
inline uint16_t ImageChecksum(const std::vector<uint8_t>& d) {
    if (d.empty()) return 0;
    size_t p = 1;
    while (p * 2 <= d.size()) p *= 2;
    uint32_t total = 0;
    for (size_t i = 0; i < p; ++i) total += d[i];
    const size_t rest = d.size() - p;
    if (rest != 0) {
        uint32_t extra = 0;
        for (size_t i = p; i < d.size(); ++i) extra += d[i];
        total += extra * static_cast<uint32_t>(p / rest);
    }
    return static_cast<uint16_t>(total);
}

inline void WriteHeader(std::vector<uint8_t>& d, uint32_t at, const CartKind& cart, Rng& r, bool pal, uint16_t reset,
                        uint16_t nmi, uint16_t irq, bool randomFields) {
    if (at + 0x40 > d.size()) return;
    const char title[] = "QUORIX FUZZ CARTRIDGE";
    for (int i = 0; i < 21; ++i) d[at + i] = static_cast<uint8_t>(title[i]);
    d[at + 0x15] = randomFields && r.Chance(1, 4) ? r.Byte() : cart.mapByte;
    d[at + 0x16] = randomFields && r.Chance(1, 4) ? r.Byte() : cart.typeByte;
    uint8_t sizeCode = 0;
    while ((1024u << sizeCode) < d.size() && sizeCode < 15) ++sizeCode;
    d[at + 0x17] = randomFields && r.Chance(1, 4) ? r.Byte() : sizeCode;
    d[at + 0x18] = randomFields && r.Chance(1, 2) ? r.Byte() : static_cast<uint8_t>(r.Below(8));
    d[at + 0x19] = pal ? static_cast<uint8_t>(2 + r.Below(11)) : static_cast<uint8_t>(r.Below(2));
    d[at + 0x1A] = 0x33;
    d[at + 0x1B] = 0;
    // Native vectors COP BRK ABORT NMI (unused) IRQ; emulation COP ... RESET IRQ.
    auto vec = [&](uint32_t off, uint16_t v) {
        d[at + off] = static_cast<uint8_t>(v);
        d[at + off + 1] = static_cast<uint8_t>(v >> 8);
    };
    vec(0x24, irq);
    vec(0x26, irq);
    vec(0x28, irq);
    vec(0x2A, nmi);
    vec(0x2E, irq);
    vec(0x34, irq);
    vec(0x38, irq);
    vec(0x3A, nmi);
    vec(0x3C, reset);
    vec(0x3E, irq);
    d[at + 0x1C] = 0xFF;
    d[at + 0x1D] = 0xFF;
    d[at + 0x1E] = 0;
    d[at + 0x1F] = 0;
    const uint16_t sum = ImageChecksum(d);
    const uint16_t complement = sum ^ 0xFFFF;
    d[at + 0x1C] = static_cast<uint8_t>(complement);
    d[at + 0x1D] = static_cast<uint8_t>(complement >> 8);
    d[at + 0x1E] = static_cast<uint8_t>(sum);
    d[at + 0x1F] = static_cast<uint8_t>(sum >> 8);
}

// A random button script of a few steps over `frames` frames.
inline std::string PadScript(Rng& r, uint32_t frames) {
    static const char* names[] = {"B", "Y", "Select", "Start", "Up", "Down", "Left", "Right", "A", "X", "L", "R"};
    std::string s;
    uint32_t frame = r.Below(8);
    const uint32_t steps = r.Below(6);
    for (uint32_t i = 0; i < steps && frame < frames; ++i) {
        if (!s.empty()) s += ",";
        s += std::to_string(frame) + ":";
        const uint32_t held = r.Below(4);
        if (held == 0) s += "-";
        for (uint32_t b = 0; b < held; ++b) s += std::string(b ? "+" : "") + names[r.Below(12)];
        frame += 1 + r.Below(frames / 4 + 1);
    }
    return s;
}

inline std::vector<std::string> ConsoleOptions(Rng& r) {
    std::vector<std::string> o;
    auto maybe = [&](uint32_t num, uint32_t den, std::initializer_list<const char*> opts) {
        if (r.Chance(num, den))
            for (const char* x : opts) o.push_back(x);
    };
    if (r.Chance(1, 3)) o.push_back("-hi");
    if (r.Chance(1, 2)) {
        o.push_back("-r");
        o.push_back(std::to_string(r.Below(8)));
    }
    maybe(1, 2, {r.Chance(1, 2) ? "-mono" : "-stereo"});
    maybe(1, 16, {"-ns"});
    maybe(1, 6, {r.Chance(1, 2) ? "-sy" : "-sy2"});
    maybe(1, 6, {"-nc"});
    maybe(1, 6, {"-alt"});
    maybe(1, 6, {"-ex"});
    maybe(1, 6, {"-ne"});
    maybe(1, 6, {"-nmv"});
    maybe(1, 4, {"-is"});
    maybe(1, 6, {"-nw"});
    maybe(1, 8, {"-nh"});
    maybe(1, 8, {"-noirq"});
    maybe(1, 6, {r.Chance(1, 2) ? "-n" : "-sh"});
    maybe(1, 6, {"-p"});
    maybe(1, 12, {"-ntsc"});
    maybe(1, 6, {"-mp"});
    maybe(1, 8, {"-mo"});
    maybe(1, 8, {"-ss"});
    maybe(1, 8, {"-s"});
    maybe(1, 24, {"-fh"});
    maybe(1, 24, {"-fl"});
    maybe(1, 32, {"-hd"});
    maybe(1, 32, {"-i"});
    maybe(1, 32, {"-i2"});
    maybe(1, 32, {"-sfx"});
    maybe(1, 32, {"-dsp1"});
    maybe(1, 32, {"-bs"});
    if (r.Chance(1, 3)) {
        o.push_back("-h");
        o.push_back(std::to_string(50 + r.Below(150)));
    }
    if (r.Chance(1, 6)) {
        char code[16];
        std::snprintf(code, sizeof code, "%06X%02X", r.Next() & 0xFFFFFF, r.Byte());
        o.push_back("-ar");
        o.push_back(code);
    }
    return o;
}

// The image sizes the cases draw from: 8 KB to 4 MB, and ExHi-ROM sizes past 4 MB.
inline uint32_t ImageSize(Rng& r, Layout layout) {
    if (layout == Layout::ExHi) return 0x410000 + r.Below(4) * 0x40000;
    static const std::vector<uint32_t> sizes = {0x2000,   0x8000,   0x10000,  0x20000,  0x40000, 0x80000,
                                                0x100000, 0x180000, 0x200000, 0x300000, 0x400000};
    uint32_t size = r.Pick(sizes);
    if (layout == Layout::Hi && size < 0x10000) size = 0x10000;
    if (r.Chance(1, 8)) size += r.Below(16) * 0x2000;  // not a power of two
    return size;
}

// How the program leans: the usual mix, toward the sound CPU (an upload first,
// more uploads), or toward chaos (random code everywhere, random entry often).
enum class Flavour { Mixed, Sound, Chaos };

// The case of a seed; `kind` (an index into CartKinds) forces the cartridge kind.
inline FuzzCase MakeCase(uint64_t seed, int kind = -1, Flavour flavour = Flavour::Mixed) {
    Rng r(seed);
    FuzzCase fc;
    fc.seed = seed;
    const CartKind& picked = r.Pick(CartKinds());
    const CartKind& cart = kind >= 0 ? CartKinds()[static_cast<size_t>(kind) % CartKinds().size()] : picked;
    const bool pal = r.Chance(1, 4);
    const uint32_t size = ImageSize(r, cart.layout);
    fc.image.resize(size);
    for (uint8_t& b : fc.image) b = r.Byte();

    // The program at $00:8000, its handlers, and the sound programs behind it.
    const bool chaos = flavour == Flavour::Chaos, sound = flavour == Flavour::Sound;
    const bool rawCode = chaos || r.Chance(1, 2);
    const bool randomEntry = r.Chance(1, chaos ? 3 : 10);  // the reset vector points into random bytes
    Code c(0x8000);
    c.B(0x78);
    c.B(0x18);
    c.B(0xFB);  // SEI CLC XCE
    c.B(0xC2);
    c.B(0x30);
    c.B(0xA2);
    c.W(0x1FFF);
    c.B(0x9A);  // LDX #$1FFF, TXS
    c.B(0xA9);
    c.W(0x0000);
    c.B(0x5B);  // LDA #0, TCD
    c.B(0xE2);
    c.B(0x20);
    c.B(0x48);
    c.B(0xAB);  // SEP #$20, PHA, PLB
    c.Store(PPU_INIDISP, 0x0F);
    c.Store(PPU_TM, static_cast<uint8_t>(r.Below(32)));
    c.Store(CPU_NMITIMEN, static_cast<uint8_t>(r.Chance(3, 4) ? 0x81 : r.Byte()));
    c.B(0x58);                      // CLI
    std::vector<uint32_t> uploads;  // positions of the sound uploads
    if (sound || r.Chance(1, 2)) {  // an upload while the sound CPU surely waits for one
        uploads.push_back(static_cast<uint32_t>(c.bytes.size()));
        EmitSoundUpload(c, 0, 0, 0, 1);
    }
    const uint32_t loop = c.Here();
    const uint32_t snippets = 8 + r.Below(40);
    const uint32_t uploadOdds = sound ? 4 : 10;
    for (uint32_t i = 0; i < snippets; ++i) {
        if (r.Chance(1, uploadOdds)) {
            uploads.push_back(static_cast<uint32_t>(c.bytes.size()));
            EmitSoundUpload(c, 0, 0, 0, 1);  // patched below
        } else {
            EmitSnippet(c, r, cart, rawCode);
        }
        if (r.Chance(1, 16)) c.B(0xCB);  // WAI
    }
    c.B(0x4C);
    c.W(loop);  // JMP loop
    const uint16_t nmi = static_cast<uint16_t>(c.Here());
    EmitHandler(c, r, cart, false, r.Chance(3, 4) ? loop : 0);
    const uint16_t irq = static_cast<uint16_t>(c.Here());
    EmitHandler(c, r, cart, true, r.Chance(1, 4) ? loop : 0);

    // Re-emit the uploads with their real operands: each upload's data follows
    // the handlers. The upload code has a fixed length, so offsets stay put.
    for (uint32_t at : uploads) {
        const bool usual = r.Chance(3, 4);
        const uint16_t dest = usual ? static_cast<uint16_t>(0x0200 + r.Below(0x100)) : static_cast<uint16_t>(r.Next());
        const uint16_t length = static_cast<uint16_t>(16 + r.Below(usual ? 512 : 64));
        const uint16_t entry = r.Chance(7, 8) ? dest : static_cast<uint16_t>(r.Next());
        std::vector<uint8_t> program = SoundProgram(r, dest, length);
        if (program.size() > length) program.resize(length);
        const uint32_t data = c.Here();
        Code upload(c.origin + at);
        EmitSoundUpload(upload, dest, entry, data, static_cast<uint16_t>(program.size()));
        for (size_t i = 0; i < upload.bytes.size(); ++i) c.bytes[at + i] = upload.bytes[i];
        for (uint8_t b : program) c.B(b);
    }
    // The header lies where $00:FFC0 maps: in an image smaller than a Lo-ROM
    // bank, at its mirror. The program stays below it ($7F00 keeps the Hi-ROM
    // copy below $FFC0 too).
    uint32_t headerAt = HeaderOffset(cart.layout);
    if (cart.layout == Layout::Lo && size < 0x8000) headerAt &= size - 1;
    const uint32_t programLimit = headerAt < 0x7F00 ? headerAt : 0x7F00;
    if (c.bytes.size() > programLimit) c.bytes.resize(programLimit);
    for (uint32_t base : {0x0u, 0x8000u, 0x408000u})
        for (size_t i = 0; i < c.bytes.size() && base + i < size; ++i) fc.image[base + i] = c.bytes[i];
    const uint16_t reset = randomEntry ? static_cast<uint16_t>(0x8000 + r.Below(0x7F00)) : 0x8000;
    WriteHeader(fc.image, headerAt, cart, r, pal, reset, nmi, irq, r.Chance(1, 8));

    fc.options = ConsoleOptions(r);
    const uint32_t frames = 300;
    fc.pad1 = PadScript(r, frames);
    fc.pad2 = PadScript(r, frames);
    fc.colourMath = r.Chance(1, 2);
    fc.sixteenBit = fc.colourMath || r.Chance(1, 2);
    fc.usesHostClock = std::string(cart.name) == "srtc";
    fc.description = std::string(cart.name) + (pal ? " PAL" : "") + " " + std::to_string(size / 1024) + " KB" +
                     (rawCode ? " +raw" : "") + (randomEntry ? " +entry" : "") + (fc.sixteenBit ? " 16-bit" : " 8-bit");
    for (const std::string& opt : fc.options) fc.description += " " + opt;
    return fc;
}

}  // namespace qrxfuzz
