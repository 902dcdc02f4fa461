// The public single-step vectors of the 65c816 (../shared/testdata/65816/*.json.gz)
// for any processor instance built on the shared handler templates: each vector
// gives the processor and the memory before one instruction and after it, on one
// flat 16 MB RAM. A suite names how its processor loads a state, runs one
// instruction and reads the state back (Processor), and runs every vector through
// SingleStepVectors::RunAll; registers, flags and memory are compared.
//
// Cycle counts are not compared: the console charges master-clock cycles by its own
// coarse cost model, not the processor's bus cycles that the vectors list.
//
// Where this console deliberately differs from the chip, the vector is counted as a
// known difference instead of a failure (kKnownDifferences below, with the reason).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include("cpu_flatmap.h")
#include "cpu_flatmap.h"
#else
#include "../cpu_flatmap.h"
#endif
#include "testutil.h"

namespace cpuvectors {

using cputest::CpuState;
using cputest::FlatMemory;

// ---------------------------------------------------------------------------------
// The vectors' JSON, read by a small parser: objects of numbers, arrays of number
// pairs; the bus-cycle list is skipped.
// ---------------------------------------------------------------------------------
struct Vector {
    std::string name;
    CpuState initial, final_;
    std::vector<std::pair<uint32_t, uint8_t>> ramBefore, ramAfter;
};

class Reader {
public:
    explicit Reader(const std::string& text) : s_(text), i_(0) {}

    bool ParseFile(std::vector<Vector>& out) {
        Skip();
        if (!Eat('[')) return false;
        Skip();
        if (Eat(']')) return true;
        do {
            Vector v;
            if (!ParseVector(v)) return false;
            out.push_back(std::move(v));
            Skip();
        } while (Eat(','));
        return Eat(']');
    }

private:
    const std::string& s_;
    size_t i_;

    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    bool Eat(char c) {
        Skip();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] != '"') i_ += (s_[i_] == '\\') ? 2 : 1;
        if (i_ >= s_.size()) return false;
        out.assign(s_, start, i_ - start);
        ++i_;
        return true;
    }
    bool Number(long& out) {
        Skip();
        char* end = nullptr;
        out = std::strtol(s_.c_str() + i_, &end, 10);
        if (end == s_.c_str() + i_) return false;
        i_ = static_cast<size_t>(end - s_.c_str());
        return true;
    }
    // Skips any JSON value (the bus-cycle list).
    bool SkipValue() {
        Skip();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') {
            std::string ignored;
            return String(ignored);
        }
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            ++i_;
            Skip();
            if (Eat(close)) return true;
            do {
                if (c == '{') {
                    std::string key;
                    if (!String(key) || !Eat(':')) return false;
                }
                if (!SkipValue()) return false;
            } while (Eat(','));
            return Eat(close);
        }
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ']' && s_[i_] != '}') ++i_;
        return true;
    }
    bool Ram(std::vector<std::pair<uint32_t, uint8_t>>& out) {
        if (!Eat('[')) return false;
        if (Eat(']')) return true;
        do {
            long a, v;
            if (!Eat('[') || !Number(a) || !Eat(',') || !Number(v) || !Eat(']')) return false;
            out.emplace_back(static_cast<uint32_t>(a), static_cast<uint8_t>(v));
        } while (Eat(','));
        return Eat(']');
    }
    bool State(CpuState& st, std::vector<std::pair<uint32_t, uint8_t>>& ram) {
        if (!Eat('{')) return false;
        do {
            std::string key;
            if (!String(key) || !Eat(':')) return false;
            if (key == "ram") {
                if (!Ram(ram)) return false;
                continue;
            }
            long v;
            if (!Number(v)) return false;
            if (key == "pc")
                st.pc = static_cast<uint16_t>(v);
            else if (key == "s")
                st.s = static_cast<uint16_t>(v);
            else if (key == "p")
                st.p = static_cast<uint8_t>(v);
            else if (key == "a")
                st.a = static_cast<uint16_t>(v);
            else if (key == "x")
                st.x = static_cast<uint16_t>(v);
            else if (key == "y")
                st.y = static_cast<uint16_t>(v);
            else if (key == "dbr")
                st.db = static_cast<uint8_t>(v);
            else if (key == "d")
                st.d = static_cast<uint16_t>(v);
            else if (key == "pbr")
                st.pb = static_cast<uint8_t>(v);
            else if (key == "e")
                st.e = static_cast<uint8_t>(v);
        } while (Eat(','));
        return Eat('}');
    }
    bool ParseVector(Vector& v) {
        if (!Eat('{')) return false;
        do {
            std::string key;
            if (!String(key) || !Eat(':')) return false;
            bool ok;
            if (key == "name")
                ok = String(v.name);
            else if (key == "initial")
                ok = State(v.initial, v.ramBefore);
            else if (key == "final")
                ok = State(v.final_, v.ramAfter);
            else
                ok = SkipValue();
            if (!ok) return false;
        } while (Eat(','));
        return Eat('}');
    }
};

inline bool ReadGzip(const std::string& path, std::string& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    const bool ok = n == 0;
    gzclose(f);
    return ok;
}

// ---------------------------------------------------------------------------------
// Deliberate differences from the chip.
// ---------------------------------------------------------------------------------
struct KnownDifference {
    const char* what;
    bool (*applies)(uint8_t opcode, const Vector& v);
    // Turns the chip's final state into the one this console must reach; the
    // comparison is then repeated, so a known difference still pins the rest.
    void (*adjust)(CpuState& want, const CpuState& got);
};

inline bool Emulation(const Vector& v) { return v.initial.e != 0; }

inline uint8_t ByteBefore(const Vector& v, uint32_t address) {
    for (const auto& [a, b] : v.ramBefore)
        if (a == (address & 0xFFFFFF)) return b;
    return 0;
}
inline bool ValidBcd(uint8_t b) { return (b >> 4) < 10 && (b & 0x0F) < 10; }

// ADC # or SBC # in decimal mode with a digit above 9 in A or in the operand.
inline bool DecimalOnInvalidDigits(uint8_t op, const Vector& v) {
    if ((op != 0x69 && op != 0xE9) || !(v.initial.p & 0x08)) return false;
    const bool wide = !v.initial.e && !(v.initial.p & 0x20);
    const uint32_t operand = (static_cast<uint32_t>(v.initial.pb) << 16) | static_cast<uint16_t>(v.initial.pc + 1);
    bool valid = ValidBcd(static_cast<uint8_t>(v.initial.a)) && ValidBcd(ByteBefore(v, operand));
    if (wide) {
        const uint32_t high = (operand & 0xFF0000) | static_cast<uint16_t>(operand + 1);
        valid = valid && ValidBcd(static_cast<uint8_t>(v.initial.a >> 8)) && ValidBcd(ByteBefore(v, high));
    }
    return !valid;
}

inline const KnownDifference kKnownDifferences[] = {
    // WDM is one byte long here: the byte after its opcode is the next opcode (the
    // chip skips a signature byte).
    {"WDM takes one byte", [](uint8_t op, const Vector&) { return op == 0x42; },
     [](CpuState& want, const CpuState&) { want.pc = static_cast<uint16_t>(want.pc - 1); }},
    // Pushes in emulation mode move the whole 16-bit stack pointer: a push at $0100
    // writes $0100 and leaves S = $00FF (the chip stays within page 1).
    {"emulation-mode stack leaves page 1",
     [](uint8_t op, const Vector& v) {
         const bool push = op == 0x08 || op == 0x48 || op == 0x4B || op == 0x5A || op == 0x8B || op == 0xDA;
         return push && Emulation(v) && (v.initial.s & 0xFF) == 0x00;
     },
     [](CpuState& want, const CpuState&) { want.s = 0x00FF; }},
    // Decimal ADC and SBC adjust each digit by the common packed-BCD rules (a digit
    // above 9 or a digit carry adds or subtracts 6; a result above $99 or a byte carry
    // adds or subtracts $60); on operands that are not valid BCD the chip's adder
    // gives other bytes and carries.
    {"decimal arithmetic on digits above 9", DecimalOnInvalidDigits,
     [](CpuState& want, const CpuState& got) {
         want.a = got.a;
         want.p = static_cast<uint8_t>((want.p & 0x3C) | (got.p & 0xC3));
     }},
};

// The chip keeps the stack in page 1 in emulation mode in every real state; the
// vectors leave the high byte of S arbitrary in their initial states (and fix it in
// the final ones), so it is set to 1 here before the run.
inline CpuState Normalised(CpuState st) {
    if (st.e) st.s = static_cast<uint16_t>(0x100 | (st.s & 0xFF));
    return st;
}

inline std::string Describe(const CpuState& st) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "PB=%02X PC=%04X P=%02X E=%u A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X", st.pb,
                  st.pc, st.p, st.e, st.a, st.x, st.y, st.s, st.d, st.db);
    return buf;
}

inline bool SameState(const CpuState& a, const CpuState& b) {
    return a.pc == b.pc && a.s == b.s && a.p == b.p && a.e == b.e && a.a == b.a && a.x == b.x && a.y == b.y &&
           a.d == b.d && a.db == b.db && a.pb == b.pb;
}

// How a processor runs one vector.
struct Processor {
    void (*load)(const CpuState&);  // the state into the processor's records
    void (*step)();                 // exactly one instruction
    CpuState (*save)();             // the state back from the records
};

// Runs one vector: the state reached, and the memory bytes that differ from the
// vector's final memory.
inline CpuState RunVector(FlatMemory& mem, const Vector& v, const Processor& proc, std::string& memoryDiff) {
    cputest::QuietConsole();
    for (const auto& [a, b] : v.ramBefore) mem[a] = b;
    proc.load(Normalised(v.initial));
    proc.step();
    const CpuState got = proc.save();
    for (const auto& [a, b] : v.ramAfter) {
        if (mem[a] != b) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "\n    memory %06X: got %02X want %02X", a, mem[a], b);
            memoryDiff += buf;
        }
    }
    // Leave the buffer clean for the next vector: every byte the vector names, and
    // the stack bytes any push may have touched.
    for (const auto& [a, b] : v.ramBefore) mem[a] = 0;
    for (const auto& [a, b] : v.ramAfter) mem[a] = 0;
    for (int k = -3; k <= 3; ++k) mem[static_cast<uint16_t>(v.initial.s + k)] = 0;
    return got;
}

struct VectorFile {
    std::string path;
    std::vector<Vector> vectors;
};

class SingleStepVectors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        memory_ = new FlatMemory;
        memory_->Install();
        files_ = new std::vector<VectorFile>;
        const std::string dir = qrxtest::SharedPath("testdata/65816");
        if (dir.empty()) return;
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".json.gz") == 0)
                paths.push_back(entry.path().string());
        }
        std::sort(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            VectorFile f{path, {}};
            std::string text;
            if (!ReadGzip(path, text) || !Reader(text).ParseFile(f.vectors) || f.vectors.empty()) {
                unreadable_ = path;
                return;
            }
            files_->push_back(std::move(f));
        }
    }
    static void TearDownTestSuite() {
        delete memory_;
        memory_ = nullptr;
        delete files_;
        files_ = nullptr;
    }
    void SetUp() override {
        if (files_->empty() && unreadable_.empty()) GTEST_SKIP() << "no single-step vectors beside the project";
        ASSERT_TRUE(unreadable_.empty()) << "cannot read or parse " << unreadable_;
    }

    static void RunAll(const Processor& proc) {
        int run = 0, known = 0, failed = 0;
        std::vector<int> knownBy(std::size(kKnownDifferences), 0);
        for (const VectorFile& file : *files_) {
            int reported = 0;
            for (const Vector& v : file.vectors) {
                const uint32_t pcAddress = (static_cast<uint32_t>(v.initial.pb) << 16) | v.initial.pc;
                uint8_t opcode = 0;
                for (const auto& [a, b] : v.ramBefore)
                    if (a == pcAddress) opcode = b;
                std::string memoryDiff;
                const CpuState got = RunVector(*memory_, v, proc, memoryDiff);
                ++run;
                CpuState want = v.final_;
                if (SameState(got, want) && memoryDiff.empty()) continue;
                for (size_t d = 0; d < std::size(kKnownDifferences); ++d) {
                    if (!kKnownDifferences[d].applies(opcode, v)) continue;
                    kKnownDifferences[d].adjust(want, got);
                    ++knownBy[d];
                    ++known;
                    break;
                }
                if (SameState(got, want) && memoryDiff.empty()) continue;
                ++failed;
                if (reported++ < 3)
                    ADD_FAILURE() << v.name << " (" << file.path << ")\n    registers: got " << Describe(got)
                                  << "\n    want " << Describe(want) << memoryDiff;
            }
        }
        for (size_t d = 0; d < std::size(kKnownDifferences); ++d)
            std::printf("known difference \"%s\": %d vectors\n", kKnownDifferences[d].what, knownBy[d]);
        std::printf("%d vectors run, %d known differences, %d failed\n", run, known, failed);
        EXPECT_EQ(failed, 0);
        EXPECT_GT(run, 0);
    }

    static inline FlatMemory* memory_ = nullptr;
    static inline std::vector<VectorFile>* files_ = nullptr;
    static inline std::string unreadable_;
};

}  // namespace cpuvectors
