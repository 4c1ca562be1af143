// writer_codes.h - the writer's Huffman codes and coded streams: code
// lengths from residual counts, canonical codes, the stored tables, the
// rows of a coded level as a bit stream.
#ifndef PCDLIB_SRC_WRITER_CODES_H
#define PCDLIB_SRC_WRITER_CODES_H

#include <cstdint>
#include <vector>

#include "pcdlib/pcd_writer.h"

namespace pcdw {

struct Code {
    int length = 0;
    uint16_t bits = 0;  // aligned to the top bit
};

// A code table: the code of residual r at r + kResidualBias.
using CodeTable = std::vector<Code>;
constexpr int kResidualBias = 128;

// A table of codes for the residuals in the given shape; kFitted: of at
// most 16 bits fitted to their counts, residuals never seen getting no
// code.
CodeTable TableFor(const std::vector<int8_t>& residuals, TableShape shape = TableShape::kFitted);

// Appends the table in its stored form.
void PutTable(std::vector<uint8_t>& out, const CodeTable& codes);

// One coded row: its plane code, row number and residuals, coded with
// tables[table].
struct CodedRow {
    int plane;
    int number;
    const int8_t* residuals;
    int count;
    int table;
};

// The coded stream of rows followed by the end row (row number `height`).
// Each sync follows `fillerBits` zero bits after the last code of the row
// before it. `rowOffsets` gets the byte in which each row's sync starts.
std::vector<uint8_t> Stream(const std::vector<CodedRow>& rows, const std::vector<CodeTable>& tables,
                            int height, int fillerBits, std::vector<uint32_t>* rowOffsets);

}  // namespace pcdw

#endif
