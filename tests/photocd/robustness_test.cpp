// Whole reads against a library and a host that answer at random: odd
// bounds, orientation codes, row figures, failing calls, failing
// allocations, aborts. Whatever happens, every strip the host receives lies
// inside the strip buffer and inside the host's image, every rectangle
// asked of the library lies inside its bounds, and finish leaves nothing
// behind.
#include <random>
#include <string>
#include <vector>

#include "tests/photocd/read_fixture.h"

namespace {

using readtest::HostImage;
using readtest::ReadTest;
using readtest::V;

// Plays 600 complete reads, each with library answers, failures, allocation errors and aborts
// drawn from one random generator, and checks rules that must hold whatever was drawn. Each round
// clears the fake, the host services and the state, arms its failures, and then goes through
// prepare, start, continue until no strip comes back, and finish. Start and continue are called
// even after a failed prepare, since they must then deliver nothing.
const char* const kOperations[] = {"PcdOpen",
                                   "PcdSetMemoryLimit",
                                   "PcdGetMemoryUsed",
                                   "PcdSetColorMode",
                                   "PcdSetResolution",
                                   "PcdGetOrientation",
                                   "PcdResetOption",
                                   "PcdGetBounds",
                                   "PcdSetOutputLayout",
                                   "PcdSetAbortProc",
                                   "PcdSetProgressProc",
                                   "PcdGetRowBytes",
                                   "PcdReadRect",
                                   "PcdClose"};
const int16_t kStatuses[] = {3000, 3002, 3003, 3005, 3006, 2999, -1, 1};

class PhotocdRobustness : public ReadTest {};

TEST_F(PhotocdRobustness, RandomLibraryAndHostAnswers) {
    // The fixed seed repeats the same rounds on each run, so the iteration number in a failure
    // message finds the round again. Another standard library may draw different values from the
    // same seed.
    std::mt19937 rng(4242);
    // Both ends are included, so the draws below use 13 for the fourteen operations and 7 for the
    // eight statuses. A longer table needs a higher bound there.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iteration = 0; iteration < 600; ++iteration) {
        SCOPED_TRACE(iteration);
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        host.ClearCalls();
        host.SetAbortAnswers({});

        const int16_t colorChoice = static_cast<int16_t>(pick(0, 3));
        StoreOptions(colorChoice, static_cast<int16_t>(pick(0, 6)));
        fakepcd::Script& sc = fakepcd::script();
        const int left = pick(-3, 3) * 10, top = pick(-3, 3) * 10;
        // About one round in ten gets a width from -5 to 0, which leaves no pixels; the height is
        // drawn the same way.
        const int width = pick(0, 9) == 0 ? pick(-5, 0) : pick(1, 120);
        const int height = pick(0, 9) == 0 ? pick(-5, 0) : pick(1, 90);
        sc.bounds =
            PcdRect{int16_t(left), int16_t(top), int16_t(left + width), int16_t(top + height)};
        sc.orientation = static_cast<uint16_t>(pick(0, 9) == 0 ? pick(8, 0xFFFF) : pick(0, 7));
        switch (pick(0, 4)) {
            case 0:
                break;  // the layout's figure
            case 1:
                sc.rowBytes = pick(-100, 400);
                break;
            case 2:
                sc.rowBytes = pick(0, 70000);
                break;
            case 3:
                sc.rowBytes = width * 3 + pick(0, 3);
                break;
            default:
                // Row sizes that fill 65536, the smallest strip budget, exactly or nearly: 65536 /
                // 3 is 21845, and three such rows make 65535.
                sc.rowBytes = 65536 / pick(1, 8);
                break;
        }
        sc.memoryUsed = pick(-1000, 200000);
        host.block.memoryBudget = pick(-10, 1000000);
        if (pick(0, 2) == 0)
            sc.progressTotal = static_cast<int16_t>(pick(-3, 5));
        // A close that fails leaves the library's image open whatever the
        // module does: the open-image checks then do not apply.
        bool closeFails = false;
        for (int n = pick(0, 2); n > 0; --n) {
            const char* operation = kOperations[pick(0, 13)];
            // Stays set once a close has been picked, even if the armed failure is never reached;
            // the open-image checks are then skipped.
            closeFails |= std::string(operation) == "PcdClose";
            fakepcd::FailCall(operation, pick(0, 3), kStatuses[pick(0, 7)]);
        }
        if (pick(0, 5) == 0)
            host::FailHandleAllocation(2);  // the Lab tables
        if (pick(0, 5) == 0) {
            // The | 1 makes the code odd and so never 0, which would not be an error: 0 becomes 1
            // and -200 becomes -199.
            host::FailBufferAllocation(1, static_cast<int16_t>(pick(-200, 5) | 1), pick(0, 1));
        }
        std::vector<bool> aborts;
        for (int n = pick(0, 40); n > 0; --n) aborts.push_back(pick(0, 15) == 0);
        host.SetAbortAnswers(aborts);

        int16_t r = host.Call(SEL_READ_PREPARE);
        if (r != RESULT_OK) {
            EXPECT_EQ(V(host.block.memoryBudget), 0);
            EXPECT_EQ(State()->readActive, 0);
            if (!closeFails) {
                EXPECT_EQ(fakepcd::OpenImageCount(), 0);
            }
        }
        host.Call(SEL_READ_START);
        HostImage image;
        image.rows = V(host.block.imageRows);
        image.columns = V(host.block.imageColumns);
        // Room for three planes whatever the mode, so plane numbers 0 to 2 fit.
        image.planes = 3;
        // After a failed prepare the block's size may never have been written, so the image is
        // sized only for an active read.
        if (State()->readActive != 0) {
            ASSERT_GE(image.rows, 0);
            ASSERT_GE(image.columns, 0);
            image.bytes.assign(size_t(image.rows) * image.columns * 3, 0);
            image.written.assign(size_t(image.rows) * image.columns, false);
        }
        int calls = 0;
        for (; calls < 2000; ++calls) {
            host.Call(SEL_READ_CONTINUE);
            if (V(host.block.stripData) == nullptr)
                break;
            ASSERT_NE(State()->readActive, 0);
            CopyStrip(image);
            // A fatal assertion inside CopyStrip leaves that function only, so the test has to
            // stop itself.
            if (HasFatalFailure())
                return;
        }
        ASSERT_LT(calls, 2000) << "the read never ended";
        // Arguments 1 to 4 are left, top, right and bottom. The rectangle must lie within the
        // scripted bounds and must not be empty.
        for (const auto& c : fakepcd::CallsNamed("PcdReadRect")) {
            EXPECT_TRUE(c.args[1] >= left && c.args[2] >= top && c.args[3] <= left + width &&
                        c.args[4] <= top + height && c.args[1] < c.args[3] && c.args[2] < c.args[4])
                << c.args[1] << "," << c.args[2] << "," << c.args[3] << "," << c.args[4]
                << " bounds " << left << "," << top << " " << width << "x" << height << " calls "
                << fakepcd::CallNames().size();
        }
        EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
        EXPECT_EQ(host::Counts().liveBuffers, 0);
        EXPECT_LE(host::Counts().liveHandles, 2);  // state and options at most
        if (!closeFails) {
            EXPECT_EQ(fakepcd::OpenImageCount(), 0);
        }
        // The state forgets its image even when the close was made to fail.
        EXPECT_EQ(State()->image, 0);
        EXPECT_EQ(State()->labTables, nullptr);
        EXPECT_TRUE(host.ReservedSpansIntact());
    }
}

}  // namespace
