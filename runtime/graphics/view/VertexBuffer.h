// Vertex buffers built by scripts: created, begun with a vertex format,
// written element by element, ended and submitted with a primitive type and
// a texture (copied into the batch, in chunks when large), or frozen into a
// GPU buffer of their own and drawn directly. The checked writers validate
// every call and place each element at its format offset; the unchecked
// ones (release mode) write in format order with no messages but still
// refuse a buffer that does not exist or is not being built. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct VertexFormat;
struct VertexBuilderBuffer;

struct VertexBuffer {
    uint8_t* data = nullptr;  // null once frozen
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint32_t elementsWritten = 0;
    uint32_t elementsPerVertex = 0;
    uint32_t writtenMask = 0;
    int32_t vertexCount = 0;
    uint8_t frozen = 0;
    int32_t buildingFormat = -1;
    int32_t contentFormat = -1;
    VertexFormat* format = nullptr;
    VertexBuilderBuffer* gpu = nullptr;
    int32_t stride = 0;  // of the building format, for the unchecked writers
};

// A new buffer of size bytes in the first free slot; its index.
int VertexBuffer_Create(uint32_t size);
// The buffer, or null for an index out of range or an empty slot.
VertexBuffer* VertexBuffer_Get(int index);
// 0, or -1 when no GPU buffer could be made.
int VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws the ended buffer (no checks beyond memory safety).
void VertexBuffer_Submit(VertexBuffer* buffer, int primitive, int64_t texture);
// How a submit of count vertices of stride bytes is cut into batch
// reservations: one when it fits the batch (under 0x90000 bytes and 16384
// vertices); otherwise list primitives in chunks of whole primitives, and
// nothing (empty) for strips and fans.
std::vector<int> VertexBuffer_SplitForBatch(int count, int stride, int primitive);
// Releases every frozen buffer's GPU buffer (graphics shutdown).
void VertexBuffer_ReleaseAllFrozen();
// Deletes every buffer (tests, shutdown).
void VertexBuffer_DeleteAll();
// The checked (default) or unchecked writers, vertex_submit and vertex_freeze.
void VertexBuffer_SelectWriters(bool checked);

// The vertex format and vertex buffer builtins (the "Buffers.." family, after the buffers).
void InitVertexBufferFunctions();
