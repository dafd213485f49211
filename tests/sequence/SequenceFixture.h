// The sequence tests' fixture: the collector on (a global object with its
// root container) or off, the debug console and raised errors captured, and
// at the end every sequence object checked to be gone - freed by the
// collector, or destroyed by its owner while the collector is off.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"
#include "support/CaptureConsole.h"
#include "support/CollectedGlobal.h"

// Objects of the sequence kinds (8 to 18) in the collector's table.
inline int LiveSequenceObjects() {
    int n = 0;
    for (int32_t i = 0; i < GC_TableCapacity(); ++i)
        if (ZVObjectBase* o = GC_TableSlot(i))
            if (o->objectKind >= OBJECT_KIND_SEQUENCE && o->objectKind <= OBJECT_KIND_TRACK_EVAL_NODE) ++n;
    return n;
}

class SequenceFixture : public ::testing::TestWithParam<bool> {
protected:
    bool CollectorOn() const { return GetParam(); }

    void SetUp() override {
        GC_SetHeadless(false);
        OpenCollectedGlobal();
        GC_SetActive(CollectorOn());
        saved = DebugConsole;
        DebugConsole = &log;
        Error_SetSuppressed(true);
        errorsBefore = Error_RaisedCount();
    }

    void TearDown() override {
        DebugConsole = saved;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        SequenceManager_Shutdown();
        if (!CollectorOn()) {
            EXPECT_EQ(LiveSequenceObjects(), 0) << "owners destroy every sequence object while the collector is off";
            GC_SetActive(true);
        }
        GC_StopThread();
        CloseCollectedGlobal();
        EXPECT_EQ(LiveSequenceObjects(), 0) << "every sequence object is freed";
        EXPECT_EQ(GC_LiveCount(), 0);
    }

    // Errors raised since the test began, and the last one's text.
    int Errors() const { return Error_RaisedCount() - errorsBefore; }
    static std::string LastError() { return Error_LastRaised() != nullptr ? Error_LastRaised() : ""; }

    // The view's property of an object: read (index as the script gives it) and written.
    static RValue Get(ZVObjectBase* self, const char* name, int32_t index = ACCESSOR_WHOLE_VALUE) {
        RValue result;
        RValue* slot = ZVObjectBase::FindSlotByName(self->prototype, name);
        EXPECT_NE(slot, nullptr) << name;
        if (slot != nullptr) {
            EXPECT_TRUE(Accessor_CallGetter(slot->obj, self, &result, index)) << name;
        }
        return result;
    }
    static void Set(ZVObjectBase* self, const char* name, const RValue& value) {
        RValue* slot = ZVObjectBase::FindSlotByName(self->prototype, name);
        EXPECT_NE(slot, nullptr) << name;
        if (slot != nullptr) {
            EXPECT_TRUE(Accessor_CallSetter(slot->obj, self, &value)) << name;
        }
    }
    static RValue Num(double v) { return RValue(v); }
    // An array value of the objects (null entries stay undefined).
    static RValue Objects(std::initializer_list<ZVObjectBase*> objects) {
        RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(objects.size()));
        int i = 0;
        for (ZVObjectBase* o : objects) {
            RValue* item = &array->items[i++];
            item->flags = 0;
            item->obj = o;
            item->kind = o != nullptr ? VALUE_STRUCT : VALUE_UNDEFINED;
        }
        RValue v;
        v.arr = array;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        array->IncRef();
        return v;
    }
    // The objects of an array value.
    static std::vector<ZVObjectBase*> Elements(const RValue& v) {
        std::vector<ZVObjectBase*> out;
        if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) return out;
        for (int32_t i = 0; i < v.arr->length; ++i) out.push_back(v.arr->items[i].AsObject());
        return out;
    }

    CaptureConsole log;
    tagIConsole* saved = nullptr;
    int errorsBefore = 0;
};

#define SEQUENCE_COLLECTOR_CASES(suite)                                                            \
    INSTANTIATE_TEST_SUITE_P(Collector, suite, ::testing::Values(true, false),                      \
                             [](const ::testing::TestParamInfo<bool>& info) {                         \
                                 return std::string(info.param ? "On" : "Off");                       \
                             })
