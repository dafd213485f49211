// The text of a script value: one routine that appends the text of any value
// to a growable buffer, walking arrays and structs with cycle detection, the
// default text of plain structs, and the small text builder that operator
// error messages and string repetition use. Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

class ZVObjectBase;

// ---- growable text buffer (start, cursor, capacity) ----
//
// The buffer is a memory-manager block (or null with capacity 0); the text is
// zero-terminated at the cursor. A piece that does not fit grows the block to
// twice its capacity, or to the needed size when that is larger.

// Appends a C text (null appends nothing).
void TextBuffer_AppendString(char*& cursor, char*& start, int32_t& capacity, const char* text);

// The text of a number as RValue_AppendText writes it, made in buffer (which
// "%.2f" of the largest double fits); returns where the text starts in it.
constexpr size_t VALUE_TEXT_NUMBER_BUFFER = 400;
const char* ValueText_Number(char (&buffer)[VALUE_TEXT_NUMBER_BUFFER], double d);

// Appends the text of value. Numbers: "NaN", "inf", "-inf", whole values with
// "%lld", others with "%.2f"; strings inside arrays and structs are quoted;
// arrays as "[ a,b ]"; structs through their "toString" member; a container
// met again while its own text is being made gives a quoted warning.
void RValue_AppendText(char*& cursor, char*& start, int32_t& capacity, const RValue* value);

// A new memory-manager copy of the text of value; the caller frees it.
char* RValue_TextDup(const RValue* value);

// ---- containers whose text is being made ----
// Object addresses in address order. An entry is added before a container's
// contents are visited and removed after.

// Adds the object and returns its position.
int VisitedSet_Add(const void* object);
bool VisitedSet_Contains(const void* object);
// Removes the entry at position; when another object sits there, "This should
// not happen\n" goes to the debug console and nothing is removed.
void VisitedSet_Remove(int position, const void* object);
int VisitedSet_Count();

// The default "toString" of a plain struct: result becomes a new string
// "{ name : value, ... }" of the object's own members (unset ones skipped).
void Struct_DefaultToString(RValue* result, ZVObjectBase* object);

// ---- text builder (16 bytes) ----
// Used for operator error texts and repeated strings. The block comes from the
// memory manager; the text is always zero-terminated once anything was added.
struct TextBuilder {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    TextBuilder() = default;
    ~TextBuilder() { Destroy(); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // Makes room for n more bytes and the terminator. False when the text
    // would outgrow the 32-bit length (nothing changes then).
    bool Reserve(int64_t n);
    void Append(const char* text);
    void Append(const char* text, int32_t n);
    // Appends the text of value (made in a 256-byte start buffer).
    void AppendValue(const RValue* value);
    // The text so far ("" when nothing was appended).
    const char* Text() const { return data != nullptr ? data : ""; }
    // Frees the block and clears every field.
    void Destroy();
};
static_assert(sizeof(TextBuilder) == 16, "TextBuilder is a 16-byte record");
