/*
 * Readies a coded level for decoding and judges what its rows amount to. BeginPrepare locates the
 * stream, starts its Huffman tables and plans the sync scan; the planned tasks then run, and
 * EndPrepare gathers their results, so the three must come in that order. Syncs found there wait
 * in prepared_ until FindRows takes them, through ScanSyncsOf, to decide whether rows can be
 * decoded independently of each other. RowWhole, RowsNeeded and Finish hold the rules for whole,
 * needed and missing rows.
 */
#include "coded_levels.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pcd {

int16_t ReadTableSectors(const Source* source, int64_t offset, TableSectors& raw, size_t* avail) {
    const int64_t left = source->size() - offset;
    if (left <= 0)
        return PCD_ERR_TRUNCATED;
    *avail = static_cast<size_t>(std::min<int64_t>(left, sizeof raw));
    return source->Read(offset, raw, *avail) ? int16_t{PCD_OK} : int16_t{PCD_ERR_TRUNCATED};
}

int16_t CodedLevels::Prepare(int level, int64_t* startByte) {
    Preparation p;
    BeginPrepare(level, &p);
    const TaskGroup round[] = {p.fills, p.spans};
    RunTaskGroups(round, 2, Threads());
    return EndPrepare(&p, startByte);
}

void CodedLevels::Preparation::Fill(void* self, int i, int) {
    Preparation& p = *static_cast<Preparation*>(self);
    // Each task writes only its own table and its own status entry, so the fills need no lock.
    p.load.filled[i] = FillHuffmanTable(p.load.raw + p.load.at[i], p.coded->tables_[i]);
}

void CodedLevels::Preparation::Span(void* self, int k, int worker) {
    static_cast<Preparation*>(self)->scan.Task(k, worker);
}

void CodedLevels::BeginPrepare(int level, Preparation* p) {
    p->coded = this;
    p->level = level;
    p->located = map_.Locate(level, &p->place);
    // Tables of the level loaded last are kept. Then load.begun stays 0 and its status PCD_OK,
    // which leaves the fill group empty and still lets the scan go ahead.
    p->loading = p->located == PCD_OK && tablesLevel_ != level;
    if (p->loading)
        BeginTables(level, p->place.tables, &p->load);
    // The syncs are of no use when the tables fail.
    p->scanning = p->located == PCD_OK && p->load.status == PCD_OK && Threads() > 1;
    if (p->scanning) {
        p->fromBit = p->place.rows * 8;
        p->endBit = RowsLimitBit(p->place.rows, level);
        p->scan.Plan(source(), p->fromBit, p->endBit, SyncsMax(level), Threads());
    }
    p->fills = {p->load.begun, &Preparation::Fill, p};
    p->spans = {p->scan.Tasks(), &Preparation::Span, p};
}

int16_t CodedLevels::EndPrepare(Preparation* p, int64_t* startByte) {
    // Syncs of an earlier Prepare go before any failure can return, so FindRows cannot pick up
    // stale ones.
    prepared_.level = 0;
    prepared_.syncs.Clear();
    const int16_t st = p->located != PCD_OK ? p->located
                       : p->loading         ? EndTables(p->level, p->load)
                                            : int16_t{PCD_OK};
    if (st != PCD_OK)
        return Fail(p->level, st);
    if (p->scanning) {
        prepared_.ok = p->scan.Finish(&prepared_.syncs, &prepared_.n);
        prepared_.level = p->level;
        prepared_.fromBit = p->fromBit;
        prepared_.endBit = p->endBit;
    }
    *startByte = p->place.rows;
    return PCD_OK;
}

void CodedLevels::BeginTables(int level, int64_t offset, Preparation::TableLoad* load) {
    // This also clears tablesLevel_, so a load that fails halfway is not taken for loaded tables
    // next time.
    DropTables();
    size_t avail = 0;
    load->status = ReadTableSectors(source(), offset, load->raw, &avail);
    // The tables lie back to back, so where one starts is known only once the one before it has
    // been begun. The loop ends at the first failure, and begun then counts just the tables that
    // can be filled.
    for (size_t next = 0; load->status == PCD_OK && load->begun < FileMap::TableCount(level);) {
        HuffmanTable*& t = tables_[load->begun];
        t = New<HuffmanTable>();
        size_t used = 0;
        load->status = t == nullptr ? static_cast<int16_t>(PCD_ERR_MEMORY)
                                    : BeginHuffmanTable(load->raw + next, avail - next, t, &used);
        if (load->status == PCD_OK) {
            load->at[load->begun++] = next;
            next += used;
        }
    }
}

int16_t CodedLevels::EndTables(int level, const Preparation::TableLoad& load) {
    // Fill failures are looked at first: those tables lie before the one whose status stopped the
    // loop, so the first failure in stream order is the one reported.
    for (int i = 0; i < load.begun; ++i)
        if (load.filled[i] != PCD_OK)
            return load.filled[i];
    if (load.status != PCD_OK)
        return load.status;
    tablesLevel_ = level;
    return PCD_OK;
}

void CodedLevels::DropTables() {
    for (auto*& t : tables_) {
        Delete(t);
        t = nullptr;
    }
    tablesLevel_ = 0;
}

bool CodedLevels::RowWhole(BitReader* br, int64_t codesBit, int16_t st, int64_t limitBit,
                           int* plane, int* row, bool* ahead) const {
    const int64_t end = br->BitPosition();
    br->Init(source(), codesBit);  // buffer kept: cannot fail
    // A sync before the end of a decoded row's codes was run over; after
    // codes that are no codes, the next sync is where decoding goes on.
    const int64_t lookTo = st == PCD_OK ? std::min(limitBit, end - 1 + kRowStartBits) : limitBit;
    *ahead = br->NextRow(plane, row, lookTo);
    // The search moved the reader, so it is put back to the end of the codes for the next row to
    // be read from there.
    if (st == PCD_OK && !*ahead) {
        br->Init(source(), end);
        return true;
    }
    return false;
}

bool CodedLevels::FindRows(int64_t startByte, int level, bool chroma, StreamRows* found,
                           Buffer<uint8_t>* seen) {
    const int h = kLevelHeight[level];
    const int64_t limitBit = RowsLimitBit(startByte, level);
    const bool toFileEnd = limitBit >= source()->size() * 8;
    int n = 0;
    if (!ScanSyncsOf(level, startByte * 8, limitBit, &found->syncs, &n))
        return false;  // too many syncs, or no memory
    found->n = n;
    // Twice the height covers the h luma rows and the h/2 rows of each chroma plane.
    if (!seen->Reset(static_cast<size_t>(h) * 2) || !found->slots.Reset(static_cast<size_t>(n)))
        return false;
    std::memset(seen->data(), 0, seen->bytes());
    // The rows in order up to the one that stops the stream.
    const SyncAt* syncs = found->syncs.data();
    int32_t* slots = found->slots.data();
    bool chromaGiven = false;
    int rows = 0;
    for (; rows < n; ++rows) {
        const int plane = syncs[rows].header >> kRowPlaneShift;
        int row = (syncs[rows].header >> kRowNumberShift) & kRowNumberMask;
        if (row >= h)
            break;
        if (plane != kPlaneY && (level != kLevel16Base || plane == 1))
            return false;
        if (plane != kPlaneY && !chroma)
            break;
        const int index = plane == kPlaneY ? 0 : plane - 1;
        chromaGiven |= index != 0;
        // Chroma headers count in luma rows: row 10 of C1 is row 5 of its plane and gets slot h +
        // 5.
        slots[rows] = static_cast<int32_t>(RowSlot(h, index, index == 0 ? row : row >> 1));
    }
    found->rows = rows;
    found->stopped = rows < n;
    // Where the syncs run out before the file does, WalkRows has to decide, since it may move the
    // limit past a sector.
    if (!found->stopped && !toFileEnd)
        return false;
    // Going backwards, the first claim met for a slot is its last in the stream. With rows 5, 6, 5
    // the second 5 and the 6 get bit 31, the first 5 does not.
    for (int k = rows - 1; k >= 0; --k) {
        uint8_t& given = (*seen)[static_cast<size_t>(slots[k])];
        if (given == 0)
            slots[k] |= INT32_MIN;
        given = 1;
    }
    const size_t needed = RowsNeeded(level, chroma, chromaGiven, !found->stopped);
    // Luma slots come first, so the leading `needed` entries are exactly the rows required.
    return static_cast<size_t>(std::count(seen->data(), seen->data() + needed, 1)) == needed;
}

bool CodedLevels::ScanSyncsOf(int level, int64_t fromBit, int64_t endBit, Buffer<SyncAt>* out,
                              int* n) {
    // The prepared syncs serve one call at most, matching or not; the level is cleared by hand
    // because moving leaves plain numbers as they were.
    FoundSyncs prepared = std::move(prepared_);
    prepared_.level = 0;
    if (prepared.level != level || prepared.fromBit != fromBit || prepared.endBit != endBit)
        return ScanSyncsSideBySide(source(), fromBit, endBit, out, SyncsMax(level), n, Threads());
    *out = std::move(prepared.syncs);
    *n = prepared.n;
    return prepared.ok;
}

int64_t CodedLevels::FillerEndBit(int64_t startByte, int level) const {
    // No real stream is longer than its rows coded with the longest codes
    // (twice that for BASE*16, with its chroma); more than that, with 8 MiB
    // to spare for filler, is corrupt (filler in a huge file).
    constexpr int64_t kFillerBits = int64_t{8} * 1024 * 1024 * 8;
    const int64_t maxBits = static_cast<int64_t>(kLevelHeight[level]) *
                                (kRowStartBits + kMaxCodeBits * kLevelWidth[level]) *
                                (level == kLevel16Base ? 2 : 1) +
                            kFillerBits;
    return startByte * 8 + maxBits;
}

size_t CodedLevels::RowsNeeded(int level, bool chroma, bool chromaGiven, bool sourceEnded) {
    const size_t h = static_cast<size_t>(kLevelHeight[level]);
    // A stream that stops after its luma rows may do without chroma, but a file that ends there
    // may not: its chroma counts as missing and the level as truncated.
    const bool chromaNeeded = level == kLevel16Base && chroma && (chromaGiven || sourceEnded);
    return chromaNeeded ? h * 2 : h;
}

int16_t CodedLevels::Finish(int level, const Buffer<uint8_t>& seen, size_t needed, bool sourceEnded,
                            bool resync) {
    const size_t missing = static_cast<size_t>(std::count(seen.data(), seen.data() + needed, 0));
    if (missing == 0)
        return PCD_OK;
    if (sourceEnded)
        return PCD_ERR_TRUNCATED;
    // With 4096 rows needed, 256 may be missing and 257 are corrupt. Without resync a single
    // missing row is too many.
    if (!resync || missing > needed / kDamageShare)
        return PCD_ERR_CORRUPT;
    damaged_[level] = static_cast<int>(missing);
    return PCD_OK;
}

}  // namespace pcd
