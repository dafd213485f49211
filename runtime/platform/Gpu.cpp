#include "platform/Gpu.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/Files.h"
#include "platform/GpuDraw.h"
#include "platform/HeapPages.h"
#include "platform/WindowInternal.h"

// GL entry points come from glvnd's libOpenGL, which dispatches to whatever
// context is current (EGL under the offscreen driver, GLX on X11).

namespace {
SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
uint64_t g_calls = 0;
bool g_anisotropy = false;
int g_maxSamples = 0;
int g_maxTextureSize = 0;
// The context draws on the CPU in this process (its textures are process memory).
bool g_software = false;
// The process's first program compile on a software context is still to
// come (the compiler keeps what it builds then for every later context).
bool g_firstCompile = true;
const GpuTarget* g_bound = nullptr;
// Where linked programs of Gpu_CreateProgram are kept between runs ("" none).
std::string g_programCache;

// The viewport and scissor as callers give them (rows from the top), applied
// turned over while the window is drawn directly (g_windowHeight rows).
int g_viewport[4] = {};
int g_scissor[4] = {};
bool g_viewportSet = false, g_scissorSet = false;
bool g_bottomUp = false;
int g_windowHeight = 0;
// Whether the back buffer keeps its content across swaps: -1 not yet probed.
int g_keepsContent = -1;
// Cleared to draw every frame into a texture and copy it to the window,
// whatever the probe found (Gpu_SetWindowKeepsContentUsed).
bool g_keepsContentUsed = true;

// The parts of the window's back buffer known to hold one cleared value each:
// set by a clear of the window, forgotten by a draw into it, a copy onto it or
// a swap that loses it. A copy of a part so known out of the window is a clear
// of the target (a copy of a software context's back buffer runs shaders it
// compiles first; a clear runs none).
struct WindowFill {
    bool colourKnown = false, depthKnown = false, stencilKnown = false;
    float rgba[4] = {};
    float depth = 1.0f;
    int stencil = 0;
};
WindowFill g_windowFill;
// Whether the back buffer's colour is RGB 8-8-8, so that a clear of an RGBA8
// target holds what a copy from it would (-1: not asked yet), and whether it
// has alpha bits (a copy of one without gives alpha 1).
int g_windowColour8 = -1;
bool g_windowAlpha = true;

// What drawing uses now, so that a clear can open the masks and put them back.
GLboolean g_colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
GLboolean g_depthMask = GL_TRUE;
GLuint g_stencilWriteMask = 0xFF;
bool g_depthStencilTested = false;  // depth or stencil test enabled
GpuDepthStencilHook g_depthStencilHook = nullptr;

GLuint g_samplers[GPU_SAMPLER_STAGES] = {};
GLuint g_drawArray = 0;
GLuint g_drawBuffer = 0;
std::vector<GLuint> g_buffers;  // uniform buffers made here, deleted with the context

// Every GL call goes through this, so tests and benchmarks can count them.
#define GLC(call) (++g_calls, (call))

// Draws and clears go to the window's back buffer now.
bool WindowBound() { return !g_bound || g_bound->window || !g_bound->framebuffer; }

void ForgetWindowFill(bool colour, bool depthStencil) {
    if (colour) g_windowFill.colourKnown = false;
    if (depthStencil) g_windowFill.depthKnown = g_windowFill.stencilKnown = false;
}

// Asks the default framebuffer's colour sizes once per context.
bool WindowColourIs8() {
    if (g_windowColour8 >= 0) return g_windowColour8 == 1;
    GLint doubled = 1;
    GLC(glGetNamedFramebufferParameteriv(0, GL_DOUBLEBUFFER, &doubled));
    const GLenum attachment = doubled ? GL_BACK_LEFT : GL_FRONT_LEFT;
    GLint bits[4] = {};
    const GLenum names[4] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                             GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
    for (int i = 0; i < 4; ++i) GLC(glGetNamedFramebufferAttachmentParameteriv(0, attachment, names[i], &bits[i]));
    bool ok = GLC(glGetError()) == GL_NO_ERROR;
    while (GLC(glGetError()) != GL_NO_ERROR) {
    }
    ok = ok && bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && (bits[3] == 8 || bits[3] == 0);
    g_windowAlpha = bits[3] != 0;
    g_windowColour8 = ok ? 1 : 0;
    return ok;
}

GLenum BlendFactor(uint32_t code) {
    switch (code) {
        case 1: return GL_ZERO;
        case 2: return GL_ONE;
        case 3: return GL_SRC_COLOR;
        case 4: return GL_ONE_MINUS_SRC_COLOR;
        case 5: return GL_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_SRC_ALPHA;
        case 7: return GL_DST_ALPHA;
        case 8: return GL_ONE_MINUS_DST_ALPHA;
        case 9: return GL_DST_COLOR;
        case 10: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        case 14: return GL_CONSTANT_COLOR;
        case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ZERO;
    }
}

GLenum Comparison(uint32_t code) {
    switch (code) {
        case 1: return GL_NEVER;
        case 2: return GL_LESS;
        case 3: return GL_EQUAL;
        case 4: return GL_LEQUAL;
        case 5: return GL_GREATER;
        case 6: return GL_NOTEQUAL;
        case 7: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

GLenum StencilOp(uint32_t code) {
    switch (code) {
        case 2: return GL_ZERO;
        case 3: return GL_REPLACE;
        case 4: return GL_INCR;
        case 5: return GL_DECR;
        case 6: return GL_INVERT;
        case 7: return GL_INCR_WRAP;
        case 8: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

GLenum InternalFormat(GpuFormat format) {
    switch (format) {
        case GpuFormat::RGBA8: return GL_RGBA8;
        case GpuFormat::R16F: return GL_R16F;
        case GpuFormat::R32F: return GL_R32F;
        case GpuFormat::RGBA4: return GL_RGBA4;
        case GpuFormat::R8: return GL_R8;
        case GpuFormat::RG8: return GL_RG8;
        case GpuFormat::RGBA16F: return GL_RGBA16F;
        case GpuFormat::RGBA32F: return GL_RGBA32F;
    }
    return GL_RGBA8;
}

GLint QueryFormat(GLenum target, GLenum internalFormat, GLenum pname) {
    GLint v = 0;
    GLC(glGetInternalformativ(target, internalFormat, pname, 1, &v));
    return v;
}

// Size of a read source: a target, or the default framebuffer.
void SourceSize(const GpuTarget* target, int* w, int* h) {
    if (target) {
        *w = target->width;
        *h = target->height;
    } else {
        Gpu_DrawableSize(w, h);
    }
}

bool InsideSource(const GpuTarget* target, int x, int y, int w, int h) {
    int tw = 0, th = 0;
    SourceSize(target, &tw, &th);
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return false;
    return static_cast<int64_t>(x) + w <= tw && static_cast<int64_t>(y) + h <= th;
}

// Reads a rectangle given in top-down rows from the target; the default
// framebuffer keeps its rows bottom-up, so its rows are found from the bottom
// and turned over.
bool ReadRect(const GpuTarget* target, int x, int y, int w, int h, GLenum format, GLenum type, int pixelSize,
              void* out) {
    if (target && target->window) target = nullptr;
    if (!g_context || !out || !InsideSource(target, x, y, w, h)) return false;
    int tw = 0, th = 0;
    SourceSize(target, &tw, &th);
    const GLuint fbo = target ? target->framebuffer : 0;
    const GLuint drawn = g_bound ? g_bound->framebuffer : 0;
    if (fbo != drawn) GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo));
    const size_t rowBytes = static_cast<size_t>(w) * pixelSize;
    const size_t bytes = rowBytes * static_cast<size_t>(h);
    if (target) {
        GLC(glReadnPixels(x, y, w, h, format, type, static_cast<GLsizei>(bytes), out));
    } else {
        GLC(glReadnPixels(x, th - y - h, w, h, format, type, static_cast<GLsizei>(bytes), out));
        std::vector<uint8_t> row(rowBytes);
        auto* p = static_cast<uint8_t*>(out);
        for (int i = 0; i < h / 2; ++i) {
            uint8_t* a = p + rowBytes * i;
            uint8_t* b = p + rowBytes * (h - 1 - i);
            std::memcpy(row.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, row.data(), rowBytes);
        }
    }
    if (fbo != drawn) GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn));
    return true;
}

// ---- the program cache ----
// A program made from a pair of sources is kept as the driver's binary in a
// file of the cache folder named by a hash of the context's vendor, renderer
// and version strings and of both sources. The file starts with a header of
// the source lengths and the binary's format and length; a file that does not
// match, or a binary the driver refuses (another driver build, a damaged
// file), is compiled from source again and rewritten.
constexpr uint32_t kProgramFileMagic = 0x42505754u;  // "TWPB"
constexpr uint32_t kProgramFileVersion = 1;

struct ProgramFileHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t vertexLength;
    uint32_t fragmentLength;
    uint32_t format;
    uint32_t length;
};

uint64_t Fnv1a(uint64_t h, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t Fnv1a(uint64_t h, const char* s) { return Fnv1a(h, s, std::strlen(s) + 1); }

const char* GlString(GLenum name) {
    const GLubyte* s = GLC(glGetString(name));
    return s ? reinterpret_cast<const char*>(s) : "";
}

uint64_t ProgramKey(const char* vertexSource, const char* fragmentSource) {
    uint64_t h = 0xcbf29ce484222325ull;
    h = Fnv1a(h, GlString(GL_VENDOR));
    h = Fnv1a(h, GlString(GL_RENDERER));
    h = Fnv1a(h, GlString(GL_VERSION));
    h = Fnv1a(h, vertexSource);
    return Fnv1a(h, fragmentSource);
}

std::string ProgramPath(uint64_t key) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.bin", static_cast<unsigned long long>(key));
    return g_programCache + name;
}

bool CanCacheProgram() {
    if (g_programCache.empty()) return false;
    GLint formats = 0;
    GLC(glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats));
    return formats > 0;
}

// The program kept for this pair of sources, linked from its binary; 0 when
// there is none or the driver refuses it (no error is left behind).
GLuint LoadCachedProgram(uint64_t key, size_t vertexLength, size_t fragmentLength) {
    std::FILE* f = std::fopen(ProgramPath(key).c_str(), "rb");
    if (!f) return 0;
    ProgramFileHeader h{};
    std::vector<char> binary;
    const bool read = std::fread(&h, sizeof h, 1, f) == 1 && h.magic == kProgramFileMagic &&
                      h.version == kProgramFileVersion && h.vertexLength == vertexLength &&
                      h.fragmentLength == fragmentLength && h.length > 0 && h.length <= (64u << 20) &&
                      (binary.resize(h.length), std::fread(binary.data(), 1, h.length, f) == h.length) &&
                      std::fgetc(f) == EOF;
    std::fclose(f);
    if (!read) return 0;
    GLuint program = GLC(glCreateProgram());
    GLC(glProgramBinary(program, h.format, binary.data(), static_cast<GLsizei>(h.length)));
    GLint ok = 0;
    GLC(glGetProgramiv(program, GL_LINK_STATUS, &ok));
    if (!ok) {
        GLC(glDeleteProgram(program));
        while (GLC(glGetError()) != GL_NO_ERROR) {
        }
        return 0;
    }
    return program;
}

// Keeps a linked program's binary for this pair of sources (best effort: a
// folder that cannot be made or written leaves the cache as it was).
void StoreProgram(GLuint program, uint64_t key, size_t vertexLength, size_t fragmentLength) {
    GLint length = 0;
    GLC(glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length));
    if (length <= 0) return;
    std::vector<char> binary(static_cast<size_t>(length));
    GLenum format = 0;
    GLsizei written = 0;
    GLC(glGetProgramBinary(program, length, &written, &format, binary.data()));
    while (GLC(glGetError()) != GL_NO_ERROR) {
    }
    if (written <= 0) return;
    const std::string path = ProgramPath(key);
    if (!File_CreateParentDirectory(path.c_str())) return;
    // Written to a file of this writer's own beside it (made exclusively, so
    // another process storing the same program at once, or a file left by a
    // writer that died, is never written into), then renamed into place whole:
    // a reader sees the old file or the new one, never part of one.
    std::string part = path + ".part.XXXXXX";
    const int fd = ::mkstemp(part.data());
    if (fd < 0) return;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(part.c_str());
        return;
    }
    const ProgramFileHeader h{kProgramFileMagic,
                              kProgramFileVersion,
                              static_cast<uint32_t>(vertexLength),
                              static_cast<uint32_t>(fragmentLength),
                              format,
                              static_cast<uint32_t>(written)};
    bool ok = std::fwrite(&h, sizeof h, 1, f) == 1 &&
              std::fwrite(binary.data(), 1, static_cast<size_t>(written), f) == static_cast<size_t>(written);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) std::remove(part.c_str());
}

// Heap made ready before a software context's first compile: less than that
// compile leaves in use, so no page is made that it would not write anyway.
constexpr size_t kFirstCompileHeapBytes = size_t(6) << 20;

GLuint CompileShader(GLenum kind, const char* source, std::string* log) {
    if (g_software && g_firstCompile) {
        // A software context's first compile builds its compiler's library of
        // built-in functions in the heap (several MiB, kept for later
        // compiles): its pages are made present in one go.
        g_firstCompile = false;
        HeapPages_Prepare(kFirstCompileHeapBytes);
    }
    GLuint shader = GLC(glCreateShader(kind));
    GLC(glShaderSource(shader, 1, &source, nullptr));
    GLC(glCompileShader(shader));
    GLint ok = 0;
    GLC(glGetShaderiv(shader, GL_COMPILE_STATUS, &ok));
    if (!ok) {
        if (log) {
            char text[1024] = {};
            GLC(glGetShaderInfoLog(shader, sizeof text, nullptr, text));
            *log = text;
        }
        GLC(glDeleteShader(shader));
        return 0;
    }
    return shader;
}

// Links the two shaders; with `retrievable` the driver keeps what it needs to
// hand the program back as a binary.
GLuint LinkShaders(GLuint vertexShader, GLuint fragmentShader, bool retrievable, std::string* log) {
    GLuint program = GLC(glCreateProgram());
    if (retrievable) GLC(glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE));
    GLC(glAttachShader(program, vertexShader));
    GLC(glAttachShader(program, fragmentShader));
    GLC(glLinkProgram(program));
    GLC(glDetachShader(program, vertexShader));
    GLC(glDetachShader(program, fragmentShader));
    GLint ok = 0;
    GLC(glGetProgramiv(program, GL_LINK_STATUS, &ok));
    if (!ok) {
        if (log) {
            char text[1024] = {};
            GLC(glGetProgramInfoLog(program, sizeof text, nullptr, text));
            *log = text;
        }
        GLC(glDeleteProgram(program));
        return 0;
    }
    return program;
}
}  // namespace

// ---- context ----

bool Gpu_CreateContext(PlatformWindow* window, std::string* why) {
    if (g_context) return true;
    SDL_Window* sdl = window ? PlatformWindow_SDL(window) : nullptr;
    if (!sdl) {
        if (why) *why = "no window";
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context) {
        if (why) *why = SDL_GetError();
        return false;
    }
    if (SDL_GL_MakeCurrent(sdl, context) != 0) {
        if (why) *why = SDL_GetError();
        SDL_GL_DeleteContext(context);
        return false;
    }
    GLint major = 0, minor = 0;
    GLC(glGetIntegerv(GL_MAJOR_VERSION, &major));
    GLC(glGetIntegerv(GL_MINOR_VERSION, &minor));
    if (major < 4 || (major == 4 && minor < 5)) {
        if (why) *why = "OpenGL 4.5 is not available (the context is " + std::to_string(major) + "." +
                        std::to_string(minor) + ")";
        SDL_GL_DeleteContext(context);
        return false;
    }
    g_window = sdl;
    g_context = context;
    g_bound = nullptr;
    g_viewportSet = g_scissorSet = false;
    g_bottomUp = false;
    g_windowHeight = 0;
    g_keepsContent = -1;
    g_windowFill = WindowFill();
    g_windowColour8 = -1;

    // Clip space as the device layer expects it: y up in clip space lands on
    // row 0 (the top), depth runs 0..1.
    GLC(glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE));
    // Front faces are the ones drawn clockwise on screen (the clip-control
    // origin keeps the on-screen winding).
    GLC(glFrontFace(GL_CW));
    GLC(glEnable(GL_SCISSOR_TEST));
    GLC(glDisable(GL_MULTISAMPLE));
    GLC(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    GLC(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    GLC(glBlendColor(0.0f, 0.0f, 0.0f, 0.0f));
    std::fill(std::begin(g_colourMask), std::end(g_colourMask), GL_TRUE);
    g_depthMask = GL_TRUE;
    g_stencilWriteMask = 0xFF;
    g_depthStencilTested = false;

    g_maxSamples = 0;
    GLC(glGetIntegerv(GL_MAX_SAMPLES, &g_maxSamples));
    g_maxTextureSize = 0;
    GLC(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_maxTextureSize));
    const GLubyte* renderer = GLC(glGetString(GL_RENDERER));
    g_software = renderer && (std::strncmp(reinterpret_cast<const char*>(renderer), "llvmpipe", 8) == 0 ||
                              std::strncmp(reinterpret_cast<const char*>(renderer), "softpipe", 8) == 0);
    g_anisotropy = SDL_GL_ExtensionSupported("GL_ARB_texture_filter_anisotropic") ||
                   SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic");
    ++g_calls;  // the extension query above
    // Leave no error from the probing behind.
    while (GLC(glGetError()) != GL_NO_ERROR) {
    }
    return true;
}

void Gpu_DestroyContext() {
    if (!g_context) return;
    GLC(glDeleteSamplers(GPU_SAMPLER_STAGES, g_samplers));
    std::fill(std::begin(g_samplers), std::end(g_samplers), 0u);
    if (!g_buffers.empty()) GLC(glDeleteBuffers(static_cast<GLsizei>(g_buffers.size()), g_buffers.data()));
    g_buffers.clear();
    if (g_drawBuffer) GLC(glDeleteBuffers(1, &g_drawBuffer));
    if (g_drawArray) GLC(glDeleteVertexArrays(1, &g_drawArray));
    g_drawBuffer = g_drawArray = 0;
    SDL_GL_MakeCurrent(g_window, nullptr);
    SDL_GL_DeleteContext(g_context);
    g_context = nullptr;
    g_window = nullptr;
    g_bound = nullptr;
}

bool Gpu_HasContext() { return g_context != nullptr; }

std::string Gpu_Renderer() {
    if (!g_context) return std::string();
    const GLubyte* s = GLC(glGetString(GL_RENDERER));
    return s ? reinterpret_cast<const char*>(s) : "";
}

std::string Gpu_Version() {
    if (!g_context) return std::string();
    const GLubyte* s = GLC(glGetString(GL_VERSION));
    return s ? reinterpret_cast<const char*>(s) : "";
}

void Gpu_Swap() {
    if (!g_context) return;
    ++g_calls;
    SDL_GL_SwapWindow(g_window);
    if (g_keepsContent != 1) ForgetWindowFill(true, true);
}

bool Gpu_SetSwapInterval(int interval) {
    if (!g_context) return false;
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void Gpu_DrawableSize(int* w, int* h) {
    int dw = 0, dh = 0;
    if (g_window) SDL_GL_GetDrawableSize(g_window, &dw, &dh);
    if (w) *w = dw;
    if (h) *h = dh;
}

uint64_t Gpu_CallCount() { return g_calls; }
void Gpu_AddCalls(uint64_t n) { g_calls += n; }

uint32_t Gpu_GetError() {
    if (!g_context) return 0;
    return GLC(glGetError());
}

int Gpu_MaxSamples() { return g_maxSamples; }
int Gpu_MaxTextureSize() { return g_maxTextureSize; }
bool Gpu_IsSoftware() { return g_context && g_software; }
bool Gpu_HasAnisotropy() { return g_anisotropy; }

bool Gpu_FormatSupport(GpuFormat format) {
    if (!g_context) return false;
    const GLenum f = InternalFormat(format);
    if (QueryFormat(GL_TEXTURE_2D, f, GL_INTERNALFORMAT_SUPPORTED) != GL_TRUE) return false;
    if (QueryFormat(GL_TEXTURE_2D, f, GL_FILTER) == GL_NONE) return false;
    if (QueryFormat(GL_TEXTURE_2D, f, GL_FRAMEBUFFER_RENDERABLE) == GL_NONE) return false;
    if (QueryFormat(GL_TEXTURE_2D, f, GL_FRAMEBUFFER_BLEND) == GL_NONE) return false;
    return true;
}

uint32_t Gpu_SampleCountMask(bool depthStencil) {
    if (!g_context) return 0;
    const GLenum f = depthStencil ? GL_DEPTH24_STENCIL8 : GL_RGBA8;
    GLint n = QueryFormat(GL_RENDERBUFFER, f, GL_NUM_SAMPLE_COUNTS);
    if (n <= 0) return 0;
    std::vector<GLint> counts(static_cast<size_t>(n));
    GLC(glGetInternalformativ(GL_RENDERBUFFER, f, GL_SAMPLES, n, counts.data()));
    uint32_t mask = 0;
    for (GLint c : counts)
        if (c > 0 && c < 32) mask |= 1u << c;
    return mask;
}

// ---- viewport, scissor, clears ----

namespace {
// Rows counted from the top become rows from the bottom while the window is
// drawn directly.
int PhysicalY(int y, int h) { return g_bottomUp ? g_windowHeight - y - std::max(h, 0) : y; }
void ApplyViewport() {
    const int* v = g_viewport;
    GLC(glViewport(v[0], PhysicalY(v[1], v[3]), std::max(v[2], 0), std::max(v[3], 0)));
}
void ApplyScissor() {
    const int* r = g_scissor;
    GLC(glScissor(r[0], PhysicalY(r[1], r[3]), std::max(r[2], 0), std::max(r[3], 0)));
}
}  // namespace

void Gpu_SetViewport(int x, int y, int w, int h) {
    if (!g_context) return;
    g_viewport[0] = x, g_viewport[1] = y, g_viewport[2] = w, g_viewport[3] = h;
    g_viewportSet = true;
    ApplyViewport();
}

void Gpu_SetScissor(int x, int y, int w, int h) {
    if (!g_context) return;
    g_scissor[0] = x, g_scissor[1] = y, g_scissor[2] = w, g_scissor[3] = h;
    g_scissorSet = true;
    ApplyScissor();
}

void Gpu_SetDepthStencilHook(GpuDepthStencilHook hook) { g_depthStencilHook = hook; }

void Gpu_BeforeDraw() {
    if (g_depthStencilTested && g_depthStencilHook) g_depthStencilHook(0, 0.0f, 0);
    if (WindowBound()) ForgetWindowFill(true, true);
}

void Gpu_Clear(int which, float r, float g, float b, float a, float depth, int stencil) {
    if (!g_context || !which) return;
    if ((which & (GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL)) && g_depthStencilHook)
        g_depthStencilHook(which & (GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL), depth, stencil);
    GLbitfield bits = 0;
    GLC(glDisable(GL_SCISSOR_TEST));
    if (which & GPU_CLEAR_COLOUR) {
        GLC(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
        GLC(glClearColor(r, g, b, a));
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (which & GPU_CLEAR_DEPTH) {
        GLC(glDepthMask(GL_TRUE));
        GLC(glClearDepth(depth));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (which & GPU_CLEAR_STENCIL) {
        GLC(glStencilMask(0xFF));
        GLC(glClearStencil(stencil));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear fills pixels as a draw does: skipped with the draws.
    const bool skipped = GpuDraw_RasterSkipped();
    if (!skipped) GLC(glClear(bits));
    if (WindowBound()) {
        WindowFill& f = g_windowFill;
        if (which & GPU_CLEAR_COLOUR) {
            f.colourKnown = !skipped;
            f.rgba[0] = r, f.rgba[1] = g, f.rgba[2] = b, f.rgba[3] = a;
        }
        if (which & GPU_CLEAR_DEPTH) f.depthKnown = !skipped, f.depth = depth;
        if (which & GPU_CLEAR_STENCIL) f.stencilKnown = !skipped, f.stencil = stencil;
    }
    if (which & GPU_CLEAR_COLOUR)
        GLC(glColorMask(g_colourMask[0], g_colourMask[1], g_colourMask[2], g_colourMask[3]));
    if (which & GPU_CLEAR_DEPTH) GLC(glDepthMask(g_depthMask));
    if (which & GPU_CLEAR_STENCIL) GLC(glStencilMask(g_stencilWriteMask));
    GLC(glEnable(GL_SCISSOR_TEST));
}

// ---- render targets ----

bool Gpu_CreateTarget(int w, int h, bool depthStencil, GpuTarget* out) {
    if (!g_context || !out || w <= 0 || h <= 0) return false;
    if (g_maxTextureSize > 0 && (w > g_maxTextureSize || h > g_maxTextureSize)) return false;
    GpuTarget t;
    t.width = w;
    t.height = h;
    GLC(glCreateTextures(GL_TEXTURE_2D, 1, &t.colour));
    GLC(glTextureStorage2D(t.colour, 1, GL_RGBA8, w, h));
    GLC(glCreateFramebuffers(1, &t.framebuffer));
    GLC(glNamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.colour, 0));
    if (depthStencil) {
        GLC(glCreateRenderbuffers(1, &t.depthStencil));
        GLC(glNamedRenderbufferStorage(t.depthStencil, GL_DEPTH24_STENCIL8, w, h));
        GLC(glNamedFramebufferRenderbuffer(t.framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                           t.depthStencil));
    }
    const GLenum status = GLC(glCheckNamedFramebufferStatus(t.framebuffer, GL_FRAMEBUFFER));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Gpu_DestroyTarget(&t);
        return false;
    }
    *out = t;
    return true;
}

void Gpu_DestroyTarget(GpuTarget* target) {
    if (!target) return;
    if (g_context) {
        if (g_bound == target) Gpu_BindTarget(nullptr);
        if (target->framebuffer) GLC(glDeleteFramebuffers(1, &target->framebuffer));
        if (target->depthStencil) GLC(glDeleteRenderbuffers(1, &target->depthStencil));
        if (target->colour) GLC(glDeleteTextures(1, &target->colour));
    }
    *target = GpuTarget();
}

void Gpu_BindTarget(const GpuTarget* target) {
    if (!g_context) return;
    g_bound = target;
    const bool window = target && target->window;
    GLC(glBindFramebuffer(GL_FRAMEBUFFER, window ? 0 : (target ? target->framebuffer : 0)));
    int height = g_windowHeight;
    if (window) Gpu_DrawableSize(nullptr, &height);
    if (window == g_bottomUp && (!window || height == g_windowHeight)) return;
    // The window is shown bottom-up: drawn directly, clip y = +1 must land on
    // its top row. The on-screen winding, and so the front faces, stay the same.
    if (window != g_bottomUp) GLC(glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE));
    g_bottomUp = window;
    g_windowHeight = height;
    if (g_viewportSet) ApplyViewport();
    if (g_scissorSet) ApplyScissor();
}

const GpuTarget* Gpu_BoundTarget() { return g_bound; }

void Gpu_CopyToDefault(const GpuTarget* target, int w, int h) {
    if (!g_context || !target || !target->framebuffer || w <= 0 || h <= 0) return;
    const bool same = target->width == w && target->height == h;
    // Blits obey the scissor; the copy covers the whole back buffer.
    GLC(glDisable(GL_SCISSOR_TEST));
    // The default framebuffer is shown bottom-up: the target's row 0 goes to the top.
    GLC(glBlitNamedFramebuffer(target->framebuffer, 0, 0, 0, target->width, target->height, 0, h, w, 0,
                               GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR));
    GLC(glEnable(GL_SCISSOR_TEST));
    ForgetWindowFill(true, false);
}

namespace {
// Blits between the default framebuffer and a framebuffer object of the same
// size, rows turned over; the scissor is left out of it.
void BlitFlipped(GLuint from, GLuint to, int w, int h, GLbitfield mask) {
    GLC(glDisable(GL_SCISSOR_TEST));
    GLC(glBlitNamedFramebuffer(from, to, 0, 0, w, h, 0, h, w, 0, mask, GL_NEAREST));
    GLC(glEnable(GL_SCISSOR_TEST));
}

// Two swaps of the hidden window, each after clearing colour, depth and
// stencil to distinct values: the back buffer keeps its content when each
// read afterwards finds what was cleared before the swap. Then depth and
// stencil are blitted to and from a small target to see that the formats
// match. The back buffer is left cleared to black.
bool ProbeKeepsContent() {
    GLC(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    GLC(glDisable(GL_SCISSOR_TEST));
    GLC(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    GLC(glDepthMask(GL_TRUE));
    GLC(glStencilMask(0xFF));
    bool keeps = true;
    const uint8_t colours[2][3] = {{10, 20, 30}, {40, 50, 60}};
    const float depths[2] = {0.25f, 0.75f};
    for (int i = 0; i < 2 && keeps; ++i) {
        GLC(glClearColor(colours[i][0] / 255.0f, colours[i][1] / 255.0f, colours[i][2] / 255.0f, 1.0f));
        GLC(glClearDepth(depths[i]));
        GLC(glClearStencil(3 + i));
        GLC(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
        ++g_calls;
        SDL_GL_SwapWindow(g_window);
        uint8_t rgba[4] = {};
        float depth = -1.0f;
        uint8_t stencil = 0;
        GLC(glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
        GLC(glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth));
        GLC(glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil));
        keeps = rgba[0] == colours[i][0] && rgba[1] == colours[i][1] && rgba[2] == colours[i][2] &&
                std::abs(depth - depths[i]) < 1e-4f && stencil == 3 + i;
    }
    while (GLC(glGetError()) != GL_NO_ERROR) {
    }
    if (keeps) {
        GpuTarget t;
        if (Gpu_CreateTarget(4, 4, true, &t)) {
            BlitFlipped(0, t.framebuffer, 4, 4, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            BlitFlipped(t.framebuffer, 0, 4, 4, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            keeps = GLC(glGetError()) == GL_NO_ERROR;
            while (GLC(glGetError()) != GL_NO_ERROR) {
            }
            Gpu_DestroyTarget(&t);
        } else {
            keeps = false;
        }
    }
    GLC(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    GLC(glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
    GLC(glClearDepth(1.0));
    GLC(glClearStencil(0));
    GLC(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    g_windowFill = WindowFill();
    g_windowFill.colourKnown = g_windowFill.depthKnown = g_windowFill.stencilKnown = true;
    g_windowFill.rgba[3] = 1.0f;
    GLC(glEnable(GL_SCISSOR_TEST));
    GLC(glColorMask(g_colourMask[0], g_colourMask[1], g_colourMask[2], g_colourMask[3]));
    GLC(glDepthMask(g_depthMask));
    GLC(glStencilMask(g_stencilWriteMask));
    return keeps;
}
}  // namespace

void Gpu_SetWindowKeepsContentUsed(bool used) { g_keepsContentUsed = used; }

bool Gpu_WindowKeepsContent() {
    if (!g_context || !g_keepsContentUsed) return false;
    if (g_keepsContent < 0) {
        const GpuTarget* bound = g_bound;
        g_keepsContent = ProbeKeepsContent() ? 1 : 0;
        Gpu_BindTarget(bound);
    }
    return g_keepsContent == 1;
}

void Gpu_CopyDepthToDefault(const GpuTarget* target) {
    if (!g_context || !target || !target->framebuffer || !target->depthStencil) return;
    BlitFlipped(target->framebuffer, 0, target->width, target->height,
                GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ForgetWindowFill(false, true);
}

void Gpu_CopyDefaultToTarget(const GpuTarget* target) {
    if (!g_context || !target || !target->framebuffer) return;
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (target->depthStencil) mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    // Parts of the window known to be one cleared value are cleared in the
    // target to that value; the rest is copied.
    const WindowFill& f = g_windowFill;
    GLbitfield cleared = 0;
    if (f.colourKnown && WindowColourIs8()) cleared |= GL_COLOR_BUFFER_BIT;
    if (target->depthStencil && f.depthKnown) cleared |= GL_DEPTH_BUFFER_BIT;
    if (target->depthStencil && f.stencilKnown) cleared |= GL_STENCIL_BUFFER_BIT;
    if (cleared) {
        GLint drawn = 0, read = 0;
        GLC(glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn));
        GLC(glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read));
        GLC(glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer));
        GLC(glDisable(GL_SCISSOR_TEST));
        if (cleared & GL_COLOR_BUFFER_BIT) {
            GLC(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
            GLC(glClearColor(f.rgba[0], f.rgba[1], f.rgba[2], g_windowAlpha ? f.rgba[3] : 1.0f));
        }
        if (cleared & GL_DEPTH_BUFFER_BIT) {
            GLC(glDepthMask(GL_TRUE));
            GLC(glClearDepth(f.depth));
        }
        if (cleared & GL_STENCIL_BUFFER_BIT) {
            GLC(glStencilMask(0xFF));
            GLC(glClearStencil(f.stencil));
        }
        GLC(glClear(cleared));
        GLC(glColorMask(g_colourMask[0], g_colourMask[1], g_colourMask[2], g_colourMask[3]));
        GLC(glDepthMask(g_depthMask));
        GLC(glStencilMask(g_stencilWriteMask));
        GLC(glEnable(GL_SCISSOR_TEST));
        GLC(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn)));
        GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read)));
    }
    if (mask & ~cleared) BlitFlipped(0, target->framebuffer, target->width, target->height, mask & ~cleared);
}

bool Gpu_ReadPixels(const GpuTarget* target, int x, int y, int w, int h, uint8_t* out) {
    return ReadRect(target, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, 4, out);
}

bool Gpu_ReadDepth(const GpuTarget* target, int x, int y, int w, int h, float* out) {
    if (target && !target->depthStencil) return false;
    return ReadRect(target, x, y, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, 4, out);
}

bool Gpu_ReadStencil(const GpuTarget* target, int x, int y, int w, int h, uint8_t* out) {
    if (target && !target->depthStencil) return false;
    return ReadRect(target, x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, out);
}

// ---- fixed-function state ----

void Gpu_ApplyBlend(const GpuBlendDesc& d) {
    if (!g_context) return;
    if (d.enable)
        GLC(glEnable(GL_BLEND));
    else
        GLC(glDisable(GL_BLEND));
    GLC(glBlendFuncSeparate(BlendFactor(d.srcColour), BlendFactor(d.destColour), BlendFactor(d.srcAlpha),
                            BlendFactor(d.destAlpha)));
    GLC(glBlendEquation(GL_FUNC_ADD));
    g_colourMask[0] = (d.writeMask & 1) ? GL_TRUE : GL_FALSE;
    g_colourMask[1] = (d.writeMask & 2) ? GL_TRUE : GL_FALSE;
    g_colourMask[2] = (d.writeMask & 4) ? GL_TRUE : GL_FALSE;
    g_colourMask[3] = (d.writeMask & 8) ? GL_TRUE : GL_FALSE;
    GLC(glColorMask(g_colourMask[0], g_colourMask[1], g_colourMask[2], g_colourMask[3]));
}

void Gpu_ApplyDepthStencil(const GpuDepthStencilDesc& d, uint32_t stencilRef) {
    if (!g_context) return;
    g_depthStencilTested = d.depthEnable || d.stencilEnable;
    // A disabled depth test also writes no depth, as the device layer expects.
    if (d.depthEnable)
        GLC(glEnable(GL_DEPTH_TEST));
    else
        GLC(glDisable(GL_DEPTH_TEST));
    GLC(glDepthFunc(Comparison(d.depthFunc)));
    g_depthMask = d.depthWrite ? GL_TRUE : GL_FALSE;
    GLC(glDepthMask(g_depthMask));
    if (d.stencilEnable)
        GLC(glEnable(GL_STENCIL_TEST));
    else
        GLC(glDisable(GL_STENCIL_TEST));
    const GLint ref = static_cast<GLint>(stencilRef & 0xFF);
    const bool sameFaces = d.front.func == d.back.func && d.front.failOp == d.back.failOp &&
                           d.front.depthFailOp == d.back.depthFailOp && d.front.passOp == d.back.passOp;
    if (sameFaces) {
        GLC(glStencilFunc(Comparison(d.front.func), ref, d.stencilReadMask));
        GLC(glStencilOp(StencilOp(d.front.failOp), StencilOp(d.front.depthFailOp), StencilOp(d.front.passOp)));
    } else {
        GLC(glStencilFuncSeparate(GL_FRONT, Comparison(d.front.func), ref, d.stencilReadMask));
        GLC(glStencilFuncSeparate(GL_BACK, Comparison(d.back.func), ref, d.stencilReadMask));
        GLC(glStencilOpSeparate(GL_FRONT, StencilOp(d.front.failOp), StencilOp(d.front.depthFailOp),
                                StencilOp(d.front.passOp)));
        GLC(glStencilOpSeparate(GL_BACK, StencilOp(d.back.failOp), StencilOp(d.back.depthFailOp),
                                StencilOp(d.back.passOp)));
    }
    g_stencilWriteMask = d.stencilWriteMask;
    GLC(glStencilMask(g_stencilWriteMask));
}

void Gpu_ApplyRaster(const GpuRasterDesc& d) {
    if (!g_context) return;
    GLC(glPolygonMode(GL_FRONT_AND_BACK, d.fill == GPU_FILL_WIREFRAME ? GL_LINE : GL_FILL));
    if (d.cull == GPU_CULL_FRONT || d.cull == GPU_CULL_BACK) {
        GLC(glEnable(GL_CULL_FACE));
        GLC(glCullFace(d.cull == GPU_CULL_FRONT ? GL_FRONT : GL_BACK));
    } else {
        GLC(glDisable(GL_CULL_FACE));
    }
}

void Gpu_SetSampler(int stage, const GpuSamplerDesc& d) {
    if (!g_context || stage < 0 || stage >= GPU_SAMPLER_STAGES) return;
    GLuint& s = g_samplers[stage];
    if (!s) GLC(glCreateSamplers(1, &s));
    GLenum minFilter, magFilter;
    float anisotropy = 1.0f;
    if (d.filter == 0x55) {
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
        anisotropy = static_cast<float>(std::clamp<uint32_t>(d.maxAnisotropy, 1u, 16u));
    } else {
        const bool minLinear = d.filter & 0x10, magLinear = d.filter & 0x4, mipLinear = d.filter & 0x1;
        if (minLinear)
            minFilter = mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
        else
            minFilter = mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
        magFilter = magLinear ? GL_LINEAR : GL_NEAREST;
    }
    GLC(glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter)));
    GLC(glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter)));
    GLC(glSamplerParameteri(s, GL_TEXTURE_WRAP_S, d.clampU ? GL_CLAMP_TO_EDGE : GL_REPEAT));
    GLC(glSamplerParameteri(s, GL_TEXTURE_WRAP_T, d.clampV ? GL_CLAMP_TO_EDGE : GL_REPEAT));
    GLC(glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE));
    GLC(glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.minLod));
    GLC(glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.maxLod));
    GLC(glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, d.mipBias));
    // Anisotropy applies to every filter in GL, so the plain filters ask for none.
    if (g_anisotropy) GLC(glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, anisotropy));
}

void Gpu_BindSamplers(int count) {
    if (!g_context || count <= 0) return;
    GLC(glBindSamplers(0, std::min(count, GPU_SAMPLER_STAGES), g_samplers));
}

void Gpu_ReleaseStateObjects() {
    if (!g_context) return;
    GLC(glBindSamplers(0, GPU_SAMPLER_STAGES, nullptr));
    GLC(glDeleteSamplers(GPU_SAMPLER_STAGES, g_samplers));
    std::fill(std::begin(g_samplers), std::end(g_samplers), 0u);
}

// ---- uniform buffers ----

uint32_t Gpu_CreateUniformBuffer(int size) {
    if (!g_context || size <= 0) return 0;
    GLuint b = 0;
    GLC(glCreateBuffers(1, &b));
    GLC(glNamedBufferData(b, size, nullptr, GL_DYNAMIC_DRAW));
    g_buffers.push_back(b);
    return b;
}

void Gpu_UpdateUniformBuffer(uint32_t buffer, const void* data, int size) {
    if (!g_context || !buffer || size <= 0) return;
    GLC(glNamedBufferSubData(buffer, 0, size, data));
}

void Gpu_BindUniformBuffer(int binding, uint32_t buffer) {
    if (!g_context) return;
    GLC(glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer));
}

void Gpu_DeleteBuffer(uint32_t buffer) {
    if (!g_context || !buffer) return;
    auto it = std::find(g_buffers.begin(), g_buffers.end(), buffer);
    if (it != g_buffers.end()) g_buffers.erase(it);
    GLC(glDeleteBuffers(1, &buffer));
}

// ---- programs and a minimal draw ----

uint32_t Gpu_CreateProgram(const char* vertexSource, const char* fragmentSource, std::string* log) {
    if (!g_context || !vertexSource || !fragmentSource) return 0;
    // A program kept from an earlier run links from its binary and the
    // compiler is not started at all (Mesa builds a library of several MiB of
    // built-in functions at the process's first compile).
    const bool cached = CanCacheProgram();
    const size_t vertexLength = std::strlen(vertexSource), fragmentLength = std::strlen(fragmentSource);
    const uint64_t key = cached ? ProgramKey(vertexSource, fragmentSource) : 0;
    if (cached) {
        if (GLuint program = LoadCachedProgram(key, vertexLength, fragmentLength)) return program;
    }
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
    if (!vs) return 0;
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!fs) {
        GLC(glDeleteShader(vs));
        return 0;
    }
    const uint32_t program = LinkShaders(vs, fs, cached, log);
    GLC(glDeleteShader(vs));
    GLC(glDeleteShader(fs));
    if (program && cached) StoreProgram(program, key, vertexLength, fragmentLength);
    return program;
}

uint32_t Gpu_CompileShader(int stage, const char* source, std::string* log) {
    if (!g_context || !source) return 0;
    return CompileShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source, log);
}

uint32_t Gpu_LinkProgram(uint32_t vertexShader, uint32_t fragmentShader, std::string* log) {
    if (!g_context || !vertexShader || !fragmentShader) return 0;
    return LinkShaders(vertexShader, fragmentShader, false, log);
}

void Gpu_SetProgramCacheFolder(const std::string& folder) {
    g_programCache = folder;
    if (!g_programCache.empty() && g_programCache.back() != '/') g_programCache += '/';
}

void Gpu_DeleteShader(uint32_t shader) {
    if (!g_context || !shader) return;
    GLC(glDeleteShader(shader));
}

void Gpu_UseProgram(uint32_t program) {
    if (!g_context) return;
    GLC(glUseProgram(program));
}

void Gpu_DeleteProgram(uint32_t program) {
    if (!g_context || !program) return;
    GLC(glDeleteProgram(program));
}

void Gpu_BindTexture(int stage, uint32_t texture) {
    if (!g_context || stage < 0 || stage >= GPU_SAMPLER_STAGES) return;
    GLC(glBindTextureUnit(static_cast<GLuint>(stage), texture));
}

void Gpu_DrawTriangles(const float* vertices, int count) {
    if (!g_context || !vertices || count <= 0) return;
    constexpr int kStride = 7 * sizeof(float);
    if (!g_drawArray) {
        GLC(glCreateBuffers(1, &g_drawBuffer));
        GLC(glCreateVertexArrays(1, &g_drawArray));
        GLC(glVertexArrayVertexBuffer(g_drawArray, 0, g_drawBuffer, 0, kStride));
        GLC(glEnableVertexArrayAttrib(g_drawArray, 0));
        GLC(glEnableVertexArrayAttrib(g_drawArray, 1));
        GLC(glVertexArrayAttribFormat(g_drawArray, 0, 3, GL_FLOAT, GL_FALSE, 0));
        GLC(glVertexArrayAttribFormat(g_drawArray, 1, 4, GL_FLOAT, GL_FALSE, 3 * sizeof(float)));
        GLC(glVertexArrayAttribBinding(g_drawArray, 0, 0));
        GLC(glVertexArrayAttribBinding(g_drawArray, 1, 0));
    }
    GLC(glNamedBufferData(g_drawBuffer, static_cast<GLsizeiptr>(count) * kStride, vertices, GL_STREAM_DRAW));
    GLC(glBindVertexArray(g_drawArray));
    Gpu_BeforeDraw();
    GLC(glDrawArrays(GL_TRIANGLES, 0, count));
    GLC(glBindVertexArray(0));
}
