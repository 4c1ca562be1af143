// The host services: master pointers, counts, and chosen failures.
#include "host/services.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises the host's handle and buffer services, their failure settings and their callbacks,
// mostly by reading host::Counts after each step. Handles and buffers are counted separately but
// add to the same byte totals. The services keep their state outside the tests, so the fixture
// resets them before and after each one.
class Services : public ::testing::Test {
protected:
    void SetUp() override { host::ResetServices(); }
    void TearDown() override { host::ResetServices(); }
};

TEST_F(Services, AHandleIsTheAddressOfAMasterPointerToItsMemory) {
    HostHandle h = host::AllocHandle(16);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(*h, nullptr);
    std::memset(*h, 7, 16);
    EXPECT_EQ(host::HandleSize(h), 16);
    // The handle stays valid across the move, but the master pointer must be read again; a copy of
    // *h taken earlier may point to old memory.
    host::MoveHandles();
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(*h)[15], 7) << "contents move with the memory";
    EXPECT_EQ(host::Counts().liveHandles, 1);
    host::FreeHandle(h);
    EXPECT_EQ(host::Counts().liveHandles, 0);
    EXPECT_EQ(host::Counts().liveBytes, 0);
}

TEST_F(Services, CountsLiveAndPeakBytes) {
    HostHandle a = host::AllocHandle(100);
    BufferHandle b = 0;
    ASSERT_EQ(host::AllocBuffer(1000, &b), 0);
    EXPECT_EQ(host::Counts().liveBytes, 1100);
    host::FreeHandle(a);
    host::FreeBuffer(b);
    const host::ServiceCounts c = host::Counts();
    EXPECT_EQ(c.liveBytes, 0);
    // The peak keeps 100 + 1000 = 1100 after both are freed, and the allocation counts do not fall
    // either.
    EXPECT_EQ(c.peakBytes, 1100);
    EXPECT_EQ(c.handleAllocations, 1);
    EXPECT_EQ(c.bufferAllocations, 1);
}

TEST_F(Services, FailsTheChosenHandleAllocationOnly) {
    // Counts from this setting: the second allocation fails, the first and third succeed, so two
    // handles are live at the end.
    host::FailHandleAllocation(2);
    HostHandle first = host::AllocHandle(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(host::AllocHandle(4), nullptr);
    EXPECT_NE(host::AllocHandle(4), nullptr);
    EXPECT_EQ(host::Counts().liveHandles, 2);
}

TEST_F(Services, FailsABufferWithOrWithoutLeavingAHandle) {
    BufferHandle h = 0;
    // With false the failing call leaves the handle at 0, and there is nothing to free.
    host::FailBufferAllocation(1, -42, false);
    EXPECT_EQ(host::AllocBuffer(64, &h), -42);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(host::Counts().liveBuffers, 0);

    // The numbering starts anew with each setting, so 1 means the next allocation. With true the
    // call fails yet hands out a live buffer, which the caller still has to free.
    host::FailBufferAllocation(1, -43, true);
    EXPECT_EQ(host::AllocBuffer(64, &h), -43);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(host::Counts().liveBuffers, 1);
    host::FreeBuffer(h);  // freeable without a lock
    EXPECT_EQ(host::Counts().liveBuffers, 0);
}

TEST_F(Services, LockingGivesTheBuffersMemoryUntilItIsFreed) {
    BufferHandle h = 0;
    ASSERT_EQ(host::AllocBuffer(256, &h), 0);
    auto* p = static_cast<unsigned char*>(host::LockBuffer(h, 1));
    ASSERT_NE(p, nullptr);
    p[255] = 1;
    EXPECT_EQ(host::Counts().lockedBuffers, 1);
    host::UnlockBuffer(h);
    EXPECT_EQ(host::Counts().lockedBuffers, 0);
    host::FreeBuffer(h);
    // A freed handle no longer locks; the answer is null.
    EXPECT_EQ(host::LockBuffer(h, 1), nullptr);
}

TEST_F(Services, AbortTestAndProgressReachTheirCallbacks) {
    EXPECT_EQ(host::TestAbort(), 0);
    int polls = 0;
    // The callback is true on its second poll only. It captures a local by reference, so it must
    // not be called after the test body ends.
    host::SetAbortTest([&] { return ++polls == 2; });
    EXPECT_EQ(host::TestAbort(), 0);
    EXPECT_EQ(host::TestAbort(), 1);
    int32_t seen[2] = {0, 0};
    host::SetProgressSink([&](int32_t d, int32_t t) { seen[0] = d, seen[1] = t; });
    host::ReportProgress(3, 9);
    EXPECT_EQ(seen[0], 3);
    EXPECT_EQ(seen[1], 9);
}

TEST_F(Services, InstallFillsTheBlocksServiceFields) {
    // The block starts zeroed, so a pointer found in it below was put there by InstallServices.
    FormatParamBlock block{};
    host::InstallServices(&block);
    ASSERT_NE(block.bufferServices, nullptr);
    EXPECT_EQ(block.allocHandle, &host::AllocHandle);
    EXPECT_EQ(block.freeHandle, &host::FreeHandle);
    EXPECT_EQ(block.testAbort, &host::TestAbort);
    EXPECT_EQ(block.reportProgress, &host::ReportProgress);
    EXPECT_EQ(block.bufferServices->allocBuffer, &host::AllocBuffer);
    EXPECT_EQ(block.bufferServices->freeBuffer, &host::FreeBuffer);
}

}  // namespace
