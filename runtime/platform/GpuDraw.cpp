/*
 * Turns vertex buffers, vertex layouts and draw requests into OpenGL direct-state-access calls,
 * counting each GL call before it is made. A caller makes a buffer and a layout, fills the buffer
 * by mapping or writing, then passes both with a program to a draw. The layout holds only
 * attribute formats; the draw itself attaches the buffer, so one layout can serve many buffers.
 * Functions that touch GL through buffer or layout names return early without a context or on a
 * zero name. The draw counter and the raster switch are plain globals with no locking.
 */
#include "platform/GpuDraw.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include "platform/Gpu.h"

namespace {
uint64_t g_draws = 0;
bool g_rasterSkipped = false;

// Every GL call is counted with the rest of the GPU layer.
#define GLC(call) (Gpu_AddCalls(1), (call))

// Values outside the enum, like GPU_POINTS itself, come out as points.
GLenum Topology(int topology) {
    switch (topology) {
        case GPU_LINES: return GL_LINES;
        case GPU_LINE_STRIP: return GL_LINE_STRIP;
        case GPU_TRIANGLES: return GL_TRIANGLES;
        case GPU_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
        default: return GL_POINTS;
    }
}
}  // namespace

uint32_t GpuDraw_CreateVertexBuffer(int size, bool dynamic, const void* data) {
    if (!Gpu_HasContext() || size <= 0) return 0;
    GLuint buffer = 0;
    // The name stays 0 if GL makes no buffer, which the next check turns into the failure result.
    GLC(glCreateBuffers(1, &buffer));
    if (!buffer) return 0;
    // Mutable storage, so that a discarding map can orphan the old contents.
    GLC(glNamedBufferData(buffer, size, data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW));
    return buffer;
}

void* GpuDraw_MapVertexBuffer(uint32_t buffer, int offset, int bytes, bool discard) {
    if (!Gpu_HasContext() || !buffer || offset < 0 || bytes <= 0) return nullptr;
    // Discarding invalidates the whole buffer, not just the mapped range, so bytes outside it
    // become undefined too. Without discard GL does no waiting: after drawing bytes 0 to 299 a
    // caller may map from 300 on, but rewriting 0 to 299 could change vertices the GPU is still
    // reading.
    const GLbitfield access = GL_MAP_WRITE_BIT | (discard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                          : GL_MAP_UNSYNCHRONIZED_BIT);
    // The counting macro is a comma expression, so its value is that of the GL call, here the
    // mapped pointer or null.
    return GLC(glMapNamedBufferRange(buffer, offset, bytes, access));
}

void GpuDraw_UnmapVertexBuffer(uint32_t buffer) {
    if (!Gpu_HasContext() || !buffer) return;
    GLC(glUnmapNamedBuffer(buffer));
}

void GpuDraw_WriteVertexBuffer(uint32_t buffer, int offset, const void* data, int bytes) {
    if (!Gpu_HasContext() || !buffer || !data || offset < 0 || bytes <= 0) return;
    GLC(glNamedBufferSubData(buffer, offset, bytes, data));
}

void GpuDraw_DeleteBuffer(uint32_t buffer) {
    if (!Gpu_HasContext() || !buffer) return;
    GLC(glDeleteBuffers(1, &buffer));
}

uint32_t GpuDraw_CreateLayout(const GpuVertexElement* elements, int count) {
    if (!Gpu_HasContext() || !elements || count <= 0) return 0;
    GLuint vao = 0;
    GLC(glCreateVertexArrays(1, &vao));
    if (!vao) return 0;
    for (int i = 0; i < count; ++i) {
        const GpuVertexElement& e = elements[i];
        const GLuint loc = static_cast<GLuint>(e.location);
        const GLenum type = e.type == GPU_ATTRIB_UBYTE ? GL_UNSIGNED_BYTE : GL_FLOAT;
        GLC(glEnableVertexArrayAttrib(vao, loc));
        // Integer attributes need their own format call, or the shader receives floats. A byte of
        // 255 arrives as the integer 255 here; below it arrives as 1.0 when normalized and 255.0
        // when not. The integer flag has no effect on float elements.
        if (e.integer && e.type == GPU_ATTRIB_UBYTE)
            GLC(glVertexArrayAttribIFormat(vao, loc, e.components, type, static_cast<GLuint>(e.offset)));
        else
            GLC(glVertexArrayAttribFormat(vao, loc, e.components, type, e.normalized ? GL_TRUE : GL_FALSE,
                                          static_cast<GLuint>(e.offset)));
        // Every attribute reads from binding point 0, the one to which the draws attach their
        // vertex buffer.
        GLC(glVertexArrayAttribBinding(vao, loc, 0));
    }
    return vao;
}

void GpuDraw_DeleteLayout(uint32_t layout) {
    if (!Gpu_HasContext() || !layout) return;
    GLC(glDeleteVertexArrays(1, &layout));
}

void GpuDraw_Draw(uint32_t program, uint32_t layout, uint32_t buffer, int offset, int stride, int topology,
                  int count) {
    if (!Gpu_HasContext() || !layout || !buffer || count <= 0 || stride <= 0 || offset < 0) return;
    // Other GPU code (diagnostics, tests) binds programs and arrays too, so
    // both are bound at every draw; GL skips a repeated bind cheaply.
    GLC(glUseProgram(program));
    GLC(glBindVertexArray(layout));
    // The byte offset goes into the binding, so the draw can start at vertex 0. With offset 1000
    // and stride 20, vertex 3 is read from byte 1060.
    GLC(glVertexArrayVertexBuffer(layout, 0, buffer, offset, stride));
    // Runs after program and arrays are bound, and also when rasterising is skipped, so the setup
    // is the same in both cases.
    Gpu_BeforeDraw();
    if (!g_rasterSkipped) GLC(glDrawArrays(Topology(topology), 0, count));
    ++g_draws;
}

void GpuDraw_DrawIndexed(uint32_t program, uint32_t layout, uint32_t buffer, int offset, int stride, int topology,
                         uint32_t indexBuffer, int indexCount) {
    if (!Gpu_HasContext() || !layout || !buffer || !indexBuffer || indexCount <= 0 || stride <= 0 || offset < 0)
        return;
    GLC(glUseProgram(program));
    GLC(glBindVertexArray(layout));
    GLC(glVertexArrayVertexBuffer(layout, 0, buffer, offset, stride));
    // The index buffer is stored in the layout and stays there until another indexed draw replaces
    // it; GpuDraw_Draw does not use it.
    GLC(glVertexArrayElementBuffer(layout, indexBuffer));
    Gpu_BeforeDraw();
    // The null pointer means byte 0 of the attached index buffer, not client memory.
    if (!g_rasterSkipped) GLC(glDrawElements(Topology(topology), indexCount, GL_UNSIGNED_SHORT, nullptr));
    ++g_draws;
}

uint64_t GpuDraw_DrawCount() { return g_draws; }

void GpuDraw_SetRasterSkipped(bool skipped) { g_rasterSkipped = skipped; }
bool GpuDraw_RasterSkipped() { return g_rasterSkipped; }


bool GpuDraw_WaitForVBlank() { return false; }

int GpuDraw_DisplayRefreshRate(int* displayIndex) {
    // Set first, so that each early return leaves -1 in the caller's variable.
    if (displayIndex) *displayIndex = -1;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window) return 0;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) return 0;
    // Stored before the mode is queried: if that query fails, the rate is 0 but the index is still
    // valid.
    if (displayIndex) *displayIndex = index;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}
