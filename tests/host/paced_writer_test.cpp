// The writer that paces the output's writeback.
#include "host/paced_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the rows; fails the row `failAt` (counted from 0) when set.
class Rows : public host::RowWriter {
public:
    explicit Rows(size_t rowBytes, int failAt = -1) : rowBytes_(rowBytes), failAt_(failAt) {}
    bool WriteRow(const uint8_t* row, std::string* error) override {
        if (static_cast<int>(rows.size()) == failAt_) {
            *error = "row refused";
            return false;
        }
        rows.emplace_back(row, row + rowBytes_);
        return true;
    }
    bool Finish(std::string*) override {
        finished = true;
        return true;
    }
    std::vector<std::vector<uint8_t>> rows;
    bool finished = false;

private:
    size_t rowBytes_;
    int failAt_;
};

TEST(PacedWriter, RowsPassUnchangedAndTheCallComesAfterEachInterval) {
    struct Case {
        size_t rowBytes, interval;
        int rows;
        std::vector<int> callsAfterRow;  // the rows after which the call came
    };
    const Case cases[] = {
        {4, 8, 5, {1, 3}},      // every second row
        {3, 8, 6, {2, 5}},      // an interval that is no whole number of rows
        {10, 4, 3, {0, 1, 2}},  // rows longer than the interval: after each
        {2, 100, 7, {}},        // never reached
    };
    for (const Case& c : cases) {
        auto inner = std::make_unique<Rows>(c.rowBytes);
        Rows* seen = inner.get();
        std::vector<int> calls;
        int written = 0;
        host::PacedWriter writer(std::move(inner), c.rowBytes, c.interval,
                                 [&] { calls.push_back(written - 1); });
        std::string error;
        for (int y = 0; y < c.rows; ++y) {
            const std::vector<uint8_t> row(c.rowBytes, static_cast<uint8_t>(y * 7 + 1));
            ++written;
            ASSERT_TRUE(writer.WriteRow(row.data(), &error));
        }
        EXPECT_EQ(calls, c.callsAfterRow) << c.rowBytes << " / " << c.interval;
        EXPECT_FALSE(seen->finished);
        ASSERT_TRUE(writer.Finish(&error));
        EXPECT_TRUE(seen->finished);
        ASSERT_EQ(seen->rows.size(), static_cast<size_t>(c.rows));
        for (int y = 0; y < c.rows; ++y)
            EXPECT_EQ(seen->rows[y], std::vector<uint8_t>(c.rowBytes, y * 7 + 1));
    }
}

TEST(PacedWriter, ARefusedRowStopsWithTheInnerErrorAndNoCall) {
    int calls = 0;
    host::PacedWriter writer(std::make_unique<Rows>(8, 1), 8, 8, [&] { ++calls; });
    const uint8_t row[8] = {};
    std::string error;
    ASSERT_TRUE(writer.WriteRow(row, &error));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(writer.WriteRow(row, &error));
    EXPECT_EQ(error, "row refused");
    EXPECT_EQ(calls, 1);
}

}  // namespace
