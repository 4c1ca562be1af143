// stages.h - the stages of a BASE*16 read timed one by one, in cycles per
// pixel of the 3072 x 2048 image (cycles per code for the Huffman stage),
// at a clock measured by a calibrated loop.
#ifndef ZUZ_BENCH_PCDLIB_STAGES_H
#define ZUZ_BENCH_PCDLIB_STAGES_H

#include <cstdint>
#include <functional>
#include <vector>

namespace pcdbench {

// Cycles per second of this core: a chain of dependent additions, one
// cycle each, timed.
double MeasuredClock();

// Cycles `work` takes: its fastest of several runs at the fastest clock
// measured between them.
struct Timed {
    double seconds;
    double cycles;
};
Timed BestCycles(const std::function<void()>& work);

// Prints the table of stages for `file` (an IMAGE PAC file in memory).
void PrintStages(const std::vector<uint8_t>& file);

}  // namespace pcdbench

#endif
