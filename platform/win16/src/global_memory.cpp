// Global memory: 16-bit handles to heap blocks with a lock count.
#include <cstdlib>
#include <cstring>

#include "handle_table.h"
#include "win16/win16.h"

namespace {

// Hands out 16-bit handles for C heap blocks, keeping address, requested size and lock count in
// one shared table. A caller allocates, locks to get the address, unlocks, then frees. Locking
// only counts: blocks never move, so repeated locks return the same address.
struct GlobalBlock {
    void* memory = nullptr;
    DWORD size = 0;
    int lockCount = 0;
};

win16::HandleTable<GlobalBlock>& Blocks() {
    static win16::HandleTable<GlobalBlock> table;
    return table;
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    // Windows 3.x segments hold at most 16 MB in one allocation.
    if (bytes > 0x00FF0000u)
        return 0;
    // A zero-byte request still takes one byte, since malloc(0) may return null and look like a
    // failure.
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                           : std::malloc(bytes ? bytes : 1);
    if (memory == nullptr)
        return 0;
    HGLOBAL handle = Blocks().Add(GlobalBlock{memory, bytes, 0});
    // The table is full and holds no record of the block, so it would leak.
    if (handle == 0)
        std::free(memory);
    return handle;
}

extern "C" void* GlobalLock(HGLOBAL handle) {
    GlobalBlock* block = Blocks().Find(handle);
    if (block == nullptr)
        return nullptr;
    ++block->lockCount;
    return block->memory;
}

extern "C" BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalBlock* block = Blocks().Find(handle);
    if (block == nullptr || block->lockCount == 0)
        return FALSE;
    --block->lockCount;
    return block->lockCount != 0;  // TRUE while still locked, as on Windows
}

extern "C" HGLOBAL GlobalFree(HGLOBAL handle) {
    GlobalBlock* block = Blocks().Find(handle);
    if (block == nullptr)
        return handle;
    // Free first: Remove clears the slot that block points into.
    std::free(block->memory);
    Blocks().Remove(handle);
    return 0;
}

extern "C" DWORD GlobalSize(HGLOBAL handle) {
    GlobalBlock* block = Blocks().Find(handle);
    // A zero-byte block gives 0, just like an unknown handle.
    return block == nullptr ? 0 : block->size;
}
