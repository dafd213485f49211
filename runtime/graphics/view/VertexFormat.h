// Vertex formats: the layout of one vertex of a script-built vertex buffer,
// an ordered list of typed elements with usages, packed without padding.
// Finished formats live in a table by id (0x1000000 | serial) until deleted;
// the batcher draws format ids through a layout made from the elements.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

enum VertexFormatType : int32_t {
    VERTEX_TYPE_FLOAT1 = 1,
    VERTEX_TYPE_FLOAT2 = 2,
    VERTEX_TYPE_FLOAT3 = 3,
    VERTEX_TYPE_FLOAT4 = 4,
    VERTEX_TYPE_COLOUR = 5,  // 4 unsigned normalised bytes, 0xAABBGGRR
    VERTEX_TYPE_UBYTE4 = 6,
};

struct VertexFormatElement {
    int32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;
};

struct VertexFormat {
    int32_t id = 0;
    int32_t count = 0;
    std::vector<VertexFormatElement> elements;
    // The GL layout for the built-in programs, made on first draw (0 none).
    uint32_t nativeLayout = 0;
    uint32_t bits = 0;
    int32_t stride = 0;
    uint32_t usageMask = 0;

    void AddElement(int32_t type, int32_t usage, uint32_t bit);
    void FreeInputLayout();
};

// Bytes of an element type (0 for an unknown type).
int VertexFormat_TypeSize(int32_t type);
// The format of that id, or null.
VertexFormat* VertexFormat_Find(int32_t id);
// Flushes the batch and frees the format; an unknown id does nothing.
void VertexFormat_Delete(int32_t id);
void VertexFormat_DeleteAll();
// Frees every format's GL layout (the device is going away).
void VertexFormat_ReleaseLayouts();
// The GL layout that feeds the built-in programs from the format (first
// position, colour and texture-coordinate elements); 0 when it cannot be made.
uint32_t VertexFormat_BuiltinLayout(VertexFormat* format);

// vertex_format_begin ... vertex_format_delete.
void VertexFormat_RegisterFunctions();
