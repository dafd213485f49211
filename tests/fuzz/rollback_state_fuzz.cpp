// The rollback state reader over any bytes, as a state from elsewhere: the
// first byte chooses a value record or an instance section (read into
// detached instances of a loaded game). Reads stay inside the input, nothing
// read is a pointer, and what was made is freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "fuzz/FuzzSupport.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/Rollback_State.h"

namespace {

// Aborts on a pointer value anywhere in what was read.
void CheckNoPointer(const RValue& v, std::unordered_set<const void*>* seen) {
    if (v.Kind() == VALUE_PTR) {
        std::fprintf(stderr, "a pointer was taken from outside bytes\n");
        std::abort();
    }
    if (v.Kind() == VALUE_ARRAY && v.arr != nullptr && seen->insert(v.arr).second)
        for (int32_t i = 0; i < v.arr->length; ++i) CheckNoPointer(v.arr->items[i], seen);
    if (v.Kind() == VALUE_STRUCT && v.obj != nullptr && v.obj->vars != nullptr && seen->insert(v.obj).second)
        v.obj->vars->ForEach([&](const VariableMap::Element& e) {
            if (e.v != nullptr) CheckNoPointer(*e.v, seen);
        });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::LoadGame();
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    RollbackReadBuffer buf(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        RollbackStateReader reader;
        RValue value;
        reader.ReadValue(buf, nullptr, nullptr, &value);
        std::unordered_set<const void*> seen;
        CheckNoPointer(value, &seen);
    } else {
        std::vector<ZVObjectBase*> made;
        Rollback_ReadInstancesDetached(buf, &made);
        for (ZVObjectBase* instance : made) {
            std::unordered_set<const void*> seen;
            RValue whole = RValue();
            whole.kind = VALUE_STRUCT;
            whole.obj = instance;
            CheckNoPointer(whole, &seen);
            whole.kind = VALUE_UNDEFINED;  // borrowed
            g_rollbackHooks.deleteDetached(instance);
        }
    }
    if (buf.Position() > size - 1) std::abort();
    GC_CollectAll();
    return 0;
}
