// handle_table.h - 16-bit handles for win16 objects.
#ifndef WIN16_HANDLE_TABLE_H
#define WIN16_HANDLE_TABLE_H

#include <cstdint>
#include <mutex>
#include <vector>

namespace win16 {

// Maps 16-bit handles to records. Handle values are multiples of 4 from 4
// on, as on Windows (never 0, low bits free). Slots are reused after a free.
template <typename T>
class HandleTable {
public:
    // Returns 0 when every handle is in use.
    uint16_t Add(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i].used) {
                slots_[i] = Slot{true, std::move(value)};
                return HandleOf(i);
            }
        }
        if (slots_.size() >= kMaxSlots)
            return 0;
        slots_.push_back(Slot{true, std::move(value)});
        return HandleOf(slots_.size() - 1);
    }
    // Null when the handle is not in use. The pointer stays valid until the
    // next Add or Remove.
    T* Find(uint16_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t index;
        if (!IndexOf(handle, &index))
            return nullptr;
        return &slots_[index].value;
    }
    bool Remove(uint16_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t index;
        if (!IndexOf(handle, &index))
            return false;
        slots_[index] = Slot{};
        return true;
    }
    // Removes every record that satisfies `match`.
    template <typename Match>
    void RemoveIf(Match match) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slot& s : slots_) {
            if (s.used && match(s.value))
                s = Slot{};
        }
    }
    // The first handle whose record satisfies `match`, or 0.
    template <typename Match>
    uint16_t FindIf(Match match) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].used && match(slots_[i].value))
                return HandleOf(i);
        }
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const Slot& s : slots_) n += s.used ? 1 : 0;
        return n;
    }

private:
    struct Slot {
        bool used = false;
        T value{};
    };
    static constexpr size_t kMaxSlots = 0x3FFF;
    static uint16_t HandleOf(size_t index) { return static_cast<uint16_t>((index + 1) * 4); }
    bool IndexOf(uint16_t handle, size_t* index) const {
        if (handle == 0 || (handle & 3) != 0)
            return false;
        *index = handle / 4 - 1;
        return *index < slots_.size() && slots_[*index].used;
    }
    std::mutex mutex_;
    std::vector<Slot> slots_;
};

}  // namespace win16

#endif
