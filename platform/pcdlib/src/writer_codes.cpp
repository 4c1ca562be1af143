#include "writer_codes.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

#include "format.h"

namespace pcdw {
namespace {

// Symbols: residual + kResidualBias for the 256 residuals, and kReserved, a
// pseudo symbol of count 1 that takes the all-ones code word so that no
// real code consists of ones only.
constexpr int kSymbols = 257;
constexpr int kReserved = 256;

std::vector<uint64_t> Histogram(const std::vector<int8_t>& residuals) {
    std::vector<uint64_t> freq(kSymbols, 0);
    for (int8_t v : residuals) freq[static_cast<uint8_t>(v + kResidualBias)]++;
    return freq;
}

// Code lengths of at most kMaxCodeBits bits for the residual histogram.
// Symbols never seen get no code.
std::vector<int> CodeLengths(std::vector<uint64_t> freq) {
    freq[kReserved] = 1;
    for (;;) {
        struct Node {
            uint64_t weight;
            int left, right;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        for (int i = 0; i < kSymbols; ++i) {
            if (freq[i] != 0) {
                nodes.push_back({freq[i], -1, i});
                heap.push({freq[i], static_cast<int>(nodes.size()) - 1});
            }
        }
        if (heap.size() == 1) {
            // Only the reserved symbol: give residual 0 a code too.
            freq[kResidualBias] = 1;
            continue;
        }
        while (heap.size() > 1) {
            Item a = heap.top();
            heap.pop();
            Item b = heap.top();
            heap.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            heap.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
        }
        std::vector<int> lengths(kSymbols, 0);
        int maxLength = 0;
        std::vector<std::pair<int, int>> stack{{heap.top().second, 0}};
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            if (nodes[n].left < 0) {
                lengths[nodes[n].right] = depth;
                maxLength = std::max(maxLength, depth);
            } else {
                stack.push_back({nodes[n].left, depth + 1});
                stack.push_back({nodes[n].right, depth + 1});
            }
        }
        // The reserved symbol must sit at the greatest length to take the
        // all-ones word; it has the least count, so it does unless ties
        // put it higher: then move it down.
        if (lengths[kReserved] < maxLength) {
            // Swap its length with a real symbol of the greatest length.
            for (int i = kSymbols - 2; i >= 0; --i) {
                if (lengths[i] == maxLength) {
                    std::swap(lengths[i], lengths[kReserved]);
                    break;
                }
            }
        }
        if (maxLength <= pcd::kMaxCodeBits)
            return lengths;
        // Too deep: flatten the counts and build again.
        for (uint64_t& f : freq)
            if (f != 0)
                f = (f >> 1) | 1;
    }
}

// Canonical codes: shorter first, within a length by symbol, so the
// reserved symbol, last at the greatest length, gets the all-ones word.
CodeTable Canonical(const std::vector<int>& lengths) {
    CodeTable codes(kSymbols);
    uint32_t code = 0;
    for (int len = 1; len <= pcd::kMaxCodeBits; ++len) {
        for (int i = 0; i < kSymbols; ++i) {
            if (lengths[i] == len) {
                codes[i].length = len;
                codes[i].bits = static_cast<uint16_t>(code << (pcd::kMaxCodeBits - len));
                ++code;
            }
        }
        code <<= 1;
    }
    return codes;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++count_ == 8) {
                out_->push_back(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    // Zero bits to the next byte boundary.
    void Align() {
        if (count_ != 0)
            Put(0, 8 - count_);
    }
    void PutZeros(int n) {
        for (; n > 0; n -= 16) Put(0, n < 16 ? n : 16);
    }
    // A sync and a row header.
    void PutRowStart(int plane, int number) {
        Put(pcd::kSync, pcd::kSyncBits);
        Put(static_cast<uint32_t>((plane << pcd::kRowPlaneShift) |
                                  (number << pcd::kRowNumberShift)),
            pcd::kRowHeaderBits);
    }

private:
    std::vector<uint8_t>* out_;
    uint8_t acc_ = 0;
    int count_ = 0;
};

}  // namespace

CodeTable TableFor(const std::vector<int8_t>& residuals, TableShape shape) {
    CodeTable codes(kSymbols);
    if (shape == TableShape::kComplete8Bit) {
        for (int s = 0; s < 256; ++s)
            codes[s] = {8, static_cast<uint16_t>(static_cast<uint8_t>(~(s - kResidualBias)) << 8)};
        return codes;
    }
    return Canonical(CodeLengths(Histogram(residuals)));
}

void PutTable(std::vector<uint8_t>& out, const CodeTable& codes) {
    std::vector<int> order;
    for (int i = 0; i < 256; ++i)
        if (codes[i].length != 0)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return codes[a].length != codes[b].length ? codes[a].length < codes[b].length : a < b;
    });
    out.push_back(static_cast<uint8_t>(order.size() - 1));
    for (int s : order) {
        out.push_back(static_cast<uint8_t>(codes[s].length - 1));
        out.push_back(static_cast<uint8_t>(codes[s].bits >> 8));
        out.push_back(static_cast<uint8_t>(codes[s].bits));
        out.push_back(static_cast<uint8_t>(s - kResidualBias));
    }
}

std::vector<uint8_t> Stream(const std::vector<CodedRow>& rows, const std::vector<CodeTable>& tables,
                            int height, int fillerBits, std::vector<uint32_t>* rowOffsets) {
    std::vector<uint8_t> out;
    BitWriter bw(&out);
    for (const CodedRow& r : rows) {
        bw.PutZeros(fillerBits);
        rowOffsets->push_back(static_cast<uint32_t>(out.size()));
        bw.PutRowStart(r.plane, r.number);
        const CodeTable& t = tables[r.table];
        for (int i = 0; i < r.count; ++i) {
            const Code& c = t[static_cast<uint8_t>(r.residuals[i] + kResidualBias)];
            bw.Put(c.bits >> (pcd::kMaxCodeBits - c.length), c.length);
        }
    }
    bw.PutZeros(fillerBits);
    bw.PutRowStart(pcd::kPlaneY, height);
    bw.Align();
    return out;
}

}  // namespace pcdw
