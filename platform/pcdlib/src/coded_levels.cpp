#include "coded_levels.h"

namespace pcd {

int16_t CodedLevels::Prepare(int level, int64_t* startByte) {
    StreamPlace place;
    int16_t st = map_.Locate(level, &place);
    if (st == PCD_OK)
        st = LoadTables(level, place.tables);
    if (st != PCD_OK)
        return Fail(level, st);
    *startByte = place.rows;
    return PCD_OK;
}

int16_t CodedLevels::LoadTables(int level, int64_t offset) {
    if (tablesLevel_ == level)
        return PCD_OK;
    DropTables();
    uint8_t raw[kTableSectors * kSector];
    const int64_t left = source()->size() - offset;
    if (left <= 0)
        return PCD_ERR_TRUNCATED;
    const size_t avail = static_cast<size_t>(left < kTableSectors * kSector ? left : sizeof raw);
    if (!source()->Read(offset, raw, avail))
        return PCD_ERR_TRUNCATED;
    size_t at = 0;
    for (int i = 0; i < FileMap::TableCount(level); ++i) {
        tables_[i] = New<HuffmanTable>();
        if (tables_[i] == nullptr)
            return PCD_ERR_MEMORY;
        size_t used = 0;
        const int16_t st = ParseHuffmanTable(raw + at, avail - at, tables_[i], &used);
        if (st != PCD_OK)
            return st;
        at += used;
    }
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

}  // namespace pcd
