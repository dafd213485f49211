// The buffer table: scripts name buffers by small indices. The table starts
// empty, grows to 32 slots on the first allocation and then doubles; a slot
// is free, reserved (taken by an allocation that has not stored its buffer
// yet) or holds a buffer. Indices are reused as soon as their slot is freed.
#pragma once
#include <cstdint>

#include "data/buffer/IBuffer.h"

class Mutex;

// A new buffer of the type at the lowest free index. An unknown type raises
// "Unknown buffer type, ..." , frees the slot again and gives -1.
int32_t Buffer_New(int32_t size, int type, int alignment);
// A buffer over data of size bytes (used size = size). A fast buffer gets its
// own copy (its position ends at the size; the block is freed when owned);
// other types wrap the block, owning it as told.
int32_t Buffer_NewFromMemory(uint8_t* data, int32_t size, bool owns, int type, int alignment);
// Stores an existing buffer at a new index (taking it over).
int32_t Buffer_Adopt(IBuffer* buffer);
// The buffer at the index, or null for an index outside the table or a free slot.
IBuffer* Buffer_Get(int32_t index);
// Destroys the buffer in the slot (if any) and frees the slot.
void Buffer_Delete(int32_t index);
// Destroys every buffer (shutdown and tests); the table's capacity stays.
void Buffer_DeleteAll();
// Live buffers; the last index holding one (-1 when none) and the capacity.
int32_t Buffer_Count(int32_t* lastIndex, int32_t* capacity);
// Writes bytes (type 1) into the buffer at the index; -1 and the error
// "Illegal Buffer Index %d" when it holds none.
int Buffer_WriteBytesAt(int32_t index, const uint8_t* bytes, int32_t count);
// IBuffer::Write on the buffer at the index; -1 and the same error otherwise.
int Buffer_WriteValue(int32_t index, int type, const RValue* value);

// The frame lock "g_pBufferMutex": the main loop holds it around each frame;
// extension threads take it around their buffer access.
Mutex& Buffer_FrameMutex();

// The "buffer_" builtins, in their fixed order (a table of the builtin layer,
// functions/Function/Function_Buffer.cpp: a few reach surfaces and vertex
// buffers of the graphics layer).
void InitBufferFunctions();
