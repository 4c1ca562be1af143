// bytes.h - byte helpers: the big-endian numbers of IMAGE PAC files, the
// little-endian records handed to callers, and the one clamp to a byte.
#ifndef PCDLIB_SRC_BYTES_H
#define PCDLIB_SRC_BYTES_H

#include <cstddef>
#include <cstdint>

namespace pcd {

inline uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t ReadU64(const uint8_t* p) {
    return (static_cast<uint64_t>(ReadU32(p)) << 32) | ReadU32(p + 4);
}
inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
    WriteU16(p, static_cast<uint16_t>(v >> 16));
    WriteU16(p + 2, static_cast<uint16_t>(v));
}
// Little-endian stores for the records this library hands to callers.
inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    StoreLE16(p, static_cast<uint16_t>(v));
    StoreLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Every 8-bit result (colour, residual sums, the writer's rounding) is
// clipped to 0-255 by this.
inline uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace pcd

#endif
