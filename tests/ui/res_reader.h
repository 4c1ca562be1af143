// res_reader.h - a reader of 16-bit .res images, dialog templates and
// version resources for the tests, written apart from the platform's own
// readers so that each checks the other.
#ifndef ZUZ_TESTS_UI_RES_READER_H
#define ZUZ_TESTS_UI_RES_READER_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace resread {

using Bytes = std::vector<uint8_t>;

// A type or name: a number or a string.
struct Id {
    bool isNumber = true;
    uint16_t number = 0;
    std::string name;
    bool operator==(const Id&) const = default;
};
inline Id Num(uint16_t n) {
    return Id{true, n, {}};
}
inline Id Str(std::string s) {
    return Id{false, 0, std::move(s)};
}

struct Entry {
    Id type;
    Id name;
    uint16_t flags = 0;
    Bytes data;
};

inline uint16_t U16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline uint32_t U32(const Bytes& b, size_t at) {
    return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

// Every entry of an image; nullopt when the image is malformed.
inline std::optional<std::vector<Entry>> ReadRes(const Bytes& image) {
    std::vector<Entry> out;
    size_t p = 0;
    auto readId = [&](Id* id) -> bool {
        if (p >= image.size())
            return false;
        if (image[p] == 0xFF) {
            if (p + 3 > image.size())
                return false;
            *id = Num(U16(image, p + 1));
            p += 3;
            return true;
        }
        std::string s;
        while (p < image.size() && image[p] != 0) s += static_cast<char>(image[p++]);
        if (p >= image.size())
            return false;
        ++p;
        *id = Str(s);
        return true;
    };
    while (p < image.size()) {
        Entry e;
        if (!readId(&e.type) || !readId(&e.name) || p + 6 > image.size())
            return std::nullopt;
        e.flags = U16(image, p);
        const uint32_t size = U32(image, p + 2);
        p += 6;
        if (size > image.size() - p)
            return std::nullopt;
        e.data.assign(image.begin() + static_cast<long>(p),
                      image.begin() + static_cast<long>(p + size));
        p += size;
        out.push_back(std::move(e));
    }
    return out;
}

struct Control {
    int16_t x, y, cx, cy, id;
    uint32_t style;
    std::string className;
    std::string text;
    bool operator==(const Control&) const = default;
};

struct Dialog {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, className, caption;
    int16_t points = 0;
    std::string face;
    std::vector<Control> controls;
    size_t bytesUsed = 0;
};

inline std::string CString(const Bytes& b, size_t* p) {
    std::string s;
    while (b.at(*p) != 0) s += static_cast<char>(b.at((*p)++));
    ++*p;
    return s;
}

// Reads a 16-bit DLGTEMPLATE (throws std::out_of_range when truncated).
inline Dialog ReadDialog(const Bytes& b) {
    Dialog d;
    size_t p = 0;
    d.style = U32(b, p);
    const uint8_t count = b.at(p + 4);
    d.x = static_cast<int16_t>(U16(b, p + 5));
    d.y = static_cast<int16_t>(U16(b, p + 7));
    d.cx = static_cast<int16_t>(U16(b, p + 9));
    d.cy = static_cast<int16_t>(U16(b, p + 11));
    p += 13;
    d.menu = CString(b, &p);
    d.className = CString(b, &p);
    d.caption = CString(b, &p);
    if (d.style & 0x40) {
        d.points = static_cast<int16_t>(U16(b, p));
        p += 2;
        d.face = CString(b, &p);
    }
    for (int i = 0; i < count; ++i) {
        Control c{};
        c.x = static_cast<int16_t>(U16(b, p));
        c.y = static_cast<int16_t>(U16(b, p + 2));
        c.cx = static_cast<int16_t>(U16(b, p + 4));
        c.cy = static_cast<int16_t>(U16(b, p + 6));
        c.id = static_cast<int16_t>(U16(b, p + 8));
        c.style = U32(b, p + 10);
        p += 14;
        const uint8_t cls = b.at(p);
        if (cls >= 0x80) {
            static const char* const names[] = {"button",  "edit",      "static",
                                                "listbox", "scrollbar", "combobox"};
            c.className = cls - 0x80 < 6 ? names[cls - 0x80] : "?";
            ++p;
        } else {
            c.className = CString(b, &p);
        }
        c.text = CString(b, &p);
        const uint8_t extra = b.at(p++);
        p += extra;
        d.controls.push_back(c);
    }
    d.bytesUsed = p;
    return d;
}

// One block of a 16-bit version resource: size, value size, key, value,
// children (each on a 4-byte boundary from the resource's start).
struct VersionBlock {
    uint16_t length = 0;
    uint16_t valueLength = 0;
    std::string key;
    Bytes value;
    std::vector<VersionBlock> children;
};

inline size_t Align4(size_t v) {
    return (v + 3) & ~size_t{3};
}

inline VersionBlock ReadVersionBlock(const Bytes& b, size_t at) {
    VersionBlock v;
    v.length = U16(b, at);
    v.valueLength = U16(b, at + 2);
    size_t p = at + 4;
    v.key = CString(b, &p);
    p = Align4(p);
    const size_t end = at + v.length;
    if (end > b.size())
        throw std::out_of_range("block past the resource");
    if (p + v.valueLength > end)
        throw std::out_of_range("value past the block");
    v.value.assign(b.begin() + static_cast<long>(p),
                   b.begin() + static_cast<long>(p + v.valueLength));
    p = Align4(p + v.valueLength);
    while (p < end) {
        VersionBlock child = ReadVersionBlock(b, p);
        if (child.length == 0)
            throw std::out_of_range("empty block");
        p = Align4(p + child.length);
        v.children.push_back(std::move(child));
    }
    return v;
}

}  // namespace resread

#endif
