/*
 * Works out which levels an IMAGE PAC file holds and where the coded streams of BASE*4 and BASE*16
 * start and end. Read must run first, as it stores the source, header and level mask the other
 * methods use. The BASE*16 sector it settles on is provisional: Locate searches again when the
 * BASE*4 stream turns out to end beyond it, and PassBase16Sector moves on to a later candidate.
 * These searches share FindBase16, which leaves its result in base16Sector_, -1 for none.
 */
#include "file_map.h"

#include <cstring>

#include "bytes.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"

namespace pcd {
namespace {

bool IsMark(const uint8_t* p) {
    for (int i = 0; i < kAttributeMarkBytes; ++i)
        if (p[i] != 0xFF)
            return false;
    return true;
}

}  // namespace

int16_t FileMap::Read(Source* source) {
    source_ = source;
    const int64_t size = source->size();
    const int64_t n = size < kHeaderBytes ? size : kHeaderBytes;
    // The size test comes first so that the signature compared lies wholly within the bytes read.
    if (size < kHeaderOffset + kSignatureBytes ||
        !source->Read(0, header_, static_cast<size_t>(n)) ||
        std::memcmp(header_ + kHeaderOffset, kSignature, kSignatureBytes) != 0)
        return PCD_ERR_FORMAT;
    for (int level = kLowestLevel; level <= kLevelBase; ++level) {
        // A level counts only when its last byte is inside the file; level 3 sets bit 3, value 8.
        if (UncodedOffset(level) + UncodedBytes(level) <= size)
            mask_ |= 1u << level;
    }
    if (!HoldsLevel(kLowestLevel))
        return PCD_ERR_TRUNCATED;
    if (HoldsLevel(kLevelBase) && size > kBase4Data * kSector && HasMark(kBase4Attr)) {
        mask_ |= 1u << kLevel4Base;
        const int16_t st = LocateBase16();
        // Only a failed allocation gets here; a file without BASE*16 still opens with BASE*4.
        if (st != PCD_OK)
            return st;
        if (base16Sector_ > 0)
            mask_ |= 1u << kLevel16Base;
    }
    return PCD_OK;
}

bool FileMap::HasMark(int64_t sector) const {
    uint8_t mark[kAttributeMarkBytes];
    return source_->Read(sector * kSector, mark, sizeof mark) && IsMark(mark);
}

// The header names the BASE*16 attribute sector; when that is not one,
// look for it after the BASE*4 data.
int16_t FileMap::LocateBase16() {
    const int64_t named = ReadU16(header_ + kFieldStop4Base);
    if (named > kBase4Data && (named + kBase16DataRel) * kSector < source_->size() &&
        HasMark(named)) {
        base16Sector_ = named;
        return PCD_OK;
    }
    if (FindBase16(kBase4Data + 1) == PCD_ERR_MEMORY)
        return PCD_ERR_MEMORY;
    return PCD_OK;  // found or not
}

int16_t FileMap::FindBase16(int64_t fromSector) {
    // Cleared before anything can fail, so every exit without a match leaves -1.
    base16Sector_ = -1;
    const int64_t size = source_->size();
    const int64_t sectors = size / kSector;  // whole sectors only
    constexpr int64_t kChunk = 32;
    Buffer<uint8_t> buf;
    if (!buf.Reset(static_cast<size_t>(kChunk * kSector)))
        return PCD_ERR_MEMORY;
    const int64_t lastSector =
        fromSector + kBase16SearchSectors < sectors ? fromSector + kBase16SearchSectors : sectors;
    // Reads in chunks, the last one cut short: 70 sectors go as 32, 32 and 6.
    for (int64_t s = fromSector; s < lastSector; s += kChunk) {
        int64_t count = lastSector - s < kChunk ? lastSector - s : kChunk;
        if (count <= 0 ||
            !source_->Read(s * kSector, buf.data(), static_cast<size_t>(count * kSector)))
            return PCD_OK;
        for (int64_t i = 0; i < count; ++i) {
            // The mark alone is not enough: the data belonging to it must also start before the
            // end of the file.
            if ((s + i + kBase16DataRel) * kSector < size && IsMark(buf.data() + i * kSector)) {
                base16Sector_ = s + i;
                return PCD_OK;
            }
        }
    }
    return PCD_OK;
}

int16_t FileMap::Locate(int level, StreamPlace* place) {
    if (level == kLevel4Base) {
        *place = StreamPlace{kBase4Table * kSector, kBase4Data * kSector};
        return PCD_OK;
    }
    if (base4EndBit_ > base16Sector_ * kSector * 8) {
        // The sector found at open lies inside the BASE*4 data. (Out of
        // memory for the search reads as no sector found.)
        FindBase16((base4EndBit_ / 8 + kSector - 1) / kSector);
        if (base16Sector_ < 0)
            return PCD_ERR_TRUNCATED;
    }
    *place = StreamPlace{(base16Sector_ + kBase16TableRel) * kSector,
                         (base16Sector_ + kBase16DataRel) * kSector};
    return PCD_OK;
}

int64_t FileMap::RowsEndBit(int level) const {
    if (level == kLevel4Base && base16Sector_ > kBase4Data)
        return base16Sector_ * kSector * 8;
    return source_->size() * 8;
}

bool FileMap::PassBase16Sector() {
    const int64_t taken = base16Sector_;
    if (taken < 0)
        return false;
    // (Out of memory for the search reads as no sector found.)
    FindBase16(taken + 1);
    if (base16Sector_ > 0)
        return true;
    // Puts the earlier sector back, since the failed search has overwritten it with -1.
    base16Sector_ = taken;
    return false;
}

}  // namespace pcd
