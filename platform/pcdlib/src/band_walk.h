// band_walk.h - the third decoding strategy, for reads that walk down
// BASE*16 in full-width bands: the level below in a band of its own
// (LowerBand; whole when it is held already or is not to be banded), the
// stream's rows found by their syncs (CodedLevels::FindRows), and a window
// of rows decoded as the reads reach them, in memory used again for every
// window.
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
#include "lower_band.h"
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
    // Luma rows of a window on one thread.
    static constexpr int kWindowRows = 64;
    // ... on several, where the window below is decoded ahead while this
    // one is delivered, so that two are held; in colour (gray reads as
    // fast in windows of kWindowRows). A larger window (a quarter of the
    // level was measured) reads no faster and holds more memory.
    static constexpr int kThreadWindowRows = 2 * kWindowRows;
    // Threads a window is decoded on at the most.
    static constexpr int kMostThreads = 4;

    // True when `req` begins a walk: BASE*16 at full width from the top,
    // not taller than a window on one thread (so that whether a read is
    // walked does not depend on the threads), and the walk's memory within
    // the limit.
    static bool Begins(const RectRequest& req);
    ~BandWalk() { End(nullptr); }
    // True when the walk serves `req`: its level, in colour if it decodes
    // chroma, at full width, not above the window, not taller than it.
    bool Serves(const RectRequest& req, bool chroma) const;
    bool active() const { return lower_.level != 0 || band_.active(); }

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
    // Rows a batch writes: luma [yFrom, yTo), chroma [cFrom, cTo).
    struct Fresh {
        int yFrom = 0, yTo = 0, cFrom = 0, cTo = 0;
    };
    int Height() const { return kLevelHeight[kLevel16Base]; }
    const LevelPlanes& Lower() const { return band_.active() ? band_.planes() : lower_; }
    // The level below's rows that rows `fresh` use, decoded now.
    int16_t ReachLower(const Fresh& fresh);
    // ... planned to be decoded with the window ahead (from `top`, reads
    // of `height`): those of the window after it; their tasks.
    int PlanLower(int top, int height);
    // Makes `*planes` hold luma rows [y0, y1) and the chroma rows they
    // use, keeping those it holds; the rows it did not hold in `*fresh`.
    // Rows `from` holds are copied from it (when not null).
    bool MoveTo(LevelPlanes* planes, int y0, int y1, Fresh* fresh, const LevelPlanes* from) const;
    // Adds the rows `fresh` needs, the chroma rows with no claim
    // upsampled into `*planes`. False when a luma row has none.
    bool AddFresh(const Fresh& fresh, LevelPlanes* planes);
    // Hands row `row` of plane `index` (residual `r`) to `*planes` when
    // `fresh` has it.
    void UseRow(const Fresh& fresh, LevelPlanes* planes, int index, int row, const int8_t* r) const;
    // Whether the `count` rows decoded are what the walk in order gives.
    int16_t Check(int count) const;
    // While the caller delivers from the window, the helpers decode the
    // one the next read would move it to (reads of the height of `req`
    // going on down) into ahead_; TakeAhead moves the window there when
    // `req` is that read, DropAhead drops it otherwise.
    void StartAhead(const CodedLevels& coded, const RectRequest& req);
    // True when it did (the window's statuses in `*status`: PCD_OK,
    // PCD_ERR_ABORTED, kLeaveToWhole).
    bool TakeAhead(const RectRequest& req, int16_t* status);
    // DropAhead leaves its rows unchecked, as if never added.
    void DropAhead();
    static void AheadTask(void* walk, int task, int worker);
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

    LevelPlanes lower_;  // whole
    LowerBand band_;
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
    Fresh fresh_;
    // The window decoded ahead: from luma row aheadTop_ (-1 none), the
    // batch's `aheadCount_` rows in order_, tasks of aheadPerTask_ rows,
    // the rows' batches before it.
    LevelPlanes ahead_;
    Fresh aheadFresh_;
    int aheadTop_ = -1;
    int aheadCount_ = 0;
    int aheadPerTask_ = 1;
    int aheadTasks_ = 0;  // of the window's rows; the level below's after them
    const CodedLevels* aheadCoded_ = nullptr;
    Buffer<int32_t> batchBefore_;  // by entry of order_
    // Rows decoded for each time the abort procedure is asked.
    static constexpr int kRowsPerAbortCheck = 64;
    bool checkedAll_ = false;
    BitReader readers_[2 * kMaxThreads];
    Buffer<int8_t> residuals_;
};

}  // namespace pcd

#endif
