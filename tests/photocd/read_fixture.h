// read_fixture.h - a test host over the fake access library for the read
// selectors, and a host-side image assembler that copies strips exactly as
// a host does.
#ifndef ZUZ_TESTS_PHOTOCD_READ_FIXTURE_H
#define ZUZ_TESTS_PHOTOCD_READ_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/services.h"
#include "plugin/module.h"
#include "plugin/plugin_state.h"
#include "plugin/results.h"
#include "tests/support/fake_pcdlib.h"
#include "tests/support/test_host.h"

namespace readtest {

// A block field by value. The block is packed, so its fields may sit at
// unaligned addresses: assertions take copies, never references.
template <typename T>
T V(T value) {
    return value;
}

// An image as the host holds it: rows x columns pixels of `planes` bytes.
struct HostImage {
    int rows = 0;
    int columns = 0;
    int planes = 0;
    std::vector<uint8_t> bytes;
    std::vector<bool> written;  // per pixel
    uint8_t& At(int y, int x, int k) { return bytes[(size_t(y) * columns + x) * planes + k]; }
    uint8_t At(int y, int x, int k) const { return bytes[(size_t(y) * columns + x) * planes + k]; }
};

// A test host calling ENTRYPOINT1, whatever library the module reads with.
class HostTest : public ::testing::Test {
protected:
    HostTest() : host(ENTRYPOINT1) { host.SetPath("photo.pcd"); }

    // Hands the block a stored ReadOptions (allocated through the host).
    void StoreOptions(int16_t colorChoice, int16_t resolution) {
        HostHandle h = host::AllocHandle(sizeof(ReadOptions));
        ASSERT_NE(h, nullptr);
        auto* o = HandleMemory<ReadOptions>(h);
        o->colorChoice = colorChoice;
        o->resolution = resolution;
        host.block.optionsHandle = h;
    }

    PluginState* State() const { return static_cast<PluginState*>(host.StateMemory()); }

    // One use whose start fails as the test arranged (answering
    // `startResult`), ended as a host ends a failed use: finish, then the
    // state freed, so that the next call begins a new use. Returns
    // prepare's result; start is called only when prepare succeeded.
    int16_t UseEndingInAFailedStart(int16_t startResult) {
        const int16_t prepared = host.Call(SEL_READ_PREPARE);
        if (prepared == RESULT_OK) {
            EXPECT_EQ(host.Call(SEL_READ_START), startResult);
        }
        EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
        host::FreeHandle(host.pluginData);
        host.pluginData = nullptr;
        return prepared;
    }

    // Size of the strip buffer the module asked for (last allocBuffer).
    int64_t StripBufferSize() const {
        auto calls = host.CallsNamed("allocBuffer");
        return calls.empty() ? -1 : calls.back().args[0];
    }

    // Copies the strip the block describes into `image`, exactly as a host
    // does: for each pixel of stripRect and each plane from firstPlane to
    // lastPlane, the byte at stripData + (y - top) * rowStep + (x - left) *
    // columnStep + planeOrder[k] * planeStep. Every byte read is checked to
    // lie inside the strip buffer.
    void CopyStrip(HostImage& image) {
        const FormatParamBlock& b = host.block;
        const uint8_t* base = State()->stripPtr;
        const int64_t size = StripBufferSize();
        for (int y = b.stripRect[0]; y < b.stripRect[2]; ++y) {
            for (int x = b.stripRect[1]; x < b.stripRect[3]; ++x) {
                ASSERT_TRUE(y >= 0 && y < image.rows && x >= 0 && x < image.columns)
                    << "strip pixel " << y << "," << x << " outside the host image";
                for (int k = b.firstPlane; k <= b.lastPlane; ++k) {
                    const uint8_t* p = b.stripData + int64_t(y - b.stripRect[0]) * b.rowStep +
                                       int64_t(x - b.stripRect[1]) * b.columnStep +
                                       int64_t(b.planeOrder[k]) * b.planeStep;
                    ASSERT_TRUE(p >= base && p < base + size)
                        << "byte of pixel " << y << "," << x << " outside the strip buffer";
                    image.At(y, x, k) = *p;
                }
                image.written[size_t(y) * image.columns + x] = true;
            }
        }
    }

    // Runs prepare, start and continue until stripData comes back null,
    // copying every strip; finish is left to the test. Returns the result
    // of the first failing selector (RESULT_OK when none failed).
    int16_t ReadWhole(HostImage& image, int* strips = nullptr) {
        int16_t r = host.Call(SEL_READ_PREPARE);
        if (r != RESULT_OK)
            return r;
        r = host.Call(SEL_READ_START);
        if (r != RESULT_OK)
            return r;
        image.rows = host.block.imageRows;
        image.columns = host.block.imageColumns;
        image.planes = host.block.lastPlane - host.block.firstPlane + 1;
        image.bytes.assign(size_t(image.rows) * image.columns * image.planes, 0);
        image.written.assign(size_t(image.rows) * image.columns, false);
        int count = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            r = host.Call(SEL_READ_CONTINUE);
            if (r != RESULT_OK)
                return r;
            if (host.block.stripData == nullptr)
                break;
            ++count;
            CopyStrip(image);
            EXPECT_TRUE(host.ReservedSpansIntact());
            if (::testing::Test::HasFatalFailure())
                return -1;
        }
        if (strips != nullptr)
            *strips = count;
        return RESULT_OK;
    }

    testhost::TestHost host;
};

// The same over the fake access library, reset around each test.
class ReadTest : public HostTest {
protected:
    ReadTest() { fakepcd::Reset(); }
    ~ReadTest() override { fakepcd::Reset(); }
};

}  // namespace readtest

#endif
