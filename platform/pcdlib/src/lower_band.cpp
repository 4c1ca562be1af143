#include "lower_band.h"

#include <algorithm>
#include <cstring>

#include "file_map.h"
#include "upsample.h"
#include "workers.h"

namespace pcd {
namespace {

constexpr int kLevel = kLevel4Base;
// BASE*4 rows a task decodes: neighbours, so that its reader goes on in
// the stream it holds.
constexpr int kRowsPerTask = 8;
// BASE row pairs read at once.
constexpr int kPairsPerRead = 8;

int16_t LoadLumaTable(const Source* source, int64_t offset, HuffmanTable* table) {
    TableSectors raw;
    size_t avail = 0;
    if (const int16_t read = ReadTableSectors(source, offset, raw, &avail); read != PCD_OK)
        return read;
    size_t used = 0;
    return ParseHuffmanTable(raw, avail, table, &used);
}

}  // namespace

int16_t LowerBand::Begin(CodedLevels& coded, bool chroma) {
    End();
    StreamPlace place;
    if (coded.Failed(kLevel) != 0 || coded.map().Locate(kLevel, &place) != PCD_OK)
        return kNotBanded;
    table_ = New<HuffmanTable>();
    Buffer<uint8_t> seen;
    const int h = kLevelHeight[kLevel];
    if (table_ == nullptr || LoadLumaTable(coded.source(), place.tables, table_) != PCD_OK ||
        !coded.FindRows(place.rows, kLevel, chroma, &found_, &seen) || found_.rows != h ||
        !state_.Reset(static_cast<size_t>(h)) || !list_.Reset(static_cast<size_t>(h)) ||
        !pairs_.Reset(static_cast<size_t>(kPairsPerRead) * 3 * kLevelWidth[kLevelBase])) {
        End();
        return kNotBanded;
    }
    for (int k = 0; k < h; ++k) {
        if (found_.slots[k] != (k | INT32_MIN)) {
            End();
            return kNotBanded;
        }
    }
    std::fill(state_.data(), state_.data() + h, kUnchecked);
    coded.map().StreamEnded(
        kLevel, found_.stopped ? found_.syncs[found_.rows].codes : coded.source()->size() * 8);
    coded.ClearDamage(kLevel);
    coded_ = &coded;
    listed_ = decoded_ = 0;
    stopChecked_ = false;
    planes_.level = kLevel;
    planes_.chroma = base_.chroma = chroma;
    base_.level = kLevelBase;
    return PCD_OK;
}

void LowerBand::End() {
    Delete(table_);
    table_ = nullptr;
    found_ = CodedLevels::StreamRows{};
    state_.Clear();
    list_.Clear();
    pairs_.Clear();
    listed_ = 0;
    planes_.Clear();
    base_.Clear();
    coded_ = nullptr;
}

void LowerBand::ListRow(int k, bool checkOnly) {
    state_[k] = kListed;
    list_[listed_++] = checkOnly ? (k | kCheckOnly) : k;
}

// The rows before found row k whose codes could reach its sync.
void LowerBand::ListRowsReaching(int k) {
    const int first = CodedLevels::FirstRowReaching(found_, kLevel, k);
    for (int j = k - 1; j >= first; --j)
        if (state_[j] == kUnchecked)
            ListRow(j, true);
}

bool LowerBand::ReadBase(int a, int b, int ca, int cb) {
    const int w = kLevelWidth[kLevelBase];
    const int h = kLevelHeight[kLevelBase];
    int y0 = 0, y1 = 0, c0 = 0, c1 = 0;
    RowsBelow(a, b, h, &y0, &y1);
    RowsBelow(ca, cb, h / 2, &c0, &c1);
    // Row pairs: two luma rows, a row of C1 and of C2.
    int p0 = y0 >> 1, p1 = (y1 + 1) >> 1;
    if (c1 > c0) {
        p0 = y1 > y0 ? std::min(p0, c0) : c0;
        p1 = std::max(p1, c1);
    }
    if (p1 <= p0)
        return true;
    const int firstRow = MoveBand(&base_.y, w, h, 2 * p0, 2 * (p1 - p0));
    if (firstRow < 0 || (base_.chroma && (MoveBand(&base_.c1, w / 2, h / 2, p0, p1 - p0) < 0 ||
                                          MoveBand(&base_.c2, w / 2, h / 2, p0, p1 - p0) < 0)))
        return false;
    const int first = firstRow / 2;
    // A few pairs a read: a read for each row would cost more than the
    // rows' decoding.
    const int64_t pairBytes = int64_t{3} * w;
    for (int p = first; p < p1; p += kPairsPerRead) {
        const int n = std::min(kPairsPerRead, p1 - p);
        if (!coded_->source()->Read(FileMap::UncodedOffset(kLevelBase) + p * pairBytes,
                                    pairs_.data(), static_cast<size_t>(n * pairBytes)))
            return false;
        for (int i = 0; i < n; ++i) {
            const uint8_t* pair = pairs_.data() + i * pairBytes;
            std::memcpy(base_.y.Row(2 * (p + i)), pair, static_cast<size_t>(2 * w));
            if (base_.chroma) {
                std::memcpy(base_.c1.Row(p + i), pair + 2 * w, static_cast<size_t>(w / 2));
                std::memcpy(base_.c2.Row(p + i), pair + 2 * w + w / 2, static_cast<size_t>(w / 2));
            }
        }
    }
    return true;
}

// Nothing held: a band that failed to move or to fill holds no rows.
void LowerBand::DropBands() {
    for (LevelPlanes* planes : {&planes_, &base_})
        planes->y.height = planes->c1.height = planes->c2.height = 0;
}

bool LowerBand::List(int a, int b, int ca, int cb) {
    listed_ = 0;
    const int w = kLevelWidth[kLevel];
    const int h = kLevelHeight[kLevel];
    const int first = MoveBand(&planes_.y, w, h, a, b - a);
    int cFirst = 0;
    if (planes_.chroma) {
        cFirst = MoveBand(&planes_.c1, w / 2, h / 2, ca, cb - ca);
        if (cFirst >= 0 && MoveBand(&planes_.c2, w / 2, h / 2, ca, cb - ca) < 0)
            cFirst = -1;
    }
    if (first < 0 || cFirst < 0) {
        DropBands();
        return false;
    }
    if (!ReadBase(first, b, cFirst, planes_.chroma ? cb : 0)) {
        // No BASE rows for them (the file is short, or no memory): they
        // fail, and the level read whole tells why.
        DropBands();
        for (int k = first; k < b; ++k) state_[k] = kBad;
        return true;
    }
    // BASE*4's chroma is BASE's upsampled.
    for (int c = cFirst; planes_.chroma && c < cb; ++c) {
        UpRow(base_.c1, c, planes_.c1.Row(c));
        UpRow(base_.c2, c, planes_.c2.Row(c));
    }
    for (int k = first; k < b; ++k) ListRow(k, false);
    if (b > a)
        ListRowsReaching(a);
    // Past the sync that stops the stream the walk in order would go on to
    // rows never found: the rows that could reach it are checked first.
    if (!stopChecked_ && found_.stopped)
        ListRowsReaching(found_.rows);
    stopChecked_ = true;
    return true;
}

// Listed rows [i, end) (one or two), side by side with `readers` (as many)
// into `residuals` (a BASE*16 row's width each).
void LowerBand::DecodeRows(int i, int end, BitReader* readers, int8_t* residuals) {
    const int w = kLevelWidth[kLevel];
    BitReader::RowCodes codes[2] = {};
    int rows[2] = {};
    for (int n = 0; n < end - i; ++n) {
        rows[n] = list_[static_cast<size_t>(i + n)] & INT32_MAX;
        readers[n].Init(coded_->source(), found_.syncs[rows[n]].codes);  // buffer kept
        codes[n] = {&readers[n], table_,
                    residuals + static_cast<size_t>(n) * kLevelWidth[kLevel16Base], w, PCD_OK};
    }
    if (end - i == 2)
        BitReader::DecodeRowPair(codes[0], codes[1]);
    else
        codes[0].status = readers[0].DecodeRow(*table_, codes[0].out, w);
    for (int n = 0; n < end - i; ++n) {
        const int k = rows[n];
        const bool good = codes[n].status == PCD_OK &&
                          readers[n].BitPosition() <= CodedLevels::NextSyncStart(found_, k);
        if (good && (list_[static_cast<size_t>(i + n)] & kCheckOnly) == 0)
            UpRowPlusResidual(base_.y, k, codes[n].out, planes_.y.Row(k));
        state_[k] = good ? kGood : kBad;
    }
}

int LowerBand::Tasks() const {
    return (listed_ + kRowsPerTask - 1) / kRowsPerTask;
}

void LowerBand::RunTask(int task, BitReader* readers, int8_t* residuals) {
    const int end = std::min(listed_, (task + 1) * kRowsPerTask);
    for (int i = task * kRowsPerTask; i < end; i += 2)
        DecodeRows(i, std::min(i + 2, end), readers, residuals);
}

void LowerBand::DecodeListed(int threads, BitReader* readers, int8_t* residuals) {
    const size_t perThread = 2 * static_cast<size_t>(kLevelWidth[kLevel16Base]);
    auto task = [&](int t, int worker) {
        RunTask(t, &readers[2 * worker], residuals + perThread * worker);
    };
    RunTasks(0, Tasks(), threads, task);
    decoded_ += listed_;
    listed_ = 0;
}

int16_t LowerBand::Checked(int a, int b) const {
    auto good = [&](int from, int to) {
        return std::all_of(state_.data() + from, state_.data() + to,
                           [](uint8_t s) { return s == kGood; });
    };
    auto reachingGood = [&](int k) {
        return good(CodedLevels::FirstRowReaching(found_, kLevel, k), k);
    };
    if (!good(a, b) || (b > a && !reachingGood(a)) ||
        (found_.stopped && !reachingGood(found_.rows)))
        return kRowFailed;
    return PCD_OK;
}

bool LowerBand::ListUsedBy(int y0, int y1, int c0, int c1, int* a, int* b) {
    int ca = 0, cb = 0;
    RowsBelow(y0, y1, kLevelHeight[kLevel], a, b);
    if (planes_.chroma)
        RowsBelow(c0, c1, kLevelHeight[kLevel] / 2, &ca, &cb);
    return List(*a, *b, ca, cb);
}

int16_t LowerBand::Reach(int y0, int y1, int c0, int c1, int threads, BitReader* readers,
                         int8_t* residuals) {
    int a = 0, b = 0;
    if (!ListUsedBy(y0, y1, c0, c1, &a, &b))
        return PCD_ERR_MEMORY;
    DecodeListed(threads, readers, residuals);
    return Checked(a, b);
}

void LowerBand::Plan(int y0, int y1, int c0, int c1) {
    int a = 0, b = 0;
    if (ListUsedBy(y0, y1, c0, c1, &a, &b))
        decoded_ += listed_;
}

int16_t LowerBand::CheckRest(int threads, BitReader* readers, int8_t* residuals) {
    listed_ = 0;
    const int h = kLevelHeight[kLevel];
    for (int k = 0; k < h; ++k)
        if (state_[k] == kUnchecked)
            ListRow(k, true);
    DecodeListed(threads, readers, residuals);
    const bool good = std::count(state_.data(), state_.data() + h, kGood) == h;
    return good ? int16_t{PCD_OK} : kRowFailed;
}

bool LowerBand::Ask(const RectRequest& req) {
    constexpr int kRowsPerAbortCheck = 64;
    while (decoded_ >= kRowsPerAbortCheck) {
        decoded_ -= kRowsPerAbortCheck;
        if (Aborted(req))
            return false;
    }
    return true;
}

}  // namespace pcd
