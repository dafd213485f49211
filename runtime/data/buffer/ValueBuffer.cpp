// Writing values to buffers and reading them back.
#include "data/buffer/ValueBuffer.h"

#include "core/Array.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"

namespace {

// The smallest encoding of an element: its kind word.
constexpr int32_t kMinElementBytes = 4;

void WriteU32(IBuffer* buffer, uint32_t v) {
    RValue_Destroy(&buffer->scratch);
    buffer->scratch.InitReal(static_cast<double>(v));
    buffer->WriteChecked(eBuffer_U32, &buffer->scratch);
}

void WriteS32(IBuffer* buffer, int32_t v) {
    RValue_Destroy(&buffer->scratch);
    buffer->scratch.InitReal(static_cast<double>(v));
    buffer->WriteChecked(eBuffer_S32, &buffer->scratch);
}

void WriteF64(IBuffer* buffer, double v) {
    RValue_Destroy(&buffer->scratch);
    buffer->scratch.InitReal(v);
    buffer->WriteChecked(eBuffer_F64, &buffer->scratch);
}

void WriteU64(IBuffer* buffer, int64_t v) {
    RValue_Destroy(&buffer->scratch);
    buffer->scratch.i64 = v;
    buffer->scratch.kind = VALUE_INT64;
    buffer->WriteChecked(eBuffer_U64, &buffer->scratch);
}

// The arrays being written, outermost first: an array met again on this path
// holds itself, and writing it out again would never end (with two or more
// such elements the writes would grow as 2^depth).
struct WritePath {
    const RefDynamicArrayOfRValue* arrays[VALUE_BUFFER_MAX_DEPTH];
    int depth = 0;

    bool Contains(const RefDynamicArrayOfRValue* array) const {
        for (int i = 0; i < depth; ++i)
            if (arrays[i] == array) return true;
        return false;
    }
};

bool Write(const RValue* value, IBuffer* buffer, WritePath* path) {
    if (value->Kind() == VALUE_ARRAY &&
        (path->depth >= VALUE_BUFFER_MAX_DEPTH || (value->arr != nullptr && path->Contains(value->arr)))) {
        // Deeper than any reader accepts, or an array that holds itself: the
        // array is left out, and undefined keeps the data readable.
        WriteU32(buffer, VALUE_UNDEFINED);
        return false;
    }
    WriteU32(buffer, value->kind);
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: WriteF64(buffer, value->real); return true;
    case VALUE_STRING:
        buffer->WriteString(value->str != nullptr ? value->str->text : nullptr);
        return true;
    case VALUE_ARRAY: {
        RefDynamicArrayOfRValue* array = value->arr;
        if (array == nullptr) {
            WriteS32(buffer, 0);
            return true;
        }
        const int32_t length = array->length;
        WriteS32(buffer, length);
        path->arrays[path->depth++] = array;
        bool ok = true;
        for (int32_t i = 0; i < length; ++i) ok = Write(&array->items[i], buffer, path) && ok;
        --path->depth;
        return ok;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: WriteU64(buffer, value->i64); return true;
    case VALUE_INT32: WriteS32(buffer, value->i32); return true;
    default: return true;
    }
}

void SetUndefined(RValue* value) {
    value->bits = 0;
    value->kind = VALUE_UNDEFINED;
}

bool Read(RValue* value, IBuffer* buffer, int depth) {
    RValue& scratch = buffer->scratch;
    if (!buffer->ReadChecked(eBuffer_U32, &scratch)) {
        SetUndefined(value);
        return false;
    }
    value->bits = 0;
    value->kind = static_cast<uint32_t>(scratch.real);
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        if (!buffer->ReadChecked(eBuffer_F64, &scratch)) break;
        value->real = scratch.real;
        return true;
    case VALUE_STRING: {
        char* text = buffer->ReadStringChecked();
        if (text == nullptr) break;
        RValue_InitString(value, text);
        MemFree(text);
        return true;
    }
    case VALUE_ARRAY: {
        if (depth >= VALUE_BUFFER_MAX_DEPTH || !buffer->ReadChecked(eBuffer_S32, &scratch)) break;
        const double length = scratch.real;
        // Every element takes at least its kind word, so a length the bytes
        // left cannot hold is forged or cut short.
        if (length < 0 || length > buffer->BytesLeft() / kMinElementBytes) break;
        RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(length));
        value->arr = array;
        for (int32_t i = 0; i < array->length; ++i) {
            if (!Read(&array->items[i], buffer, depth + 1)) return false;
        }
        return true;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        if (!buffer->ReadChecked(eBuffer_U64, &scratch)) break;
        value->i64 = scratch.i64;
        return true;
    case VALUE_INT32:
        if (!buffer->ReadChecked(eBuffer_S32, &scratch)) break;
        value->i32 = static_cast<int32_t>(scratch.real);
        return true;
    default: return true;
    }
    SetUndefined(value);
    return false;
}

}  // namespace

bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer) {
    if (value == nullptr || buffer == nullptr) return false;
    WritePath path;
    return Write(value, buffer, &path);
}

bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer) {
    if (value == nullptr || buffer == nullptr) return false;
    return Read(value, buffer, 0);
}
