// A test of containers holding collected values: a collected global is open
// while the test runs, and afterwards every proxy and array must be freed.
#pragma once
#include <gtest/gtest.h>

#include "core/Array.h"
#include "core/GC.h"
#include "support/CollectedGlobal.h"
#include "support/Values.h"

class DsCollectedTest : public ::testing::Test {
protected:
    void SetUp() override { OpenCollectedGlobal(); }
    void TearDown() override {
        CloseCollectedGlobal();
        EXPECT_EQ(GC_LiveCount(), 0) << "every proxy and array is freed";
    }
    // A new two-element array whose first element is the number given.
    static RValue Array(double first) {
        RValue v = testvalues::Kind(VALUE_ARRAY);
        v.arr = Array_Create(2);
        v.arr->items[0].real = first;
        return v;
    }
    static void Collect() {
        GC_CollectAll();
        GC_CollectAll();
    }
};
