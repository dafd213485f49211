/*
 * Builds vertex formats on behalf of scripts and keeps the finished ones in a table by id. One
 * format at a time is under construction: begin creates it, the add builtins append elements to
 * it, and end gives it an id and moves it into the table. Lookups go through a one-entry cache
 * that points into the table, so removing a format has to clear that pointer too. The GL layout of
 * a format is made when first asked for, kept on the format, and can be dropped and made again
 * without losing the format.
 */
#include "graphics/view/VertexFormat.h"

#include <memory>
#include <unordered_map>

#include "core/Error.h"
#include "core/Fetch.h"
#include "graphics/device/BuiltinShaders.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/GpuDraw.h"
#include "script/Code_Function.h"

namespace {

// The table by id (the hash map of 128 buckets keyed by id & 127 is the
// unordered map here), with the last format found.
std::unordered_map<int32_t, std::unique_ptr<VertexFormat>> g_formats;
// Not owning: it points at a format held by g_formats, so it must be cleared before that entry is
// destroyed.
VertexFormat* g_cache = nullptr;
std::unique_ptr<VertexFormat> g_building;
// The bit the next element will get. It starts at 1 and shifts left once per element, so after the
// 32nd element it becomes 0, which the add path reads as full.
uint32_t g_nextBit = 0;
// Deleting formats never resets this, so a stale id held by a script does not come to mean a newer
// format.
int32_t g_serial = 0;

// The element of a named add builtin, with its two messages.
bool AddNamed(const char* name, int32_t type, int32_t usage) {
    // This test must come first: g_nextBit is also 0 when nothing is being built, and would then
    // give the wrong message.
    if (!g_building) {
        Error_Raise("%s(): haven't started a new format.", name);
        return false;
    }
    if (g_nextBit == 0) {
        Error_Raise("%s(): Too many elements", name);
        return false;
    }
    g_building->AddElement(type, usage, g_nextBit);
    g_nextBit <<= 1;
    return true;
}

#define BUILTIN(name) TW_BUILTIN(name)

BUILTIN(F_vertex_format_begin) {
    // The result is -1 on success as well; the usable id comes only from vertex_format_end.
    Builtin_SetNumber(result, -1);
    if (argc != 0) {
        Error_Raise("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (g_building) {
        Error_Raise("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    g_building = std::make_unique<VertexFormat>();
    g_nextBit = 1;
}
BUILTIN(F_vertex_format_add_position) { AddNamed("vertex_format_add_position", VERTEX_TYPE_FLOAT2, 1); }
BUILTIN(F_vertex_format_add_position_3d) { AddNamed("vertex_format_add_position_3d", VERTEX_TYPE_FLOAT3, 1); }
BUILTIN(F_vertex_format_add_colour) { AddNamed("vertex_format_add_colour", VERTEX_TYPE_COLOUR, 2); }
BUILTIN(F_vertex_format_add_normal) { AddNamed("vertex_format_add_normal", VERTEX_TYPE_FLOAT3, 3); }
BUILTIN(F_vertex_format_add_textcoord) { AddNamed("vertex_format_add_textcoord", VERTEX_TYPE_FLOAT2, 4); }
BUILTIN(F_vertex_format_add_custom) {
    // Too few arguments return without a message, before either argument is read.
    if (argc < 2) return;
    const int32_t type = ZVGI32(args, 0);
    int32_t usage = ZVGI32(args, 1);
    if (type < 1 || type > 6) {
        Error_Raise("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Raise("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Usages 5 and 6 are stored as 4, so such elements count as texture coordinates in
    // VertexFormat_BuiltinLayout.
    if (usage == 5 || usage == 6) usage = 4;
    // Checked like the named add builtins.
    AddNamed("vertex_format_add_custom", type, usage);
}
BUILTIN(F_vertex_format_end) {
    Builtin_SetNumber(result, -1);
    if (!g_building) {
        Error_Raise("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    // The move leaves g_building null, which is what lets the next vertex_format_begin succeed. A
    // format with no elements is accepted and has stride 0.
    std::unique_ptr<VertexFormat> format = std::move(g_building);
    format->id = g_serial++ | static_cast<int32_t>(VERTEX_FORMAT_ID_BIT);
    const int32_t id = format->id;
    g_formats[id] = std::move(format);
    g_nextBit = 0;
    Builtin_SetNumber(result, id);
}
BUILTIN(F_vertex_format_delete) {
    if (argc >= 1) VertexFormat_Delete(ZVGI32(args, 0));
}

#undef BUILTIN

}  // namespace

int VertexFormat_TypeSize(int32_t type) {
    switch (type) {
        case VERTEX_TYPE_FLOAT1: return 4;
        case VERTEX_TYPE_FLOAT2: return 8;
        case VERTEX_TYPE_FLOAT3: return 12;
        case VERTEX_TYPE_FLOAT4: return 16;
        case VERTEX_TYPE_COLOUR:
        case VERTEX_TYPE_UBYTE4: return 4;
        default: return 0;
    }
}

// Each element starts where the previous one ended. A FLOAT2 position, a colour and a FLOAT2
// texture coordinate get offsets 0, 8 and 12, and the stride ends at 20. The usage must be below
// 32 for the mask shift; the builtins pass 1 to 14.
void VertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit) {
    VertexFormatElement e;
    e.offset = stride;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    elements.push_back(e);
    ++count;
    bits |= bit;
    stride = e.offset + VertexFormat_TypeSize(type);
    usageMask |= 1u << usage;
}

// Zeroing the handle makes a second call harmless and lets VertexFormat_BuiltinLayout create a new
// layout later.
void VertexFormat::FreeInputLayout() {
    if (nativeLayout != 0) GpuDraw_DeleteLayout(nativeLayout);
    nativeLayout = 0;
}

VertexFormat* VertexFormat_Find(int32_t id) {
    if (g_cache != nullptr && g_cache->id == id) return g_cache;
    const auto it = g_formats.find(id);
    // A miss empties the cache, so the next lookup goes to the table again.
    g_cache = it != g_formats.end() ? it->second.get() : nullptr;
    return g_cache;
}

void VertexFormat_Delete(int32_t id) {
    // The flush comes before the lookup and the release, so vertices already batched are drawn
    // while their layout still exists.
    VertexBuilder_Flush();
    const auto it = g_formats.find(id);
    if (it == g_formats.end()) return;
    it->second->FreeInputLayout();
    if (g_cache == it->second.get()) g_cache = nullptr;
    g_formats.erase(it);
}

// Also abandons a format still under construction, so a script must call vertex_format_begin again
// afterwards.
void VertexFormat_DeleteAll() {
    VertexBuilder_Flush();
    for (auto& entry : g_formats) entry.second->FreeInputLayout();
    g_formats.clear();
    g_cache = nullptr;
    g_building.reset();
    g_nextBit = 0;
}

void VertexFormat_ReleaseLayouts() {
    for (auto& entry : g_formats) entry.second->FreeInputLayout();
}

// Only the first element of usage 1, 2 and 4 is fed to the programs; the rest are skipped but
// still count in the offsets. With a FLOAT3 position, a FLOAT3 normal and a FLOAT2 texture
// coordinate, the layout holds the position at 0 and the coordinate at 24.
uint32_t VertexFormat_BuiltinLayout(VertexFormat* format) {
    if (format == nullptr) return 0;
    if (format->nativeLayout != 0) return format->nativeLayout;
    std::vector<GpuVertexElement> elements;
    bool seen[5] = {};
    for (const VertexFormatElement& e : format->elements) {
        // The range tests run before seen is indexed, since custom usages go up to 14 and the
        // array has five entries.
        if (e.usage < 1 || e.usage > 4 || e.usage == 3 || seen[e.usage]) continue;
        seen[e.usage] = true;
        GpuVertexElement g{};
        g.location = e.usage == 1 ? eAttrib_Position : e.usage == 2 ? eAttrib_Colour : eAttrib_TexCoord;
        g.offset = e.offset;
        if (e.type == VERTEX_TYPE_COLOUR || e.type == VERTEX_TYPE_UBYTE4) {
            g.components = 4;
            g.type = GPU_ATTRIB_UBYTE;
            g.normalized = true;
        } else {
            // Floats are 4 bytes each, so a FLOAT3 of 12 bytes gives 3 components.
            g.components = VertexFormat_TypeSize(e.type) / 4;
            g.type = GPU_ATTRIB_FLOAT;
        }
        elements.push_back(g);
    }
    if (elements.empty()) return 0;
    format->nativeLayout = GpuDraw_CreateLayout(elements.data(), static_cast<int>(elements.size()));
    return format->nativeLayout;
}

void VertexFormat_RegisterFunctions() {
    Function_Add("vertex_format_begin", F_vertex_format_begin, 0, 0);
    Function_Add("vertex_format_add_position", F_vertex_format_add_position, 0, 0);
    Function_Add("vertex_format_add_position_3d", F_vertex_format_add_position_3d, 0, 0);
    Function_Add("vertex_format_add_colour", F_vertex_format_add_colour, 0, 0);
    // The alternative spellings share one handler, so their error messages show the name written
    // in that handler.
    Function_Add("vertex_format_add_color", F_vertex_format_add_colour, 0, 0);
    Function_Add("vertex_format_add_normal", F_vertex_format_add_normal, 0, 0);
    Function_Add("vertex_format_add_textcoord", F_vertex_format_add_textcoord, 0, 0);
    Function_Add("vertex_format_add_texcoord", F_vertex_format_add_textcoord, 0, 0);
    Function_Add("vertex_format_add_custom", F_vertex_format_add_custom, 2, 0);
    Function_Add("vertex_format_end", F_vertex_format_end, 0, 0);
    Function_Add("vertex_format_delete", F_vertex_format_delete, 1, 0);
}
