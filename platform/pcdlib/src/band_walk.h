// band_walk.h - the third decoding strategy, for reads that walk down
// BASE*16 in full-width bands: the level below whole, the stream's rows
// found by their syncs (CodedLevels::FindRows), and a window of rows
// decoded as the reads reach them, in memory used again for every window.
//
// The pixels are the whole level's. The window's rows are decoded from
// their last claims as the side-by-side walk decodes them, and that is what
// the walk in order gives as long as every row's codes decode and end
// before the next sync. So every row decoded is checked; so is, before a
// row's pixels are used, every earlier row whose codes could reach its
// sync (a row's codes span at most kMaxCodeBits bits a code), and, at the
// start, every row that could reach the sync that stops the stream. Any
// row that fails the check ends the walk (kLeaveToWhole): the read and
// those after it are the whole level's, decoded in order, which also
// handles damaged rows, strict mode and the failure policy. The rows no
// read reached are checked at the last band.
#ifndef PCDLIB_SRC_BAND_WALK_H
#define PCDLIB_SRC_BAND_WALK_H

#include <cstdint>

#include "coded_levels.h"
#include "huffman.h"
#include "memory.h"
#include "planes.h"
#include "request.h"
#include "settings.h"

namespace pcd {

class BandWalk {
public:
    // Not a status of the library: the walk cannot go on, the level is to
    // be read whole.
    static constexpr int16_t kLeaveToWhole = 1;
    // Luma rows of a window on one thread (on several, a quarter of the
    // level).
    static constexpr int kWindowRows = 64;
    // Threads a window is decoded on at the most.
    static constexpr int kMostThreads = 4;

    // True when `req` begins a walk: BASE*16 at full width from the top,
    // not taller than a window on one thread (so that whether a read is
    // walked does not depend on the threads), and the walk's memory within
    // the limit.
    static bool Begins(const RectRequest& req);
    // True when the walk serves `req`: its level, in colour if it decodes
    // chroma, at full width, not above the window, not taller than it.
    bool Serves(const RectRequest& req, bool chroma) const;
    bool active() const { return lower_.level != 0; }

    // Starts a walk of BASE*16: the level below taken from `*below` when
    // it serves, decoded otherwise; the stream's rows found. Statuses as
    // DecodeWhole, and kLeaveToWhole when the rows found are not what the
    // walk in order gives (the walk is then not started).
    int16_t Begin(CodedLevels& coded, bool chroma, const RectRequest& req, LevelPlanes* below);
    // Decodes what the rows of req.rect need into window(). PCD_OK,
    // PCD_ERR_MEMORY, PCD_ERR_ABORTED, kLeaveToWhole; the walk is to be
    // ended on anything but PCD_OK.
    int16_t Reach(const CodedLevels& coded, const RectRequest& req);
    const LevelPlanes& window() const { return window_; }
    // Ends the walk, handing the level below to `*below` (when not null).
    void End(LevelPlanes* below);

private:
    int Height() const { return kLevelHeight[kLevel16Base]; }
    // Moves the window down to luma rows [y0, y1), keeping the rows it
    // holds there, and decodes the others.
    int16_t Advance(const CodedLevels& coded, int y0, int y1, const RectRequest& req);
    // Adds the claims of row slot `slot` (those before its last only to be
    // checked), and the rows to check before its last claim is used.
    // False when the slot has no claim.
    bool AddSlot(int slot);
    void AddRow(int k);
    void AddRowsReaching(int k);
    // Decodes and checks the rows added. PCD_OK, PCD_ERR_ABORTED,
    // kLeaveToWhole.
    int16_t DecodeAdded(const CodedLevels& coded, const RectRequest& req);

    LevelPlanes lower_;
    LevelPlanes window_;  // bands of rows (Plane::row0)
    int rows_ = 0;        // luma rows a window holds at most
    int threads_ = 1;
    CodedLevels::StreamRows found_;
    Buffer<int32_t> lastClaim_;  // by RowSlot: the last found row; -1 none
    Buffer<int32_t> prevClaim_;  // by found row: the slot's claim before; -1 none
    Buffer<int32_t> batchOf_;    // by found row: the batch it was decoded in; 0 never
    int batch_ = 0;
    // The batch: found rows in the order added, what decoding gave.
    Buffer<int32_t> order_;
    Buffer<int64_t> ends_;
    Buffer<int16_t> statuses_;
    int added_ = 0;
    // Rows a batch writes: luma [yFrom_, yTo_), chroma [cFrom_, cTo_).
    int yFrom_ = 0, yTo_ = 0, cFrom_ = 0, cTo_ = 0;
    bool checkedAll_ = false;
    BitReader readers_[2 * kMaxThreads];
    Buffer<int8_t> residuals_;
};

}  // namespace pcd

#endif
