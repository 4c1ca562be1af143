#include "deliver.h"

#include "colour.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"
#include "pixel_rows.h"
#include "settings.h"
#include "upsample.h"
#include "workers.h"

namespace pcd {
namespace {

// The caller's layout: bytes from one pixel, and one component, to the
// next. Three components one byte apart are the packed rows of
// pixel_rows.h; other layouts go pixel by pixel.
struct Layout {
    int64_t pixel;
    int64_t component;
    bool Packed() const { return pixel == 3 && component == 1; }
};

void DeliverGray(const uint8_t* y, int n, Layout at, uint8_t* d) {
    if (at.pixel == 1) {
        GrayRow(y, n, d);
    } else {
        for (int i = 0; i < n; ++i) d[i * at.pixel] = YccToGray(y[i]);
    }
}

void DeliverYcc(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, Layout at,
                uint8_t* d) {
    if (at.Packed()) {
        PackedYccRow(y, cb, cr, n, d);
        return;
    }
    for (int i = 0; i < n; ++i) {
        uint8_t* o = d + i * at.pixel;
        o[0] = y[i];
        o[at.component] = cb[i];
        o[2 * at.component] = cr[i];
    }
}

// Blue, green, red in that order.
void DeliverRgb(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, Layout at,
                uint8_t* d) {
    if (at.Packed()) {
        PackedBgrRow(y, cb, cr, n, d);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const Rgb p = YccToRgb(y[i], cb[i], cr[i]);
        uint8_t* o = d + i * at.pixel;
        o[0] = p.b;
        o[at.component] = p.g;
        o[2 * at.component] = p.r;
    }
}

// Rows a thread makes between two questions to the callbacks, and rows
// of a task.
constexpr int kRowsPerThread = 32;
constexpr int kRowsPerTask = 8;

// Pixels worth waking a helper for (about 0.1 ms of work): a module's
// strip of a few rows is made on the caller's thread, where waking helpers
// would cost more than the rows.
constexpr int64_t kPixelsPerThread = int64_t{1} << 18;

int DeliveryThreads(int cols, int rows) {
    const int64_t useful = static_cast<int64_t>(cols) * rows / kPixelsPerThread;
    const int threads = Threads();
    return useful <= 1 ? 1 : useful < threads ? static_cast<int>(useful) : threads;
}

}  // namespace

int16_t Deliver(const LevelPlanes& p, const RectRequest& req) {
    const PcdRect& r = req.rect;
    const int cols = r.right - r.left;
    const int rows = r.bottom - r.top;
    const int colour = req.colour == PCD_PREVIEW ? PCD_RGB : req.colour;
    const Layout at{req.pixelStep, req.componentStep};
    const int threads = DeliveryThreads(cols, rows);
    Buffer<uint8_t> chroma;  // a row of C1 and C2 for each thread
    if (colour != PCD_GRAY && !chroma.Reset(static_cast<size_t>(cols) * 2 * threads))
        return PCD_ERR_MEMORY;
    auto makeRow = [&](int y, int worker) {
        uint8_t* d = req.bottomRow + static_cast<int64_t>(r.bottom - 1 - y) * req.rowStep;
        const uint8_t* ly = p.y.Row(y) + r.left;
        if (colour == PCD_GRAY) {
            DeliverGray(ly, cols, at, d);
            return;
        }
        uint8_t* cb = chroma.data() + static_cast<size_t>(worker) * cols * 2;
        uint8_t* cr = cb + cols;
        ChromaSpan(p.c1, y, r.left, r.right, cb);
        ChromaSpan(p.c2, y, r.left, r.right, cr);
        if (colour == PCD_YCC)
            DeliverYcc(ly, cb, cr, cols, at, d);
        else
            DeliverRgb(ly, cb, cr, cols, at, d);
    };
    // Rows side by side in groups: the abort procedure asked before each
    // row of a group, the progress procedure told after, on this thread.
    // With neither, the rows are one group: no pause between groups, and
    // each thread's runs of rows as long as they can be.
    const bool asks = req.abortProc != nullptr || req.progressProc != nullptr;
    const int group = !asks ? rows : threads == 1 ? 1 : kRowsPerThread * threads;
    for (int y0 = r.top; y0 < r.bottom; y0 += group) {
        const int y1 = y0 + group < r.bottom ? y0 + group : r.bottom;
        int asked = y0;
        while (asked < y1 && !Aborted(req)) ++asked;
        const SpreadTasks spread(asked - y0, threads, kRowsPerTask);
        auto task = [&](int t, int worker) {
            int begin = 0, end = 0;
            spread.Items(t, &begin, &end);
            for (int y = y0 + begin; y < y0 + end; ++y) makeRow(y, worker);
        };
        RunTasks(0, spread.Tasks(), threads, task);
        for (int y = y0; y < asked && req.progressProc != nullptr; ++y)
            req.progressProc(static_cast<int16_t>(y - r.top + 1), static_cast<int16_t>(rows),
                             req.progressData);
        if (asked < y1)
            return PCD_ERR_ABORTED;
    }
    return PCD_OK;
}

}  // namespace pcd
