// The vertex batcher: every primitive the engine draws goes through one global
// batch. A caller reserves room for n vertices of a primitive type, texture and
// vertex layout, writes them in place and goes on; consecutive reservations
// with equal parameters and no state change in between become one draw call.
// A flush copies the batch into a ring of dynamic vertex buffers, picks a
// program and input layout, brings the device state up to date and draws.
// Main thread only.
#pragma once
#include <cstdint>

struct GRTexture;

enum PrimitiveType : int32_t {
    PRIMITIVE_POINTLIST = 1,
    PRIMITIVE_LINELIST = 2,
    PRIMITIVE_LINESTRIP = 3,
    PRIMITIVE_TRIANGLELIST = 4,
    PRIMITIVE_TRIANGLESTRIP = 5,
    PRIMITIVE_TRIANGLEFAN = 6,
};

// Layout selectors: a stride of one of the built-in layouts, or a
// vertex-format id (bit VERTEX_FORMAT_ID_BIT set).
//   16: position 3 x f32 at 0, colour (0xAABBGGRR) at 12
//   24: texcoord 2 x f32 at 0, colour at 8, position 3 x f32 at 12
//   36: position at 0, normal 3 x f32 at 12, colour at 24, texcoord at 28
constexpr uint32_t VERTEX_FORMAT_ID_BIT = 0x1000000;

// One vertex buffer of the ring (also the record behind frozen vertex buffers).
struct VertexBuilderBuffer {
    VertexBuilderBuffer* next = nullptr;
    uint32_t flags = 0;       // 2 dynamic
    uint32_t buffer = 0;      // GL buffer name, 0 none
    uint32_t layout = 0;      // selector as given
    int32_t stride = 0;
    int32_t writeOffset = 0;  // bytes
    int32_t size = 0;         // bytes
    uint64_t lastFrame = 0;   // frame of last use

    // A buffer for count vertices of the selector's stride; flag 2 makes it
    // dynamic (CPU writes), else default usage. False when nothing was made.
    bool Create(uint32_t layout, int count, uint32_t flags);
    // Writes min(length, size) bytes from the buffer's start.
    void Update(const void* data, int length);
    void Release();
};

// Returns room for n vertices of the primitive, texture (null: white) and
// layout selector; the caller fills them.
void* VertexBuilder_AllocVerts(int primitive, GRTexture* texture, uint32_t layout, int n);
// Returns room for quads quads of 4 vertices each, in the order top-left,
// top-right, bottom-right, bottom-left (any four corners of a convex quad
// going round it), drawn as the triangles (0, 1, 2) and (2, 3, 0) of each
// through one shared index buffer: two thirds of the vertices a triangle list
// needs. Quads merge with quads of the same texture and layout as lists do,
// up to 16384 quads a draw.
void* VertexBuilder_AllocQuads(GRTexture* texture, uint32_t layout, int quads);
// The last reservation gives back n unused vertices (quads: 4 a quad).
void VertexBuilder_ReturnVerts(int n);
// Submits the batch (if any) and always hands pending render states on.
void VertexBuilder_Flush();
// Draws count vertices at byte offset of the buffer with the program chosen by
// the selector (and the current user shader).
void VertexBuilder_Draw(int primitive, int count, int offset, uint32_t layout, VertexBuilderBuffer* buffer);
// Flushes, binds texture at the base stage and draws the buffer record.
void VertexBuilder_DrawBuffer(int primitive, int count, int offset, uint32_t layout, GRTexture* texture,
                              VertexBuilderBuffer* buffer);
// 0x90000: the size of a new ring buffer and the direct-draw limit of vertex_submit.
int VertexBuilder_MaxBatchBytes();
// True when the usage mask has position (bit 1) and colour (bit 2).
bool VertexBuilder_FormatHasColourAndPosition(uint32_t usageMask);
// True for every primitive type but fans.
bool VertexBuilder_CanBatchPrimitive(int primitive);
// Releases everything, then makes the built-in input layouts; each built-in
// program is compiled by the first draw that uses it.
bool VertexBuilder_CreateBuiltinShaders();
// The built-in program (a BuiltinProgram) has been compiled since the device was made.
bool VertexBuilder_BuiltinProgramMade(int which);
// The same for one form of it: the plain one (drawn with neither the alpha
// test nor fog) or the full one.
bool VertexBuilder_BuiltinProgramFormMade(int which, bool plain);
// Releases ring buffers, layouts and programs.
void VertexBuilder_Release();
// Frame counter + 1, batch emptied, per-frame statistics reset.
void VertexBuilder_EndFrame();
// The batch stops using the texture (it is being freed): a pending batch of it
// is flushed first.
void VertexBuilder_ForgetTexture(GRTexture* texture);

struct VertexBuilderStats {
    uint64_t reservations = 0;
    uint64_t drawCalls = 0;         // since start
    uint64_t unblendedDraws = 0;    // since start: batches drawn with blending turned off as opaque
    int drawCallsThisFrame = 0;
    int verticesThisFrame = 0;
    int largestFrame = 0;           // vertices
    int largestBatch = 0;           // vertices
    int largestRingSearch = 0;      // buffers walked
    int ringBuffers = 0;
    int cpuBytes = 0;               // CPU vertex memory size
    int capacity = 0;               // in vertices of the current stride
    int pendingVertices = 0;        // in the batch now
    int clears = 0;
    uint64_t frame = 0;
};
VertexBuilderStats VertexBuilder_GetStats();
// The CPU vertex memory (tests: what a flush will copy).
const uint8_t* VertexBuilder_GetVertexMemory();

enum : int { GR_CLEAR_COLOUR = 1, GR_CLEAR_DEPTH = 2 };
// Clears the current targets' viewport to colour (0xAABBGGRR) and/or depth.
void GR_Clear(uint32_t colourABGR, float depth, int flags);
// Fills the viewport with an opaque colour by a clear of the bound target,
// where the full-viewport quad with the wanted states would write the same
// pixels: one target (or the back buffer) that the viewport covers, no user
// shader, states that write an opaque colour unchanged, and no depth test
// against a depth buffer. Draws the batch first; false (nothing filled)
// when the quad is needed.
bool GR_FillViewportByClear(uint32_t colourABGR);
