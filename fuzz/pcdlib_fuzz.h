// pcdlib_fuzz.h - the file a pcdlib_fuzz input stands for, for the tests
// of its corpus.
#ifndef ZUZ_FUZZ_PCDLIB_FUZZ_H
#define ZUZ_FUZZ_PCDLIB_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcdfuzz {

// The file of a whole input (the mode, read and control bytes, then the
// body): the body itself, or the patched template; empty when the input
// is too short.
std::vector<uint8_t> PatchedFile(const uint8_t* input, size_t size);

}  // namespace pcdfuzz

#endif
