// Reads that walk down BASE*16 in full-width bands (as the module reads):
// decoded in a window that moves down, they deliver exactly what a read of
// the whole level delivers, fail as it fails (at the latest at the last
// band), and leave the walk for any other read.
#include "band_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/pcdlib/hostile_helpers.h"
#include "tests/pcdlib/layouts.h"

namespace {

using namespace pcdtest;

constexpr int kW = 3072;
constexpr int kH = 2048;
// Luma rows of a window on several threads.
constexpr int kThreadWindow = pcd::BandWalk::kThreadWindowRows;

size_t StreamByte(const std::vector<uint8_t>& f) {
    return static_cast<size_t>(Base16Sector(f) + 14) * kSector;
}

// The bits of the stream rows' syncs in stream order (the end row last).
std::vector<int64_t> SyncBits(const std::vector<uint8_t>& f) {
    std::vector<int64_t> at = RowHeaderBits(f, StreamByte(f));
    for (int64_t& bit : at) bit -= pcd::kSyncBits;
    return at;
}

int Bit(const std::vector<uint8_t>& f, int64_t bit) {
    return (f[static_cast<size_t>(bit >> 3)] >> (7 - (bit & 7))) & 1;
}

// `f` with stream row `from` (sync, header and codes) copied in at bit
// `at` with the row header `header`: the bits after move on, the file
// grows.
std::vector<uint8_t> WithRowCopiedAt(const std::vector<uint8_t>& f, size_t from, uint32_t header,
                                     int64_t at) {
    const std::vector<int64_t> syncs = SyncBits(f);
    const int64_t begin = syncs.at(from), end = syncs.at(from + 1);
    std::vector<uint8_t> g(f.size() + static_cast<size_t>((end - begin + 7) / 8), 0);
    const int64_t total = static_cast<int64_t>(f.size()) * 8;
    for (int64_t bit = 0, out = 0; bit < total; ++bit) {
        if (bit == at)
            for (int64_t c = begin; c < end; ++c, ++out) PutBits(g, out, Bit(f, c), 1);
        PutBits(g, out++, Bit(f, bit), 1);
    }
    PutBits(g, at + pcd::kSyncBits, header, pcd::kRowHeaderBits);
    return g;
}

// ... copied in before stream row `before`.
std::vector<uint8_t> WithRowCopied(const std::vector<uint8_t>& f, size_t from, uint32_t header,
                                   size_t before) {
    return WithRowCopiedAt(f, from, header, SyncBits(f).at(before));
}

uint32_t HeaderOf(int plane, int row) {
    const int number = plane == pcd::kPlaneY ? row : 2 * row;  // chroma rows count in twos
    return static_cast<uint32_t>(plane) << pcd::kRowPlaneShift | static_cast<uint32_t>(number)
                                                                     << pcd::kRowNumberShift;
}

// `f` with one bit flipped.
std::vector<uint8_t> WithBitFlipped(std::vector<uint8_t> f, int64_t bit) {
    f[static_cast<size_t>(bit >> 3)] ^= static_cast<uint8_t>(0x80u >> (bit & 7));
    return f;
}

// Stream rows [from, to) of `f` (syncs at `syncs`) lose their syncs.
std::vector<uint8_t> WithSyncsBroken(std::vector<uint8_t> f, const std::vector<int64_t>& syncs,
                                     size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) f = WithBitFlipped(std::move(f), syncs.at(k) + 4);
    return f;
}

// The syncs of BASE*4's stream (its end row last).
std::vector<int64_t> Base4SyncBits(const std::vector<uint8_t>& f) {
    std::vector<int64_t> at = RowHeaderBits(f, static_cast<size_t>(pcd::kBase4Data) * kSector);
    at.resize(std::min<size_t>(at.size(), kH / 2 + 1));
    for (int64_t& bit : at) bit -= pcd::kSyncBits;
    return at;
}

// `f` with the `bytes` bytes before BASE*4 stream row `k`'s sync taken out,
// so that the row before runs over that sync, and as many zero bytes put
// back before the BASE*16 sector (past the end of BASE*4's rows): every
// other level where it was.
std::vector<uint8_t> WithBase4RowShort(const std::vector<uint8_t>& f, size_t k, size_t bytes) {
    const std::vector<int64_t> syncs = Base4SyncBits(f);
    const size_t sync = static_cast<size_t>(syncs.at(k) / 8);
    const size_t sector = static_cast<size_t>(Base16Sector(f)) * kSector;
    EXPECT_EQ(syncs.size(), static_cast<size_t>(kH / 2 + 1));
    EXPECT_LT(static_cast<size_t>(syncs.back() / 8) + 8, sector - bytes) << "no room after it";
    std::vector<uint8_t> g = f;
    g.erase(g.begin() + static_cast<std::ptrdiff_t>(sync - bytes),
            g.begin() + static_cast<std::ptrdiff_t>(sync));
    g.insert(g.begin() + static_cast<std::ptrdiff_t>(sector - bytes), bytes, 0);
    return g;
}

// What a read gave: the status of each read in order and the pixels.
struct Walked {
    std::vector<int16_t> statuses;
    std::vector<uint8_t> pixels;
    uint16_t damaged = 0;
    int64_t mostHeld = 0;  // the library's memory after a read, at most
};

struct ReadSetup {
    int16_t colour = PCD_RGB;
    int16_t threads = 1;
    int16_t strict = 0;
};

int Components(int16_t colour) {
    return colour == PCD_GRAY ? 1 : 3;
}

PcdImage OpenAt16(const std::vector<uint8_t>& f, const ReadSetup& s) {
    EXPECT_EQ(PcdSetThreads(s.threads), PCD_OK);
    EXPECT_EQ(PcdSetStrict(s.strict), PCD_OK);
    PcdImage im = 0;
    EXPECT_EQ(pcd::OpenMemoryImage(f.data(), f.size(), &im), PCD_OK);
    EXPECT_EQ(PcdSetResolution(im, PCD_RES_16BASE), PCD_OK);
    EXPECT_EQ(PcdSetColorMode(im, s.colour), PCD_OK);
    return im;
}

void Restore() {
    EXPECT_EQ(PcdSetThreads(1), PCD_OK);
    EXPECT_EQ(PcdSetStrict(0), PCD_OK);
}

// Rows [top, bottom) of the open image into their place in `pixels`.
int16_t ReadBand(PcdImage im, int top, int bottom, int16_t colour, std::vector<uint8_t>* pixels,
                 int left = 0, int right = kW) {
    const int32_t rowBytes = kW * Components(colour);
    PcdRect r{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
              static_cast<int16_t>(bottom)};
    uint8_t* bottomRow =
        pixels->data() + static_cast<size_t>(bottom - 1) * rowBytes + left * Components(colour);
    return PcdReadRect(im, &r, bottomRow, -rowBytes);
}

// The level read in bands of `band` rows from the top, until one fails.
Walked WalkDown(const std::vector<uint8_t>& f, const ReadSetup& s, int band) {
    Walked w;
    w.pixels.assign(static_cast<size_t>(kW) * kH * Components(s.colour), 0);
    const int64_t before = pcd::BytesInUse();
    PcdImage im = OpenAt16(f, s);
    for (int top = 0; top < kH; top += band) {
        w.statuses.push_back(ReadBand(im, top, std::min(kH, top + band), s.colour, &w.pixels));
        w.mostHeld = std::max(w.mostHeld, pcd::BytesInUse() - before);
        if (w.statuses.back() != PCD_OK)
            break;
    }
    EXPECT_EQ(PcdGetDamage(im, PCD_RES_16BASE, &w.damaged), PCD_OK);
    PcdClose(im);
    Restore();
    return w;
}

// The level in one read (the whole level's decoding).
const Walked& Whole(const std::string& name, const std::vector<uint8_t>& f, const ReadSetup& s) {
    static std::map<std::string, Walked> made;
    const std::string key = name + "/" + std::to_string(s.colour) + "/" + std::to_string(s.strict);
    auto it = made.find(key);
    if (it == made.end())
        it = made.emplace(key, WalkDown(f, s, kH)).first;
    return it->second;
}

enum Walks { kNever, kAlways, kInColour, kInGray };

struct File {
    std::string name;
    std::vector<uint8_t> bytes;
    int16_t strict;
    // Whether the walk goes on to the end, or leaves to the whole level
    // (in gray its chroma rows are neither found nor decoded).
    Walks walks = kNever;
};

const std::vector<File>& Files() {
    static const std::vector<File> files = [] {
        const std::vector<uint8_t>& intact = Small().file;
        pcdw::StreamLayout descending, interleaved;
        descending.rowOrder = pcdw::RowOrder::kDescending;
        interleaved.rowOrder = pcdw::RowOrder::kInterleaved;
        const size_t endRow = 2 * kH;
        auto chromaRow = [](int plane, int row) {  // stream row of a C1 or C2 row
            return static_cast<size_t>(kH + 2 * row + (plane == pcd::kPlaneC2));
        };
        // In a picture whose rows differ: luma row 5 given again amid the
        // chroma rows with row 9's codes, row 11 at the end with row 13's;
        // row 40 given early with row 30's, and then its own.
        const std::vector<uint8_t>& picture = LayoutFile(pcdw::StreamLayout{}, false).file;
        std::vector<uint8_t> twice = WithRowCopied(picture, 13, HeaderOf(pcd::kPlaneY, 11), endRow);
        twice = WithRowCopied(twice, 9, HeaderOf(pcd::kPlaneY, 5), chromaRow(pcd::kPlaneC2, 500));
        twice = WithRowCopied(twice, 30, HeaderOf(pcd::kPlaneY, 40), 20);
        // Syncs lost: luma row 1000 and C1 row 700 filled from below, or
        // 300 rows, too many.
        const std::vector<int64_t> at = SyncBits(intact);
        const size_t c1Row700 = chromaRow(pcd::kPlaneC1, 700);
        const std::vector<uint8_t> lost =
            WithSyncsBroken(WithSyncsBroken(intact, at, 1000, 1001), at, c1Row700, c1Row700 + 1);
        const std::vector<uint8_t> ruined = WithSyncsBroken(intact, at, 900, 1200);
        // Chroma residuals all zero: one code a plane, so any other bit
        // is no code. A bit amid C1 row 700's codes breaks that row only.
        const std::vector<uint8_t>& neutral = LayoutFile(pcdw::StreamLayout{}, true).file;
        const std::vector<uint8_t> broken =
            WithBitFlipped(neutral, SyncBits(neutral).at(c1Row700) + 500);
        // A sync and the header of luma row 1500 amid luma row 1000's codes.
        std::vector<uint8_t> falseSync = intact;
        PutBits(falseSync, at[1000] + 400, pcd::kSync, pcd::kSyncBits);
        PutBits(falseSync, at[1000] + 400 + pcd::kSyncBits, HeaderOf(pcd::kPlaneY, 1500),
                pcd::kRowHeaderBits);
        // A whole row (row 7's, named row 3) amid the codes of row 1000.
        const std::vector<uint8_t> rowInRow = WithRowCopiedAt(
            picture, 7, HeaderOf(pcd::kPlaneY, 3), SyncBits(picture)[1000] + pcd::kRowStartBits);
        // No BASE*16 chroma rows at all: the chroma is BASE*4's.
        pcdw::WriterOptions lumaOnly;
        lumaOnly.base16Chroma = false;
        pcdw::Encoded noChroma;
        std::string error;
        EXPECT_TRUE(pcdw::EncodeYcc(pcdtest::MakePlanes(), lumaOnly, &noChroma, &error)) << error;
        // BASE*4 damaged: row 300's sync lost (filled from below); row 700's
        // codes, or the last row's, running over the next sync.
        const std::vector<uint8_t> base4Lost =
            WithSyncsBroken(intact, Base4SyncBits(intact), 300, 301);
        const std::vector<uint8_t> base4Over = WithBase4RowShort(intact, 701, 5);
        const std::vector<uint8_t> base4LastOver = WithBase4RowShort(intact, kH / 2, 5);
        std::vector<uint8_t> cutInChroma(intact.begin(), intact.begin() + at[3000] / 8);
        std::vector<uint8_t> cutBeforeEnd(intact.begin(), intact.begin() + at[endRow] / 8 + 1);
        return std::vector<File>{
            {"intact", intact, 0, kAlways},
            {"rows bottom first", LayoutFile(descending, false).file, 0, kAlways},
            {"chroma among luma", LayoutFile(interleaved, false).file, 0, kInColour},
            {"no chroma rows", noChroma.file, 0, kAlways},
            {"rows given twice", twice, 0, kAlways},
            {"rows given twice, strict", twice, 1, kAlways},
            {"lost rows", lost, 0},
            {"lost rows, strict", lost, 1},
            {"too many lost rows", ruined, 0},
            {"a row of broken codes", broken, 0, kInGray},
            {"a row of broken codes, strict", broken, 1, kInGray},
            {"a false sync amid a row", falseSync, 0},
            {"a row amid a row's codes", rowInRow, 0},
            {"cut among the chroma rows", cutInChroma, 0, kInGray},
            {"cut before the end row", cutBeforeEnd, 0, kAlways},
            {"a BASE*4 row lost", base4Lost, 0, kAlways},
            {"a BASE*4 row lost, strict", base4Lost, 1, kAlways},
            {"a BASE*4 row over the next sync", base4Over, 0},
            {"a BASE*4 row over the next sync, strict", base4Over, 1},
            {"the last BASE*4 row over the end sync", base4LastOver, 0},
        };
    }();
    return files;
}

// Every band of a walk is the whole read's; a whole read's failure comes at
// or before the last band, with the same status. A walk that goes on to the
// end (`walks`) never holds the level's planes; one that leaves it holds
// them as a whole read does.
void ExpectAsWhole(const Walked& walk, const Walked& whole, int band, bool walks, int16_t colour) {
    const int64_t planes = int64_t{kW} * kH * (colour == PCD_GRAY ? 2 : 3) / 2;
    if (walks) {
        EXPECT_LT(walk.mostHeld, planes);
    } else if (whole.statuses[0] == PCD_OK) {
        EXPECT_GE(walk.mostHeld, planes);  // kept when read whole
    }
    ASSERT_EQ(whole.statuses.size(), 1u);
    const int bands = (kH + band - 1) / band;
    if (whole.statuses[0] == PCD_OK) {
        ASSERT_EQ(walk.statuses.size(), static_cast<size_t>(bands));
        EXPECT_EQ(walk.statuses.back(), PCD_OK);
        EXPECT_TRUE(walk.pixels == whole.pixels);
        EXPECT_EQ(walk.damaged, whole.damaged);
    } else {
        ASSERT_LE(walk.statuses.size(), static_cast<size_t>(bands));
        EXPECT_EQ(walk.statuses.back(), whole.statuses[0]);
    }
}

// Each file in every colour code on one and on four threads (a window of
// 64 and of kThreadWindow rows), in bands of 1, 7, 37 and 64 rows taken in turn so
// that every file meets several heights; the plain file in all of them.
TEST(PcdlibBandWalk, EveryBandIsTheWholeLevelsInEveryColourOnAnyThreadsAndFile) {
    const int bands[] = {1, 7, 37, 64};
    int turn = 0;
    for (const File& file : Files()) {
        if (getenv("ONLY") && file.name != getenv("ONLY"))
            continue;
        for (int16_t colour : {PCD_GRAY, PCD_YCC, PCD_RGB}) {
            const Walked& whole = Whole(file.name, file.bytes, {colour, 1, file.strict});
            for (int16_t threads : {1, 4}) {
                for (int band : bands) {
                    if (file.name != "intact" && band != bands[turn % 4])
                        continue;
                    SCOPED_TRACE(testing::Message() << file.name << ", colour " << colour << ", "
                                                    << threads << " threads, bands of " << band);
                    const bool walks = file.walks == kAlways ||
                                       file.walks == (colour == PCD_GRAY ? kInGray : kInColour);
                    ExpectAsWhole(WalkDown(file.bytes, {colour, threads, file.strict}, band), whole,
                                  band, walks, colour);
                }
                ++turn;
            }
        }
    }
}

// On four threads a walk holds two windows (one decoded ahead) where one
// thread holds one, and the helpers' readers: less than a quarter of the
// level's luma more, in every band height.
TEST(PcdlibBandWalk, AWalkOnThreadsHoldsLittleMoreThanOnOne) {
    for (const int band : {1, 37, 64}) {
        SCOPED_TRACE(testing::Message() << "bands of " << band);
        const Walked one = WalkDown(Small().file, {PCD_GRAY, 1, 0}, band);
        const Walked four = WalkDown(Small().file, {PCD_GRAY, 4, 0}, band);
        EXPECT_TRUE(four.pixels == one.pixels);
        EXPECT_GT(four.mostHeld, one.mostHeld);
        EXPECT_LT(four.mostHeld - one.mostHeld, int64_t{kW} * kH / 4);
    }
}

// The level below is held in a band too: a walk holds less than BASE*4's
// planes, gray and in colour, on one thread and on four, in bands at the
// window's height and of a row.
TEST(PcdlibBandWalk, AWalkHoldsLessThanTheLevelBelowsPlanes) {
    for (int16_t colour : {PCD_GRAY, PCD_RGB}) {
        const Walked& whole = Whole("intact", Small().file, {colour, 1, 0});
        const int64_t below = int64_t{kW / 2} * (kH / 2) * (colour == PCD_GRAY ? 2 : 3) / 2;
        for (int16_t threads : {1, 4}) {
            for (int band : {1, 64}) {
                SCOPED_TRACE(testing::Message() << "colour " << colour << ", " << threads
                                                << " threads, bands of " << band);
                pcd::ResetPeak();
                const int64_t before = pcd::BytesInUse();
                const Walked walk = WalkDown(Small().file, {colour, threads, 0}, band);
                EXPECT_LT(pcd::PeakBytes() - before, below);
                EXPECT_TRUE(walk.pixels == whole.pixels);
            }
        }
    }
}

TEST(PcdlibBandWalk, TheFilesShowWhatTheyAreMadeFor) {
    const Walked& intact = Whole("intact", Small().file, {PCD_YCC, 1, 0});
    ASSERT_EQ(intact.statuses[0], PCD_OK);
    auto file = [](const char* name) {
        for (const File& f : Files())
            if (f.name == name)
                return f;
        return File{};
    };
    const size_t rowBytes = kW * 3;
    auto rowOf = [&](const Walked& w, int y) {
        return std::vector<uint8_t>(w.pixels.begin() + y * rowBytes,
                                    w.pixels.begin() + (y + 1) * rowBytes);
    };
    auto whole = [&](const char* name) -> const Walked& {
        const File f = file(name);
        return Whole(f.name, f.bytes, {PCD_YCC, 1, f.strict});
    };
    // Row 5 takes its last claim's codes (row 9's), row 40 its own.
    const Walked& picture =
        Whole("picture", LayoutFile(pcdw::StreamLayout{}, false).file, {PCD_YCC, 1, 0});
    const Walked& twice = whole("rows given twice");
    ASSERT_EQ(twice.statuses[0], PCD_OK);
    EXPECT_NE(rowOf(twice, 5), rowOf(picture, 5));
    EXPECT_NE(rowOf(twice, 11), rowOf(picture, 11));
    EXPECT_EQ(rowOf(twice, 40), rowOf(picture, 40));
    EXPECT_EQ(rowOf(twice, 6), rowOf(picture, 6));
    EXPECT_EQ(twice.damaged, 0);
    EXPECT_EQ(whole("rows given twice, strict").statuses[0], PCD_OK);
    EXPECT_EQ(whole("lost rows").damaged, 2);
    EXPECT_EQ(whole("a row of broken codes").damaged, 1);
    EXPECT_NE(whole("a false sync amid a row").pixels, intact.pixels);
    // Row 1000's codes break on the sync amid them: it is filled from
    // below, and row 3 takes the row found there.
    const Walked& rowInRow = whole("a row amid a row's codes");
    EXPECT_NE(rowOf(rowInRow, 3), rowOf(picture, 3));
    EXPECT_EQ(rowInRow.damaged, 1);
    for (const char* failing :
         {"lost rows, strict", "too many lost rows", "a row of broken codes, strict",
          "cut among the chroma rows", "a BASE*4 row lost, strict",
          "a BASE*4 row over the next sync, strict"})
        EXPECT_NE(whole(failing).statuses[0], PCD_OK) << failing;
    // BASE*4 row 300 filled from below, row 700 too (its codes break on
    // the next sync), the last row too (its codes break on the end sync):
    // each shows in the BASE*16 rows above it.
    struct Base4Case {
        const char* name;
        const Walked& made;  // the file it was made from
        int y;               // a BASE*16 row over the damaged row
    };
    const Base4Case base4[] = {{"a BASE*4 row lost", intact, 600},
                               {"a BASE*4 row over the next sync", intact, 1400},
                               {"the last BASE*4 row over the end sync", intact, 2046}};
    for (const Base4Case& c : base4) {
        const Walked& w = whole(c.name);
        ASSERT_EQ(w.statuses[0], PCD_OK) << c.name;
        EXPECT_NE(rowOf(w, c.y), rowOf(c.made, c.y)) << c.name << ", row " << c.y;
        EXPECT_EQ(rowOf(w, c.y - 8), rowOf(c.made, c.y - 8)) << c.name << ", row " << c.y;
    }
    EXPECT_EQ(Whole("cut before the end row", file("cut before the end row").bytes, {PCD_YCC, 1, 0})
                  .statuses[0],
              PCD_OK);
}

// A walk interrupted by other reads: a rectangle above the window, a piece
// of a row, another level, a band that jumps down; each read is the whole
// level's.
TEST(PcdlibBandWalk, OtherReadsAmidAWalkAreTheWholeLevels) {
    const ReadSetup s{PCD_RGB, 1, 0};
    const Walked& whole = Whole("intact", Small().file, s);
    ASSERT_EQ(whole.statuses[0], PCD_OK);
    struct Step {
        int top, bottom, left, right;
        int16_t resolution;
    };
    const std::vector<Step> steps = {
        {0, 7, 0, kW, PCD_RES_16BASE},         {7, 14, 0, kW, PCD_RES_16BASE},
        {3, 9, 0, kW, PCD_RES_16BASE},   // above the window: whole
        {0, 7, 0, kW, PCD_RES_16BASE},   // a walk again
        {7, 70, 0, kW, PCD_RES_16BASE},  // taller than a window: whole
        {0, 7, 0, kW, PCD_RES_16BASE},         {300, 307, 0, kW, PCD_RES_16BASE},  // jumps down
        {307, 308, 100, 2000, PCD_RES_16BASE},                                     // piece of a row
        {0, 7, 0, kW, PCD_RES_16BASE},         {0, 7, 0, 1536, PCD_RES_4BASE},     // another level
        {7, 14, 0, kW, PCD_RES_16BASE},        {2040, 2048, 0, kW, PCD_RES_16BASE},
    };
    PcdImage im = OpenAt16(Small().file, s);
    std::vector<uint8_t> out(whole.pixels.size());
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "rows " << st.top << "-" << st.bottom << " columns "
                                        << st.left << "-" << st.right);
        ASSERT_EQ(PcdSetResolution(im, st.resolution), PCD_OK);
        std::fill(out.begin(), out.end(), 0);
        ASSERT_EQ(ReadBand(im, st.top, st.bottom, s.colour, &out, st.left, st.right), PCD_OK);
        if (st.resolution != PCD_RES_16BASE)
            continue;
        for (int y = st.top; y < st.bottom; ++y) {
            const size_t at = (static_cast<size_t>(y) * kW + st.left) * 3;
            ASSERT_TRUE(std::equal(out.begin() + at, out.begin() + at + (st.right - st.left) * 3,
                                   whole.pixels.begin() + at))
                << "row " << y;
        }
    }
    PcdClose(im);
    Restore();
}

struct AbortAt {
    int calls = 0;
    int at = 0;
};

int16_t CountedAbort(void* data) {
    auto* a = static_cast<AbortAt*>(data);
    return ++a->calls == a->at ? 1 : 0;
}

// Stopped amid the walk in bands of `band` (7 unless told), at question
// `at` (while decoding a window, delivering, or taking a window decoded
// ahead): that read fails, and the reads after it (the same band again,
// then on down) give the whole level's rows.
void ExpectAnAbortStopsThatReadOnly(int16_t threads, int at, int band = 7) {
    const ReadSetup s{PCD_YCC, threads, 0};
    const Walked& whole = Whole("intact", Small().file, s);
    SCOPED_TRACE(testing::Message()
                 << threads << " threads, bands of " << band << ", abort at question " << at);
    PcdImage im = OpenAt16(Small().file, s);
    AbortAt abort{0, at};
    ASSERT_EQ(PcdSetAbortProc(im, CountedAbort, &abort), PCD_OK);
    std::vector<uint8_t> out(whole.pixels.size(), 0);
    int aborted = 0;
    for (int top = 0; top < kH; top += band) {
        const int bottom = std::min(kH, top + band);
        const int16_t st = ReadBand(im, top, bottom, s.colour, &out);
        if (st == PCD_ERR_ABORTED) {
            ++aborted;
            EXPECT_EQ(abort.calls, at);
            ASSERT_EQ(PcdSetAbortProc(im, nullptr, nullptr), PCD_OK);
            ASSERT_EQ(ReadBand(im, top, bottom, s.colour, &out), PCD_OK);
        } else {
            ASSERT_EQ(st, PCD_OK);
        }
    }
    EXPECT_EQ(aborted, 1);
    EXPECT_TRUE(out == whole.pixels);
    PcdClose(im);
    Restore();
}

TEST(PcdlibBandWalk, AnAbortAmidTheWalkStopsThatReadOnly) {
    for (int16_t threads : {1, 4})
        for (int at = 1; at <= 24; at += threads == 1 ? 1 : 5)
            ExpectAnAbortStopsThatReadOnly(threads, at);
}

// The questions asked up to the read of rows [top, top + band) in bands of
// `band`, and in it.
std::pair<int, int> QuestionsBeforeAndIn(int16_t threads, int top, int band = 7) {
    const ReadSetup s{PCD_YCC, threads, 0};
    PcdImage im = OpenAt16(Small().file, s);
    AbortAt count{0, 0};
    EXPECT_EQ(PcdSetAbortProc(im, CountedAbort, &count), PCD_OK);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 3);
    int before = 0;
    for (int y = 0; y <= top; y += band) {
        before = count.calls;
        EXPECT_EQ(ReadBand(im, y, y + band, s.colour, &out), PCD_OK);
    }
    PcdClose(im);
    Restore();
    return {before, count.calls - before};
}

// On four threads the window below is decoded ahead while the reads go on
// in the one above: the first read below it asks the questions of its
// decoding, and an abort at any of them is that read's. Each window ahead
// starts kThreadWindow / band reads below the one before: in bands of 7
// the first starts in the window's last rows (126 of 128); in bands of 37
// the windows end at odd rows (0 to 128, 111 to 239, 222 to 350), each
// starting in the one before, and the second ahead is taken.
TEST(PcdlibBandWalk, AnAbortWhenAWindowDecodedAheadIsTakenStopsThatReadOnly) {
    for (const auto& [band, windowsDown] : {std::pair{7, 1}, std::pair{37, 2}}) {
        const int top = windowsDown * (kThreadWindow / band) * band;
        const auto [before, in] = QuestionsBeforeAndIn(4, top, band);
        ASSERT_GT(in, band);  // the rows delivered and the window's decoding
        for (int at = before + 1; at <= before + in; at += 3)
            ExpectAnAbortStopsThatReadOnly(4, at, band);
    }
}

// Reads on four threads that leave the window decoded ahead untaken: a
// band that jumps down past where the next read was due (and past rows no
// read then reaches, checked at the last band), one that starts above it
// (still in the window), a read above the window and one of another level.
// Each read is the whole level's, and a file whose rows fail the walk's
// checks in a window dropped fails as a whole read does.
TEST(PcdlibBandWalk, AWindowDecodedAheadAndDroppedLeavesItsRowsToTheReadsAfter) {
    struct Step {
        int top, bottom;
        int16_t resolution;
    };
    constexpr int w = kThreadWindow;
    const std::vector<Step> steps = {
        {0, 64, PCD_RES_16BASE},      {64, w, PCD_RES_16BASE},          // the ahead of w on
        {w, w + 64, PCD_RES_16BASE},  {w + 64, 2 * w, PCD_RES_16BASE},  // taken, 2w on ahead
        {1472, 1536, PCD_RES_16BASE},  // past it (and C1 and BASE*4 row 700): dropped
        {1536, 1600, PCD_RES_16BASE}, {1950, 2010, PCD_RES_16BASE},  // before the next
        {2010, 2048, PCD_RES_16BASE}, {900, 960, PCD_RES_16BASE},    // above the window
        {0, 64, PCD_RES_4BASE},       {960, 1024, PCD_RES_16BASE},   // another level
    };
    for (const char* name :
         {"intact", "rows given twice", "lost rows", "lost rows, strict", "a row of broken codes",
          "a row of broken codes, strict", "a false sync amid a row",
          "a BASE*4 row over the next sync, strict"}) {
        const File* file = nullptr;
        for (const File& f : Files())
            if (f.name == name)
                file = &f;
        ASSERT_NE(file, nullptr) << name;
        const ReadSetup s{PCD_RGB, 4, file->strict};
        const Walked& whole = Whole(file->name, file->bytes, {PCD_RGB, 1, file->strict});
        PcdImage im = OpenAt16(file->bytes, s);
        std::vector<uint8_t> out(whole.pixels.size());
        int16_t last = PCD_OK;
        for (const Step& st : steps) {
            SCOPED_TRACE(testing::Message() << name << ", rows " << st.top << "-" << st.bottom);
            ASSERT_EQ(PcdSetResolution(im, st.resolution), PCD_OK);
            std::fill(out.begin(), out.end(), 0);
            const int bottom = st.resolution == PCD_RES_16BASE ? st.bottom : st.top + 1;
            last = ReadBand(im, st.top, bottom, s.colour, &out, 0,
                            st.resolution == PCD_RES_16BASE ? kW : 1536);
            if (last != PCD_OK)
                break;
            if (st.resolution != PCD_RES_16BASE)
                continue;
            if (st.bottom == kH) {  // the rows no read reached checked
                EXPECT_EQ(whole.statuses[0], PCD_OK) << "a failure missed by the last band";
                uint16_t damaged = 0;
                EXPECT_EQ(PcdGetDamage(im, PCD_RES_16BASE, &damaged), PCD_OK);
                EXPECT_EQ(damaged, whole.damaged);
            }
            if (whole.statuses[0] != PCD_OK)
                continue;
            const size_t from = static_cast<size_t>(st.top) * kW * 3;
            const size_t to = static_cast<size_t>(st.bottom) * kW * 3;
            ASSERT_TRUE(
                std::equal(out.begin() + from, out.begin() + to, whole.pixels.begin() + from));
        }
        EXPECT_EQ(last, whole.statuses[0]) << name;
        PcdClose(im);
        Restore();
    }
}

}  // namespace
