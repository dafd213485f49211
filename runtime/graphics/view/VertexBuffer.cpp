/*
 * Keeps the script-visible vertex buffers in g_buffers and carries them from filling to drawing.
 * vertex_begin picks a format and resets the counters, the writer builtins append elements, and
 * vertex_end publishes the format in contentFormat, which a submit requires. Writers come in a
 * checked set, which places elements by format, and an unchecked set, which appends in call order;
 * VertexBuffer_SelectWriters swaps them under the same script names. VertexBuffer_Submit copies
 * memory vertices into the batch builder, while a frozen buffer has given up its memory and draws
 * from its GPU copy.
 */
#include "graphics/view/VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/VertexFormat.h"
#include "script/Code_Function.h"

namespace {

// The position in this table is the handle scripts hold. A null slot is free and is reused by the
// next create, so a deleted handle may later name another buffer.
std::vector<VertexBuffer*> g_buffers;
constexpr int kMaxBatchVertices = 0x4000;

// Grows by half plus one vertex, which keeps reallocations rare and makes progress even from a
// capacity of 0. A capacity of 32768 with a stride of 24 becomes 32768 + 16384 + 24 = 49176.
uint32_t Grown(uint32_t capacity, uint32_t stride) { return capacity + capacity / 2 + stride; }

// Makes room for bytes more at the end (zero-filled growth).
void Reserve(VertexBuffer* b, uint32_t bytes, uint32_t stride) {
    if (b->capacity >= b->length + bytes) return;
    uint32_t capacity = Grown(b->capacity, stride);
    // One growth step may still be too small for a large request, in which case the exact size is
    // taken.
    if (capacity < b->length + bytes) capacity = b->length + bytes;
    // The block may move, so pointers into data have to be worked out after Reserve and not kept
    // across it. The old capacity is still needed to find the new tail, so it is updated last.
    b->data = static_cast<uint8_t*>(MemRealloc(b->data, capacity));
    std::memset(b->data + b->capacity, 0, capacity - b->capacity);
    b->capacity = capacity;
}

// A frozen buffer counts as not writable because its memory block has been released. Builtins that
// go through here report it the same way as an unknown index.
VertexBuffer* Writable(int index) {
    VertexBuffer* b = VertexBuffer_Get(index);
    return b != nullptr && !b->frozen ? b : nullptr;
}

// ---- checked writers ----

// The prologue: the buffer being built, room for a new vertex; null after the error.
VertexBuffer* CheckWrite(RValue& result, int argc, int expected, RValue* args) {
    // The result is set before the checks, so the error paths leave 0 as well.
    Builtin_SetNumber(result, 0);
    if (argc != expected) {
        Error_Raise("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    VertexBuffer* b = Writable(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (b->buildingFormat == -1) {
        Error_Raise("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    const VertexFormat* f = VertexFormat_Find(b->buildingFormat);
    // A clear mask means a new vertex is starting, so room for the whole stride is made once here.
    if (b->writtenMask == 0 && f != nullptr && b->capacity < b->length + static_cast<uint32_t>(f->stride))
        Reserve(b, static_cast<uint32_t>(f->stride), static_cast<uint32_t>(f->stride));
    return b;
}

// The slot of the first unwritten element matching usage and type (usage -1:
// type alone); null after the error.
uint8_t* NextElement(VertexBuffer* b, int usage, int type, const char* name) {
    const VertexFormat* f = VertexFormat_Find(b->buildingFormat);
    if (f == nullptr) {
        Error_Raise("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // Separates the two errors at the end: the format has such an element but all of them are
    // filled for this vertex, or it has none.
    bool matched = false;
    for (const VertexFormatElement& e : f->elements) {
        if (e.type != type || (usage >= 0 && e.usage != usage)) continue;
        matched = true;
        if (b->writtenMask & e.bit) continue;
        // e.bit - 1 masks the bits below this element, which stand for the ones declared before
        // it. If any of those is unwritten a warning is printed, but the value still goes to its
        // proper offset. Writers that match by type alone skip the check.
        if (usage >= 0 && (b->writtenMask & (e.bit - 1)) != (f->bits & (e.bit - 1)))
            NormalConsole->Output(
                "warning - %s - vertex buffer is being filled out of order, should be filled in same order as format "
                "declaration\n",
                name);
        b->writtenMask |= e.bit;
        if (b->capacity < b->length + static_cast<uint32_t>(f->stride))
            Reserve(b, static_cast<uint32_t>(f->stride), static_cast<uint32_t>(f->stride));
        // Worked out before length advances, so the slot still lies in the current vertex when
        // this element completes it. With position at offset 0, colour at offset 12 and a stride
        // of 16, the colour slot is length + 12, and only then does length grow by 16.
        uint8_t* slot = b->data + b->length + e.offset;
        // The mask returns to 0 between vertices, which is what vertex_end tests to detect a
        // half-written one.
        if (b->writtenMask == f->bits) {
            b->writtenMask = 0;
            ++b->vertexCount;
            b->length += static_cast<uint32_t>(f->stride);
        }
        return slot;
    }
    Error_Raise(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                        : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// Argument 0 is the buffer, so callers pass 1 as first. Copying through memcpy puts no alignment
// demand on the slot.
void PutFloats(uint8_t* slot, RValue* args, int first, int n) {
    for (int i = 0; i < n; ++i) {
        const float v = ZVGF(args, first + i);
        std::memcpy(slot + 4 * i, &v, 4);
    }
}

// Stores the low byte first whatever the byte order of the machine: 0xAABBCCDD is laid out as DD
// CC BB AA.
void PutWord(uint8_t* slot, uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    std::memcpy(slot, bytes, 4);
}

// Replaces the top byte of the colour with the alpha argument, cut to a whole number and limited
// to 0..255. Colour 0x0000FF with alpha 0.5 gives 127.5, then 127, and so 0x7F0000FF.
uint32_t ColourWord(RValue* args) {
    const uint32_t colour = ZVGU32(args, 1);
    int a = static_cast<int>(ZVGR(args, 2) * 255.0);
    if (a >= 256) a = 255;
    if (a < 0) a = 0;
    return (colour & 0xFFFFFFu) | static_cast<uint32_t>(a) << 24;
}

// Keeps the low 8 bits of each value, so 256 wraps to 0 instead of being limited to 255. The
// values 1, 2, 3, 4 form 0x04030201, which PutWord lays out in argument order.
uint32_t Ubyte4Word(RValue* args) {
    return (ZVGU32(args, 1) & 0xFF) | (ZVGU32(args, 2) & 0xFF) << 8 | (ZVGU32(args, 3) & 0xFF) << 16 |
           (ZVGU32(args, 4) & 0xFF) << 24;
}

#define BUILTIN(name) TW_BUILTIN(name)
// Defines a builtin that writes n floats to one element. The expected argument count is n + 1
// because the buffer index comes first.
#define CHECKED_FLOATS(fn, builtin, usage, type, n)                                 \
    BUILTIN(fn) {                                                                    \
        VertexBuffer* b = CheckWrite(result, argc, (n) + 1, args);                   \
        if (b == nullptr) return;                                                    \
        if (uint8_t* slot = NextElement(b, usage, type, builtin)) PutFloats(slot, args, 1, n); \
    }

// Writers with a usage fill only elements declared for it. Those with -1 take the first unwritten
// element of their type, so vertex_float2 can also fill a position or texcoord declared as two
// floats.
CHECKED_FLOATS(F_vertex_position, "vertex_position", 1, VERTEX_TYPE_FLOAT2, 2)
CHECKED_FLOATS(F_vertex_position_3d, "vertex_position_3d", 1, VERTEX_TYPE_FLOAT3, 3)
CHECKED_FLOATS(F_vertex_texcoord, "vertex_texcoord", 4, VERTEX_TYPE_FLOAT2, 2)
CHECKED_FLOATS(F_vertex_normal, "vertex_normal", 3, VERTEX_TYPE_FLOAT3, 3)
CHECKED_FLOATS(F_vertex_float1, "vertex_float1", -1, VERTEX_TYPE_FLOAT1, 1)
CHECKED_FLOATS(F_vertex_float2, "vertex_float2", -1, VERTEX_TYPE_FLOAT2, 2)
CHECKED_FLOATS(F_vertex_float3, "vertex_float3", -1, VERTEX_TYPE_FLOAT3, 3)
CHECKED_FLOATS(F_vertex_float4, "vertex_float4", -1, VERTEX_TYPE_FLOAT4, 4)

BUILTIN(F_vertex_colour) {
    VertexBuffer* b = CheckWrite(result, argc, 3, args);
    if (b == nullptr) return;
    if (uint8_t* slot = NextElement(b, 2, VERTEX_TYPE_COLOUR, "vertex_colour")) PutWord(slot, ColourWord(args));
}
// Takes the whole word from the script, alpha in the top byte included, where vertex_colour builds
// that byte from a separate argument.
BUILTIN(F_vertex_argb) {
    VertexBuffer* b = CheckWrite(result, argc, 2, args);
    if (b == nullptr) return;
    if (uint8_t* slot = NextElement(b, 2, VERTEX_TYPE_COLOUR, "vertex_argb")) PutWord(slot, ZVGU32(args, 1));
}
BUILTIN(F_vertex_ubyte4) {
    VertexBuffer* b = CheckWrite(result, argc, 5, args);
    if (b == nullptr) return;
    if (uint8_t* slot = NextElement(b, -1, VERTEX_TYPE_UBYTE4, "vertex_ubyte4")) PutWord(slot, Ubyte4Word(args));
}

// ---- unchecked writers ----

// The buffer being built, or null (silently) when there is none.
VertexBuffer* Unchecked(int argc, int expected, RValue* args, uint32_t bytes) {
    if (argc < expected) return nullptr;
    VertexBuffer* b = Writable(ZVGI32(args, 0));
    if (b == nullptr || b->buildingFormat == -1 || b->stride <= 0) return nullptr;
    Reserve(b, std::max(bytes, static_cast<uint32_t>(b->stride)), static_cast<uint32_t>(b->stride));
    return b;
}
// Counts calls, not bytes: a vertex is complete after elementsPerVertex writes. For a position of
// 12 bytes and a colour of 4, the second call brings length to 16 and vertexCount to 1.
void Advance(VertexBuffer* b, uint32_t bytes) {
    b->length += bytes;
    if (++b->elementsWritten >= b->elementsPerVertex) {
        ++b->vertexCount;
        b->elementsWritten = 0;
    }
}
// Unlike the checked writers, these leave result untouched and return without an error when the
// buffer cannot be written.
#define UNCHECKED_FLOATS(fn, n)                                                  \
    BUILTIN(fn) {                                                                 \
        VertexBuffer* b = Unchecked(argc, (n) + 1, args, 4 * (n));                \
        if (b == nullptr) return;                                                 \
        PutFloats(b->data + b->length, args, 1, n);                               \
        Advance(b, 4 * (n));                                                      \
    }
UNCHECKED_FLOATS(F_vertex_float1_fast, 1)
UNCHECKED_FLOATS(F_vertex_float2_fast, 2)
UNCHECKED_FLOATS(F_vertex_float3_fast, 3)
UNCHECKED_FLOATS(F_vertex_float4_fast, 4)

BUILTIN(F_vertex_colour_fast) {
    VertexBuffer* b = Unchecked(argc, 3, args, 4);
    if (b == nullptr) return;
    PutWord(b->data + b->length, ColourWord(args));
    Advance(b, 4);
}
BUILTIN(F_vertex_argb_fast) {
    VertexBuffer* b = Unchecked(argc, 2, args, 4);
    if (b == nullptr) return;
    PutWord(b->data + b->length, ZVGU32(args, 1));
    Advance(b, 4);
}
BUILTIN(F_vertex_ubyte4_fast) {
    VertexBuffer* b = Unchecked(argc, 5, args, 4);
    if (b == nullptr) return;
    PutWord(b->data + b->length, Ubyte4Word(args));
    Advance(b, 4);
}

// ---- submit and freeze ----

BUILTIN(F_vertex_submit) {
    Builtin_SetNumber(result, -1);
    if (argc != 3) {
        Error_Raise("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // contentFormat is set by vertex_end or by creation from a binary buffer, so -1 means there is
    // no finished content yet.
    if (b->contentFormat == -1) {
        Error_Raise("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int primitive = ZVGI32(args, 1);
    // A frozen buffer accepts one primitive type fewer than one still in memory.
    if (primitive < 1 || primitive > (b->frozen ? 5 : 6)) {
        Error_Raise("vertex_submit: Primitive type error.");
        return;
    }
    VertexBuffer_Submit(b, primitive, ZVGNumOrPtr(args, 2));
}
// Skips the script errors and relies on VertexBuffer_Submit, which returns quietly for a missing
// format or a primitive outside 1 to 6.
BUILTIN(F_vertex_submit_fast) {
    if (argc < 3) return;
    if (VertexBuffer* b = VertexBuffer_Get(ZVGI32(args, 0))) VertexBuffer_Submit(b, ZVGI32(args, 1), ZVGNumOrPtr(args, 2));
}
BUILTIN(F_vertex_freeze) {
    Builtin_SetNumber(result, -1);
    if (argc != 1) {
        Error_Raise("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = Writable(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing releases the memory that the writers fill, so an open vertex_begin has to be closed
    // first.
    if (b->buildingFormat != -1) {
        Error_Raise("vertex_freeze: must end the vertex builder first");
        return;
    }
    // Replaces the preset -1 with 0 on success; a failed freeze leaves it at -1.
    Builtin_SetNumber(result, VertexBuffer_Freeze(b));
}
BUILTIN(F_vertex_freeze_fast) {
    Builtin_SetNumber(result, -1);
    if (argc < 1) return;
    VertexBuffer* b = Writable(ZVGI32(args, 0));
    if (b != nullptr) Builtin_SetNumber(result, VertexBuffer_Freeze(b));
}

// ---- the rest ----

BUILTIN(F_vertex_create_buffer) {
    if (argc != 0) {
        Builtin_SetNumber(result, -1);
        Error_Raise("vertex_create_buffer: Illegal argument count");
        return;
    }
    // The size is only a starting capacity in bytes, as the writers grow the buffer when needed.
    Builtin_SetNumber(result, VertexBuffer_Create(32768));
}
BUILTIN(F_vertex_create_buffer_ext) {
    Builtin_SetNumber(result, -1);
    if (argc < 1) return;
    const int32_t size = ZVGI32(args, 0);
    // The lower limit is applied while the size is still signed. A negative size thus becomes 256
    // instead of a huge unsigned number.
    Builtin_SetNumber(result, VertexBuffer_Create(static_cast<uint32_t>(std::max(size, 256))));
}
BUILTIN(F_vertex_delete_buffer) {
    if (argc != 1) {
        Error_Raise("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int index = ZVGI32(args, 0);
    VertexBuffer* b = VertexBuffer_Get(index);
    if (b == nullptr) {
        Error_Raise("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    // Pending batched draws are sent out before the buffer's memory and GPU copy go away.
    VertexBuilder_Flush();
    MemFree(b->data);
    if (b->gpu != nullptr) {
        b->gpu->Release();
        delete b->gpu;
    }
    delete b;
    // Frees the handle for reuse; until then VertexBuffer_Get returns null for it.
    g_buffers[static_cast<size_t>(index)] = nullptr;
}
// Starts the content over but keeps the allocated memory, so refilling a buffer each frame need
// not allocate again. It resets the state of both writer sets: writtenMask for the checked ones,
// and elementsWritten, elementsPerVertex and stride for the unchecked ones.
BUILTIN(F_vertex_begin) {
    if (argc < 2) return;
    VertexBuffer* b = Writable(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Illegal vertex buffer specified");
        return;
    }
    VertexFormat* f = VertexFormat_Find(ZVGI32(args, 1));
    if (f == nullptr) {
        Error_Raise("Illegal vertex format specified");
        return;
    }
    b->writtenMask = 0;
    b->length = 0;
    b->vertexCount = 0;
    b->elementsWritten = 0;
    b->buildingFormat = f->id;
    b->elementsPerVertex = static_cast<uint32_t>(f->count);
    b->format = f;
    b->stride = f->stride;
}
BUILTIN(F_vertex_end) {
    if (argc < 1) return;
    VertexBuffer* b = Writable(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Illegal vertex buffer specified.");
        return;
    }
    // A set bit means the checked writers left a vertex unfinished. The buffer stays open after
    // this error, so the script can write the missing elements and call vertex_end again.
    // Unchecked writers do not set the mask, so this test does not see their partial vertices.
    if (b->writtenMask != 0) {
        Error_Raise("Must finish writing vertex before end.");
        return;
    }
    // From here on the buffer can be submitted, and the writers refuse it until the next
    // vertex_begin.
    b->contentFormat = b->buildingFormat;
    b->buildingFormat = -1;
    b->format = nullptr;
}
BUILTIN(F_vertex_get_number) {
    Builtin_SetNumber(result, 0);
    if (argc != 1) {
        Error_Raise("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    Builtin_SetNumber(result, b->vertexCount);
}
BUILTIN(F_vertex_get_buffer_size) {
    Builtin_SetNumber(result, -1);
    if (argc < 1) return;
    const VertexBuffer* b = VertexBuffer_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Vertex Buffer index is out of range");
        return;
    }
    // Reports the allocated bytes, not the bytes written, so the number can exceed vertex count
    // times stride.
    Builtin_SetNumber(result, b->capacity);
}

// A new buffer holding size bytes of the binary buffer from offset (wrapping
// for a wrap buffer; bytes past a buffer's end stay zero); -1 when none.
int FromBuffer(IBuffer* source, const VertexFormat* f, int32_t offset, uint32_t size, uint32_t capacity, int32_t count) {
    const int index = VertexBuffer_Create(capacity);
    VertexBuffer* b = VertexBuffer_Get(index);
    if (b == nullptr) return -1;
    const int32_t total = source->Size();
    for (uint32_t i = 0; i < size; ++i) {
        // The sum is 64-bit, so a large offset plus i cannot overflow. In a wrap buffer of 10
        // bytes, offset 8 and i = 3 give 11, which reads byte 1.
        int64_t at = static_cast<int64_t>(offset) + i;
        if (source->Type() == eBuffer_Wrap && total > 0) at %= total;
        if (at >= 0 && at < total) b->data[i] = source->Data()[at];
    }
    b->length = size;
    b->vertexCount = count;
    b->contentFormat = f->id;
    b->buildingFormat = -1;
    return index;
}

BUILTIN(F_vertex_create_buffer_from_buffer) {
    Builtin_SetNumber(result, -1);
    if (argc != 2) {
        Error_Raise("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    IBuffer* source = Buffer_Get(ZVGI32(args, 0));
    if (source == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* f = VertexFormat_Find(ZVGI32(args, 1));
    if (f == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    const uint32_t used = static_cast<uint32_t>(std::max(source->UsedSize(), 0));
    // Rounds down to whole vertices: 100 used bytes at a stride of 24 make 4 vertices, although
    // all 100 bytes are copied.
    const int32_t count = f->stride > 0 ? static_cast<int32_t>(used / static_cast<uint32_t>(f->stride)) : 0;
    const int index = FromBuffer(source, f, 0, used, std::max<uint32_t>(used, 256), count);
    if (index < 0) Error_Raise("vertex_create_buffer_from_buffer: could not create vertex buffer");
    Builtin_SetNumber(result, index);
}
BUILTIN(F_vertex_create_buffer_from_buffer_ext) {
    Builtin_SetNumber(result, -1);
    if (argc != 4) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    IBuffer* source = Buffer_Get(ZVGI32(args, 0));
    if (source == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* f = VertexFormat_Find(ZVGI32(args, 1));
    if (f == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    const int32_t offset = ZVGI32(args, 2);
    const int32_t count = ZVGI32(args, 3);
    // Multiplied in 64 bits so that the limit below sees the true size. Past that check the value
    // fits the 32-bit sizes of FromBuffer.
    const int64_t size = static_cast<int64_t>(f->stride) * count;
    if (count < 0 || offset < 0 || size > 0x40000000) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    const int index = FromBuffer(source, f, offset, static_cast<uint32_t>(size), static_cast<uint32_t>(size), count);
    if (index < 0) Error_Raise("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    Builtin_SetNumber(result, index);
}

#undef BUILTIN

// The native texture a submit names: a texture index, else a texture-page
// entry of the loaded data (any other number draws untextured).
GRTexture* SubmitTexture(int64_t handle) {
    if (handle == -1) return nullptr;
    if (handle >= 0 && handle <= INT32_MAX && Texture_Prepare(static_cast<int32_t>(handle), false, false, false, true))
        return Texture_GetNative(static_cast<int32_t>(handle));
    for (int i = 0, n = TexturePage_Count(); i < n; ++i) {
        const TexturePageEntry* e = TexturePage_Get(i);
        if (e != nullptr && reinterpret_cast<intptr_t>(e) == handle) {
            Texture_Prepare(e->texture, false, false, false, true);
            return Texture_GetNative(e->texture);
        }
    }
    return nullptr;
}

// One script name with the handler for each mode, as installed by VertexBuffer_SelectWriters.
struct WriterSet {
    const char* name;
    BuiltinHandler checked;
    BuiltinHandler unchecked;
};
// The unchecked column needs only the number of floats, so vertex_position and vertex_texcoord
// share the two-float writer with vertex_float2. Both spellings of colour need their own row,
// because replacement goes by name.
const WriterSet kWriters[] = {
    {"vertex_position", F_vertex_position, F_vertex_float2_fast},
    {"vertex_position_3d", F_vertex_position_3d, F_vertex_float3_fast},
    {"vertex_colour", F_vertex_colour, F_vertex_colour_fast},
    {"vertex_color", F_vertex_colour, F_vertex_colour_fast},
    {"vertex_argb", F_vertex_argb, F_vertex_argb_fast},
    {"vertex_texcoord", F_vertex_texcoord, F_vertex_float2_fast},
    {"vertex_normal", F_vertex_normal, F_vertex_float3_fast},
    {"vertex_float1", F_vertex_float1, F_vertex_float1_fast},
    {"vertex_float2", F_vertex_float2, F_vertex_float2_fast},
    {"vertex_float3", F_vertex_float3, F_vertex_float3_fast},
    {"vertex_float4", F_vertex_float4, F_vertex_float4_fast},
    {"vertex_ubyte4", F_vertex_ubyte4, F_vertex_ubyte4_fast},
    {"vertex_submit", F_vertex_submit, F_vertex_submit_fast},
    {"vertex_freeze", F_vertex_freeze, F_vertex_freeze_fast},
};

}  // namespace

// Takes the lowest free slot. When the table is full it starts at 32 entries or doubles, and slot,
// still equal to the old size, is then the first new entry. The new buffer belongs to the table.
int VertexBuffer_Create(uint32_t size) {
    size_t slot = 0;
    while (slot < g_buffers.size() && g_buffers[slot] != nullptr) ++slot;
    if (slot == g_buffers.size()) g_buffers.resize(g_buffers.empty() ? 32 : g_buffers.size() * 2, nullptr);
    auto* b = new VertexBuffer();
    // Asks for at least one byte, while capacity keeps the requested size, so a buffer of size 0
    // still grows on its first write.
    b->data = static_cast<uint8_t*>(MemAlloc(size > 0 ? size : 1));
    b->capacity = size;
    g_buffers[slot] = b;
    return static_cast<int>(slot);
}

// Returns null both for an index outside the table and for a free slot, so callers need a single
// test. The pointer is valid until the buffer is deleted.
VertexBuffer* VertexBuffer_Get(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_buffers.size()) return nullptr;
    return g_buffers[static_cast<size_t>(index)];
}

// Moves the vertices to the GPU and returns 0, or -1 when there is nothing to freeze or the GPU
// buffer cannot be created. After a failure the memory copy is intact and the buffer can still be
// written and submitted.
int VertexBuffer_Freeze(VertexBuffer* b) {
    if (b == nullptr || b->frozen || b->data == nullptr) return -1;
    auto* gpu = new VertexBuilderBuffer();
    if (b->vertexCount <= 0 || !gpu->Create(static_cast<uint32_t>(b->contentFormat), b->vertexCount, 0)) {
        gpu->Release();
        delete gpu;
        b->frozen = 0;
        return -1;
    }
    // The upload has to come before the memory is freed below. Afterwards data is null, but
    // vertexCount and contentFormat stay, because drawing the frozen buffer needs them.
    gpu->Update(b->data, static_cast<int>(b->length));
    b->gpu = gpu;
    b->frozen = 1;
    MemFree(b->data);
    b->data = nullptr;
    return 0;
}

void VertexBuffer_Submit(VertexBuffer* b, int primitive, int64_t textureHandle) {
    if (b == nullptr || b->contentFormat == -1 || primitive < 1 || primitive > 6) return;
    GRTexture* texture = SubmitTexture(textureHandle);
    if (b->frozen) {
        // A frozen buffer keeps no vertices in memory: only the GPU copy draws (never as a fan).
        if (primitive == PRIMITIVE_TRIANGLEFAN) return;
        // The GPU copy is gone after VertexBuffer_ReleaseAllFrozen, and with no vertices in memory
        // there is nothing to draw.
        if (b->gpu == nullptr) return;
        // This draw bypasses the batch, so vertices batched earlier are sent first to keep the
        // drawing order.
        VertexBuilder_Flush();
        VertexBuilder_DrawBuffer(primitive, b->vertexCount, 0, static_cast<uint32_t>(b->contentFormat), texture, b->gpu);
        return;
    }
    const VertexFormat* f = VertexFormat_Find(b->contentFormat);
    if (f == nullptr) {
        Error_Raise("vertex_submit: vertex format invalid");
        return;
    }
    // Without a current shader the fixed function path needs both position and colour in the
    // format; with a shader set, this test is skipped.
    if (Shader_Current() == nullptr && !VertexBuilder_FormatHasColourAndPosition(f->usageMask)) {
        Error_Raise("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                    "position and colour)");
        return;
    }
    const int stride = f->stride;
    // Only whole vertices that lie in the data are drawn.
    int count = stride > 0 ? static_cast<int>(std::min<uint64_t>(b->vertexCount, b->length / static_cast<uint32_t>(stride))) : 0;
    if (count <= 0) return;
    const uint32_t layout = static_cast<uint32_t>(b->contentFormat);
    const std::vector<int> chunks = VertexBuffer_SplitForBatch(count, stride, primitive);
    if (chunks.empty()) {
        DebugConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    const uint8_t* from = b->data;
    for (const int n : chunks) {
        void* to = VertexBuilder_AllocVerts(primitive, texture, layout, n);
        if (to != nullptr) std::memcpy(to, from, static_cast<size_t>(n) * static_cast<size_t>(stride));
        // Advances even when no batch space was returned, so a skipped chunk does not shift the
        // vertices of the following ones.
        from += static_cast<size_t>(n) * static_cast<size_t>(stride);
    }
}

// Returns the vertex counts of the pieces in drawing order, adding up to count, or an empty list
// when the data cannot be split.
std::vector<int> VertexBuffer_SplitForBatch(int count, int stride, int primitive) {
    if (count <= 0 || stride <= 0) return {};
    // Both limits are strict, so exactly 16384 vertices take the path below, which can still
    // return them as one piece.
    if (static_cast<int64_t>(count) * stride < VertexBuilder_MaxBatchBytes() && count < kMaxBatchVertices) return {count};
    const int per = primitive == PRIMITIVE_POINTLIST ? 1 : primitive == PRIMITIVE_LINELIST ? 2
                  : primitive == PRIMITIVE_TRIANGLELIST ? 3 : 0;
    // Only lists of separate points, lines or triangles can be cut. The other types share vertices
    // between neighbours, so a plain cut would lose primitives.
    if (per == 0) return {};
    int chunk = std::min(VertexBuilder_MaxBatchBytes() / stride, kMaxBatchVertices);
    // Rounds down so that no primitive straddles two pieces. If the byte limit allows 16384
    // vertices, a triangle list uses 16383, and 40000 vertices become 16383, 16383 and 7234.
    chunk -= chunk % per;
    // Happens when not even one whole primitive fits in a batch.
    if (chunk <= 0) return {};
    std::vector<int> out;
    for (int remaining = count; remaining > 0; remaining -= std::min(remaining, chunk)) out.push_back(std::min(remaining, chunk));
    return out;
}

// Drops the GPU copies but keeps the buffers and their frozen mark, so handles remain valid while
// submits draw nothing. Clearing gpu also stops a later delete from releasing it twice.
void VertexBuffer_ReleaseAllFrozen() {
    for (VertexBuffer* b : g_buffers) {
        if (b == nullptr || b->gpu == nullptr) continue;
        b->gpu->Release();
        delete b->gpu;
        b->gpu = nullptr;
    }
}

void VertexBuffer_DeleteAll() {
    // Iterates by reference so that the table slots themselves become null. The table keeps its
    // size, and its handles are handed out again from 0.
    for (VertexBuffer*& b : g_buffers) {
        if (b == nullptr) continue;
        MemFree(b->data);
        if (b->gpu != nullptr) {
            b->gpu->Release();
            delete b->gpu;
        }
        delete b;
        b = nullptr;
    }
}

// Switches all names in the table together, so checked and unchecked writers are not mixed within
// a vertex as long as the switch happens between vertices.
void VertexBuffer_SelectWriters(bool checked) {
    for (const WriterSet& w : kWriters) Function_Replace(w.name, checked ? w.checked : w.unchecked);
}

// Installs the checked handlers at first; VertexBuffer_SelectWriters can replace them later under
// the same names. The writers' counts include the buffer index, so vertex_position has 3 for two
// coordinates.
void InitVertexBufferFunctions() {
    VertexFormat_RegisterFunctions();
    Function_Add("vertex_create_buffer", F_vertex_create_buffer, 0, 0);
    Function_Add("vertex_create_buffer_ext", F_vertex_create_buffer_ext, 1, 0);
    Function_Add("vertex_delete_buffer", F_vertex_delete_buffer, 1, 0);
    Function_Add("vertex_begin", F_vertex_begin, 2, 0);
    Function_Add("vertex_end", F_vertex_end, 1, 0);
    Function_Add("vertex_position", F_vertex_position, 3, 0);
    Function_Add("vertex_position_3d", F_vertex_position_3d, 4, 0);
    Function_Add("vertex_colour", F_vertex_colour, 3, 0);
    Function_Add("vertex_color", F_vertex_colour, 3, 0);
    Function_Add("vertex_argb", F_vertex_argb, 2, 0);
    Function_Add("vertex_texcoord", F_vertex_texcoord, 3, 0);
    Function_Add("vertex_normal", F_vertex_normal, 4, 0);
    Function_Add("vertex_float1", F_vertex_float1, 2, 0);
    Function_Add("vertex_float2", F_vertex_float2, 3, 0);
    Function_Add("vertex_float3", F_vertex_float3, 4, 0);
    Function_Add("vertex_float4", F_vertex_float4, 5, 0);
    Function_Add("vertex_ubyte4", F_vertex_ubyte4, 5, 0);
    Function_Add("vertex_submit", F_vertex_submit, 3, 0);
    Function_Add("vertex_freeze", F_vertex_freeze, 1, 0);
    Function_Add("vertex_get_number", F_vertex_get_number, 1, 0);
    Function_Add("vertex_get_buffer_size", F_vertex_get_buffer_size, 1, 0);
    Function_Add("vertex_create_buffer_from_buffer", F_vertex_create_buffer_from_buffer, 2, 0);
    Function_Add("vertex_create_buffer_from_buffer_ext", F_vertex_create_buffer_from_buffer_ext, 4, 0);
}
