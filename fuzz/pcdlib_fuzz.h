// pcdlib_fuzz.h - the file a pcdlib_fuzz input stands for, for the tests
// of its corpus.
#ifndef ZUZ_FUZZ_PCDLIB_FUZZ_H
#define ZUZ_FUZZ_PCDLIB_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcdfuzz {

// The file of an input whose mode byte is `mode` and whose body (after the
// read byte) is `body`: the body itself, or the patched template.
std::vector<uint8_t> PatchedFile(uint8_t mode, const uint8_t* body, size_t size);

}  // namespace pcdfuzz

#endif
