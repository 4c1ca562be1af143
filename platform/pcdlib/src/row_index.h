// row_index.h - the second decoding strategy, for a coded level whose
// planes do not fit the memory limit: the whole planes of the level below
// and the bit position of every coded row, from which bands of rows are
// decoded as they are read.
#ifndef PCDLIB_SRC_ROW_INDEX_H
#define PCDLIB_SRC_ROW_INDEX_H

#include <cstdint>

#include "coded_levels.h"
#include "memory.h"
#include "planes.h"
#include "request.h"

namespace pcd {

class RowIndex {
public:
    bool Serves(int level, bool chroma) const { return level_ == level && (chroma_ || !chroma); }

    // Decodes the level below `level` whole and walks the stream of
    // `level` once to note where each row starts. Statuses as DecodeWhole.
    int16_t Build(CodedLevels& coded, int level, bool chroma, const RectRequest& req);
    // Rows [y0, y1) of the indexed level (with the chroma rows they use
    // when `chroma`) into `band`. PCD_ERR_TRUNCATED, PCD_ERR_CORRUPT as the
    // rows' codes say, PCD_ERR_MEMORY.
    int16_t DecodeBand(const CodedLevels& coded, int y0, int y1, bool chroma,
                       LevelPlanes* band) const;
    void Clear();

private:
    LevelPlanes lower_;
    int level_ = 0;
    bool chroma_ = false;
    Buffer<int64_t> rows_;  // by RowSlot; -1: no residuals for that row
};

}  // namespace pcd

#endif
