// Drawing over OpenGL 4.5 core: dynamic vertex buffers, vertex input layouts
// (one vertex array object per layout), programs from GLSL 4.50 source and
// draws. Every GL call is counted in Gpu_CallCount. Main thread only.
#pragma once
#include <cstdint>

// ---- vertex buffers ----
// A buffer of size bytes; dynamic buffers are written often by the CPU.
// 0 on failure.
uint32_t GpuDraw_CreateVertexBuffer(int size, bool dynamic, const void* data = nullptr);
// Maps bytes at offset for writing. discard: the whole previous contents may
// be thrown away (the GPU keeps reading its old copy); otherwise the range
// must not be in use by a pending draw (the caller writes past what it drew)
// and the map does not wait. Null on failure. Unmap before drawing.
void* GpuDraw_MapVertexBuffer(uint32_t buffer, int offset, int bytes, bool discard);
void GpuDraw_UnmapVertexBuffer(uint32_t buffer);
// Writes bytes at offset (waits for draws reading the buffer when needed).
void GpuDraw_WriteVertexBuffer(uint32_t buffer, int offset, const void* data, int bytes);
void GpuDraw_DeleteBuffer(uint32_t buffer);

// ---- input layouts ----
enum GpuAttribType : int { GPU_ATTRIB_FLOAT = 0, GPU_ATTRIB_UBYTE = 1 };
struct GpuVertexElement {
    int location;    // attribute location
    int components;  // 1..4
    int type;        // GpuAttribType
    bool normalized;
    bool integer;    // unnormalised integer attribute
    int offset;      // bytes
};
// A layout (vertex array object) from the elements; 0 on failure.
uint32_t GpuDraw_CreateLayout(const GpuVertexElement* elements, int count);
void GpuDraw_DeleteLayout(uint32_t layout);

// Programs come from Gpu_CreateProgram (Gpu.h).

// ---- draws ----
enum GpuTopology : int {
    GPU_POINTS = 1,
    GPU_LINES = 2,
    GPU_LINE_STRIP = 3,
    GPU_TRIANGLES = 4,
    GPU_TRIANGLE_STRIP = 5,
};
// Binds program, layout and buffer (at byte offset with stride) and draws
// count vertices.
void GpuDraw_Draw(uint32_t program, uint32_t layout, uint32_t buffer, int offset, int stride, int topology, int count);
// The same with 16-bit indices: binds indexBuffer as the layout's index
// buffer and draws indexCount indices from its start, each a vertex counted
// from the byte offset.
void GpuDraw_DrawIndexed(uint32_t program, uint32_t layout, uint32_t buffer, int offset, int stride, int topology,
                         uint32_t indexBuffer, int indexCount);
// Draws made through GpuDraw_Draw and GpuDraw_DrawIndexed since start-up.
uint64_t GpuDraw_DrawCount();
// Tests of game logic that read no pixels turn rasterising off: every draw is
// still set up (program, layout, buffer, states) and counted, but no
// primitive reaches the rasteriser and no clear (Gpu_Clear) fills a target,
// which is most of their time on a software GL. Off by default.
void GpuDraw_SetRasterSkipped(bool skipped);
bool GpuDraw_RasterSkipped();

// The swap interval is Gpu_SetSwapInterval (Gpu.h). The platform has no
// wait for the vertical blank of the window's output: always false.
bool GpuDraw_WaitForVBlank();
// Refresh rate (Hz, 0 unknown) of the display showing the window, and its index.
int GpuDraw_DisplayRefreshRate(int* displayIndex);
