#include "graphics/view/VertexFormat.h"
#include "graphics/device/VertexBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/device/BuiltinShaders.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Transforms.h"
#include "graphics/shader/Shader.h"
#include "platform/Gpu.h"
#include "platform/GpuDraw.h"

namespace {

constexpr int kMaxBatchBytes = 0x90000;
// The first ring buffer's size. The driver writes zeros over the whole of a
// new buffer (a page fault for each page), while the first frames, and many
// games, flush far less than a full-size buffer a frame; the ring adds
// full-size buffers when a frame needs more.
constexpr int kFirstRingBytes = 0x10000;
constexpr int kMergeLimit = 16384;  // vertices
// A batch of quads: as many vertices as 16-bit indices reach.
constexpr int kQuadBatchVertices = 65536;
constexpr int kQuadBatchQuads = kQuadBatchVertices / 4;

struct Builder {
    int primitive = -1;
    GRTexture* texture = nullptr;
    uint32_t layout = 0;
    int stride = 0;
    int count = 0;
    int capacity = 0;
    uint8_t* memory = nullptr;
    int memorySize = 0;
    bool mustFlush = true;
    bool quads = false;  // the batch is of quads, drawn through the quad index buffer
    uint32_t quadIndices = 0;  // the shared quad index buffer, made on first use
    int quadIndexQuads = 0;    // the quads it holds indices for
    VertexBuilderBuffer* first = nullptr;
    VertexBuilderBuffer* current = nullptr;
    int buffers = 0;
    uint64_t frame = 0;
    VertexBuilderStats stats;
};
Builder g_vb;

// Built-in programs and the layouts of strides 16, 24 and 36. The layouts are
// made with the device; each program is compiled by the first draw that uses
// it (most frames use one or two of them), and a failed compile is reported
// once and not tried again until the device is made again.
// [program][form]: form 1 is the plain one (no alpha test, no fog).
uint32_t g_programs[eBuiltin_Count][2] = {};
bool g_programTried[eBuiltin_Count][2] = {};
enum { eLayout16, eLayout24, eLayout36, eLayoutCount };
uint32_t g_layouts[eLayoutCount] = {};
bool g_builtinsMade = false;

uint32_t ProgramFor(int which, bool plain) {
    const int form = plain ? 1 : 0;
    if (!g_programTried[which][form]) {
        g_programTried[which][form] = true;
        std::string log;
        const char* pixel = plain ? BuiltinShader_PixelSourcePlain(which) : BuiltinShader_PixelSource(which);
        g_programs[which][form] = Gpu_CreateProgram(BuiltinShader_VertexSource(which), pixel, &log);
        if (!g_programs[which][form])
            DebugConsole->Output("Built-in shader %s failed to compile:\n%s\n", BuiltinShader_Name(which), log.c_str());
    }
    return g_programs[which][form];
}


int StrideOf(uint32_t layout) {
    if (!(layout & VERTEX_FORMAT_ID_BIT)) return static_cast<int>(layout);
    if (const VertexFormat* format = VertexFormat_Find(static_cast<int32_t>(layout))) return format->stride;
    DebugConsole->Output("Invalid vertex format: 0x%x\n", layout);
    return 1;
}

uint32_t PowerOfTwoAtLeast(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return static_cast<uint32_t>(std::min<uint64_t>(p, 0x80000000u));
}

void EnsureBuiltins() {
    if (!g_builtinsMade && Gpu_HasContext()) VertexBuilder_CreateBuiltinShaders();
}

VertexBuilderBuffer* NewRingBuffer(int bytes, int stride) {
    int size = std::max(g_vb.first ? kMaxBatchBytes : kFirstRingBytes, bytes);
    if (stride > 0) size = size / stride * stride;
    const uint32_t name = GpuDraw_CreateVertexBuffer(size, true);
    if (!name) {
        GR_D3D_CheckHResult(0x80004005u, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        return nullptr;
    }
    auto* b = new VertexBuilderBuffer;
    b->flags = 2;
    b->buffer = name;
    b->layout = g_vb.layout;
    b->stride = stride;
    b->size = size;
    if (!g_vb.first) {
        g_vb.first = b;
    } else {
        VertexBuilderBuffer* last = g_vb.first;
        while (last->next) last = last->next;
        last->next = b;
    }
    ++g_vb.buffers;
    return b;
}

// The ring buffer and offset the next bytes go to; null when none can be had.
VertexBuilderBuffer* ChooseBuffer(int bytes, int stride, int* offset) {
    if (VertexBuilderBuffer* cur = g_vb.current) {
        int off = cur->writeOffset;
        if (stride > 0 && off % stride) off += stride - off % stride;
        if (static_cast<int64_t>(off) + bytes <= cur->size) {
            *offset = off;
            return cur;
        }
        int walked = 0;
        VertexBuilderBuffer* b = cur->next ? cur->next : g_vb.first;
        VertexBuilderBuffer* hit = nullptr;
        while (b != cur) {
            ++walked;
            if (b->size >= bytes && b->lastFrame < g_vb.frame) {
                hit = b;
                break;
            }
            b = b->next ? b->next : g_vb.first;
        }
        g_vb.stats.largestRingSearch = std::max(g_vb.stats.largestRingSearch, walked);
        g_vb.current = hit;
        if (hit) {
            hit->writeOffset = 0;
            *offset = 0;
            return hit;
        }
    }
    VertexBuilderBuffer* b = NewRingBuffer(bytes, stride);
    g_vb.current = b;
    *offset = 0;
    return b;
}

void ResetBatch() {
    g_vb.count = 0;
    g_vb.primitive = -1;
    g_vb.mustFlush = true;
    g_vb.quads = false;
}

// The shared index buffer of the quad batches, holding at least quads quads
// (at most kQuadBatchQuads): quad k is the triangles (4k, 4k + 1, 4k + 2)
// and (4k + 2, 4k + 3, 4k). It grows by powers of two from 256 quads, so a
// game that draws few quads a batch keeps a small one.
uint32_t QuadIndices(int quads) {
    if (g_vb.quadIndices == 0 || g_vb.quadIndexQuads < quads) {
        int n = std::max(256, g_vb.quadIndexQuads);
        while (n < quads) n *= 2;
        n = std::min(n, kQuadBatchQuads);
        GpuDraw_DeleteBuffer(g_vb.quadIndices);
        g_vb.quadIndices = 0;
        g_vb.quadIndexQuads = 0;
        std::vector<uint16_t> indices(static_cast<size_t>(n) * 6);
        for (int k = 0; k < n; ++k) {
            const uint16_t v = static_cast<uint16_t>(4 * k);
            uint16_t* i = &indices[static_cast<size_t>(k) * 6];
            i[0] = v;
            i[1] = static_cast<uint16_t>(v + 1);
            i[2] = static_cast<uint16_t>(v + 2);
            i[3] = static_cast<uint16_t>(v + 2);
            i[4] = static_cast<uint16_t>(v + 3);
            i[5] = v;
        }
        g_vb.quadIndices = GpuDraw_CreateVertexBuffer(static_cast<int>(indices.size() * sizeof(uint16_t)), false,
                                                      indices.data());
        if (!g_vb.quadIndices) {
            GR_D3D_CheckHResult(0x80004005u, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
            return 0;
        }
        g_vb.quadIndexQuads = n;
    }
    return g_vb.quadIndices;
}

// The program and input layout a draw of the selector uses (with the
// current user shader), with the user program's constants bound; false
// (reported) when there is none.
bool PrepareDraw(uint32_t layout, uint32_t* program, uint32_t* inputLayout);

void* Reserve(int primitive, bool quads, GRTexture* texture, uint32_t layout, int n);

}  // namespace

// ---- VertexBuilderBuffer ----

bool VertexBuilderBuffer::Create(uint32_t selector, int count, uint32_t createFlags) {
    Release();
    layout = selector;
    stride = StrideOf(selector);
    flags = createFlags;
    const int64_t bytes = static_cast<int64_t>(count) * stride;
    if (count <= 0 || bytes > 0x7FFFFFFF) return false;
    size = static_cast<int32_t>(bytes);
    writeOffset = 0;
    buffer = GpuDraw_CreateVertexBuffer(size, (createFlags & 2) != 0);
    if (!buffer) {
        GR_D3D_CheckHResult(0x80004005u, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        size = 0;
        return false;
    }
    return true;
}

void VertexBuilderBuffer::Update(const void* data, int length) {
    if (!buffer || !data || length <= 0) return;
    GpuDraw_WriteVertexBuffer(buffer, 0, data, std::min(length, size));
}

void VertexBuilderBuffer::Release() {
    if (buffer) GpuDraw_DeleteBuffer(buffer);
    buffer = 0;
}

// ---- the batch ----

void* VertexBuilder_AllocVerts(int primitive, GRTexture* texture, uint32_t layout, int n) {
    return Reserve(primitive, false, texture, layout, n);
}

void* VertexBuilder_AllocQuads(GRTexture* texture, uint32_t layout, int quads) {
    if (quads < 0) quads = 0;
    if (quads > 0x1FFFFFFF) return nullptr;
    return Reserve(PRIMITIVE_TRIANGLELIST, true, texture, layout, 4 * quads);
}

namespace {
void* Reserve(int primitive, bool quads, GRTexture* texture, uint32_t layout, int n) {
    if (n < 0) n = 0;
    Builder& b = g_vb;
    ++b.stats.reservations;
    int counted;
    // A batch of quads holds no more vertices than its 16-bit indices reach.
    const int mergeLimit = quads ? kQuadBatchVertices : kMergeLimit;
    if (texture == b.texture && primitive == b.primitive && layout == b.layout && quads == b.quads &&
        RenderStateManager::AnyDirty() == 0 && !b.mustFlush && b.count + n <= b.capacity &&
        (!quads || b.count + n <= kQuadBatchVertices)) {
        counted = b.count;
    } else {
        const int oldCount = b.count, oldCapacity = b.capacity;
        VertexBuilder_Flush();
        b.primitive = primitive;
        b.quads = quads;
        b.texture = texture;
        b.layout = layout;
        b.stride = StrideOf(layout);
        if (b.stride < 1) b.stride = 1;
        // The capacity is counted in vertices of the current stride: a layout
        // with a longer stride must not inherit the old count of vertices.
        b.capacity = b.memorySize / b.stride;
        b.mustFlush = primitive == PRIMITIVE_LINESTRIP || primitive == PRIMITIVE_TRIANGLESTRIP ||
                      primitive == PRIMITIVE_TRIANGLEFAN;
        counted = (oldCount + n <= oldCapacity || oldCount + n > mergeLimit) ? 0 : oldCount;
    }
    const uint64_t needed = static_cast<uint64_t>(b.stride) * (static_cast<uint64_t>(n) + counted);
    const uint64_t inUse = static_cast<uint64_t>(b.stride) * (static_cast<uint64_t>(n) + b.count);
    if (needed > static_cast<uint64_t>(b.memorySize) || inUse > static_cast<uint64_t>(b.memorySize)) {
        const uint32_t size = PowerOfTwoAtLeast(std::max(needed, inUse));
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReallocNoClear(b.memory, size, __FILE__, __LINE__));
        if (!grown) return nullptr;
        b.memory = grown;
        b.memorySize = static_cast<int>(size);
        b.capacity = b.memorySize / b.stride;
    }
    uint8_t* p = b.memory + static_cast<size_t>(b.count) * b.stride;
    b.count += n;
    return p;
}
}  // namespace

void VertexBuilder_ReturnVerts(int n) {
    if (n <= 0) return;
    g_vb.count = std::max(0, g_vb.count - n);
}

namespace {
// Whether a batch of the built-in vertex layouts, on a built-in program, has
// a source alpha of exactly one at every pixel it draws: its texture is
// opaque and every vertex colour's alpha is 255 (the programs multiply the
// two, and fog and lighting keep the alpha).
bool BatchIsOpaque(const Builder& b, const GRTexture* texture) {
    if (Shader_Current() != nullptr || (b.layout & VERTEX_FORMAT_ID_BIT) || !GR_Texture_IsOpaque(texture)) return false;
    int colour = 0;
    switch (b.stride) {
        case 16: colour = 12; break;
        case 24: colour = 8; break;
        case 36: colour = 24; break;
        default: return false;
    }
    const uint8_t* alpha = b.memory + colour + 3;
    uint8_t all = 0xFF;
    for (int i = 0; i < b.count; ++i, alpha += b.stride) all &= *alpha;
    return all == 0xFF;
}

// A run of a quad batch drawn with one blend state.
struct QuadRun {
    int first = 0, count = 0;  // quads
    bool opaque = false;
    float area = 0.0f;  // of the quads' bounding boxes, in vertex units
};
// Opaque runs smaller than this are drawn blended with their neighbours: a
// draw of its own would cost more than the blend it saves.
constexpr float kMinUnblendedArea = 64.0f * 64.0f;

// Splits a quad batch (stride 24, a built-in program, blending that keeps an
// opaque source) into runs that are opaque (every vertex alpha 255, the texels
// under the quad opaque) or not; consecutive quads of one kind stay one run.
void SplitQuadRuns(const Builder& b, const GRTexture* texture, int quads, std::vector<QuadRun>* runs) {
    runs->clear();
    const bool split = Shader_Current() == nullptr && !(b.layout & VERTEX_FORMAT_ID_BIT) && b.stride == 24 &&
                       GR_D3D_GetStateBlock().blendEnable && GR_D3D_BlendKeepsOpaqueSource();
    if (!split) {
        runs->push_back({0, quads, false, 0.0f});
        return;
    }
    struct V24 {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    static_assert(sizeof(V24) == 24);
    static std::vector<QuadRun> raw;  // reused: quad flushes run on the drawing thread alone
    raw.clear();
    float lastU0 = -1.0f, lastV0 = -1.0f, lastU1 = -1.0f, lastV1 = -1.0f;
    bool lastOpaque = false, lastInside = false;
    // With point sampling, an upright quad whose edges keep clear of pixel
    // centres samples only the texels it covers (none beside them).
    const GR_StateBlock& states = GR_D3D_GetStateBlock();
    const int stage = GR_GetBaseTextureStage();
    // (The map is of single-level textures: the mip filter reads level 0 alone;
    // mip filter 2 is anisotropic, which filters linearly.)
    const bool point = stage >= 0 && stage < 8 && states.magFilter[stage] != 1 && states.minFilter[stage] != 1 &&
                       states.mipFilter[stage] != 2;
    float wvp[16];
    GR_GetMatrix(eMatrix_WorldViewProjection, wvp);
    const ViewportRect vp = GR_GetDeviceViewport();
    // Pixel position of a vertex; false when it is behind the eye or not finite.
    const auto toPixel = [&](const V24& p, float* px, float* py) {
        const float cx = p.x * wvp[0] + p.y * wvp[4] + p.z * wvp[8] + wvp[12];
        const float cy = p.x * wvp[1] + p.y * wvp[5] + p.z * wvp[9] + wvp[13];
        const float cw = p.x * wvp[3] + p.y * wvp[7] + p.z * wvp[11] + wvp[15];
        if (!(cw > 0.0f)) return false;
        *px = float(vp.x) + (cx / cw + 1.0f) * 0.5f * float(vp.width);
        *py = float(vp.y) + (1.0f - cy / cw) * 0.5f * float(vp.height);
        return std::isfinite(*px) && std::isfinite(*py);
    };
    // Whether samples inside [e0, e1] (pixels) covering span texels stay
    // 0.002 texels or more inside: no pixel centre within that of an edge.
    const auto clear = [](float e0, float e1, float span) {
        const float pixels = std::fabs(e1 - e0);
        if (!(pixels > 0.0f) || !(span > 0.0f)) return false;
        const float margin = 0.002f * pixels / span + 1e-3f;  // in pixels, with room for rounding
        const auto away = [margin](float e) { return std::fabs(e - std::floor(e) - 0.5f) >= margin; };
        return margin < 0.25f && away(e0) && away(e1);
    };
    for (int q = 0; q < quads; ++q) {
        V24 v[4];
        std::memcpy(v, b.memory + static_cast<size_t>(q) * 4 * sizeof(V24), sizeof v);
        float u0 = v[0].u, u1 = v[0].u, v0 = v[0].v, v1 = v[0].v, x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        uint32_t alpha = v[0].colour >> 24;
        for (int i = 1; i < 4; ++i) {
            u0 = std::min(u0, v[i].u), u1 = std::max(u1, v[i].u);
            v0 = std::min(v0, v[i].v), v1 = std::max(v1, v[i].v);
            x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
            y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
            alpha &= v[i].colour >> 24;
        }
        bool inside = false;
        // Upright: corners in the order top left, top right, bottom right,
        // bottom left, u changing along x only and v along y only.
        float px[4], py[4];
        if (point && alpha == 0xFF && v[0].u == v[3].u && v[1].u == v[2].u && v[0].v == v[1].v && v[2].v == v[3].v &&
            toPixel(v[0], &px[0], &py[0]) && toPixel(v[1], &px[1], &py[1]) && toPixel(v[2], &px[2], &py[2]) &&
            toPixel(v[3], &px[3], &py[3]) && px[0] == px[3] && px[1] == px[2] && py[0] == py[1] && py[2] == py[3])
            inside = clear(px[0], px[1], (u1 - u0) * float(texture->width)) &&
                     clear(py[0], py[3], (v1 - v0) * float(texture->height));
        // Tiles repeat one rectangle of the texture: its answer is kept.
        if (!(u0 == lastU0 && v0 == lastV0 && u1 == lastU1 && v1 == lastV1 && inside == lastInside)) {
            lastU0 = u0, lastV0 = v0, lastU1 = u1, lastV1 = v1, lastInside = inside;
            lastOpaque = GR_Texture_RegionOpaque(texture, u0, v0, u1, v1, inside);
        }
        const bool opaque = alpha == 0xFF && lastOpaque;
        const float area = (x1 - x0) * (y1 - y0);
        if (raw.empty() || raw.back().opaque != opaque) raw.push_back({q, 0, opaque, 0.0f});
        ++raw.back().count;
        raw.back().area += area;
    }
    // Small opaque runs join the blended ones around them.
    for (QuadRun& r : raw) {
        if (r.opaque && raw.size() > 1 && !(r.area >= kMinUnblendedArea)) r.opaque = false;
        if (!runs->empty() && runs->back().opaque == r.opaque) {
            runs->back().count += r.count;
        } else {
            runs->push_back(r);
        }
    }
}
}  // namespace

void VertexBuilder_Flush() {
    Builder& b = g_vb;
    if (b.primitive != -1) {
        b.stats.largestBatch = std::max(b.stats.largestBatch, b.count);
        int type = b.primitive;
        int drawCount = b.count;
        if (b.quads) drawCount -= drawCount % 4;  // whole quads only
        if (type == PRIMITIVE_TRIANGLEFAN) {
            drawCount = b.count >= 3 ? 3 * (b.count - 2) : 0;
            type = PRIMITIVE_TRIANGLELIST;
        }
        const int64_t bytes64 = static_cast<int64_t>(drawCount) * b.stride;
        if (drawCount > 0 && bytes64 <= 0x7FFFFFFF && Gpu_HasContext()) {
            const int bytes = static_cast<int>(bytes64);
            int offset = 0;
            if (VertexBuilderBuffer* buf = ChooseBuffer(bytes, b.stride, &offset)) {
                auto* dst = static_cast<uint8_t*>(GpuDraw_MapVertexBuffer(buf->buffer, offset, bytes, offset == 0));
                buf->lastFrame = b.frame;
                if (dst) {
                    const size_t s = static_cast<size_t>(b.stride);
                    if (b.primitive == PRIMITIVE_TRIANGLEFAN) {
                        for (int i = 1; i <= b.count - 2; ++i) {
                            std::memcpy(dst, b.memory, s);
                            std::memcpy(dst + s, b.memory + s * i, 2 * s);
                            dst += 3 * s;
                        }
                    } else {
                        std::memcpy(dst, b.memory, static_cast<size_t>(bytes));
                    }
                    GpuDraw_UnmapVertexBuffer(buf->buffer);
                    GRTexture* const texture = b.texture ? b.texture : GR_GetWhiteTexture();
                    GR_SetTexture(GR_GetBaseTextureStage(), texture);
                    // An opaque batch (or run of quads) is drawn without
                    // blending when that writes the same pixels.
                    GR_D3D_SetOpaqueSource(BatchIsOpaque(b, texture));
                    const bool unblended = GR_D3D_GetStateBlock().blendEnable && GR_D3D_BlendAppliedOff();
                    if (b.quads) {
                        // One draw for each 16384 quads (a single reservation may hold more).
                        uint32_t program = 0, inputLayout = 0;
                        const uint32_t indices = QuadIndices(std::min(drawCount / 4, kQuadBatchQuads));
                        static std::vector<QuadRun> runs;
                        if (unblended) {
                            runs.assign(1, QuadRun{0, drawCount / 4, true, 0.0f});
                        } else {
                            SplitQuadRuns(b, texture, drawCount / 4, &runs);
                        }
                        for (const QuadRun& run : runs) {
                            if (indices == 0) break;
                            GR_D3D_SetOpaqueSource(run.opaque);
                            if (!PrepareDraw(b.layout, &program, &inputLayout)) break;
                            const int end = (run.first + run.count) * 4;
                            for (int first = run.first * 4; first < end; first += kQuadBatchVertices) {
                                const int n = std::min(kQuadBatchVertices, end - first);
                                GpuDraw_DrawIndexed(program, inputLayout, buf->buffer, offset + first * b.stride,
                                                    b.stride, PRIMITIVE_TRIANGLELIST, indices, n / 4 * 6);
                                ++b.stats.drawCalls;
                                ++b.stats.drawCallsThisFrame;
                                if (run.opaque && GR_D3D_GetStateBlock().blendEnable) ++b.stats.unblendedDraws;
                            }
                        }
                    } else {
                        VertexBuilder_Draw(type, drawCount, offset, b.layout, buf);
                        ++b.stats.drawCalls;
                        ++b.stats.drawCallsThisFrame;
                        if (unblended) ++b.stats.unblendedDraws;
                    }
                    buf->writeOffset = offset + bytes;
                    b.stats.verticesThisFrame += drawCount;
                }
            }
        }
        ResetBatch();
    }
    RenderStateManager::Apply();
}

void VertexBuilder_Draw(int primitive, int count, int offset, uint32_t layout, VertexBuilderBuffer* buffer) {
    if (!buffer || !buffer->buffer || count <= 0) return;
    const int stride = std::max(1, StrideOf(layout));
    uint32_t program = 0, inputLayout = 0;
    if (!PrepareDraw(layout, &program, &inputLayout)) return;
    GpuDraw_Draw(program, inputLayout, buffer->buffer, offset, stride, primitive, count);
}

namespace {
bool PrepareDraw(uint32_t layout, uint32_t* programOut, uint32_t* inputLayoutOut) {
    const int stride = std::max(1, StrideOf(layout));
    EnsureBuiltins();
    uint32_t program = 0;
    int builtin = eBuiltin_Stride16;
    uint32_t inputLayout = g_layouts[eLayout36];
    const CShader* user = Shader_Current();
    GRNativeShader* native = user != nullptr ? ShaderM_Get(user->nativeIndex) : nullptr;
    if (native != nullptr && native->program) {
        // The user program brings its constant buffers and its own layout for
        // this selector; the built-in constants are bound again for the next
        // draw with a built-in program.
        program = native->program;
        // Window rows run bottom-up: a program that reads its pixel's
        // position draws into the main render target's texture instead.
        if (native->readsFragCoord) GR_MainTargetNeedsTexture();
        ShaderM_BindConstantBuffers(native);
        inputLayout = ShaderM_GetInputLayout(native, layout);
        GR_D3D_MarkDirty(GR_DIRTY_CONSTANTS);
    } else if (user == nullptr && (layout & VERTEX_FORMAT_ID_BIT)) {
        // A script's format feeds the built-in program its usages call for.
        VertexFormat* format = VertexFormat_Find(static_cast<int32_t>(layout));
        builtin = format != nullptr && (format->usageMask & (1u << 4)) ? eBuiltin_Stride24 : eBuiltin_Stride16;
        inputLayout = VertexFormat_BuiltinLayout(format);
    } else if (user == nullptr) {
        switch (stride) {
            case 16:
                builtin = eBuiltin_Stride16;
                inputLayout = g_layouts[eLayout16];
                break;
            case 24:
                builtin = eBuiltin_Stride24;
                inputLayout = g_layouts[eLayout24];
                break;
            case 36:
                builtin = GR_D3D_GetLightingMirror() ? eBuiltin_Stride36Lit : eBuiltin_Stride36;
                inputLayout = g_layouts[eLayout36];
                break;
            default: break;
        }
    }
    // Without the alpha test and fog the plain form draws the same pixels.
    if (!program) program = ProgramFor(builtin, !GR_D3D_PixelStageTestsOrFogs());
    if (!inputLayout || !program) {
        DebugConsole->Output("Draw failed due to invalid input layout\n");
        return false;
    }
    // A user shader, usable or not, draws without the built-in constants.
    GR_D3D_FlushStates(user == nullptr);
    *programOut = program;
    *inputLayoutOut = inputLayout;
    return true;
}
}  // namespace

void VertexBuilder_DrawBuffer(int primitive, int count, int offset, uint32_t layout, GRTexture* texture,
                              VertexBuilderBuffer* buffer) {
    if (!buffer) return;
    VertexBuilder_Flush();
    GR_SetTexture(GR_GetBaseTextureStage(), texture);
    GR_D3D_SetOpaqueSource(false);
    VertexBuilder_Draw(primitive, count, offset, layout, buffer);
    ++g_vb.stats.drawCalls;
    ++g_vb.stats.drawCallsThisFrame;
}

int VertexBuilder_MaxBatchBytes() { return kMaxBatchBytes; }
bool VertexBuilder_FormatHasColourAndPosition(uint32_t usageMask) { return (usageMask & 6) == 6; }
bool VertexBuilder_CanBatchPrimitive(int primitive) { return primitive != PRIMITIVE_TRIANGLEFAN; }

bool VertexBuilder_CreateBuiltinShaders() {
    VertexBuilder_Release();
    if (!Gpu_HasContext()) return false;
    g_builtinsMade = true;
    bool ok = true;
    const GpuVertexElement e16[] = {
        {eAttrib_Position, 3, GPU_ATTRIB_FLOAT, false, false, 0},
        {eAttrib_Colour, 4, GPU_ATTRIB_UBYTE, true, false, 12},
    };
    const GpuVertexElement e24[] = {
        {eAttrib_TexCoord, 2, GPU_ATTRIB_FLOAT, false, false, 0},
        {eAttrib_Colour, 4, GPU_ATTRIB_UBYTE, true, false, 8},
        {eAttrib_Position, 3, GPU_ATTRIB_FLOAT, false, false, 12},
    };
    const GpuVertexElement e36[] = {
        {eAttrib_Position, 3, GPU_ATTRIB_FLOAT, false, false, 0},
        {eAttrib_Normal, 3, GPU_ATTRIB_FLOAT, false, false, 12},
        {eAttrib_Colour, 4, GPU_ATTRIB_UBYTE, true, false, 24},
        {eAttrib_TexCoord, 2, GPU_ATTRIB_FLOAT, false, false, 28},
    };
    g_layouts[eLayout16] = GpuDraw_CreateLayout(e16, 2);
    g_layouts[eLayout24] = GpuDraw_CreateLayout(e24, 3);
    g_layouts[eLayout36] = GpuDraw_CreateLayout(e36, 4);
    for (uint32_t l : g_layouts) {
        if (!l) {
            GR_D3D_CheckHResult(0x80004005u, "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
            ok = false;
            break;
        }
    }
    return ok;
}

bool VertexBuilder_BuiltinProgramMade(int which) {
    return which >= 0 && which < eBuiltin_Count && (g_programs[which][0] != 0 || g_programs[which][1] != 0);
}

bool VertexBuilder_BuiltinProgramFormMade(int which, bool plain) {
    return which >= 0 && which < eBuiltin_Count && g_programs[which][plain ? 1 : 0] != 0;
}

void VertexBuilder_Release() {
    for (VertexBuilderBuffer* b = g_vb.first; b;) {
        VertexBuilderBuffer* next = b->next;
        b->Release();
        delete b;
        b = next;
    }
    g_vb.first = g_vb.current = nullptr;
    g_vb.buffers = 0;
    GpuDraw_DeleteBuffer(g_vb.quadIndices);
    g_vb.quadIndices = 0;
    g_vb.quadIndexQuads = 0;
    for (uint32_t& l : g_layouts) {
        GpuDraw_DeleteLayout(l);
        l = 0;
    }
    for (int i = 0; i < eBuiltin_Count; ++i) {
        for (int form = 0; form < 2; ++form) {
            Gpu_DeleteProgram(g_programs[i][form]);
            g_programs[i][form] = 0;
            g_programTried[i][form] = false;
        }
    }
    g_builtinsMade = false;
}

void VertexBuilder_EndFrame() {
    Builder& b = g_vb;
    ++b.frame;
    b.primitive = -1;
    b.quads = false;
    b.count = 0;
    b.stats.largestFrame = std::max(b.stats.largestFrame, b.stats.verticesThisFrame);
    b.stats.verticesThisFrame = 0;
    b.stats.drawCallsThisFrame = 0;
}

void VertexBuilder_ForgetTexture(GRTexture* texture) {
    if (!texture || g_vb.texture != texture) return;
    // Vertices already written with it are drawn while it still exists.
    VertexBuilder_Flush();
    g_vb.texture = nullptr;
}

VertexBuilderStats VertexBuilder_GetStats() {
    VertexBuilderStats s = g_vb.stats;
    s.ringBuffers = g_vb.buffers;
    s.cpuBytes = g_vb.memorySize;
    s.capacity = g_vb.capacity;
    s.pendingVertices = g_vb.count;
    s.frame = g_vb.frame;
    return s;
}

const uint8_t* VertexBuilder_GetVertexMemory() { return g_vb.memory; }

// ---- clears ----

namespace {
// The bound render targets, made ready for drawing, and the size of the
// first (the back buffer's without one).
struct BoundTargets {
    GRTexture* targets[GR_RENDER_TARGET_SLOTS] = {};
    int n = 0;
    int width = 0, height = 0;
};
BoundTargets PrepareBoundTargets() {
    BoundTargets b;
    for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i) {
        if (GRTexture* t = GR_GetRenderTarget(i)) {
            GR_D3D_PrepareTexture(t, false, -1, nullptr, 0, 0);
            b.targets[b.n++] = t;
        }
    }
    if (b.n > 0) {
        b.width = b.targets[0]->width;
        b.height = b.targets[0]->height;
    } else {
        GR_GetSwapChainSize(&b.width, &b.height);
    }
    return b;
}

bool ViewportCovers(const ViewportRect& vp, int width, int height) {
    return vp.x <= 0 && vp.y <= 0 && int64_t{vp.x} + vp.width >= width && int64_t{vp.y} + vp.height >= height;
}

void ClearColour(uint32_t colour) {
    Gpu_Clear(GPU_CLEAR_COLOUR, static_cast<float>(colour & 0xFF) / 255.0f,
              static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
              static_cast<float>((colour >> 24) & 0xFF) / 255.0f, 1.0f, 0);
}
}  // namespace

bool GR_FillViewportByClear(uint32_t colour) {
    if (!GR_D3D_IsReady() || (colour >> 24) != 0xFF || Shader_Current() != nullptr) return false;
    // The batch is drawn first, which also brings the wanted states into the block.
    VertexBuilder_Flush();
    const BoundTargets bound = PrepareBoundTargets();
    if (bound.n > 1 || !ViewportCovers(GR_GetDeviceViewport(), bound.width, bound.height)) return false;
    const GR_StateBlock& states = GR_D3D_GetStateBlock();
    if (!GR_D3D_OpaqueDrawWritesItsColour() || (states.depthEnable && GR_GetDepthTarget() != nullptr)) return false;
    ClearColour(colour);
    return true;
}

void GR_Clear(uint32_t colour, float depth, int flags) {
    flags &= GR_CLEAR_COLOUR | GR_CLEAR_DEPTH;
    if (!GR_D3D_IsReady() || !flags) return;
    const BoundTargets bound = PrepareBoundTargets();
    GRTexture* const* targets = bound.targets;
    const int n = bound.n;
    const int tw = bound.width, th = bound.height;
    const ViewportRect vp = GR_GetDeviceViewport();
    const bool whole = vp.x == 0 && vp.y == 0 && vp.width == tw && vp.height == th;
    // A viewport reaching past one target on every side: the quad below would
    // write each of its pixels with the colour and the far plane's depth, as a
    // clear does, unless fog or the stencil test act on it (the states it
    // draws with are set once the batch is drawn); the clear then leaves the
    // stencil as the quad does.
    bool beyond = false;
    if (!whole && n <= 1 && depth == 1.0f && ViewportCovers(vp, tw, th)) {
        VertexBuilder_Flush();
        const GR_StateBlock& states = GR_D3D_GetStateBlock();
        beyond = !states.fogEnable && !states.stencilEnable;
    }
    if (whole || beyond) {
        GR_D3D_SaveStates();
        GR_D3D_SetRenderState(eRenderState_ColorWriteEnable, 15);
        int which = 0;
        if (flags & GR_CLEAR_COLOUR) which |= GPU_CLEAR_COLOUR;
        if ((flags & GR_CLEAR_DEPTH) && GR_GetDepthTarget())
            which |= whole ? GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL : GPU_CLEAR_DEPTH;
        // The level's targets are bound together, so one clear reaches each of them.
        if (which) {
            Gpu_Clear(which, static_cast<float>(colour & 0xFF) / 255.0f,
                      static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((colour >> 24) & 0xFF) / 255.0f, 1.0f, 0);
        }
        GR_D3D_RestoreStates();
    } else {
        VertexBuilder_Flush();
        GR_SavedMatrices matrices;
        matrices.SaveAndSetIdentity();
        GR_D3D_SaveStates();
        GR_D3D_SetRenderState(eRenderState_CullMode, 0);  // no culling
        GR_D3D_SetRenderState(eRenderState_AlphaTestEnable, 0);
        GR_D3D_SetRenderState(eRenderState_AlphaBlendEnable, 0);
        GR_D3D_SetRenderState(eRenderState_ColorWriteEnable, (flags & GR_CLEAR_COLOUR) ? 15 : 0);
        if (flags & GR_CLEAR_DEPTH) {
            GR_D3D_SetRenderState(eRenderState_ZEnable, 1);
            GR_D3D_SetRenderState(eRenderState_ZFunc, 8);
            GR_D3D_SetRenderState(eRenderState_ZWriteEnable, 1);
        } else {
            GR_D3D_SetRenderState(eRenderState_ZEnable, 0);
        }
        const bool pushed = n > 1 && GR_PushRenderTargets();
        // The clear draws with the built-in shaders; the selection comes back after.
        CShader* const current = Shader_Current();
        CShader* const pending = Shader_GetPending();
        if (current != nullptr) {
            Shader_SetPending(nullptr);
            Shader_Apply();
        }
        const int passes = n > 0 ? n : 1;
        for (int i = 0; i < passes; ++i) {
            if (pushed) {
                GR_SetRenderTarget(0, targets[i]);
                for (int s = 1; s < GR_RENDER_TARGET_SLOTS; ++s) GR_SetRenderTarget(s, nullptr);
            }
            struct V {
                float x, y, z;
                uint32_t c;
            };
            auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
            if (v) {
                v[0] = {-1, -1, depth, colour};
                v[1] = {-1, 1, depth, colour};
                v[2] = {1, -1, depth, colour};
                v[3] = {1, 1, depth, colour};
            }
            VertexBuilder_Flush();
        }
        if (pushed) GR_PopRenderTargets();
        matrices.Restore();
        GR_D3D_RestoreStates();
        if (current != nullptr) {
            Shader_SetPending(current);
            Shader_Apply();
        }
        Shader_SetPending(pending);
    }
    ++g_vb.stats.clears;
}
