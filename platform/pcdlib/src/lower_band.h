// lower_band.h - the level below a walk of BASE*16 in bands, itself in a
// band: BASE*4's rows decoded from their syncs as the windows above come to
// need them, from BASE's rows read from the file as those need them, so
// that the walk holds neither level whole.
//
// Banded only when BASE*4's stream gives each row once and in order, as the
// syncs find them (CodedLevels::FindRows): a row is then what the walk in
// order gives as long as its codes decode and end before the next sync. So
// every row decoded is checked; so is, before a row is used, every earlier
// row whose codes could reach its sync, and, with the first rows, every row
// that could reach the sync that stops the stream. A row that fails is the
// walk's to leave (the level is then read whole, as BandWalk leaves it);
// the rows no window used are checked with the last band.
#ifndef PCDLIB_SRC_LOWER_BAND_H
#define PCDLIB_SRC_LOWER_BAND_H

#include <cstdint>

#include "coded_levels.h"
#include "huffman.h"
#include "memory.h"
#include "planes.h"
#include "request.h"

namespace pcd {

class LowerBand {
public:
    // Begin's answer when BASE*4 is not to be banded: decode it whole.
    static constexpr int16_t kNotBanded = 2;
    // Not a status of the library: a row failed its check.
    static constexpr int16_t kRowFailed = 1;

    LowerBand() = default;
    ~LowerBand() { End(); }
    LowerBand(const LowerBand&) = delete;
    LowerBand& operator=(const LowerBand&) = delete;

    // Finds BASE*4's rows (and tells the map where its stream ends) and
    // loads its table. PCD_OK, kNotBanded.
    int16_t Begin(CodedLevels& coded, bool chroma);
    void End();
    bool active() const { return planes_.level != 0; }
    // BASE*4's planes: bands of the rows used by the BASE*16 rows reached.
    const LevelPlanes& planes() const { return planes_; }

    // The BASE*4 rows BASE*16 luma rows [y0, y1) and chroma rows [c0, c1)
    // use, decoded now on `threads` threads with `readers` (two for each)
    // and `residuals` (two BASE*16 rows for each), and checked. The rows
    // held from the first of them on are kept; after Plan, the rows it
    // listed are taken as decoded. PCD_OK, PCD_ERR_MEMORY, kRowFailed.
    int16_t Reach(int y0, int y1, int c0, int c1, int threads, BitReader* readers,
                  int8_t* residuals);
    // The same rows listed to be decoded later, by Tasks() tasks (RunTask)
    // run before the next call; nothing listed when memory runs out. The
    // rows used before them must be held already: they are kept as they are.
    void Plan(int y0, int y1, int c0, int c1);
    int Tasks() const;
    // With a thread's two readers and two BASE*16 rows of residuals.
    void RunTask(int task, BitReader* readers, int8_t* residuals);
    // Every row not checked yet, checked: PCD_OK, kRowFailed.
    int16_t CheckRest(int threads, BitReader* readers, int8_t* residuals);
    // The abort procedure asked once for every 64 rows decoded since it was
    // last asked; false when it asked to stop.
    bool Ask(const RectRequest& req);

private:
    // The rows listed to decode: entries of list_, bit 31 set on those only
    // to be checked.
    static constexpr int32_t kCheckOnly = INT32_MIN;
    enum : uint8_t { kUnchecked = 0, kGood = 1, kBad = 2, kListed = 3 };

    // Makes the band hold BASE*4 rows [a, b) and chroma rows [ca, cb) and
    // lists the rows it did not hold; false when out of memory.
    bool List(int a, int b, int ca, int cb);
    // List for the rows BASE*16 luma rows [y0, y1) and chroma rows
    // [c0, c1) use; `*a`, `*b` get the BASE*4 luma rows.
    bool ListUsedBy(int y0, int y1, int c0, int c1, int* a, int* b);
    // BASE's rows that BASE*4 rows [a, b), chroma rows [ca, cb) use, read
    // into base_; false when the file holds no such rows.
    bool ReadBase(int a, int b, int ca, int cb);
    void DropBands();
    void ListRow(int k, bool checkOnly);
    void ListRowsReaching(int k);
    void DecodeRows(int i, int end, BitReader* readers, int8_t* residuals);
    void DecodeListed(int threads, BitReader* readers, int8_t* residuals);
    int16_t Checked(int a, int b) const;

    const CodedLevels* coded_ = nullptr;
    HuffmanTable* table_ = nullptr;
    CodedLevels::StreamRows found_;
    Buffer<uint8_t> state_;  // by row: kUnchecked, kGood, kBad, kListed
    Buffer<int32_t> list_;
    int listed_ = 0;
    int decoded_ = 0;  // rows decoded since the abort procedure was asked
    bool stopChecked_ = false;
    LevelPlanes planes_;     // BASE*4 bands
    LevelPlanes base_;       // BASE bands
    Buffer<uint8_t> pairs_;  // BASE row pairs as read
};

}  // namespace pcd

#endif
