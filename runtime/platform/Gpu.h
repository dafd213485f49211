// The GPU over OpenGL 4.5 core: the context on the main window, the default
// framebuffer and its swap, viewport and scissor, clears, render targets as
// framebuffer objects, readback, the fixed-function state the device layer
// keeps (blend, depth-stencil, rasterizer, samplers) and uniform buffers.
//
// Coordinates follow the device layer's convention: the context uses an
// upper-left clip origin with depth 0..1, so row 0 of a render target is the
// top of its image and viewport, scissor and readback rectangles count rows
// from the top. The default framebuffer is shown bottom-up by the window
// system: copies to it are flipped and its readback is turned top-down, so
// callers see one orientation everywhere. A target marked `window` is the
// default framebuffer drawn directly: while it is bound the clip origin is
// lower-left and viewport and scissor rows are counted from the bottom here.
//
// State descriptions use the device layer's codes (blend factors 1 zero ..
// 15 inverse blend factor, comparisons 1 never .. 8 always, stencil operations
// 1 keep .. 8 decrement-wrap, filter encoding 0x10 linear min, 0x4 linear
// mag, 0x1 linear mip, 0x55 anisotropic); this layer maps them to GL.
//
// Uniform-buffer binding points: GL shares them between stages, so the
// vertex stage's constant slot n is binding n and the pixel stage's slot n is
// binding GPU_PIXEL_UNIFORM_BASE + n.
//
// Every GL call made through this layer is counted (Gpu_CallCount). Main
// thread only.
#pragma once
#include <cstdint>
#include <string>

struct PlatformWindow;

constexpr int GPU_SAMPLER_STAGES = 8;
constexpr int GPU_PIXEL_UNIFORM_BASE = 8;

// ---- context ----
// Makes a GL 4.5 core context on the window and makes it current; sets the
// upper-left, zero-to-one clip control and the fixed defaults (scissor on,
// multisampling off, front faces clockwise). False with a reason in *why.
bool Gpu_CreateContext(PlatformWindow* window, std::string* why = nullptr);
// Deletes every object this layer made and the context; nothing without one.
void Gpu_DestroyContext();
bool Gpu_HasContext();
// Renderer and version strings of the context ("" without one).
std::string Gpu_Renderer();
std::string Gpu_Version();
// Presents the default framebuffer (SDL_GL_SwapWindow).
void Gpu_Swap();
// 0 immediate, 1 wait for the vertical blank; false when refused.
bool Gpu_SetSwapInterval(int interval);
// Size of the default framebuffer in pixels.
void Gpu_DrawableSize(int* w, int* h);

// GL calls issued through this layer since start-up.
uint64_t Gpu_CallCount();
// Adds GL calls made by the other platform GPU files to the count.
void Gpu_AddCalls(uint64_t n);
// The first pending GL error code (0 none); clears it.
uint32_t Gpu_GetError();

// Limits of the context.
int Gpu_MaxSamples();
int Gpu_MaxTextureSize();
bool Gpu_HasAnisotropy();
// True when the context draws on the CPU in this process (Mesa's llvmpipe or
// softpipe): its textures and compiled programs live in the process's heap.
bool Gpu_IsSoftware();

// Pixel formats of textures and render targets.
enum class GpuFormat : int {
    RGBA8 = 0,
    R16F,
    R32F,
    RGBA4,
    R8,
    RG8,
    RGBA16F,
    RGBA32F,
};
// True when the format can be a 2D texture that is sampled with filtering,
// rendered to and blended into.
bool Gpu_FormatSupport(GpuFormat format);
// Sample counts the format supports as a render target (bit n: n samples).
uint32_t Gpu_SampleCountMask(bool depthStencil);

// ---- viewport, scissor, clears ----
void Gpu_SetViewport(int x, int y, int w, int h);
void Gpu_SetScissor(int x, int y, int w, int h);
enum : int { GPU_CLEAR_COLOUR = 1, GPU_CLEAR_DEPTH = 2, GPU_CLEAR_STENCIL = 4 };
// Clears the whole bound target, ignoring scissor and write masks (which stay
// as they were for drawing). Colour components 0..1.
void Gpu_Clear(int which, float r, float g, float b, float a, float depth, int stencil);
// Called with the bound target before a clear of its depth or stencil
// (GPU_CLEAR_DEPTH / GPU_CLEAR_STENCIL bits, the values) and, with which 0,
// before a draw that tests depth or stencil: the device layer makes a depth
// buffer it put off there. Null: none.
using GpuDepthStencilHook = void (*)(int which, float depth, int stencil);
void Gpu_SetDepthStencilHook(GpuDepthStencilHook hook);
// Runs the hook when the depth-stencil states set now test depth or stencil
// (every draw call of the platform layer goes through this).
void Gpu_BeforeDraw();

// ---- render targets ----
// A framebuffer object with an RGBA8 colour texture and, when asked, a
// depth-24/stencil-8 attachment. Zero handles are "none".
struct GpuTarget {
    uint32_t framebuffer = 0;
    uint32_t colour = 0;        // texture
    uint32_t depthStencil = 0;  // renderbuffer
    int width = 0;
    int height = 0;
    // The window's back buffer (framebuffer 0) standing in for a target: it
    // is drawn the right way up (lower-left clip origin, viewport and scissor
    // rows turned over), so that it can be shown without a copy.
    bool window = false;
};
// False (nothing made) when the size is not positive or the framebuffer is incomplete.
bool Gpu_CreateTarget(int w, int h, bool depthStencil, GpuTarget* out);
void Gpu_DestroyTarget(GpuTarget* target);
// Draws into the target from now on; null: the default framebuffer.
void Gpu_BindTarget(const GpuTarget* target);
const GpuTarget* Gpu_BoundTarget();
// Copies the whole target onto the default framebuffer's (0, 0, w, h),
// stretched, so that the target's top row is shown at the top.
void Gpu_CopyToDefault(const GpuTarget* target, int w, int h);
// True when the window's back buffer is known to keep its colour, depth and
// stencil across a swap and its depth-stencil format matches a target's, so
// that a window-sized target may live in it (found once per context by two
// swaps of the hidden window; false where either is not so).
bool Gpu_WindowKeepsContent();
// False: Gpu_WindowKeepsContent answers false from now on, as on a platform
// whose back buffer is lost at each swap, so the main render target stays a
// texture copied to the window at each present (tests of both paths). True
// (the default): it answers what the probe found.
void Gpu_SetWindowKeepsContentUsed(bool used);
// Copies depth and stencil of a target of the default framebuffer's size onto
// it (the colour goes with Gpu_CopyToDefault).
void Gpu_CopyDepthToDefault(const GpuTarget* target);
// Copies colour, depth and stencil of the default framebuffer into a target of
// its size, rows turned over so that the window's top row is the target's row 0.
void Gpu_CopyDefaultToTarget(const GpuTarget* target);
// Reads a rectangle of RGBA8 pixels, rows top-down, 4 bytes a pixel, from the
// target (null: the default framebuffer). False when the rectangle does not
// lie inside the target.
bool Gpu_ReadPixels(const GpuTarget* target, int x, int y, int w, int h, uint8_t* out);
// Reads depth values (0..1), rows top-down, from a target with a depth buffer.
bool Gpu_ReadDepth(const GpuTarget* target, int x, int y, int w, int h, float* out);
// Reads stencil values, rows top-down, from a target with a stencil buffer.
bool Gpu_ReadStencil(const GpuTarget* target, int x, int y, int w, int h, uint8_t* out);

// ---- fixed-function state ----
struct GpuBlendDesc {
    bool enable = false;
    uint32_t srcColour = 2, destColour = 1, srcAlpha = 2, destAlpha = 1;  // factor codes
    uint32_t writeMask = 15;  // 1 red, 2 green, 4 blue, 8 alpha
};
struct GpuStencilFace {
    uint32_t failOp = 1, depthFailOp = 1, passOp = 1;  // operation codes
    uint32_t func = 8;                                 // comparison code
};
struct GpuDepthStencilDesc {
    bool depthEnable = false;
    bool depthWrite = true;
    uint32_t depthFunc = 2;  // comparison code
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    GpuStencilFace front, back;
};
enum : uint32_t { GPU_FILL_WIREFRAME = 2, GPU_FILL_SOLID = 3 };
enum : uint32_t { GPU_CULL_NONE = 1, GPU_CULL_FRONT = 2, GPU_CULL_BACK = 3 };
struct GpuRasterDesc {
    uint32_t fill = GPU_FILL_SOLID;
    uint32_t cull = GPU_CULL_NONE;  // front faces are the clockwise ones on screen
};
struct GpuSamplerDesc {
    uint32_t filter = 0x15;          // encoding above
    bool clampU = true, clampV = true;  // false: repeat
    float mipBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    float minLod = 0.0f, maxLod = 3.402823466e+38f;
};
void Gpu_ApplyBlend(const GpuBlendDesc& desc);
void Gpu_ApplyDepthStencil(const GpuDepthStencilDesc& desc, uint32_t stencilRef);
void Gpu_ApplyRaster(const GpuRasterDesc& desc);
// Sets the sampler object of stage 0..7 (made on first use).
void Gpu_SetSampler(int stage, const GpuSamplerDesc& desc);
// Binds the sampler objects of stages 0..count-1 in one call.
void Gpu_BindSamplers(int count);
// Deletes the state objects (samplers, uniform buffers); they are made again on use.
void Gpu_ReleaseStateObjects();

// ---- uniform buffers ----
// A buffer of size bytes (made on first use) filled with data and bound at the
// binding point.
uint32_t Gpu_CreateUniformBuffer(int size);
void Gpu_UpdateUniformBuffer(uint32_t buffer, const void* data, int size);
void Gpu_BindUniformBuffer(int binding, uint32_t buffer);
void Gpu_DeleteBuffer(uint32_t buffer);

// ---- programs and a minimal draw (tests and diagnostics) ----
// Compiles and links GLSL 4.50 vertex and fragment sources; 0 with the log in *log.
// With a program cache folder set, a program linked here is also kept there
// as the driver's binary, and a later call with the same sources on the same
// driver links that binary instead of compiling (a binary that does not load
// is compiled again and replaced).
uint32_t Gpu_CreateProgram(const char* vertexSource, const char* fragmentSource, std::string* log = nullptr);
// The folder of Gpu_CreateProgram's program cache (made when first written);
// "" (the default) keeps no program.
void Gpu_SetProgramCacheFolder(const std::string& folder);
// One stage on its own (0 vertex, 1 fragment): the shader, or 0 with the
// info log in *log. Link a vertex and a fragment shader with Gpu_LinkProgram
// (the shaders stay; delete them with Gpu_DeleteShader).
uint32_t Gpu_CompileShader(int stage, const char* source, std::string* log = nullptr);
uint32_t Gpu_LinkProgram(uint32_t vertexShader, uint32_t fragmentShader, std::string* log = nullptr);
void Gpu_DeleteShader(uint32_t shader);
void Gpu_UseProgram(uint32_t program);
void Gpu_DeleteProgram(uint32_t program);
// Binds a texture (a target's colour texture) at stage 0..7; 0 unbinds.
void Gpu_BindTexture(int stage, uint32_t texture);
// Draws a triangle list of count vertices, each 3 position floats (attribute
// location 0) and 4 colour floats (location 1), through the current program.
void Gpu_DrawTriangles(const float* vertices, int count);
