/*
 * Gives scripts access to render states, sampler states, lighting and flushing. State builtins
 * check their arguments, turn the value into 32 bits and pass it to RenderStateManager, with float
 * states travelling as bit patterns; the two key tables let gpu_get_state and gpu_set_state move
 * the listed states through a ds_map. Lights are kept twice: the script table answers queries,
 * while the device table feeds RebuildLightingBuffer, which refills the lighting constants after
 * each change. The script light functions write the first table and then call the GR_D3D functions
 * for the second.
 */
#include "graphics/view/GpuStateBuiltins.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Fetch.h"
#include "data/DsMap.h"
#include "data/DsTable.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/Debug_NetworkInterface.h"
#include "data/io/GameHeader.h"
#include "world/MainLoop.h"

// Maps ds_map keys to render state ids; the flag marks states whose 32 bits hold a float. The ids
// are the ones the setters below use, such as 12 for blendenable. F_gpu_get_state relies on the
// count of 18.
const GpuStateKey kRenderStateKeyTable[18] = {
    {"blendenable", 12, false},     {"ztestenable", 1, false},     {"zfunc", 9, false},
    {"zwriteenable", 4, false},     {"fogenable", 13, false},      {"fogcolor", 15, false},
    {"fogstart", 17, true},         {"fogend", 18, true},          {"cullmode", 8, false},
    {"srcblend", 6, false},         {"destblend", 7, false},       {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false},  {"sepalphaenable", 33, false}, {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false},  {"alphatestref", 10, false},   {"alphatestfunc", 11, false},
};
// Sampler keys are completed by a stage number in the map, as in magfilter0. gpu_set_state matches
// them by prefix, so no key may be the beginning of another.
const GpuStateKey kSamplerStateKeyTable[10] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

namespace {

// Copies the bits instead of converting the number: 1.0f becomes 0x3F800000. memcpy is used
// because reading a float through an integer pointer is undefined behaviour.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The inverse of FloatBits, for reading float states back.
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

void SetArray(RValue& result, const std::vector<double>& values) {
    // Only the real part of each item is written below, so the items must come out of Array_Create
    // as numbers.
    RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) array->items[i].real = values[i];
    // The old value is released before its fields are overwritten; all three fields are then set
    // so that nothing of it remains.
    RValue_Destroy(&result);
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// Get and Set work on raw 32-bit states; callers convert floats and signed numbers themselves.
uint32_t Get(int id) { return RenderStateManager::GetRenderState(id); }
void Set(int id, uint32_t v) { RenderStateManager::SetRenderState(id, v); }

// Whether argc is right, else the message.
bool Count(int argc, int needed, const char* message) {
    if (argc == needed) return true;
    // The message goes in as an argument, so that a percent sign in it would not be taken for a
    // format.
    Error_Raise("%s", message);
    return false;
}

// The n values of a (v1, ..., vn) call or of one array argument; false after the message.
bool Values(int argc, RValue* args, int n, bool atLeast, const char* countMessage, const char* arrayMessage,
            std::vector<RValue*>* out) {
    out->clear();
    // One argument always means an array, which works because callers ask for 2 or 4 values and
    // never for 1. A single number therefore gets the array message, not the count message.
    if (argc == 1) {
        const RValue& a = args[0];
        // Anything but an array counts as length -1, which also keeps it apart from an empty array
        // of length 0.
        const int length = a.Kind() == VALUE_ARRAY && a.arr != nullptr ? a.arr->length : -1;
        if (length < 0 || (atLeast ? length < n : length != n)) {
            Error_Raise("%s", arrayMessage);
            return false;
        }
        // Pointers into the script's array, not copies: they must be used before that array can
        // change. With atLeast, entries after the first n are ignored.
        for (int i = 0; i < n; ++i) out->push_back(&a.arr->items[i]);
        return true;
    }
    if (argc != n) {
        Error_Raise("%s", countMessage);
        return false;
    }
    for (int i = 0; i < n; ++i) out->push_back(&args[i]);
    return true;
}

// Supplies the handler signature, with result, argc and args in scope for the bodies; undefined
// again at the end of the namespace.
#define BUILTIN(name) TW_BUILTIN(name)

// ---- render states ----

#define INT_SETTER(fn, id, message)                        \
    BUILTIN(fn) {                                           \
        Builtin_SetNumber(result, -1);                      \
        if (Count(argc, 1, message)) Set(id, static_cast<uint32_t>(ZVGI32(args, 0))); \
    }
// Differs from INT_SETTER in what it stores: here true becomes exactly 1, while INT_SETTER keeps
// the integer it was given, so 2 stays 2.
#define BOOL_SETTER(fn, id, message)                       \
    BUILTIN(fn) {                                           \
        Builtin_SetNumber(result, -1);                      \
        if (Count(argc, 1, message)) Set(id, ZVGB(args, 0) ? 1u : 0u); \
    }
// expr is placed after the count check, so the states are read only for a correct call; otherwise
// the answer is -1.
#define GETTER(fn, message, expr)                          \
    BUILTIN(fn) {                                           \
        Builtin_SetNumber(result, -1);                      \
        if (Count(argc, 0, message)) Builtin_SetNumber(result, expr); \
    }

// The ids must agree with kRenderStateKeyTable. As integer setters can store numbers other than 0
// and 1, the getters of the enable states compare with 0 and answer 1 or 0.
INT_SETTER(F_gpu_set_blendenable, 12, "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)")
INT_SETTER(F_gpu_set_ztestenable, 1, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)")
BOOL_SETTER(F_gpu_set_zwriteenable, 4, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)")
INT_SETTER(F_gpu_set_zfunc, 9, "gpu_set_zfunc() - should be passed a single parameter")
INT_SETTER(F_gpu_set_cullmode, 8, "gpu_set_cullmode() - should be passed a single parameter")
BOOL_SETTER(F_gpu_set_alphatestenable, 5, "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)")
INT_SETTER(F_gpu_set_alphatestref, 10, "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)")

GETTER(F_gpu_get_blendenable, "gpu_get_blendenable() - shouldn't take any arguments", Get(12) != 0 ? 1 : 0)
GETTER(F_gpu_get_ztestenable, "gpu_get_ztestenable() - shouldn't take any arguments", Get(1) != 0 ? 1 : 0)
GETTER(F_gpu_get_zwriteenable, "gpu_get_zwriteenable() - shouldn't take any arguments", Get(4) != 0 ? 1 : 0)
GETTER(F_gpu_get_zfunc, "gpu_get_zfunc() - shouldn't take any arguments", static_cast<int32_t>(Get(9)))
GETTER(F_gpu_get_cullmode, "gpu_get_cullmode() - shouldn't take any arguments", static_cast<int32_t>(Get(8)))
GETTER(F_gpu_get_alphatestenable, "gpu_get_alphatestenable() - shouldn't take any arguments", Get(5) != 0 ? 1 : 0)
GETTER(F_gpu_get_alphatestref, "gpu_get_alphatestref() - shouldn't take any arguments", static_cast<int32_t>(Get(10)))
GETTER(F_gpu_get_blendmode_src, "gpu_get_blendmode_src() - shouldn't take any arguments", Get(6))
GETTER(F_gpu_get_blendmode_dest, "gpu_get_blendmode_dest() - shouldn't take any arguments", Get(7))
GETTER(F_gpu_get_blendmode_srcalpha, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments", Get(34))
GETTER(F_gpu_get_blendmode_destalpha, "gpu_get_blendmode_destalpha() - shouldn't take any arguments", Get(35))

int BlendModeOf() {
    // A mode describes colour and alpha together, so it exists only while both use the same
    // factors; different ones give -1.
    if (Get(6) != Get(34) || Get(7) != Get(35)) return -1;
    // The reverse of the table in F_gpu_set_blendmode, and the two must change together: mode 2
    // stores 5 and 4, and that pair is read back as 2.
    const uint32_t src = Get(6), dest = Get(7);
    if (src == 1 && dest == 4) return 3;
    if (src == 5 && dest == 2) return 1;
    if (src == 5 && dest == 4) return 2;
    if (src == 5 && dest == 6) return 0;
    // Some other pair, for instance one set through gpu_set_blendmode_ext.
    return -1;
}
GETTER(F_gpu_get_blendmode, "gpu_get_blendmode() - shouldn't take any arguments", BlendModeOf())

BUILTIN(F_gpu_set_blendmode) {
    Builtin_SetNumber(result, -1);
    if (!Count(argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
    // The pair of mode 0, kept for any number the switch does not know: mode 7 blends like mode 0.
    uint32_t src = 5, dest = 6;
    switch (ZVGI32(args, 0)) {
        case 1: dest = 2; break;
        case 2: dest = 4; break;
        case 3: src = 1; dest = 4; break;
        default: break;
    }
    // Each factor is written for colour and for alpha. If only 6 and 7 were set, BlendModeOf could
    // find old alpha factors and answer -1.
    Set(6, src);
    Set(34, src);
    Set(7, dest);
    Set(35, dest);
    // Turns separate alpha blending off, which an earlier gpu_set_blendmode_ext_sepalpha may have
    // left on.
    Set(33, 0);
}
BUILTIN(F_gpu_set_blendmode_ext) {
    Builtin_SetNumber(result, -1);
    std::vector<RValue*> v;
    // Longer arrays are accepted here, so the four values of gpu_get_blendmode_ext_sepalpha can be
    // passed too; the first two are used.
    if (!Values(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                "gpu_set_blendmode_ext() - invalid array (must be 2 values)", &v))
        return;
    // Both arguments are converted before any state changes.
    const uint32_t src = static_cast<uint32_t>(ZVGI32(v[0], 0)), dest = static_cast<uint32_t>(ZVGI32(v[1], 0));
    Set(6, src);
    Set(34, src);
    Set(7, dest);
    Set(35, dest);
    Set(33, 0);
}
BUILTIN(F_gpu_set_blendmode_ext_sepalpha) {
    Builtin_SetNumber(result, -1);
    std::vector<RValue*> v;
    if (!Values(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", &v))
        return;
    // The argument order: source, destination, source alpha, destination alpha. The getter answers
    // in the same order, so its array can be passed back as the single argument.
    const int ids[4] = {6, 7, 34, 35};
    for (int i = 0; i < 4; ++i) Set(ids[i], static_cast<uint32_t>(ZVGI32(v[static_cast<size_t>(i)], 0)));
    // Last of the group, this turns on the use of the separate alpha factors just stored.
    Set(33, 1);
}
BUILTIN(F_gpu_get_blendmode_ext) {
    if (Count(argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) SetArray(result, {double(Get(6)), double(Get(7))});
}
BUILTIN(F_gpu_get_blendmode_ext_sepalpha) {
    if (Count(argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments"))
        SetArray(result, {double(Get(6)), double(Get(7)), double(Get(34)), double(Get(35))});
}
BUILTIN(F_gpu_set_colourwriteenable) {
    Builtin_SetNumber(result, -1);
    std::vector<RValue*> v;
    if (!Values(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                "gpu_set_colourwriteenable() - invalid array (must be 4 values)", &v))
        return;
    // Packs the four flags into one state, argument i at bit i: (1, 0, 1, 1) gives 1 + 4 + 8 = 13.
    // Any non-zero number counts as set.
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (ZVGI32(v[static_cast<size_t>(i)], 0) != 0) mask |= 1u << i;
    Set(24, mask);
}
BUILTIN(F_gpu_get_colourwriteenable) {
    if (!Count(argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const uint32_t m = Get(24);
    // Unpacks the mask in the setter's order, so 13 comes back as 1, 0, 1, 1.
    SetArray(result, {double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double((m >> 3) & 1)});
}
BUILTIN(F_gpu_set_fog) {
    Builtin_SetNumber(result, -1);
    std::vector<RValue*> v;
    if (!Values(argc, args, 4, false, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                "gpu_set_fog() - invalid array (must be 4 values)", &v))
        return;
    const int32_t enable = ZVGI32(v[0], 0);
    Set(13, static_cast<uint32_t>(enable));
    // Switching fog off keeps the stored colour and range, yet all four arguments are still
    // required.
    if (enable == 0) return;
    // The top byte is forced to 0xFF whatever the script passed: 0x0000FF is stored as 0xFF0000FF.
    Set(15, (ZVGU32(v[1], 0) & 0xFFFFFFu) | 0xFF000000u);
    // Start and end are floats in 32-bit states, so their bit patterns are stored, not rounded
    // integers.
    Set(17, FloatBits(ZVGF(v[2], 0)));
    Set(18, FloatBits(ZVGF(v[3], 0)));
}
BUILTIN(F_gpu_get_fog) {
    // The order matches gpu_set_fog. The colour comes back with its top byte of 0xFF, which the
    // setter masks off again if the array is reused.
    SetArray(result, {Get(13) != 0 ? 1.0 : 0.0, double(Get(15)), double(BitsFloat(Get(17))), double(BitsFloat(Get(18)))});
}

// ---- sampler states ----

struct SamplerFamily {
    int kinds[2];  // the second -1 when one kind
    const char* setMessage;
    const char* setExtMessage;
    const char* getMessage;
    const char* getExtMessage;
    double fallback;  // the getters' default
};
// Indexes into kFamilies, which must keep this order.
enum { kFilter, kRepeat, kMipFilter, kMipBias, kMinMip, kMaxMip, kMaxAniso, kMipEnable };
// The kinds are ids from kSamplerStateKeyTable. Filter and repeat each drive two of them, the
// others one.
const SamplerFamily kFamilies[] = {
    {{0, 1}, "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
     "gpu_get_texfilter() - shouldn't take any arguments", "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", 0},
    {{2, 3}, "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
     "gpu_get_texrepeat() - shouldn't take any arguments", "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index", 0},
    {{4, -1}, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index", -1},
    {{7, -1}, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index", -1},
    {{5, -1}, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index", -1},
    {{6, -1}, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index", -1},
    {{8, -1}, "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index", -1},
    {{9, -1}, "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters", "gpu_get_texmipenable_ext() - should take stage index", -1},
};

// The stored value of a family's argument; false (nothing stored) for a
// refused anisotropy.
bool SamplerValue(int family, RValue* value, uint32_t* out) {
    switch (family) {
        case kFilter: *out = ZVGB(value, 0) ? 1u : 0u; return true;
        // Inverted on purpose of the stored form: repeat on is 0 and off is 1. SamplerResult turns
        // it back.
        case kRepeat: *out = ZVGB(value, 0) ? 0u : 1u; return true;
        case kMipBias:
        case kMinMip:
        case kMaxMip: *out = FloatBits(ZVGF(value, 0)); return true;
        case kMaxAniso: {
            const int32_t v = ZVGI32(value, 0);
            // 1 and 16 are accepted, 0 and 17 are not. A refusal is written to the console rather
            // than raised, so the script goes on with the old setting.
            if (v < 1 || v > 16) {
                DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
                return false;
            }
            *out = static_cast<uint32_t>(v);
            return true;
        }
        // The mip filter and mip enable families, stored as plain integers.
        default: *out = static_cast<uint32_t>(ZVGI32(value, 0)); return true;
    }
}
double SamplerResult(int family, int stage) {
    // Only the first kind is read, since StoreSampler gives both the same value. If gpu_set_state
    // has set them apart, the first one answers.
    const uint32_t v = RenderStateManager::GetSamplerState(stage, kFamilies[family].kinds[0]);
    switch (family) {
        // Only a stored 1 counts as linear, so any other number reads as 0.
        case kFilter: return v == 1 ? 1 : 0;
        case kRepeat: return v == 0 ? 1 : 0;
        case kMipBias:
        case kMinMip:
        case kMaxMip: return BitsFloat(v);
        // Back to signed, so an integer stored from -1 is answered as -1 and not as 4294967295.
        default: return static_cast<int32_t>(v);
    }
}
void StoreSampler(int family, int stage, uint32_t value) {
    // Writes the value to each kind of the family and skips the -1 that fills the second place of
    // a one-kind family.
    for (int kind : kFamilies[family].kinds)
        if (kind >= 0) RenderStateManager::SetSamplerState(stage, kind, value);
}

// Sets a family on all stages at once. Family is a template argument so that each instantiation is
// a separate handler that can be registered.
template <int Family>
void SamplerSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1);
    if (!Count(argc, 1, kFamilies[Family].setMessage)) return;
    uint32_t value = 0;
    // Converted once before the loop, so a refused value leaves every stage as it was.
    if (!SamplerValue(Family, &args[0], &value)) return;
    for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) StoreSampler(Family, stage, value);
}
template <int Family>
void SamplerSetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1);
    if (!Count(argc, 2, kFamilies[Family].setExtMessage)) return;
    uint32_t value = 0;
    // The value comes before the stage: an anisotropy out of range is reported even when the stage
    // is invalid too.
    if (!SamplerValue(Family, &args[1], &value)) return;
    const int32_t stage = ZVGI32(args, 0);
    // A stage outside the range is ignored without an error.
    if (stage >= 0 && stage < SAMPLER_STAGE_COUNT) StoreSampler(Family, stage, value);
}
template <int Family>
void SamplerGet(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    Builtin_SetNumber(result, kFamilies[Family].fallback);
    // Stage 0 answers for all; stages set one by one through the ext function may differ from it.
    if (Count(argc, 0, kFamilies[Family].getMessage)) Builtin_SetNumber(result, SamplerResult(Family, 0));
}
template <int Family>
void SamplerGetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, kFamilies[Family].fallback);
    if (!Count(argc, 1, kFamilies[Family].getExtMessage)) return;
    const int32_t stage = ZVGI32(args, 0);
    // For a stage out of range the fallback stays: 0 for filter and repeat, -1 for the other
    // families.
    if (stage >= 0 && stage < SAMPLER_STAGE_COUNT) Builtin_SetNumber(result, SamplerResult(Family, stage));
}

// ---- stack and state maps ----

BUILTIN(F_gpu_push_state) { RenderStateManager::PushStates(); }
BUILTIN(F_gpu_pop_state) { RenderStateManager::PopStates(false); }

BUILTIN(F_gpu_get_state) {
    Builtin_SetNumber(result, -1);
    std::vector<std::string> keys;
    std::vector<DsMapPair> pairs;
    // Space for 80 sampler names, ten keys over eight stages, with some to spare. This saves
    // reallocations only; the pointers taken later do not depend on it.
    keys.reserve(18 + 80);
    for (const GpuStateKey& k : kRenderStateKeyTable) {
        const uint32_t v = Get(k.id);
        // Float states are decoded to their number for the map, the others go in as unsigned
        // integers.
        pairs.push_back({k.key, k.isFloat ? double(BitsFloat(v)) : double(v), nullptr});
    }
    for (const GpuStateKey& k : kSamplerStateKeyTable) {
        for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%d", k.key, stage);
            keys.emplace_back(name);
            const uint32_t v = RenderStateManager::GetSamplerState(stage, k.id);
            // The key stays null for now, because a pointer into keys could be left dangling while
            // that vector still grows.
            pairs.push_back({nullptr, k.isFloat ? double(BitsFloat(v)) : double(v), nullptr});
        }
    }
    // Now that no more names are added, their pointers stay valid until the map is made. Pair 18
    // takes name 0, so the 18 must equal the size of the render state table.
    for (size_t i = 18; i < pairs.size(); ++i) pairs[i].key = keys[i - 18].c_str();
    // Taken only for the creation of the map; reading the states above does not need it.
    DsMutexLock lock;
    Builtin_SetNumber(result, DsMap_CreateFromPairs(pairs.data(), static_cast<int>(pairs.size())));
}

// Encodes a map value the way the setters do: a float by its bits, anything else as an integer.
uint32_t StateValue(const RValue& v, bool isFloat) {
    return isFloat ? FloatBits(ZVGF(&v, 0)) : static_cast<uint32_t>(ZVGI32(&v, 0));
}

BUILTIN(F_gpu_set_state) {
    Builtin_SetNumber(result, -1);
    if (!Count(argc, 1, "gpu_set_state() - wrong number of arguments - should take ds_map")) return;
    // Held from the lookup to the end of the walk, so the map found here stays locked while its
    // entries are read.
    DsMutexLock lock;
    CDS_Map* map = DsMap_Get(ZVGI32(args, 0));
    if (map == nullptr) {
        Error_Raise("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Entries are applied in the map's own order and independently of each other; return inside
    // the lambda ends one entry, not the walk. Keys found in neither table are skipped, so a map
    // may hold a few states or carry other data.
    map->ForEach([](const CDS_MapEntry& e) {
        if (e.key.Kind() != VALUE_STRING) return;
        const char* key = e.key.AsString();
        // Render state keys must match in full, and they are tried before the sampler prefixes.
        for (const GpuStateKey& k : kRenderStateKeyTable) {
            if (std::strcmp(key, k.key) == 0) {
                Set(k.id, StateValue(e.value, k.isFloat));
                return;
            }
        }
        for (const GpuStateKey& k : kSamplerStateKeyTable) {
            const size_t n = std::strlen(k.key);
            if (std::strncmp(key, k.key, n) != 0) continue;
            int stage = 0;
            // Reads the digits after the key: magfilter3 gives stage 3, and magfilter alone gives
            // 0. The limit stops the loop once 1000 is reached, so the number cannot pass 9999 and
            // the integer cannot overflow.
            for (const char* d = key + n; *d >= '0' && *d <= '9' && stage < 1000; ++d) stage = stage * 10 + (*d - '0');
            RenderStateManager::SetSamplerState(stage, k.id, StateValue(e.value, k.isFloat));
            return;
        }
    });
}

// ---- lights ----

struct ScriptLight {
    // A number rather than a bool because it is handed on as one, 1 for enabled and 0 for
    // disabled.
    float enabled = 0;
    // 0 is a directional light, 1 a point light.
    int32_t type = 0;
    // The normalised direction with its sign reversed, and 1 in the fourth place; all zero for a
    // point light.
    float direction[4] = {};
    // Position and, in the fourth place, range; all zero for a directional light.
    float position[4] = {};
    float colour[4] = {};
};
ScriptLight g_scriptLights[8];
bool g_lighting = false;
// The packed colour exactly as the script gave it, so that it can be answered unchanged.
uint32_t g_ambient = 0;

// A light as the lighting constants need it. Index i here is the same light as index i of
// g_scriptLights.
struct DeviceLight {
    int32_t type = 0;
    float colour[4] = {};
    // Direction or position, depending on type; unlike in ScriptLight, the direction keeps its
    // sign.
    float vector[3] = {};
    // Read for point lights only; a light turned directional keeps the old number unused.
    float range = 0;
    bool enabled = false;
};
DeviceLight g_deviceLights[8];
float g_deviceAmbient[4] = {0, 0, 0, 1};

// The lighting constants from the device table: disabled lights light nothing.
void RebuildLightingBuffer() {
    GR_LightingBuffer& l = GR_D3D_LightingBuffer();
    // The whole buffer is refilled from the table on each change, so no caller has to know which
    // part it affected.
    std::memcpy(l.ambient, g_deviceAmbient, sizeof l.ambient);
    for (int i = 0; i < 8; ++i) {
        const DeviceLight& d = g_deviceLights[i];
        // Both slots of the index are cleared first. Otherwise a light changed from point to
        // directional would go on shining from its old point slot, and a disabled one would not go
        // out.
        l.directional[i] = GR_LightSlot{{0.0f, 1.0f, 0.0f, 1.0f}, {0, 0, 0, 0}};
        l.point[i] = GR_LightSlot{{0.0f, 1.0f, 0.0f, 1.0f}, {0, 0, 0, 0}};
        if (!d.enabled) continue;
        GR_LightSlot& slot = d.type == 0 ? l.directional[i] : l.point[i];
        slot.a[0] = d.vector[0];
        slot.a[1] = d.vector[1];
        slot.a[2] = d.vector[2];
        // The fourth number is the range of a point light and a constant 1 for a directional one.
        slot.a[3] = d.type == 0 ? 1.0f : d.range;
        std::memcpy(slot.colour, d.colour, sizeof slot.colour);
    }
    // Filling the buffer is not enough: the mark records that the light constants have changed.
    GR_D3D_MarkDirty(GR_DIRTY_LIGHTS);
}

// Splits a packed colour, lowest byte first: 255 with a scale of 1/255 gives 1, 0, 0, 1. The top
// byte is ignored and the fourth number is always 1.
void ColourOf(uint32_t colour, float scale, float out[4]) {
    out[0] = static_cast<float>(colour & 0xFF) * scale;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) * scale;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) * scale;
    out[3] = 1.0f;
}

bool LightIndex(RValue* args, int* index) {
    *index = ZVGI32(args, 0);
    // Unlike the GR_D3D functions, which ignore a bad index, this raises an error for the script.
    if (*index >= 0 && *index <= 7) return true;
    Error_Raise("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

BUILTIN(F_draw_light_define_direction) {
    Builtin_SetNumber(result, -1);
    int i = 0;
    // The count is tested first, so the index is never read from an empty argument list. Too few
    // arguments end the call without an error.
    if (argc < 5 || !LightIndex(args, &i)) return;
    const float dx = ZVGF(args, 1), dy = ZVGF(args, 2), dz = ZVGF(args, 3);
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero vector keeps the light's previous direction.
    if (length == 0.0f) return;
    // Scaled to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    const float n[3] = {dx / length, dy / length, dz / length};
    const uint32_t colour = ZVGU32(args, 4);
    ScriptLight& s = g_scriptLights[i];
    s.type = 0;
    // The script table keeps the reverse, here (0, -0.6, -0.8), while the device call below gets n
    // itself. Redefining a light does not touch its enabled flag.
    s.direction[0] = -n[0];
    s.direction[1] = -n[1];
    s.direction[2] = -n[2];
    s.direction[3] = 1;
    // Clears what an earlier point definition of this index left behind.
    std::memset(s.position, 0, sizeof s.position);
    ColourOf(colour, 0.003921569f, s.colour);
    GR_D3D_SetDirectionalLight(i, n[0], n[1], n[2], colour);
}
BUILTIN(F_draw_light_define_point) {
    Builtin_SetNumber(result, -1);
    int i = 0;
    if (argc < 6 || !LightIndex(args, &i)) return;
    const uint32_t colour = ZVGU32(args, 5);
    ScriptLight& s = g_scriptLights[i];
    s.type = 1;
    std::memset(s.direction, 0, sizeof s.direction);
    // Arguments 1 to 4 are x, y, z and range, in the order in which they are stored.
    for (int k = 0; k < 4; ++k) s.position[k] = ZVGF(args, 1 + k);
    ColourOf(colour, 0.003921569f, s.colour);
    // The device table gets the same numbers; the masked top byte is one that ColourOf would not
    // read either.
    GR_D3D_SetPointLight(i, s.position[0], s.position[1], s.position[2], s.position[3], colour & 0xFFFFFFu);
}
BUILTIN(F_draw_light_enable) {
    Builtin_SetNumber(result, -1);
    int i = 0;
    if (argc < 2 || !LightIndex(args, &i)) return;
    const bool on = ZVGB(args, 1);
    // Both tables carry the flag and have to be changed together. Enabling a light that was never
    // defined adds nothing visible, as its colour is zero.
    g_scriptLights[i].enabled = on ? 1.0f : 0.0f;
    GR_D3D_EnableLight(i, on);
}
BUILTIN(F_draw_light_define_ambient) {
    Builtin_SetNumber(result, -1);
    if (argc < 1) return;
    // Kept with all 32 bits for draw_light_get_ambient, although only the lower three bytes reach
    // the device ambient.
    g_ambient = ZVGU32(args, 0);
    GR_D3D_SetAmbientColour(g_ambient);
}
BUILTIN(F_draw_set_lighting) {
    Builtin_SetNumber(result, -1);
    if (argc < 1) return;
    g_lighting = ZVGB(args, 0);
    // The flag above serves draw_get_lighting; this call passes the switch on to the renderer.
    GR_SetLighting(g_lighting ? 1 : 0);
}
BUILTIN(F_draw_get_lighting) { Builtin_SetNumber(result, g_lighting ? 1 : 0); }
BUILTIN(F_draw_light_get_ambient) { Builtin_SetNumber(result, g_ambient); }
BUILTIN(F_draw_light_get) {
    Builtin_SetNumber(result, -1);
    if (argc != 1) {
        Error_Raise("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int32_t i = ZVGI32(args, 0);
    if (i < 0 || i > 7) {
        Error_Raise("draw_light_get() - light index out of range");
        return;
    }
    const ScriptLight& s = g_scriptLights[i];
    // The four numbers answered are a direction with 1, or a position with range, so a script has
    // to look at the type before using them.
    const float* v = s.type == 0 ? s.direction : s.position;
    uint32_t packed = 0;
    for (int k = 0; k < 4; ++k) {
        // Back from 0..1 to a byte, cut off rather than rounded. Colour 1, 0, 0, 1 packs to
        // 0xFF0000FF: the fourth number of a defined light is 1, so its top byte is 0xFF.
        const uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(s.colour[k] * 255.0f)) & 0xFF;
        packed |= byte << (8 * k);
    }
    // Seven numbers: enabled, type, the four of the vector, packed colour. The direction is the
    // reversed one of the script table, so it differs in sign from what was passed to the define
    // function.
    SetArray(result, {s.enabled, double(s.type), v[0], v[1], v[2], v[3], double(packed)});
}

// ---- flushes ----

BUILTIN(F_draw_flush) {
    VertexBuilder_Flush();
    Builtin_SetNumber(result, 0);
}
BUILTIN(F_draw_texture_flush) {
    // Comes before the textures are flushed, since geometry still waiting in the builder may use
    // them.
    VertexBuilder_Flush();
    GR_Texture_FlushAll(false);
    // A graphics line of the debugger's console, in the layer format unless quiet.
    if (Run_GetGameSpeedMode() && g_GameDataFile.debuggerOff == 0) Debug_AddConsoleLine(4, "Flushed all textures");
    Builtin_SetNumber(result, 0);
}

#undef BUILTIN

}  // namespace

// Defines the light in the device table and refreshes the constants. The enabled flag is kept, so
// a light can be defined before or after it is switched on.
void GR_D3D_SetDirectionalLight(int index, float x, float y, float z, uint32_t colour) {
    if (index < 0 || index > 7) return;
    DeviceLight& d = g_deviceLights[index];
    d.type = 0;
    ColourOf(colour, 1.0f / 255.0f, d.colour);
    d.vector[0] = x;
    d.vector[1] = y;
    d.vector[2] = z;
    RebuildLightingBuffer();
}

void GR_D3D_SetPointLight(int index, float x, float y, float z, float range, uint32_t colour) {
    // A bad index is dropped without an error here; the script functions have already reported
    // theirs.
    if (index < 0 || index > 7) return;
    DeviceLight& d = g_deviceLights[index];
    d.type = 1;
    ColourOf(colour, 1.0f / 255.0f, d.colour);
    d.vector[0] = x;
    d.vector[1] = y;
    d.vector[2] = z;
    d.range = range;
    RebuildLightingBuffer();
}

void GR_D3D_EnableLight(int index, bool enabled) {
    if (index < 0 || index > 7) return;
    // Only the flag changes, so a light switched off and on again returns with its old definition.
    g_deviceLights[index].enabled = enabled;
    RebuildLightingBuffer();
}

void GR_D3D_SetAmbientColour(uint32_t colour) {
    // Overwrites all four numbers, the last one with 1.
    ColourOf(colour, 1.0f / 255.0f, g_deviceAmbient);
    RebuildLightingBuffer();
}

// Returns both tables, the ambient colours and the lighting flag to their starting values, then
// refreshes the constants once instead of once for each light.
void GpuState_ResetLights() {
    for (ScriptLight& s : g_scriptLights) s = ScriptLight{};
    for (DeviceLight& d : g_deviceLights) d = DeviceLight{};
    g_deviceAmbient[0] = g_deviceAmbient[1] = g_deviceAmbient[2] = 0;
    g_deviceAmbient[3] = 1;
    g_lighting = false;
    g_ambient = 0;
    RebuildLightingBuffer();
}

// Copies the script table, not the device table, so directions arrive reversed. The type is not
// passed on: the define functions zero whichever of direction and position does not apply.
void GpuState_GetLightInputs(GpuLightInputs* out) {
    out->ambient = g_ambient;
    for (int i = 0; i < 8; ++i) {
        const ScriptLight& s = g_scriptLights[i];
        std::memcpy(out->direction[i], s.direction, sizeof s.direction);
        std::memcpy(out->posRange[i], s.position, sizeof s.position);
        std::memcpy(out->colour[i], s.colour, sizeof s.colour);
        out->enabled[i] = s.enabled;
    }
}

void GpuState_RegisterFlushFunctions() {
    Function_Add("draw_texture_flush", F_draw_texture_flush, 0, 0);
    Function_Add("draw_flush", F_draw_flush, 0, 0);
}

// The count -1 goes with the functions that read through Values, which take either one array or
// separate arguments and do their own check. Both spellings of colour lead to the same handler.
void GpuState_RegisterFunctions() {
    Function_Add("gpu_set_blendenable", F_gpu_set_blendenable, 1, 0);
    Function_Add("gpu_set_ztestenable", F_gpu_set_ztestenable, 1, 0);
    Function_Add("gpu_set_zfunc", F_gpu_set_zfunc, 1, 0);
    Function_Add("gpu_set_cullmode", F_gpu_set_cullmode, 1, 0);
    Function_Add("gpu_set_blendmode", F_gpu_set_blendmode, 1, 0);
    Function_Add("gpu_set_blendmode_ext", F_gpu_set_blendmode_ext, -1, 0);
    Function_Add("gpu_set_blendmode_ext_sepalpha", F_gpu_set_blendmode_ext_sepalpha, -1, 0);
    Function_Add("gpu_set_colorwriteenable", F_gpu_set_colourwriteenable, -1, 0);
    Function_Add("gpu_set_colourwriteenable", F_gpu_set_colourwriteenable, -1, 0);
    Function_Add("gpu_set_alphatestenable", F_gpu_set_alphatestenable, 1, 0);
    Function_Add("gpu_set_alphatestref", F_gpu_set_alphatestref, 1, 0);
    Function_Add("gpu_set_zwriteenable", F_gpu_set_zwriteenable, 1, 0);
    Function_Add("gpu_set_fog", F_gpu_set_fog, -1, 0);
    Function_Add("gpu_get_blendenable", F_gpu_get_blendenable, 0, 0);
    Function_Add("gpu_get_ztestenable", F_gpu_get_ztestenable, 0, 0);
    Function_Add("gpu_get_zfunc", F_gpu_get_zfunc, 0, 0);
    Function_Add("gpu_get_cullmode", F_gpu_get_cullmode, 0, 0);
    Function_Add("gpu_get_blendmode", F_gpu_get_blendmode, 0, 0);
    Function_Add("gpu_get_blendmode_ext", F_gpu_get_blendmode_ext, 0, 0);
    Function_Add("gpu_get_blendmode_ext_sepalpha", F_gpu_get_blendmode_ext_sepalpha, 0, 0);
    Function_Add("gpu_get_blendmode_src", F_gpu_get_blendmode_src, 0, 0);
    Function_Add("gpu_get_blendmode_dest", F_gpu_get_blendmode_dest, 0, 0);
    Function_Add("gpu_get_blendmode_srcalpha", F_gpu_get_blendmode_srcalpha, 0, 0);
    Function_Add("gpu_get_blendmode_destalpha", F_gpu_get_blendmode_destalpha, 0, 0);
    Function_Add("gpu_get_colorwriteenable", F_gpu_get_colourwriteenable, 0, 0);
    Function_Add("gpu_get_colourwriteenable", F_gpu_get_colourwriteenable, 0, 0);
    Function_Add("gpu_get_alphatestenable", F_gpu_get_alphatestenable, 0, 0);
    Function_Add("gpu_get_alphatestref", F_gpu_get_alphatestref, 0, 0);
    Function_Add("gpu_get_zwriteenable", F_gpu_get_zwriteenable, 0, 0);
    Function_Add("gpu_get_fog", F_gpu_get_fog, 0, 0);

    // One row for each sampler family, with up to two spellings of each function; nullptr marks a
    // spelling that does not exist.
    struct Names {
        const char* set[2];
        const char* setExt[2];
        const char* get[2];
        const char* getExt[2];
        // In the order set, setExt, get, getExt, which the loop below relies on.
        BuiltinHandler handlers[4];
    };
    const Names names[] = {
        {{"gpu_set_texfilter", "gpu_set_tex_filter"}, {"gpu_set_texfilter_ext", "gpu_set_tex_filter_ext"},
         {"gpu_get_texfilter", "gpu_get_tex_filter"}, {"gpu_get_texfilter_ext", "gpu_get_tex_filter_ext"},
         {SamplerSet<kFilter>, SamplerSetExt<kFilter>, SamplerGet<kFilter>, SamplerGetExt<kFilter>}},
        {{"gpu_set_texrepeat", "gpu_set_tex_repeat"}, {"gpu_set_texrepeat_ext", "gpu_set_tex_repeat_ext"},
         {"gpu_get_texrepeat", "gpu_get_tex_repeat"}, {"gpu_get_texrepeat_ext", "gpu_get_tex_repeat_ext"},
         {SamplerSet<kRepeat>, SamplerSetExt<kRepeat>, SamplerGet<kRepeat>, SamplerGetExt<kRepeat>}},
        {{"gpu_set_tex_mip_filter", nullptr}, {"gpu_set_tex_mip_filter_ext", nullptr}, {"gpu_get_tex_mip_filter", nullptr},
         {"gpu_get_tex_mip_filter_ext", nullptr},
         {SamplerSet<kMipFilter>, SamplerSetExt<kMipFilter>, SamplerGet<kMipFilter>, SamplerGetExt<kMipFilter>}},
        {{"gpu_set_tex_mip_bias", nullptr}, {"gpu_set_tex_mip_bias_ext", nullptr}, {"gpu_get_tex_mip_bias", nullptr},
         {"gpu_get_tex_mip_bias_ext", nullptr},
         {SamplerSet<kMipBias>, SamplerSetExt<kMipBias>, SamplerGet<kMipBias>, SamplerGetExt<kMipBias>}},
        {{"gpu_set_tex_min_mip", nullptr}, {"gpu_set_tex_min_mip_ext", nullptr}, {"gpu_get_tex_min_mip", nullptr},
         {"gpu_get_tex_min_mip_ext", nullptr},
         {SamplerSet<kMinMip>, SamplerSetExt<kMinMip>, SamplerGet<kMinMip>, SamplerGetExt<kMinMip>}},
        {{"gpu_set_tex_max_mip", nullptr}, {"gpu_set_tex_max_mip_ext", nullptr}, {"gpu_get_tex_max_mip", nullptr},
         {"gpu_get_tex_max_mip_ext", nullptr},
         {SamplerSet<kMaxMip>, SamplerSetExt<kMaxMip>, SamplerGet<kMaxMip>, SamplerGetExt<kMaxMip>}},
        {{"gpu_set_tex_max_aniso", nullptr}, {"gpu_set_tex_max_aniso_ext", nullptr}, {"gpu_get_tex_max_aniso", nullptr},
         {"gpu_get_tex_max_aniso_ext", nullptr},
         {SamplerSet<kMaxAniso>, SamplerSetExt<kMaxAniso>, SamplerGet<kMaxAniso>, SamplerGetExt<kMaxAniso>}},
        {{"gpu_set_tex_mip_enable", nullptr}, {"gpu_set_tex_mip_enable_ext", nullptr}, {"gpu_get_tex_mip_enable", nullptr},
         {"gpu_get_tex_mip_enable_ext", nullptr},
         {SamplerSet<kMipEnable>, SamplerSetExt<kMipEnable>, SamplerGet<kMipEnable>, SamplerGetExt<kMipEnable>}},
    };
    for (const Names& n : names) {
        const bool aniso = n.handlers[0] == SamplerSet<kMaxAniso>;
        for (const char* name : n.set)
            if (name) Function_Add(name, n.handlers[0], 1, 0);
        for (const char* name : n.setExt)
            if (name) Function_Add(name, n.handlers[1], 2, 0);
        for (const char* name : n.get)
            if (name) Function_Add(name, n.handlers[2], aniso ? 1 : 0, 0);
        for (const char* name : n.getExt)
            if (name) Function_Add(name, n.handlers[3], aniso ? 2 : 1, 0);
    }

    // The map functions sit beside push and pop: these save states on a stack, those in a ds_map
    // that the script can inspect.
    Function_Add("gpu_push_state", F_gpu_push_state, 0, 0);
    Function_Add("gpu_pop_state", F_gpu_pop_state, 0, 0);
    Function_Add("gpu_get_state", F_gpu_get_state, 0, 0);
    Function_Add("gpu_set_state", F_gpu_set_state, 1, 0);

    Function_Add("draw_light_define_direction", F_draw_light_define_direction, 5, 0);
    Function_Add("draw_light_define_point", F_draw_light_define_point, 6, 0);
    Function_Add("draw_light_enable", F_draw_light_enable, 2, 0);
    Function_Add("draw_set_lighting", F_draw_set_lighting, 1, 0);
    Function_Add("draw_light_define_ambient", F_draw_light_define_ambient, 1, 0);
    Function_Add("draw_light_get", F_draw_light_get, 1, 0);
    Function_Add("draw_light_get_ambient", F_draw_light_get_ambient, 0, 0);
    Function_Add("draw_get_lighting", F_draw_get_lighting, 0, 0);
}
