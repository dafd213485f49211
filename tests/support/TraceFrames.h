// Comparing an event trace kept frame by frame with the one derived from the
// rules, naming the first frames that differ.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

using TraceLines = std::vector<std::string>;

inline void ExpectTraceFrames(const std::vector<TraceLines>& got, const TraceLines& gotEnd,
                              const std::vector<TraceLines>& expected, const TraceLines& expectedEnd) {
    ASSERT_EQ(got.size(), expected.size());
    int mismatches = 0;
    for (size_t f = 0; f < expected.size() && mismatches < 3; ++f) {
        if (got[f] != expected[f]) {
            ++mismatches;
            ADD_FAILURE() << "frame " << f << "\n  got:      " << ::testing::PrintToString(got[f])
                          << "\n  expected: " << ::testing::PrintToString(expected[f]);
        }
    }
    EXPECT_EQ(gotEnd, expectedEnd);
}
