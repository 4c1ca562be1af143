// coded_levels.h - what the decoding strategies share: the file's map and,
// for its coded levels (BASE*4, BASE*16), the streams' Huffman tables, the
// walk over a stream's rows, and the failure policy.
#ifndef PCDLIB_SRC_CODED_LEVELS_H
#define PCDLIB_SRC_CODED_LEVELS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "file_map.h"
#include "format.h"
#include "huffman.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"
#include "request.h"
#include "settings.h"
#include "source.h"
#include "sync_scan.h"
#include "workers.h"

namespace pcd {

// Where a row's entry lies in the per-row arrays of a coded level (rows
// seen, row index): the h luma rows, then the h/2 rows of C1, then of C2.
// `index` is the plane index: 0 Y, 1 C1, 2 C2.
inline size_t RowSlot(int h, int index, int row) {
    return static_cast<size_t>(index == 0 ? row : h + (index - 1) * (h / 2) + row);
}
// The plane index and the row in the plane of a slot.
inline int SlotIndex(int h, int slot) {
    return slot < h ? 0 : 1 + (slot - h) / (h / 2);
}
inline int SlotRow(int h, int slot) {
    return slot < h ? slot : (slot - h) % (h / 2);
}

// The table sectors of a coded level at `offset`, as many of their bytes
// as the source holds, read into `raw`; `*avail` gets how many.
// PCD_ERR_TRUNCATED when the source ends before them or the read fails.
using TableSectors = uint8_t[kTableSectors * kSector];
int16_t ReadTableSectors(const Source* source, int64_t offset, TableSectors& raw, size_t* avail);

class CodedLevels {
public:
    CodedLevels() = default;
    ~CodedLevels() { DropTables(); }
    CodedLevels(const CodedLevels&) = delete;
    CodedLevels& operator=(const CodedLevels&) = delete;

    // The failure policy: a coded level whose own data failed to decode
    // (its tables, its rows; not for lack of memory, not aborted) answers
    // the same on every later read. Fail applies it to a status and
    // returns the status; Failed gives what a level answers (0: not failed).
    int16_t Fail(int level, int16_t status) {
        if (status != PCD_OK && status != PCD_ERR_MEMORY && status != PCD_ERR_ABORTED)
            failed_[level] = status;
        return status;
    }
    int16_t Failed(int level) const { return failed_[level]; }

    // Locates a coded level's stream and loads its tables; `*startByte`
    // gets the stream's first byte. The tables are filled side by side and,
    // with more than one thread, the stream's syncs found for FindRows in
    // the same round.
    int16_t Prepare(int level, int64_t* startByte);

    // Prepare in steps, for a round that runs other tasks too: BeginPrepare
    // on this thread, the tasks of `fills` and `spans` in the round, then
    // EndPrepare, which answers as Prepare. Without EndPrepare (the other
    // tasks failed) the level's outcome is not kept by the policy.
    class Preparation {
    public:
        TaskGroup fills, spans;

    private:
        friend class CodedLevels;
        // A level's tables loaded in steps: read and begun in order on
        // this thread, filled side by side, then the first failure in order
        // counts.
        struct TableLoad {
            TableSectors raw;
            size_t at[3] = {};
            int begun = 0;            // tables begun, to be filled
            int16_t status = PCD_OK;  // of the read, or of the table after the last begun
            int16_t filled[3] = {};
        };
        static void Fill(void* self, int i, int);
        static void Span(void* self, int k, int worker);
        CodedLevels* coded = nullptr;
        int level = 0;
        StreamPlace place;
        int16_t located = PCD_OK;
        bool loading = false, scanning = false;
        int64_t fromBit = 0, endBit = 0;  // of the scan
        TableLoad load;
        SideBySideScan scan;
    };
    void BeginPrepare(int level, Preparation* p);
    int16_t EndPrepare(Preparation* p, int64_t* startByte);

    // Table of plane index 0 Y, 1 C1, 2 C2 of the prepared level.
    const HuffmanTable& Table(int index) const { return *tables_[index]; }
    FileMap& map() { return map_; }
    const FileMap& map() const { return map_; }
    const Source* source() const { return map_.source(); }

    // Walks the coded rows of a level's stream from `startByte` and hands
    // each to `onRow(index, row, reader)` (plane index 0 Y, 1 C1, 2 C2; row
    // in the plane; a reader positioned at its first code, to be left after
    // its last), which decodes it and returns a status. With more than one
    // thread the walk decodes the rows itself, two side by side, and hands
    // each to `useRow(index, row, codesBit, residuals, worker)` (its first
    // code's bit, its residuals, the thread's number 0 to Threads() - 1) on
    // several threads at once (for distinct rows), with the outcome of one. Stops at a row number
    // at or past the height, where the level's sectors end (FileMap::RowsEndBit), where the file
    // ends, or, when `chroma` is false, at the first chroma row after every luma row (chroma rows
    // among the luma rows are decoded and dropped, not given); then PCD_ERR_TRUNCATED (file ended)
    // or PCD_ERR_CORRUPT (stream ended) if a needed row was never given. A row given twice takes
    // its last residuals. A BASE*16 stream that ends properly after its luma rows, with no chroma
    // row at all, is whole: its chroma is the upsampled BASE*4 chroma. `seen` gets a byte per row
    // slot (RowSlot), 1 where the row was given.
    //
    // Damaged rows: unless Strict(), a walk that meets corrupt data walks
    // again and resynchronises: a row whose codes are no codes, or run over
    // the next sync, or with an unknown plane, is damaged and not given,
    // and decoding goes on at the next sync. The level then reads while at
    // most one needed row in kDamageShare is missing (Damaged counts them);
    // a file that ends early stays PCD_ERR_TRUNCATED.
    // Failures go through the policy.
    //
    // Side by side, the tasks of `alongside` (when given: independent of
    // the rows) run in the round that decodes the rows, after theirs; its
    // `ran` tells whether they did (not when the walk went in order or was
    // stopped).
    struct Alongside {
        TaskGroup tasks;
        bool ran = false;
    };
    template <typename OnRow, typename UseRow>
    int16_t Walk(int64_t startByte, int level, bool chroma, const RectRequest& req, BitReader* br,
                 Buffer<uint8_t>* seen, OnRow onRow, UseRow useRow,
                 Alongside* alongside = nullptr) {
        damaged_[level] = 0;
        if (Threads() > 1) {
            bool done = false;
            const int16_t st =
                WalkSideBySide(startByte, level, chroma, req, seen, useRow, alongside, &done);
            if (done)
                return Fail(level, st);
        }
        auto one = [&](int index, int row) { return onRow(index, row, *br); };
        int16_t st = WalkRows(startByte, level, chroma, req, br, seen, false, one);
        if (st == PCD_ERR_CORRUPT && !Strict())
            st = WalkRows(startByte, level, chroma, req, br, seen, true, one);
        if (st == PCD_OK)
            map_.StreamEnded(level, br->BitPosition());
        return Fail(level, st);
    }
    // Rows of `level` its last decode filled from the level below.
    int Damaged(int level) const { return damaged_[level]; }

    static constexpr int kDamageShare = 16;
    // Rows decoded side by side: tasks of neighbouring rows, about this
    // many for each thread (a thread that falls behind is helped out), of
    // at most so many rows.
    static constexpr int kTasksPerThread = 16;
    static constexpr int kMostRowsPerTask = 32;
    // Rows of a task when `count` rows are decoded on `threads`: two at
    // the least, decoded side by side (a row alone decodes at two thirds
    // of the speed).
    static int RowsPerTask(int count, int threads) {
        return std::clamp(count / (threads * kTasksPerThread), 2, kMostRowsPerTask);
    }

    // ---- the rows of a stream found by their syncs (the side-by-side walk, a walk in bands) ----
    // The syncs of a level's stream, and the rows they give in order up to
    // the one that stops the stream (`rows` of the `n` syncs).
    struct StreamRows {
        Buffer<SyncAt> syncs;
        Buffer<int32_t> slots;  // RowSlot; bit 31: the row's last claim
        int n = 0;
        int rows = 0;
        bool stopped = false;  // by a sync (rows < n), not by the file's end
    };
    // Finds the syncs of `level`'s stream from `startByte` (on Threads()
    // threads). True when the rows they give are what the walk in order
    // gives, provided every row's codes decode and end before the next
    // sync: every needed row is given and the stream stops as WalkRows
    // stops it. `seen` as Walk's then.
    bool FindRows(int64_t startByte, int level, bool chroma, StreamRows* found,
                  Buffer<uint8_t>* seen);
    // Where the codes of found row k must end: the start of the next sync.
    static int64_t NextSyncStart(const StreamRows& found, int k) {
        return k + 1 < found.n ? found.syncs[k + 1].codes - kRowStartBits : INT64_MAX;
    }
    // The first of the found rows before sync k of `level`'s stream whose
    // codes could reach that sync: rows [first, k) begin less than a row's
    // most bits (kMaxCodeBits a code) before it.
    static int FirstRowReaching(const StreamRows& found, int level, int k) {
        const int64_t syncStart = found.syncs[k].codes - kRowStartBits;
        const int64_t mostBits = int64_t{kMaxCodeBits} * kLevelWidth[level];
        int first = k;
        while (first > 0 && found.syncs[first - 1].codes + mostBits > syncStart) --first;
        return first;
    }
    // Found rows to decode, what their decoding gave; entry k is found row
    // order[k] (k itself when order is null).
    struct FoundRows {
        const SyncAt* syncs;
        const int32_t* slots;  // RowSlot; bit 31: the row's last claim
        int64_t* ends;
        int16_t* statuses;
        const int32_t* order = nullptr;
    };
    // Entries [0, count) of `found` decoded side by side on `threads`
    // threads with `readers` (two for each, buffers made) into `residuals`
    // (two rows of the level's width for each), the last claims handed to
    // useRow as Walk hands them, and then the tasks of `alongside`. The
    // abort procedure is asked on this thread once for every 64 rows.
    // False when it asked to stop.
    template <typename UseRow>
    bool DecodeSideBySide(int level, const FoundRows& found, int count, int threads,
                          BitReader* readers, int8_t* residuals, const RectRequest& req,
                          UseRow& useRow, const TaskGroup& alongside = {}) const;
    // A walk that is not Walk (in bands) starts: no rows filled yet.
    void ClearDamage(int level) { damaged_[level] = 0; }

private:
    void BeginTables(int level, int64_t offset, Preparation::TableLoad* load);
    int16_t EndTables(int level, const Preparation::TableLoad& load);
    void DropTables();
    // The syncs Prepare found for the next FindRows of the same stream.
    struct FoundSyncs {
        int level = 0;  // 0: none
        int64_t fromBit = 0, endBit = 0;
        bool ok = false;
        int n = 0;
        Buffer<SyncAt> syncs;
    };
    static int SyncsMax(int level) { return 2 * kLevelHeight[level] + 64; }
    // The syncs of `level`'s stream in [fromBit, endBit): those Prepare
    // found, or found now (ScanSyncsSideBySide's answer).
    bool ScanSyncsOf(int level, int64_t fromBit, int64_t endBit, Buffer<SyncAt>* out, int* n);
    template <typename OnRow>
    int16_t WalkRows(int64_t startByte, int level, bool chroma, const RectRequest& req,
                     BitReader* br, Buffer<uint8_t>* seen, bool resync, OnRow onRow);
    // After a row decoded with status `st` from `codesBit`: whether it is
    // whole (its codes stop before the next sync). Reads the next row's
    // header when the search for that sync found it (`*ahead`).
    bool RowWhole(BitReader* br, int64_t codesBit, int16_t st, int64_t limitBit, int* plane,
                  int* row, bool* ahead) const;
    // Rows the walk must have given: all luma rows, and chroma rows unless
    // the stream stopped properly before any.
    template <typename UseRow>
    int16_t WalkSideBySide(int64_t startByte, int level, bool chroma, const RectRequest& req,
                           Buffer<uint8_t>* seen, UseRow useRow, Alongside* alongside, bool* done);
    // Rows [k, end) of `found` (one or two) decoded side by side into
    // `residuals` (a row's width each) with `readers` (as many), the last
    // claims handed to useRow.
    template <typename UseRow>
    void DecodeFound(int level, const FoundRows& found, int k, int end, BitReader* readers,
                     int8_t* residuals, int worker, UseRow& useRow) const;
    // The row search's bound (the level's sectors, the most filler).
    int64_t FillerEndBit(int64_t startByte, int level) const;
    int64_t RowsLimitBit(int64_t startByte, int level) const {
        return std::min(FillerEndBit(startByte, level), map_.RowsEndBit(level));
    }
    static size_t RowsNeeded(int level, bool chroma, bool chromaGiven, bool sourceEnded);
    int16_t Finish(int level, const Buffer<uint8_t>& seen, size_t needed, bool sourceEnded,
                   bool resync);

    FileMap map_;
    int16_t failed_[kHighestLevel + 1] = {};
    int damaged_[kHighestLevel + 1] = {};
    HuffmanTable* tables_[3] = {};  // of the level whose tables are loaded
    int tablesLevel_ = 0;
    FoundSyncs prepared_;
};

template <typename OnRow>
int16_t CodedLevels::WalkRows(int64_t startByte, int level, bool chroma, const RectRequest& req,
                              BitReader* br, Buffer<uint8_t>* seen, bool resync, OnRow onRow) {
    const int h = kLevelHeight[level];
    const bool coded16 = level == kLevel16Base;
    if (!seen->Reset(static_cast<size_t>(h) * 2))
        return PCD_ERR_MEMORY;
    std::memset(seen->data(), 0, seen->bytes());
    if (!br->Init(source(), startByte * 8))
        return PCD_ERR_MEMORY;
    const int64_t fillerEnd = FillerEndBit(startByte, level);
    auto limit = [&] { return RowsLimitBit(startByte, level); };
    int64_t limitBit = limit();
    constexpr int kRowsPerAbortCheck = 64;
    bool sourceEnded = false;
    bool chromaGiven = false;
    bool ahead = false;  // the next row's header is read
    int counted = 0;
    int lumaRows = 0;  // distinct luma rows given
    int plane = 0;
    int row = 0;
    for (;;) {
        if (!ahead && !br->NextRow(&plane, &row, limitBit)) {
            if (br->BitPosition() + kRowStartBits > source()->size() * 8) {
                sourceEnded = true;
                break;
            }
            if (limitBit == fillerEnd && !resync)
                return PCD_ERR_CORRUPT;  // stopped by the bound, not by the file
            // The level's sectors end here; when rows are missing they may
            // go on past a false BASE*16 sector.
            if (limitBit != fillerEnd &&
                RowsNeeded(level, chroma, chromaGiven, false) >
                    static_cast<size_t>(std::count(seen->data(), seen->data() + h * 2, 1)) &&
                map_.PassBase16Sector()) {
                limitBit = limit();
                continue;
            }
            break;
        }
        ahead = false;
        if (row >= h)
            break;
        int index = -1;
        if (plane == kPlaneY) {
            index = 0;
            lumaRows += (*seen)[RowSlot(h, 0, row)] == 0;
        } else if (coded16 && (plane == kPlaneC1 || plane == kPlaneC2)) {
            if (!chroma && lumaRows == h)
                break;  // luma rows usually come first: all of them are in
            if (!chroma) {
                // Dropped; a damaged one is passed over at the next sync.
                const int16_t st = br->DecodeRow(Table(plane - 1), nullptr, kLevelWidth[level] / 2);
                if (st != PCD_OK && !resync)
                    return st;
                continue;
            }
            index = plane - 1;
            row >>= 1;
            chromaGiven = true;
        } else if (!resync) {
            return PCD_ERR_CORRUPT;
        } else {
            continue;  // an unknown plane: a damaged header
        }
        const int64_t codesBit = br->BitPosition();
        const int16_t st = onRow(index, row);
        const int slotRow = row;
        bool whole = st == PCD_OK;
        if (resync && (st == PCD_OK || st == PCD_ERR_CORRUPT))
            whole = RowWhole(br, codesBit, st, limitBit, &plane, &row, &ahead);
        else if (st != PCD_OK)
            return st;
        uint8_t& given = (*seen)[RowSlot(h, index, slotRow)];
        if (whole)
            given = 1;
        else if (st == PCD_OK)
            given = 0;  // written from damaged codes: filled from below
        if (++counted % kRowsPerAbortCheck == 0 && Aborted(req))
            return PCD_ERR_ABORTED;
    }
    // A level the file holds gives every row: missing rows mean the file
    // ends early, or (when the stream ended) that it is corrupt.
    return Finish(level, *seen, RowsNeeded(level, chroma, chromaGiven, sourceEnded), sourceEnded,
                  resync);
}

// The rows decoded side by side: the syncs are found first and each row
// decoded from its own; accepted (`*done`) when that is what the walk in
// order gives: every row's codes end before the next sync, none fails, and
// the stream stops as WalkRows would stop it with all rows given. Anything
// else (damage, false syncs, filler bounds) leaves it to WalkRows.
template <typename UseRow>
void CodedLevels::DecodeFound(int level, const FoundRows& found, int k, int end, BitReader* readers,
                              int8_t* residuals, int worker, UseRow& useRow) const {
    const int h = kLevelHeight[level];
    const int w = kLevelWidth[level];
    BitReader::RowCodes codes[2] = {};
    int indexes[2] = {}, rowsIn[2] = {};
    bool lastClaims[2] = {};
    int64_t codesBits[2] = {};
    for (int i = 0; i < end - k; ++i) {
        const int at = found.order != nullptr ? found.order[k + i] : k + i;
        const int slot = found.slots[at] & INT32_MAX;
        indexes[i] = SlotIndex(h, slot);
        rowsIn[i] = SlotRow(h, slot);
        lastClaims[i] = found.slots[at] < 0;
        codesBits[i] = found.syncs[at].codes;
        readers[i].Init(source(), codesBits[i]);  // buffer kept: cannot fail
        codes[i] = {&readers[i], &Table(indexes[i]), residuals + static_cast<size_t>(i) * w,
                    indexes[i] == 0 ? w : w / 2, PCD_OK};
    }
    if (end - k == 2)
        BitReader::DecodeRowPair(codes[0], codes[1]);
    else
        codes[0].status = readers[0].DecodeRow(*codes[0].table, codes[0].out, codes[0].count);
    for (int i = 0; i < end - k; ++i) {
        int16_t st = codes[i].status;
        if (st == PCD_OK && lastClaims[i])
            st = useRow(indexes[i], rowsIn[i], codesBits[i], codes[i].out, worker);
        found.statuses[k + i] = st;
        found.ends[k + i] = readers[i].BitPosition();
    }
}

template <typename UseRow>
bool CodedLevels::DecodeSideBySide(int level, const FoundRows& found, int count, int threads,
                                   BitReader* readers, int8_t* residuals, const RectRequest& req,
                                   UseRow& useRow, const TaskGroup& alongside) const {
    // A task is a run of neighbouring rows, so that a thread's reader
    // goes on in the stream it holds instead of filling its window again;
    // the tasks running at once are far apart, so that each thread's rows
    // land in a stretch of the planes of their own.
    const int perTask = RowsPerTask(count, threads);
    const SpreadTasks spread(count, threads, perTask);
    std::atomic<int> rowsDone{0};
    auto task = [&](int t, int worker) {
        int8_t* res = residuals + static_cast<size_t>(worker) * 2 * kLevelWidth[level];
        int begin = 0, end = 0;
        spread.Items(t, &begin, &end);
        for (int k = begin; k < end; k += 2)
            DecodeFound(level, found, k, std::min(k + 2, end), &readers[2 * worker], res, worker,
                        useRow);
        rowsDone.fetch_add(end - begin, std::memory_order_relaxed);
    };
    // The abort procedure is asked once for every 64 rows decoded, as in
    // order, on this thread between its tasks and at the end.
    constexpr int kRowsPerAbortCheck = 64;
    int asked = 0;
    auto ask = [&](int due) {
        for (; asked < due; ++asked)
            if (Aborted(req))
                return false;
        return true;
    };
    auto poll = [&] { return ask(rowsDone.load(std::memory_order_relaxed) / kRowsPerAbortCheck); };
    const TaskGroup round[] = {GroupOf(spread.Tasks(), task), alongside};
    return RunTaskGroups(round, 2, threads, poll) && ask(count / kRowsPerAbortCheck);
}

template <typename UseRow>
int16_t CodedLevels::WalkSideBySide(int64_t startByte, int level, bool chroma,
                                    const RectRequest& req, Buffer<uint8_t>* seen, UseRow useRow,
                                    Alongside* alongside, bool* done) {
    const int threads = Threads();
    StreamRows sr;
    Buffer<int64_t> ends;
    Buffer<int16_t> statuses;
    BitReader readers[2 * kMaxThreads];  // two for each thread
    Buffer<int8_t> residuals;            // two rows for each thread
    if (!FindRows(startByte, level, chroma, &sr, seen))
        return PCD_OK;  // in order
    if (!ends.Reset(static_cast<size_t>(sr.n)) || !statuses.Reset(static_cast<size_t>(sr.n)) ||
        !residuals.Reset(static_cast<size_t>(kLevelWidth[level]) * 2 * threads))
        return PCD_OK;
    for (int t = 0; t < 2 * threads; ++t)
        if (!readers[t].Reserve(BitReader::kRowsBufferBytes))
            return PCD_OK;
    const FoundRows found{sr.syncs.data(), sr.slots.data(), ends.data(), statuses.data()};
    const TaskGroup none;
    const bool stopped =
        !DecodeSideBySide(level, found, sr.rows, threads, readers, residuals.data(), req, useRow,
                          alongside != nullptr ? alongside->tasks : none);
    if (stopped) {
        *done = true;
        return PCD_ERR_ABORTED;
    }
    if (alongside != nullptr)
        alongside->ran = true;
    for (int k = 0; k < sr.rows; ++k) {
        if (statuses[k] != PCD_OK || ends[k] > NextSyncStart(sr, k))
            return PCD_OK;
    }
    map_.StreamEnded(level, sr.stopped ? sr.syncs[sr.rows].codes : source()->size() * 8);
    *done = true;
    return PCD_OK;
}

}  // namespace pcd

#endif
