// A test of the data-structure builtins and containers: only the ds_ family
// is registered, raised errors are suppressed (the calls report them), the
// precision starts at its default, and afterwards every structure is
// destroyed and every table emptied (length and capacity 0), so each test
// starts from a new runtime's tables.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/ErrorReport.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "data/Function_DS.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/WaitFor.h"

// Whether another thread can take DsMutex now (it would block forever if this
// thread still held it, so the wait is bounded).
inline bool OtherThreadCanTakeDsMutex() {
    auto taken = std::make_shared<std::atomic<bool>>(false);
    std::thread([taken] {
        DsMutex_Lock();
        taken->store(true);
        DsMutex_Unlock();
    }).detach();
    return WaitFor([&] { return taken->load(); });
}

// Empties one table after DS_FreeAll: the storage goes, length and capacity 0.
template <class T>
void DsTable_ResetForTest(DsTable<T>& table) {
    MemFree(table.items);
    table.items = nullptr;
    table.length = 0;
    table.capacity = 0;
}

class DsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        InitDSFunctions();
        Error_SetSuppressed(true);
        g_DsPrecision = 1e-08;
    }
    void TearDown() override {
        DS_FreeAll();
        DsTable_ResetForTest(g_DsMaps);
        DsTable_ResetForTest(g_DsLists);
        DsTable_ResetForTest(g_DsStacks);
        DsTable_ResetForTest(g_DsQueues);
        DsTable_ResetForTest(g_DsGrids);
        DsTable_ResetForTest(g_DsPriorities);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        g_DsPrecision = 1e-08;
    }
};
