// The "buffer_" builtins. Every builtin that takes a buffer index raises
// "Illegal Buffer Index %d" for an index that names no buffer (the few
// exceptions say so) and then returns its preset result.
#include <algorithm>
#include <cstring>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Async.h"
#include "data/buffer/Buffer_Table.h"
#include "script/BuiltinResult.h"
#include "graphics/device/Surface.h"
#include "graphics/view/VertexBuffer.h"
#include "graphics/view/VertexFormat.h"
#include "script/Code_Function.h"
#include "script/Error.h"

class CInstance;

// Gives each builtin the one signature that the handler column of kTable expects, and pastes its
// script name after "F_": buffer_tell becomes F_buffer_tell. The functions are static, so a
// builtin is reachable only through its row in InitBufferFunctions.
#define TW_BUFFER_BUILTIN(name) \
    static void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

namespace {

// The buffer named by argument i, or null after raising the index error.
IBuffer* ArgBuffer(RValue* args, int i) {
    // The index is kept in a local because the error message needs it after the lookup has failed.
    // Callers test for null and return at once, which leaves the result as it stood before the
    // call.
    int32_t index = ZVGI32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_Raise("Illegal Buffer Index %d", index);
    return buffer;
}

// Releases what the result held before its fields are overwritten; after that the old value could
// no longer be reached. The payload bits are cleared too, so nothing of the old value stays under
// the new kind.
void SetUndefined(RValue& result) {
    RValue_Destroy(&result);
    result.flags = 0;
    result.bits = 0;
    result.kind = VALUE_UNDEFINED;
}

// The gate for IndexOf: strings, undefined and other kinds are turned away here, because IndexOf
// would read their payload as a real.
bool NumberLike(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: return true;
        default: return false;
    }
}

// The integer of a number-like argument (references give their id).
int64_t IndexOf(const RValue& v) {
    // Call only after NumberLike has accepted the value: the default case reads the payload as a
    // real, which serves numbers and booleans. The cast drops the fraction, so 2.9 gives 2 and
    // -0.5 gives 0.
    switch (v.Kind()) {
        case VALUE_INT32: return v.i32;
        case VALUE_INT64: return v.i64;
        // The id is the low 32 bits. Going through int32_t keeps its sign, so 0xFFFFFFFF becomes
        // -1 and fails the callers' test for negative indices.
        case VALUE_REF: return static_cast<int32_t>(v.bits & 0xFFFFFFFFu);
        default: return static_cast<int64_t>(v.real);
    }
}

// A new buffer from a compressed or inflated block, of the source's type and
// alignment; -1 for no block.
int32_t FromBlock(uint8_t* block, int32_t length, const IBuffer* source) {
    // Settles the block in both outcomes, so callers must not free it themselves. A block with no
    // usable length is freed here, since no buffer will be made from it.
    if (block == nullptr || length <= 0) {
        MemFree(block);
        return -1;
    }
    return Buffer_NewFromMemory(block, length, true, source->Type(), source->Alignment());
}

}  // namespace

// Only quiets warnings about unused parameters; a builtin may still read argc after it, as
// buffer_exists does. Builtins that return nothing add their own (void)result.
#define UNUSED_ARGS (void)self, (void)other, (void)argc

TW_BUFFER_BUILTIN(buffer_create) {
    UNUSED_ARGS;
    // Set before any check, so that each early return below leaves -1 as the answer.
    Builtin_SetNumber(result, -1);
    int32_t size = ZVGI32(args, 0);
    int32_t type = ZVGI32(args, 1);
    int32_t alignment = ZVGI32(args, 2);
    // A size of 0 is accepted. The upper limit is tested only after the alignment, so a call with
    // both an oversized buffer and a bad alignment reports the alignment.
    if (size < 0) {
        Error_Raise("buffer_create: Illegal size %d", size);
        return;
    }
    // Both ends are allowed, and the value need not be a power of two: 1, 3 and 1024 pass, 0 and
    // 1025 do not.
    if (alignment < 1 || alignment > 1024) {
        Error_Raise("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    if (size > BUFFER_MAX_SIZE) {
        Error_Raise("buffer_create: Illegal size %d", size);
        return;
    }
    Builtin_SetNumber(result, Buffer_New(size, type, alignment));
}

TW_BUFFER_BUILTIN(buffer_delete) {
    UNUSED_ARGS;
    (void)result;
    int32_t index = ZVGI32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    // Looks the buffer up directly instead of through ArgBuffer, so deleting an index that names
    // no buffer does nothing and raises nothing.
    if (buffer == nullptr) return;
    // While others hold a count on the buffer it stays in the table and its index stays valid; the
    // script has to delete it again once they are done.
    if (buffer->refCount > 0) {
        Error_Raise("Cannot delete buffer, it's in use by %d others", buffer->refCount);
        return;
    }
    Buffer_Delete(index);
}

TW_BUFFER_BUILTIN(buffer_exists) {
    UNUSED_ARGS;
    bool exists = false;
    if (argc >= 1 && NumberLike(args[0])) {
        int64_t index = IndexOf(args[0]);
        // The range is tested on the 64-bit value before narrowing. Without that, 4294967297 would
        // wrap to 1 and report on the wrong buffer.
        exists = index >= 0 && index <= INT32_MAX && Buffer_Get(static_cast<int32_t>(index)) != nullptr;
    } else if (argc >= 1 && args[0].Kind() == VALUE_STRING && args[0].str != nullptr) {
        // A string names its number; one that is no number names no buffer.
        double d = 0;
        // The range test comes before the cast, because converting a real outside the range of
        // int32_t is undefined. A parsed 3.7 asks about buffer 3; a negative number leaves the
        // answer false.
        if (String_ParseReal(args[0].str->text, &d) && d >= 0 && d <= INT32_MAX)
            exists = Buffer_Get(static_cast<int32_t>(d)) != nullptr;
    }
    Builtin_SetBool(result, exists);
}

TW_BUFFER_BUILTIN(buffer_write) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // The value is handed over as the script passed it, not converted first, so turning it into
    // the type in argument 1 is up to Write. What Write returns replaces the preset -1.
    Builtin_SetNumber(result, b->Write(ZVGI32(args, 1), &args[2]));
}

TW_BUFFER_BUILTIN(buffer_read) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // Read puts the value straight into the result and reports success separately through rc.
    int rc = b->Read(ZVGI32(args, 1), &result);
    // Both tests are needed. A negative rc with -3 in the result is the out-of-bounds case, while
    // a -3 that was really stored in the buffer comes with a non-negative rc and is returned
    // untouched.
    if (rc < 0 && result.Kind() == VALUE_NUMBER && result.real == -3.0) {
        Builtin_SetNumber(result, 0);
        Error_Raise("Attempting to read from outside the buffer, returning 0");
    }
}

TW_BUFFER_BUILTIN(buffer_poke) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    b->Poke(ZVGI32(args, 1), ZVGI32(args, 2), &args[3]);
}

TW_BUFFER_BUILTIN(buffer_peek) {
    UNUSED_ARGS;
    // A bad index therefore yields undefined here, where buffer_read yields 0.
    SetUndefined(result);
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    b->Peek(ZVGI32(args, 1), ZVGI32(args, 2), &result);
}

TW_BUFFER_BUILTIN(buffer_seek) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // Argument 1 is the origin, such as eBuffer_SeekStart, and argument 2 the offset from it.
    Builtin_SetNumber(result, b->Seek(ZVGI32(args, 1), ZVGI32(args, 2)));
}

TW_BUFFER_BUILTIN(buffer_tell) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b != nullptr) Builtin_SetNumber(result, b->Tell());
}

TW_BUFFER_BUILTIN(buffer_get_size) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b != nullptr) Builtin_SetNumber(result, b->Size());
}

namespace {
// The buffer of a number-like argument, without an error.
IBuffer* QuietBuffer(int argc, RValue* args) {
    // Follows the number branch of buffer_exists, including the range test before narrowing, but
    // does not parse strings: a string that buffer_exists accepts as an index still gives null
    // here.
    if (argc < 1 || !NumberLike(args[0])) return nullptr;
    int64_t index = IndexOf(args[0]);
    if (index < 0 || index > INT32_MAX) return nullptr;
    return Buffer_Get(static_cast<int32_t>(index));
}
}  // namespace

TW_BUFFER_BUILTIN(buffer_get_type) {
    (void)self, (void)other;
    IBuffer* b = QuietBuffer(argc, args);
    // The -1 covers a missing argument, a value that is not number-like and an index without a
    // buffer.
    Builtin_SetNumber(result, b ? b->Type() : -1);
}

TW_BUFFER_BUILTIN(buffer_get_alignment) {
    (void)self, (void)other;
    IBuffer* b = QuietBuffer(argc, args);
    Builtin_SetNumber(result, b ? b->Alignment() : -1);
}

TW_BUFFER_BUILTIN(buffer_get_address) {
    UNUSED_ARGS;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // The old value is released before the fields are overwritten, as in SetUndefined. No result
    // is preset in this builtin, so a bad index leaves it as the caller passed it.
    RValue_Destroy(&result);
    result.flags = 0;
    // The pointer does not keep the buffer alive: refCount is not raised, so buffer_delete still
    // goes through and the address must not be used afterwards.
    result.ptr = b->Data();
    result.kind = VALUE_PTR;
}

TW_BUFFER_BUILTIN(buffer_sizeof) {
    UNUSED_ARGS;
    // The argument is a type code, not a buffer index, so no buffer is looked up and no index
    // error can arise.
    Builtin_SetNumber(result, Buffer_TypeSize(ZVGI32(args, 0)));
}

TW_BUFFER_BUILTIN(buffer_resize) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    int32_t size = ZVGI32(args, 1);
    // Zero and BUFFER_MAX_SIZE itself are both accepted. A refused size leaves the buffer as it
    // was.
    if (size < 0 || size > BUFFER_MAX_SIZE) {
        Error_Raise("buffer_resize: Illegal size %d", size);
        return;
    }
    b->Resize(size);
}

TW_BUFFER_BUILTIN(buffer_set_used_size) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    int32_t size = ZVGI32(args, 1);
    if (size < 0) {
        Error_Raise("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    b->RaiseUsedSize(size);
}

TW_BUFFER_BUILTIN(buffer_fill) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // The script's order is not the order of Fill: argument 4 goes in ahead of argument 2, and the
    // value in argument 3 is passed unconverted. Keep this in mind when changing either side.
    b->Fill(ZVGI32(args, 1), ZVGI32(args, 4), ZVGI32(args, 2), &args[3], -1, true);
}

TW_BUFFER_BUILTIN(buffer_copy) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    int32_t si = ZVGI32(args, 0), di = ZVGI32(args, 3);
    IBuffer* source = Buffer_Get(si);
    // Each side has its own message, which is why ArgBuffer is not used. The source is tested
    // first, so when both indices are bad only the source is reported.
    if (source == nullptr) {
        Error_Raise("Illegal Source Buffer Index %d", si);
        return;
    }
    IBuffer* dest = Buffer_Get(di);
    if (dest == nullptr) {
        Error_Raise("Illegal Destination Buffer Index %d", di);
        return;
    }
    // CopyTo must not be given one buffer as both ends. The test follows the lookups, so the same
    // bad index given twice is reported as an illegal source.
    if (si == di) {
        Error_Raise("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(ZVGI32(args, 1), ZVGI32(args, 2), dest, ZVGI32(args, 4));
}

TW_BUFFER_BUILTIN(buffer_save) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // The same call as in buffer_save_ext, with 0 and -1 in place of the script's two numbers.
    // What Save returns is not passed on; the result stays 0.
    b->Save(ZVGS(args, 1), 0, -1);
}

TW_BUFFER_BUILTIN(buffer_save_ext) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    b->Save(ZVGS(args, 1), ZVGI32(args, 2), ZVGI32(args, 3));
}

TW_BUFFER_BUILTIN(buffer_load) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    const char* name = ZVGS(args, 0);
    // The buffer is filled before it gets an index, so a failed load can simply be deleted and the
    // script never sees a half-made buffer.
    IBuffer* b = new Buffer_Standard();
    if (!b->Load(name, 0, -1, 0)) {
        delete b;
        // A failed load only writes to the console and returns -1; no script error is raised, so
        // the script has to test the index.
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    // From here on the buffer is reached through its index and is no longer deleted in this
    // function.
    Builtin_SetNumber(result, Buffer_Adopt(b));
}

TW_BUFFER_BUILTIN(buffer_load_ext) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    // Loads into a buffer that already exists. Argument 2 fills the last parameter of Load, which
    // buffer_load sets to 0.
    b->Load(ZVGS(args, 1), 0, -1, ZVGI32(args, 2));
}

TW_BUFFER_BUILTIN(buffer_load_partial) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    b->Load(ZVGS(args, 1), ZVGI32(args, 2), ZVGI32(args, 3), ZVGI32(args, 4));
}

TW_BUFFER_BUILTIN(buffer_md5) {
    UNUSED_ARGS;
    IBuffer* b = ArgBuffer(args, 0);
    // MD5 fills the result itself, so nothing is preset: after an index error the result is as the
    // caller passed it. The SHA1, CRC32 and Base64Encode builtins below work the same way.
    if (b != nullptr) b->MD5(&result, ZVGI32(args, 1), ZVGI32(args, 2));
}

TW_BUFFER_BUILTIN(buffer_sha1) {
    UNUSED_ARGS;
    IBuffer* b = ArgBuffer(args, 0);
    if (b != nullptr) b->SHA1(&result, ZVGI32(args, 1), ZVGI32(args, 2));
}

TW_BUFFER_BUILTIN(buffer_crc32) {
    UNUSED_ARGS;
    IBuffer* b = ArgBuffer(args, 0);
    if (b != nullptr) b->CRC32(&result, ZVGI32(args, 1), ZVGI32(args, 2));
}

TW_BUFFER_BUILTIN(buffer_base64_encode) {
    UNUSED_ARGS;
    IBuffer* b = ArgBuffer(args, 0);
    if (b != nullptr) b->Base64Encode(&result, ZVGI32(args, 1), ZVGI32(args, 2));
}

TW_BUFFER_BUILTIN(buffer_base64_decode) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = new Buffer_Standard();
    // Follows buffer_load, decoding first and giving out an index only on success, but a failure
    // here returns -1 without a console line.
    if (!b->Base64Decode(ZVGS(args, 0), 0, -1)) {
        delete b;
        return;
    }
    Builtin_SetNumber(result, Buffer_Adopt(b));
}

TW_BUFFER_BUILTIN(buffer_base64_decode_ext) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    // Decodes into an existing buffer, with argument 2 where buffer_base64_decode passes 0.
    if (b != nullptr) b->Base64Decode(ZVGS(args, 1), ZVGI32(args, 2), -1);
}

TW_BUFFER_BUILTIN(buffer_compress) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = Buffer_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    // The block belongs to this call until FromBlock takes it over, which either builds a buffer
    // from it or frees it. The source is still needed there for its type and alignment.
    uint8_t* block = b->Compress(ZVGI32(args, 1), ZVGI32(args, 2), &length);
    Builtin_SetNumber(result, FromBlock(block, length, b));
}

TW_BUFFER_BUILTIN(buffer_decompress) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    IBuffer* b = Buffer_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    // Takes no range, unlike Compress. If no block comes back, FromBlock turns that into -1.
    uint8_t* block = b->Decompress(&length);
    Builtin_SetNumber(result, FromBlock(block, length, b));
}

TW_BUFFER_BUILTIN(buffer_get_surface) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    int32_t surface = ZVGI32(args, 1);
    // Tested before the seek, so a surface that does not exist leaves the buffer's position where
    // it was.
    if (!GR_Surface_Exists(surface)) {
        Error_Raise("surface does not exist %d", surface);
        return;
    }
    // GetSurface has no offset parameter, so the offset is handed over by moving the buffer's
    // position first. The script's earlier position is not restored.
    b->Seek(eBuffer_SeekStart, ZVGI32(args, 2));
    b->GetSurface(surface);
}

TW_BUFFER_BUILTIN(buffer_set_surface) {
    UNUSED_ARGS;
    (void)result;
    IBuffer* b = ArgBuffer(args, 0);
    if (b == nullptr) return;
    int32_t surface = ZVGI32(args, 1);
    if (!GR_Surface_Exists(surface)) {
        Error_Raise("surface does not exist %d", surface);
        return;
    }
    // Here the offset is a parameter, so no seek comes before the call.
    b->SetSurface(surface, ZVGI32(args, 2));
}

// ---- buffers from vertex buffers ----

namespace {

// What a copy reads of a vertex buffer: its bytes, its whole vertices and the
// size of one vertex (0 when its format record is gone).
struct VertexSource {
    // Borrowed, not owned: a VertexSource is meant to last only for the builtin call that made it.
    const VertexBuffer* buffer = nullptr;
    int32_t formatId = -1;  // the format being written, else that of the ended content
    int32_t stride = 0;
};

VertexSource SourceOf(const VertexBuffer* b) {
    VertexSource s;
    s.buffer = b;
    // A format being written wins over the finished one. With buildingFormat -1 and contentFormat
    // 4 the result is 4; with both at -1 it is -1, which callers treat as an empty vertex buffer.
    s.formatId = b->buildingFormat != -1 ? b->buildingFormat : b->contentFormat;
    if (const VertexFormat* f = VertexFormat_Find(s.formatId)) s.stride = f->stride;
    return s;
}

// Copies count vertices from start (already checked) to the buffer at offset:
// never more bytes than the vertex buffer holds.
void CopyVertices(const VertexSource& s, int32_t start, int32_t count, IBuffer* dest, int32_t offset, bool grow,
                  bool wrap) {
    // The products are taken in 64 bits because they can pass the int32_t limit: 100,000,000
    // vertices of 36 bytes make 3,600,000,000 bytes.
    const int64_t from = int64_t(start) * s.stride;
    const int64_t size = int64_t(count) * s.stride;
    const int64_t held = s.buffer->length;
    if (from >= held || size <= 0) return;
    // The size is cut to what is left after the start. With a stride of 24, start 2, count 10 and
    // 200 bytes held, from is 48 and size 240, so min(240, 152) copies 152 bytes.
    Buffer_CopyFromMemory(dest, s.buffer->data, static_cast<int32_t>(held), static_cast<int32_t>(from),
                          static_cast<int32_t>(std::min(size, held - from)), offset, grow, wrap, false);
}

// The vertex buffer of argument 0 for the two create forms, or null after
// raising the form's message (prefix: the builtin's name and ": ").
const VertexBuffer* CreateSource(RValue* args, const char* prefix, int32_t alignment) {
    // The checks stop at the first failure, so a call raises one message at most: missing, then
    // frozen, then empty, then alignment.
    const VertexBuffer* b = VertexBuffer_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("%s: Specified vertex buffer doesn't exist.", prefix);
        return nullptr;
    }
    if (b->frozen) {
        Error_Raise("%s: Can't create buffer from frozen vertex buffer.", prefix);
        return nullptr;
    }
    // Vertices without any format count as empty too, since there is no vertex size to copy them
    // by. A format id whose record is gone passes here; callers catch it through a stride of 0.
    if (b->vertexCount <= 0 || SourceOf(b).formatId == -1) {
        Error_Raise("%s: Can't create buffer from empty vertex buffer.", prefix);
        return nullptr;
    }
    if (alignment < 1 || alignment > 1024) {
        Error_Raise("%s: Illegal alignment size", prefix);
        return nullptr;
    }
    return b;
}

// A new buffer of count vertices from start; its index, or -1 after the
// creation message.
int32_t NewFromVertices(const VertexSource& s, int32_t start, int32_t count, int32_t type, int32_t alignment) {
    // The size is compared with the limit in 64 bits before it is narrowed. One that is too large
    // becomes index -1, so it ends in the same error as a failed Buffer_New.
    const int64_t bytes = int64_t(count) * s.stride;
    const int32_t index = bytes <= BUFFER_MAX_SIZE ? Buffer_New(static_cast<int32_t>(bytes), type, alignment) : -1;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    // The new buffer has exactly count times stride bytes, so the copy starts at 0 and needs
    // neither growing nor wrapping.
    CopyVertices(s, start, count, buffer, 0, false, false);
    return index;
}

}  // namespace

TW_BUFFER_BUILTIN(buffer_create_from_vertex_buffer) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    const int32_t type = ZVGI32(args, 1), alignment = ZVGI32(args, 2);
    const VertexBuffer* b = CreateSource(args, "buffer_create_from_vertex_buffer", alignment);
    if (b == nullptr) return;
    const VertexSource s = SourceOf(b);
    if (s.stride <= 0) {
        // The format was deleted after the vertices were written: nothing to size them by.
        Error_Raise("buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.");
        return;
    }
    Builtin_SetNumber(result, NewFromVertices(s, 0, b->vertexCount, type, alignment));
}

TW_BUFFER_BUILTIN(buffer_create_from_vertex_buffer_ext) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    const int32_t type = ZVGI32(args, 1), alignment = ZVGI32(args, 2);
    int32_t start = ZVGI32(args, 3), count = ZVGI32(args, 4);
    // Runs before the range checks, because they read vertexCount through the pointer it returns.
    const VertexBuffer* b = CreateSource(args, "buffer_create_from_vertex_buffer_ext", alignment);
    if (b == nullptr) return;
    if (count <= 0) {
        Error_Raise("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return;
    }
    if (start < 0 || start >= b->vertexCount) {
        Error_Raise("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return;
    }
    // Asking for too many vertices is not an error: with 10 vertices, start 7 and count 5, count
    // becomes 3. The check above keeps the difference at 1 or more, and subtracting avoids the
    // overflow that start + count could cause.
    count = std::min(count, b->vertexCount - start);
    const VertexSource s = SourceOf(b);
    if (s.stride <= 0) {
        Error_Raise("buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
        return;
    }
    Builtin_SetNumber(result, NewFromVertices(s, start, count, type, alignment));
}

TW_BUFFER_BUILTIN(buffer_copy_from_vertex_buffer) {
    UNUSED_ARGS;
    (void)result;
    const VertexBuffer* b = VertexBuffer_Get(ZVGI32(args, 0));
    int32_t start = ZVGI32(args, 1), count = ZVGI32(args, 2);
    const int32_t destIndex = ZVGI32(args, 3), offset = ZVGI32(args, 4);
    if (b == nullptr) {
        Error_Raise("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (b->frozen) {
        Error_Raise("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    // Must follow the null check, since SourceOf reads the vertex buffer's fields.
    const VertexSource s = SourceOf(b);
    if (b->vertexCount <= 0 || s.formatId == -1) {
        Error_Raise("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        Error_Raise("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (start < 0 || start >= b->vertexCount) {
        Error_Raise("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    // The same cut as in buffer_create_from_vertex_buffer_ext: only the vertices from start to the
    // end are copied.
    count = std::min(count, b->vertexCount - start);
    if (s.stride <= 0) {
        Error_Raise("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    // The destination is looked up last, so faults on the vertex side are reported first and
    // nothing is written until both sides have passed.
    IBuffer* dest = Buffer_Get(destIndex);
    if (dest == nullptr) {
        Error_Raise("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // A destination of size 0 may grow whatever its type, as there would be no room for a single
    // vertex otherwise. An empty wrap buffer is therefore copied to with both flags set.
    CopyVertices(s, start, count, dest, offset, dest->Type() == eBuffer_Grow || dest->Size() == 0,
                 dest->Type() == eBuffer_Wrap);
}

void InitBufferFunctions() {
    // Both locks exist before any builtin can run.
    Buffer_FrameMutex();
    // Called for its side effect only; the count it returns is not used.
    Buffer_Count(nullptr, nullptr);
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // The argument count given to Function_Add. It has to cover the highest argument the
        // handler reads without testing argc: buffer_fill reads args[4], so its row says 5.
        int argc;
    };
    static const Entry kTable[] = {
        {"buffer_create", F_buffer_create, 3},
        {"buffer_delete", F_buffer_delete, 1},
        {"buffer_exists", F_buffer_exists, 1},
        {"buffer_write", F_buffer_write, 3},
        {"buffer_read", F_buffer_read, 2},
        {"buffer_poke", F_buffer_poke, 4},
        {"buffer_peek", F_buffer_peek, 3},
        {"buffer_seek", F_buffer_seek, 3},
        {"buffer_tell", F_buffer_tell, 1},
        {"buffer_get_size", F_buffer_get_size, 1},
        {"buffer_get_type", F_buffer_get_type, 1},
        {"buffer_get_alignment", F_buffer_get_alignment, 1},
        {"buffer_get_address", F_buffer_get_address, 1},
        {"buffer_sizeof", F_buffer_sizeof, 1},
        {"buffer_resize", F_buffer_resize, 2},
        {"buffer_set_used_size", F_buffer_set_used_size, 2},
        {"buffer_fill", F_buffer_fill, 5},
        {"buffer_copy", F_buffer_copy, 5},
        {"buffer_save", F_buffer_save, 2},
        {"buffer_save_ext", F_buffer_save_ext, 4},
        {"buffer_load", F_buffer_load, 1},
        {"buffer_load_ext", F_buffer_load_ext, 3},
        {"buffer_load_partial", F_buffer_load_partial, 5},
        {"buffer_md5", F_buffer_md5, 3},
        {"buffer_sha1", F_buffer_sha1, 3},
        {"buffer_crc32", F_buffer_crc32, 3},
        {"buffer_base64_encode", F_buffer_base64_encode, 3},
        {"buffer_base64_decode", F_buffer_base64_decode, 1},
        {"buffer_base64_decode_ext", F_buffer_base64_decode_ext, 3},
        {"buffer_compress", F_buffer_compress, 3},
        {"buffer_decompress", F_buffer_decompress, 1},
        {"buffer_get_surface", F_buffer_get_surface, 3},
        {"buffer_set_surface", F_buffer_set_surface, 3},
        {"buffer_create_from_vertex_buffer", F_buffer_create_from_vertex_buffer, 3},
        {"buffer_create_from_vertex_buffer_ext", F_buffer_create_from_vertex_buffer_ext, 5},
        {"buffer_copy_from_vertex_buffer", F_buffer_copy_from_vertex_buffer, 5},
    };
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
    // The asynchronous buffer builtins have their own registrar, called here so that one call to
    // InitBufferFunctions sets up the whole family.
    InitBufferAsyncFunctions();
}
