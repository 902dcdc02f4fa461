// qrx-run end to end on hostile input: files that are no ROM image end the run
// with the loader's reason and a non-zero status and write no output; random
// images of any layout the header bytes happen to pick, with random patches and
// battery-RAM files beside them, run their frames to the end (a sanitizer build
// turns any stray access into a failed run); and "-h" alone shows the usage
// with every tool option the README lists.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using qrxtest::RandomBytes;

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool SanitizerSpoke(const std::string& err) {
    return Mentions(err, "runtime error") || Mentions(err, "AddressSanitizer") || Mentions(err, "LeakSanitizer");
}

// The bytes of a gzip file holding `data`.
Bytes GzipOf(const Bytes& data) {
    Bytes deflated;
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    deflated.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_out = deflated.data();
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    return deflated;
}

// A well-formed patch of random records (plain and run-length) inside the first
// megabyte, with random contents, closed by its end marker.
Bytes RandomPatch(uint32_t seed) {
    const Bytes r = RandomBytes(4000, seed);
    Bytes ips = {'P', 'A', 'T', 'C', 'H'};
    size_t k = 0;
    for (int record = 0; record < 40; ++record) {
        ips.insert(ips.end(), {static_cast<uint8_t>(r[k] & 0x0F), r[k + 1], r[k + 2]});  // offset below 1 MB
        const uint8_t length = static_cast<uint8_t>(r[k + 3] & 0x3F);
        k += 4;
        if (length == 0) {
            ips.insert(ips.end(), {0, 0, 0, r[k], r[k + 1]});  // a run of r[k] bytes of r[k + 1]
            k += 2;
        } else {
            ips.insert(ips.end(), {0, length});
            ips.insert(ips.end(), r.begin() + static_cast<std::ptrdiff_t>(k),
                       r.begin() + static_cast<std::ptrdiff_t>(k + length));
            k += length;
        }
    }
    ips.insert(ips.end(), {'E', 'O', 'F'});
    return ips;
}

TEST(AuditQrxRun, FilesThatAreNoImageEndTheRunWithTheReason) {
    const std::string dir = qrxtest::ScratchDir("audit_badimage");
    struct Case {
        const char* name;
        std::string path;
        Bytes content;  // written unless the case makes its own path
        bool write;
        std::string reason;  // the loader's message, after the path in quotes
    };
    auto tooSmall = [](size_t n) {
        return " holds " + std::to_string(n) + " bytes, less than the smallest image (8 KB); not loaded.";
    };
    const std::string readError = " (damaged or cut-off file); not loaded.";
    // A gzip member header followed by bytes that are no deflate stream: nothing
    // decodes, so the file is read as the plain (too small) image it may be.
    Bytes badGzip = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0x03};
    const Bytes noise = RandomBytes(4000, 5);
    badGzip.insert(badGzip.end(), noise.begin(), noise.end());
    // A compressed stream that decodes at first and is damaged further on.
    Bytes cutGzip = GzipOf(RandomBytes(300000, 6));
    cutGzip.resize(cutGzip.size() / 2);
    const std::vector<Case> cases = {
        {"empty file", dir + "/empty.sfc", {}, true, tooSmall(0)},
        {"100 bytes", dir + "/tiny.sfc", RandomBytes(100, 1), true, tooSmall(100)},
        {"7 KB", dir + "/seven.sfc", RandomBytes(7 * 1024, 2), true, tooSmall(7 * 1024)},
        {"600 bytes named like a copier image", dir + "/short.smc", RandomBytes(600, 3), true, tooSmall(600)},
        {"gzip header before no deflate stream", dir + "/broken.sfc.gz", badGzip, true, tooSmall(badGzip.size())},
        {"cut-off gzip stream", dir + "/cut.sfc.gz", cutGzip, true, readError},
        {"a directory", dir + "/folder.sfc", {}, false, readError},
        {"a name that does not exist", dir + "/absent.sfc", {}, false, "."},
        {"a path longer than the system takes", dir + "/" + std::string(5000, 'p') + ".sfc", {}, false, "."},
    };
    fs::create_directories(dir + "/folder.sfc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write) {
            ASSERT_TRUE(qrxtest::WriteFile(c.path, c.content));
        }
        const std::string dump = dir + "/never.wram";
        std::string err;
        const int rc = qrxtest::RunQrx({"--frames", "5", "--dump-wram", dump, c.path}, &err);
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc, -1) << "qrx-run did not exit by itself";
        EXPECT_FALSE(SanitizerSpoke(err)) << err;
        EXPECT_TRUE(Mentions(err, "\"" + c.path + "\"" + c.reason)) << err.substr(0, 600);
        EXPECT_TRUE(Mentions(err, "Error opening ROM.")) << err.substr(0, 600);
        EXPECT_FALSE(fs::exists(dump));
    }
}

// Random bytes as an image: whatever layout, chip and sizes the header area
// claims, the console runs the frames and the tool writes its dumps.
TEST(AuditQrxRun, RandomImagesRunToTheEnd) {
    const std::string dir = qrxtest::ScratchDir("audit_random");
    struct Case {
        const char* name;
        size_t bytes;
        uint32_t seed;
        bool patch;  // a random IPS file beside the image
        bool sram;   // a random battery-RAM file of an odd size
    };
    const std::vector<Case> cases = {
        {"1 MB", 1u << 20, 11, false, false},
        {"1 MB with a patch", 1u << 20, 12, true, false},
        {"1 MB with a battery-RAM file", 1u << 20, 13, false, true},
        {"4 MB and a copier header", (4u << 20) + 512, 14, true, true},
        {"3 MB", 3u << 20, 15, false, false},
        {"8 KB", 8192, 16, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = dir + "/random" + std::to_string(c.seed);
        ASSERT_TRUE(qrxtest::WriteFile(stem + ".sfc", RandomBytes(c.bytes, c.seed)));
        if (c.patch) {
            ASSERT_TRUE(qrxtest::WriteFile(stem + ".ips", RandomPatch(c.seed + 100)));
        }
        std::vector<std::string> args = {"--frames",     "60",          "--dump-wram",
                                         stem + ".wram", "--dump-sram", stem + ".sram.bin"};
        if (c.sram) {
            ASSERT_TRUE(qrxtest::WriteFile(stem + ".srm", RandomBytes(70001, c.seed + 200)));
            args.insert(args.end(), {"--sram", stem + ".srm"});
        }
        args.push_back(stem + ".sfc");
        std::string err;
        const int rc = qrxtest::RunQrx(args, &err);
        EXPECT_EQ(rc, 0) << err.substr(0, 2000);
        EXPECT_FALSE(SanitizerSpoke(err)) << err;
        Bytes wram;
        ASSERT_TRUE(qrxtest::ReadFile(stem + ".wram", wram));
        EXPECT_EQ(wram.size(), 0x20000u);
        if (c.sram) {
            EXPECT_TRUE(fs::is_regular_file(stem + ".srm"));
            EXPECT_FALSE(fs::exists(stem + ".srm.tmp"));
        }
    }
}

// "-h" is the core's cycle-percentage option: alone it lacks its number, which
// shows the usage and ends with status 1. The usage names every tool option
// that the README's table lists.
TEST(AuditQrxRun, DashHAloneShowsTheUsageWithEveryToolOption) {
    std::string err;
    EXPECT_EQ(qrxtest::RunQrx({"-h"}, &err), 1);
    EXPECT_TRUE(Mentions(err, "quorix: QrxUsage: quorix <options> <rom image filename>")) << err;
    for (const char* option : {"--frames <num>", "--png <file>", "--wav <file>", "--dump-wram <file>", "--dump-vram",
                               "--dump-cgram", "--dump-oam", "--dump-aram", "--dump-sram", "--sram <file>",
                               "--pad1 or --pad2 <script>", "--bench", "--no-draw"}) {
        EXPECT_TRUE(Mentions(err, option)) << option;
    }
    // The usage ends the program before any image is looked for.
    EXPECT_FALSE(Mentions(err, "Error opening ROM."));
}

}  // namespace
