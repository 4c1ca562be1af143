// End to end: qvhost's use of the access library's settings. --threads
// changes no pixel; damaged rows filled from the level below are named in
// a warning (and the file saved), --strict refuses them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pcdlib/pcd_writer.h"
#include "pcdlib/pcdlib.h"
#include "tests/host/e2e_support.h"

namespace {

using e2e::Outcome;
using e2e::Picture;
using e2e::Scratch;

// Damage is placed in whole sectors, so a sector number times 2048 is its byte offset: sector 389,
// where BASE*4's rows begin, starts at byte 796672.
constexpr size_t kSector = 2048;
// BASE*4's coded rows begin at this sector, a fixed place of the format.
constexpr size_t kBase4Sector = 389;

// A textured 3072 x 2048 picture, so that BASE*4 and BASE*16 have
// residuals in every row.
std::vector<uint8_t> Textured() {
    constexpr int w = 3072, h = 2048;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    // The fixed seed and unsigned wrap-around give the same noise on each run, so the sectors and
    // bits damaged further down hit the same picture data.
    uint32_t seed = 12345;
    for (size_t i = 0; i < rgb.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // i counts bytes, so i / 3 is the pixel and i % 3 the channel. Byte 9216 is 3072 * 3, the
        // first byte of row 1: x = 0, y = 1.
        const size_t x = (i / 3) % w, y = i / 3 / w;
        // The three channels climb with x at different slopes (x / 13, 2x / 13, 3x / 13), and seed
        // >> 27 leaves 0 to 31 of noise on top. The mask wraps the sum into a byte.
        rgb[i] = static_cast<uint8_t>((x * (i % 3 + 1) / 13 + y / 9 + (seed >> 27)) & 0xFF);
    }
    return rgb;
}

// The file of a rotation, made once per test program.
const std::vector<uint8_t>& File(int rotation) {
    // Indexed by rotation, so only 0 to 3 may be asked for. An empty entry means not yet encoded.
    // The array is static, so a returned reference stays valid for the whole program.
    static std::vector<uint8_t> files[4];
    if (files[rotation].empty()) {
        // The picture takes 18874368 bytes and is shared by the rotations: it is drawn on the
        // first call that has to encode and kept from then on.
        static const std::vector<uint8_t> rgb = Textured();
        pcdw::WriterOptions o;
        o.rotation = rotation;
        pcdw::Encoded enc;
        std::string error;
        EXPECT_TRUE(pcdw::EncodeRgb(rgb.data(), 3072, 2048, 3072 * 3, o, &enc, &error)) << error;
        files[rotation] = enc.file;
    }
    return files[rotation];
}

// The path comes back even when the write failed: EXPECT_TRUE records the failure and lets the
// test go on.
std::string Save(const Scratch& s, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = s.dir() + "/" + name;
    std::string error;
    EXPECT_TRUE(pcdw::WriteFile(path, bytes, &error)) << error;
    return path;
}

// The picture made with one thread is the reference that the runs with 3 and 8 threads must match.
TEST(Threads, EveryCountGivesTheSamePixelsInEveryModeAndRotation) {
    Scratch s;
    for (int rotation : {0, 1, 3}) {
        const std::string in = Save(s, "rot" + std::to_string(rotation) + ".pcd", File(rotation));
        for (const char* mode : {"gray", "rgb", "lab"}) {
            SCOPED_TRACE(std::string(mode) + ", rotation " + std::to_string(rotation));
            std::vector<Picture> pictures;
            for (const char* threads : {"1", "3", "8"}) {
                const std::string out = s.out(std::string(mode) + threads + ".tif");
                const Outcome r =
                    e2e::Qvhost(s, {"open", in, "--mode", mode, "--resolution", "base16",
                                    "--threads", threads, "--compress", "none", "-o", out});
                ASSERT_EQ(r.status, 0) << r.err;
                pictures.push_back(e2e::ReadTiff(out));
                // Gray has one byte a pixel (6291456 in all), RGB and Lab three (18874368).
                // Without this check, pictures that are all empty would compare as equal below.
                ASSERT_EQ(pictures.back().pixels.size(), 3072u * 2048u * (mode[0] == 'g' ? 1 : 3));
            }
            EXPECT_TRUE(pictures[1].pixels == pictures[0].pixels) << "3 threads";
            EXPECT_TRUE(pictures[2].pixels == pictures[0].pixels) << "8 threads";
        }
    }
}

TEST(Threads, ABadCountIsAUsageError) {
    Scratch s;
    // 0 and 65 lie just outside the accepted range and "many" is no number. x.pcd is never created
    // here, yet the status must be 2 for usage, not 1 for a file that cannot be read.
    for (const char* bad : {"0", "65", "many"}) {
        const Outcome r = e2e::Qvhost(s, {"open", "x.pcd", "--threads", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("qvhost: --threads must be a number of threads from 1 to 64, not '" +
                             std::string(bad) + "'"),
                  std::string::npos)
            << r.err;
    }
}

// ---- damaged files --------------------------------------------------------

// The rows the library itself fills at BASE*4 and BASE*16 when it reads
// `bytes` at BASE*16.
struct Filled {
    // Stays -1 when the library cannot open the file, so that a caller comparing it with PCD_OK
    // notices.
    int16_t status = -1;
    // Indexed by level; only 4 (BASE*4) and 5 (BASE*16) are filled in, the others stay 0.
    uint16_t rows[6] = {};
};
// Serves as the oracle: it reads the whole image through the library in this process, so the tests
// compare qvhost's warnings with counts from the library and not with numbers written down here.
Filled FilledByTheLibrary(const Scratch& s, const std::vector<uint8_t>& bytes) {
    Filled f;
    const std::string path = Save(s, "oracle.pcd", bytes);
    PcdImage im = 0;
    if (PcdOpen(path.c_str(), &im) != PCD_OK)
        return f;
    PcdSetResolution(im, PCD_RES_16BASE);
    std::vector<uint8_t> band(3072u * 3u * 64u);
    f.status = PCD_OK;
    // Reads 32 bands of 64 rows, the last from 1984 to 2048, and stops at the first failure. The
    // damage is asked for after the loop, once the rows have been read, and before the image is
    // closed.
    for (int16_t top = 0; top < 2048 && f.status == PCD_OK; top += 64) {
        const PcdRect r{0, top, 3072, static_cast<int16_t>(top + 64)};
        // The pointer is at the band's last row and the stride is negative, so row k of the band
        // lands at (63 - k) * 9216: row 0 at byte 580608, row 63 at byte 0. A pointer to the start
        // of the buffer would send rows in front of it.
        f.status = PcdReadRect(im, &r, band.data() + 63 * 3072 * 3, -3072 * 3);
    }
    PcdGetDamage(im, PCD_RES_4BASE, &f.rows[4]);
    PcdGetDamage(im, PCD_RES_16BASE, &f.rows[5]);
    PcdClose(im);
    return f;
}

// Builds the full line, newline included, so that a match covers the count, the grammar and both
// levels: 1 gives "1 row of BASE*16 was damaged and filled from BASE*4", 2 gives "2 rows of ...
// were".
std::string Warning(const std::string& file, uint16_t rows, const char* level, const char* below) {
    return "qvhost: warning: " + file + ": " + std::to_string(rows) +
           (rows == 1 ? " row of " : " rows of ") + level + (rows == 1 ? " was" : " were") +
           " damaged and filled from " + below + "\n";
}

// The bit offset of the first row sync (24 bits, 0xFFFFFE) at or after
// byte `from`.
int64_t SyncAfter(const std::vector<uint8_t>& f, size_t from) {
    uint32_t window = 0;
    for (int64_t bit = static_cast<int64_t>(from) * 8; bit < static_cast<int64_t>(f.size()) * 8;
         ++bit) {
        // Bits are taken from the highest of each byte down, and the mask keeps the last 24.
        // Starting from zero, the window cannot match before a whole sync has been shifted in.
        window = ((window << 1) | ((f[bit >> 3] >> (7 - (bit & 7))) & 1u)) & 0xFFFFFFu;
        // The match is seen at the sync's last bit, so its first is 23 earlier: a match at bit
        // 8023 returns 8000.
        if (window == 0xFFFFFE)
            return bit - 23;
    }
    return -1;
}

// The bytes are taken by value, so the cached file that callers pass in stays intact. Sector
// numbers must lie inside the file, as nothing checks them here.
std::vector<uint8_t> Zeroed(std::vector<uint8_t> f, const std::vector<size_t>& sectors) {
    for (size_t sector : sectors) std::memset(f.data() + sector * kSector, 0, kSector);
    return f;
}

TEST(Damage, FilledRowsAreNamedByLevelAndCountAndTheFileIsSaved) {
    Scratch s;
    const std::vector<uint8_t>& intact = File(0);
    const size_t sectors = intact.size() / kSector;
    std::vector<uint8_t> oneBit = intact;
    // The search starts three quarters into the file, where the bytes belong to BASE*16.
    const int64_t sync = SyncAfter(oneBit, intact.size() * 3 / 4);
    ASSERT_GT(sync, 0);
    // Bit 4 of the sync is one of its 23 ones. Turning it to 0 breaks that sync and leaves the
    // row's coded data as they were.
    oneBit[(sync + 4) >> 3] ^= static_cast<uint8_t>(0x80u >> ((sync + 4) & 7));
    std::vector<size_t> every40th;
    // Starts half way through the file, inside BASE*16, and leaves the last sector alone.
    for (size_t k = sectors / 2; k + 1 < sectors; k += 40) every40th.push_back(k);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool base4;   // BASE*4 rows damaged too
        bool oneRow;  // a broken sync loses its row alone
    } cases[] = {
        {"one bit of a BASE*16 row sync", oneBit, false, true},
        {"one BASE*16 sector", Zeroed(intact, {sectors * 2 / 3}), false, false},
        {"many BASE*16 sectors", Zeroed(intact, every40th), false, false},
        {"BASE*4 and BASE*16 sectors", Zeroed(intact, {kBase4Sector + 60, sectors * 2 / 3}), true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Filled expected = FilledByTheLibrary(s, c.file);
        ASSERT_EQ(expected.status, PCD_OK);
        ASSERT_GT(expected.rows[5], 0);
        if (c.oneRow) {
            EXPECT_EQ(expected.rows[5], 1);
        }
        EXPECT_EQ(expected.rows[4] > 0, c.base4);
        const std::string in = Save(s, "damaged.pcd", c.file);
        const Outcome r = e2e::Qvhost(
            s, {"open", in, "--mode", "rgb", "--resolution", "base16", "-o", s.out("damaged.tif")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string warnings = Warning(in, expected.rows[5], "BASE*16", "BASE*4");
        if (c.base4)
            warnings += Warning(in, expected.rows[4], "BASE*4", "BASE");
        // Compares the start of the error output, so the order is checked too: BASE*16's warning
        // first, then BASE*4's, with nothing before them.
        EXPECT_EQ(r.err.substr(0, warnings.size()), warnings) << r.err;
        EXPECT_EQ(e2e::ReadTiff(s.out("damaged.tif")).rows, 2048);
    }
}

TEST(Damage, AnIntactFileGivesNoWarningAndTooMuchDamageFailsAsBefore) {
    Scratch s;
    const std::vector<uint8_t>& intact = File(0);
    const std::string good = Save(s, "good.pcd", intact);
    Outcome r = e2e::Qvhost(
        s, {"open", good, "--mode", "gray", "--resolution", "base16", "-o", s.out("good.tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    // Every third sector of BASE*16: more rows than the library fills.
    const size_t sectors = intact.size() / kSector;
    std::vector<size_t> everyThird;
    for (size_t k = sectors / 3; k + 1 < sectors; k += 3) everyThird.push_back(k);
    const std::string bad = Save(s, "bad.pcd", Zeroed(intact, everyThird));
    r = e2e::Qvhost(
        s, {"open", bad, "--mode", "rgb", "--resolution", "base16", "-o", s.out("bad.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad + ": cannot read: the BASE*16 data are damaged"), std::string::npos)
        << r.err;
    // A refused read must not also announce filled rows.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST(Damage, StrictRefusesAFileWithFilledRows) {
    Scratch s;
    const std::vector<uint8_t>& intact = File(0);
    // Evaluated from the left, this is sectors * 2 / 3, the same single sector that the test above
    // sees filled, warned about and saved with status 0. The different outcome here comes from
    // --strict alone.
    const std::string in =
        Save(s, "damaged.pcd", Zeroed(intact, {intact.size() / kSector * 2 / 3}));
    const Outcome r = e2e::Qvhost(s, {"open", in, "--mode", "rgb", "--resolution", "base16",
                                      "--strict", "-o", s.out("damaged.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(in + ": cannot read: the BASE*16 data are damaged; BASE/16, BASE/4, "
                              "BASE, BASE*4 are intact (--resolution base4 reads the largest)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::Exists(s.out("damaged.tif")));
}

TEST(Damage, WorkersNameTheFileOfEachWarning) {
    Scratch s;
    const std::vector<uint8_t>& intact = File(0);
    const size_t sectors = intact.size() / kSector;
    const std::string a = Save(s, "a.pcd", Zeroed(intact, {sectors * 2 / 3}));
    const std::string b = Save(s, "b.pcd", Zeroed(intact, {sectors / 2, sectors * 3 / 4}));
    const std::string c = Save(s, "c.pcd", intact);
    // The expected counts are worked out file by file, since a has one damaged sector and b has
    // two.
    const Filled fa = FilledByTheLibrary(s, Zeroed(intact, {sectors * 2 / 3}));
    const Filled fb = FilledByTheLibrary(s, Zeroed(intact, {sectors / 2, sectors * 3 / 4}));
    const Outcome r = e2e::Qvhost(s, {"open", a, b, c, "--mode", "gray", "--resolution", "base16",
                                      "-d", s.dir() + "/out", "-j", "3", "--threads", "6"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Searched for anywhere in the output, unlike the prefix check for a single file: three
    // workers may report in any order.
    EXPECT_NE(r.err.find(Warning(a, fa.rows[5], "BASE*16", "BASE*4")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Warning(b, fb.rows[5], "BASE*16", "BASE*4")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c + ": warning"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning: " + c), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 of 3 files converted"), std::string::npos) << r.err;
}

}  // namespace
