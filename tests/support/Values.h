// Shared test helpers: the memory-manager environment and value makers.
//
// Including this header registers the environment once per test program.
// The makers live in namespace testvalues; a test file names the ones it
// uses with using-declarations, so a file may keep its own maker of the
// same name where it needs a different one.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"

namespace testvalues {

class MemoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MemoryManager::Init(); }
};

inline ::testing::Environment* const g_memoryEnvironment =
    ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value of the given kind word with the given payload bits and no flags.
inline RValue Kind(uint32_t kind, uint64_t bits = 0) {
    RValue v;
    v.bits = bits;
    v.flags = 0;
    v.kind = kind;
    return v;
}
inline RValue Num(double d) { return RValue(d); }
inline RValue Bool(double d) {
    RValue v(d);
    v.kind = VALUE_BOOL;
    return v;
}
inline RValue I32(int32_t i) {
    RValue v = Kind(VALUE_INT32);
    v.i32 = i;
    return v;
}
inline RValue I64(int64_t i) {
    RValue v = Kind(VALUE_INT64);
    v.i64 = i;
    return v;
}
inline RValue Ref(int32_t id) {
    RValue v;
    v.InitRef(id);
    v.flags = 0;
    return v;
}
inline RValue Str(const char* text) {
    RValue v = Kind(VALUE_UNDEFINED);
    RValue_InitString(&v, text);
    return v;
}
inline RValue Undef() { return Kind(VALUE_UNDEFINED); }
inline RValue Ptr(void* p) {
    RValue v = Kind(VALUE_PTR);
    v.ptr = p;
    return v;
}
inline RValue StructOf(ZVObjectBase* o) {
    RValue v = Kind(VALUE_STRUCT);
    v.obj = o;
    return v;
}
inline RValue ArrayOf(RefDynamicArrayOfRValue* a) {
    RValue v = Kind(VALUE_ARRAY);
    v.arr = a;
    return v;
}

}  // namespace testvalues
