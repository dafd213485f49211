// Remote-debugger packets from any peer: the packet reader and every
// command's decoder take arbitrary bytes without harm. The first byte picks
// the command (or, when it is 0xFF, the bytes are the whole packet). The
// graphics layer's hooks are in, over a device on the offscreen driver when
// one opens, with a texture and a surface whose pixels command 18 reads and
// whose records the game state's resource lists name. A list
// holding a struct and an array is paged first, so that their addresses are
// handed out and the struct and array commands get past their checks; the
// struct, the array and the code words must come out unchanged unless a
// set-element request named the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/ObjectBase.h"
#include "data/DsList.h"
#include "data/DsNative.h"
#include "data/DsTable.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/Debug_GraphicsHooks.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Window.h"
#include "script/Debug_NetworkInterface.h"
#include "shell/Window.h"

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
    Debug_InstallGraphicsHooks();
    std::string why;
    if (PlatformWindow_VideoAvailable(&why) && Window_Create(64, 48) && GR_D3D_Init(Window_Get(), 64, 48, 0)) {
        std::vector<uint8_t> pixels(4 * 4 * 4, 0x5A);
        Texture_CreateFromMemory(4, 4, pixels.data(), static_cast<int>(pixels.size()));
        GR_Surface_Create(3, 2, -1, eSurface_RGBA8);
    }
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
