// Remote-debugger packets from any peer: the packet reader and every
// command's decoder take arbitrary bytes without harm. The first byte picks
// the command (or, when it is 0xFF, the bytes are the whole packet). A list
// holding a struct and an array is paged first, so that their addresses are
// handed out and the struct and array commands get past their checks; the
// struct, the array and the code words must come out unchanged unless a
// set-element request named the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/ObjectBase.h"
#include "data/DsList.h"
#include "data/DsNative.h"
#include "data/DsTable.h"
#include "fuzz/FuzzSupport.h"
#include "script/Debug_NetworkInterface.h"

namespace {
int32_t g_list = -1;
ZVObjectBase* g_struct = nullptr;
RefDynamicArrayOfRValue* g_array = nullptr;

std::vector<uint8_t> Packet(uint32_t command, const uint8_t* payload, size_t size) {
    std::vector<uint8_t> p(16 + size);
    const uint32_t head[4] = {DEBUG_MAGIC, 44, static_cast<uint32_t>(p.size()), command};
    std::memcpy(p.data(), head, 16);
    if (size > 0) std::memcpy(p.data() + 16, payload, size);
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Runner_InitSubsystems();
    g_list = DsList_Create();
    g_struct = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(g_struct);
    g_struct->AddReal("answer", 42);
    RValue sv;
    sv.obj = g_struct;
    sv.kind = VALUE_STRUCT;
    g_DsLists.Get(g_list)->Add(sv);
    RValue av;
    g_array = Array_Create(2);
    av.arr = g_array;
    av.kind = VALUE_ARRAY;
    g_DsLists.Get(g_list)->Add(av);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    Debug_ResetForTest();
    std::vector<uint8_t> reply;
    // Hands out the struct's and the array's addresses.
    const int32_t page[4] = {1, 0, g_list, -1};
    const std::vector<uint8_t> pageRequest = Packet(DEBUG_CMD_DS_PAGES, reinterpret_cast<const uint8_t*>(page), 16);
    ProcessDebugPacket(nullptr, reply, pageRequest.data(), static_cast<int32_t>(pageRequest.size()));
    const std::vector<uint8_t> packet =
        data[0] == 0xFF ? std::vector<uint8_t>(data + 1, data + size) : Packet(data[0] % 24, data + 1, size - 1);
    ProcessDebugPacket(nullptr, reply, packet.data(), static_cast<int32_t>(packet.size()));
    // A reply, when there is one, carries its own length.
    if (reply.size() >= 8) {
        uint32_t length = 0;
        std::memcpy(&length, reply.data() + 4, 4);
        if (length != reply.size()) {
            std::fprintf(stderr, "a reply of %zu bytes says %u\n", reply.size(), length);
            std::abort();
        }
    }
    if (ZVObjectBase::FindSlotByName(g_struct, "answer")->real != 42.0 || g_array->GetLength() != 2) std::abort();
    if (Breakpoint_Count() != 0) std::abort();  // no code is loaded: no address can be a breakpoint
    Debug_SetPaused(false);
    g_debugStepMode = -1;
    return 0;
}
