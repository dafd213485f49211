// Messages from the live-wallpaper host: any bytes pass the framing (whole,
// split or oversized messages) and the JSON handling (updates merged into a
// configuration, resets, broken texts raising their script errors) without harm.
// The structs and arrays the messages make are the collector's: a full
// collection every few hundred inputs keeps the heap small, so that the run
// measures the reader and not the growth of garbage.
#include <cstdint>
#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "fuzz/FuzzSupport.h"
#include "shell/wallpaper/Wallpaper.h"

namespace {

constexpr unsigned kCollectEvery = 256;
unsigned g_inputs = 0;

RValue Text(const char* s) {
    RValue v;
    RValue_InitString(&v, s);
    return v;
}

void Configure() {
    // volume 5 and a section audio holding mute.
    RValue volume, audio, mute, children, definition;
    ZVObjectBase* v = Struct_Create(&volume);
    RValue name = Text("volume"), five(5.0);
    v->AddRValue("name", &name);
    v->AddRValue("value", &five);
    ZVObjectBase* m = Struct_Create(&mute);
    RValue muteName = Text("mute"), off(0.0);
    m->AddRValue("name", &muteName);
    m->AddRValue("value", &off);
    children.kind = VALUE_ARRAY;
    children.arr = Array_Create(1);
    children.arr->items[0] = mute;
    ZVObjectBase* a = Struct_Create(&audio);
    RValue section = Text("section"), audioName = Text("audio");
    a->AddRValue("type", &section);
    a->AddRValue("name", &audioName);
    a->AddRValue("children", &children);
    definition.kind = VALUE_ARRAY;
    definition.arr = Array_Create(2);
    definition.arr->items[0] = volume;
    definition.arr->items[1] = audio;
    Wallpaper_SetConfig(&definition);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Error_SetSuppressed(true);
    // A link with no host behind it: the framing runs, nothing is sent.
    Wallpaper_SetHost("127.0.0.1", 1);
    Wallpaper_StartNetwork();
    Configure();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Between inputs only the configuration is held (through its root).
    if (++g_inputs % kCollectEvery == 0) GC_CollectAll();
    if (size > (1u << 17)) return 0;
    // The bytes arrive in two reads, cut where the first byte says.
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    if (!Wallpaper_Receive(data, static_cast<int32_t>(cut)) ||
        !Wallpaper_Receive(data + cut, static_cast<int32_t>(size - cut))) {
        // A bad length ends the link; a new one starts for the next input.
        Wallpaper_Reset();
        Wallpaper_StartNetwork();
        Configure();
    }
    Error_SetHappened(false);
    return 0;
}
