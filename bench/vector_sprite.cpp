// Vector sprites beside vertex buffers, one frame per iteration:
// BM_VectorSprite: a vector sprite of 2,000 triangles (a grid of solid
// quads) drawn 100 times; BM_VectorTrianglesAsVertexBuffer: the same 2,000
// triangles built once as a vertex buffer (position, colour) and submitted
// 100 times. Both end the frame and wait for the device (glFinish).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchDevice.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/VectorSprite.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/VertexBuffer.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

// Feeds one grid of quads through two drawing paths and times whole frames of each. ForEachQuad
// visits the quads, and each benchmark hands it a callback that stores them in its own form:
// indexed corners in a mesh for the sprite, or six separate vertices written through the script
// builtins for the buffer. That building comes before the timed loop, so an iteration holds
// StartFrame, the draws with their placement, and EndFrame. OpenOnce has to run first, since both
// benchmarks draw on the one device it opens.
extern "C" void glFinish(void);

namespace {

// kDraws goes with the i % 10 and i / 10 placement in both loops, which lays 100 copies out as ten
// columns by ten rows.
constexpr int kWidth = 1200, kHeight = 720, kDraws = 100, kQuadsAcross = 40, kQuadsDown = 25;  // 1,000 quads

// The grid's quads in pixels: 4 pixels wide, 1 pixel gaps.
void ForEachQuad(void (*visit)(float x0, float y0, float x1, float y1, uint32_t colour, void* user), void* user) {
    // Column and row go into separate colour bytes; the largest values, 39 * 6 = 234 and 24 * 9 =
    // 216, still fit in 8 bits.
    for (int y = 0; y < kQuadsDown; ++y)
        for (int x = 0; x < kQuadsAcross; ++x)
            visit(x * 5.0f, y * 5.0f, x * 5.0f + 4.0f, y * 5.0f + 4.0f, 0xFF000000u | uint32_t(x * 6) << 8 | uint32_t(y * 9),
                  user);
}

// The benchmark library may enter a benchmark function several times while it settles the
// iteration count, so the static flag keeps the device from being opened again.
void OpenOnce() {
    static bool open = false;
    if (open) return;
    Bench_OpenDevice(kWidth, kHeight);
    InitVertexBufferFunctions();
    open = true;
}

void StartFrame() {
    Start_Frame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f);
    GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
}

// Vertices still batched are flushed before the frame ends, and glFinish then blocks until the GPU
// is done, so its work counts in the iteration that issued it.
void EndFrame() {
    VertexBuilder_Flush();
    End_Frame(true);
    glFinish();
}

void BM_VectorSprite(benchmark::State& state) {
    OpenOnce();
    twdata::VectorBlockSpec spec;
    spec.format = 8;
    twdata::VectorItemSpec item;
    item.id = 1;
    twdata::VectorSubshapeSpec sub;
    sub.fills = {twdata::VectorFillSpec{}};
    twdata::VectorMeshSpec mesh;
    ForEachQuad(
        [](float x0, float y0, float x1, float y1, uint32_t, void* user) {
            auto* m = static_cast<twdata::VectorMeshSpec*>(user);
            // The list holds x and y in turn, so half its size is the index of this quad's first
            // corner. The last quad starts at 3996, well within 16 bits.
            const uint16_t base = uint16_t(m->vertices.size() / 2);
            for (float v : {x0, y0, x1, y0, x1, y1, x0, y1}) m->vertices.push_back(v * 20.0f);
            for (int i : {0, 1, 2, 2, 3, 0}) m->triangles.push_back(uint16_t(base + i));
        },
        &mesh);
    // Each assignment copies, so the mesh must be filled before it goes into the subshape, the
    // subshape before the item, and the item before the spec.
    sub.meshes = {mesh};
    item.subshapes = {sub};
    spec.items = {item};
    twdata::VectorObjectSpec placed;
    spec.frames = {{{0, 0, 0, 0}, {placed}}};
    const std::vector<uint8_t> block = twdata::VectorBlock(spec);
    CSprite sprite;
    sprite.type = SPRITE_VECTOR;
    if (!Sprite_LoadVectorData(&sprite, block.data(), block.size(), 0, 0)) {
        state.SkipWithError("the vector block did not load");
        return;
    }
    Draw_SetVectorAA(false);
    for (auto _ : state) {
        StartFrame();
        // Draw 37, for example, lands at x = 700, y = 210.
        for (int i = 0; i < kDraws; ++i)
            Sprite_DrawVector(&sprite, 0, 0, 0, float(i % 10) * 100.0f, float(i / 10) * 70.0f, 1.0f, 1.0f, 0.0f,
                              0xFFFFFFu, 1.0f);
        EndFrame();
    }
    Sprite_FreeVectorData(&sprite);
    state.counters["triangles"] = 2.0 * kQuadsAcross * kQuadsDown * kDraws;
}
// Wall time is reported because the wait in glFinish may use little CPU time.
BENCHMARK(BM_VectorSprite)->Unit(benchmark::kMicrosecond)->UseRealTime();

int FunctionId(const char* name) {
    int id = -1;
    Function_Find(name, &id);
    return id;
}
// Takes the arguments by value so that braced temporaries live until the call returns. The pointer
// table has eight slots, so a caller must not pass more than eight arguments.
void Call(int id, std::vector<RValue> args, RValue* result) {
    RValue* pointers[8];
    for (size_t i = 0; i < args.size() && i < 8; ++i) pointers[i] = &args[i];
    Function_CallBuiltin(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers);
}

void BM_VectorTrianglesAsVertexBuffer(benchmark::State& state) {
    OpenOnce();
    RValue r;
    // The attributes are added in the order in which each vertex is later written: position, then
    // colour.
    Call(FunctionId("vertex_format_begin"), {}, &r);
    Call(FunctionId("vertex_format_add_position"), {}, &r);
    Call(FunctionId("vertex_format_add_colour"), {}, &r);
    Call(FunctionId("vertex_format_end"), {}, &r);
    // Every call writes to the same r, so an id must be read before the next call replaces it.
    const double format = r.real;
    Call(FunctionId("vertex_create_buffer"), {}, &r);
    const double buffer = r.real;
    Call(FunctionId("vertex_begin"), {RValue(buffer), RValue(format)}, &r);
    struct Ids {
        int pos, col;
        double buffer;
    } ids{FunctionId("vertex_position"), FunctionId("vertex_colour"), buffer};
    ForEachQuad(
        [](float x0, float y0, float x1, float y1, uint32_t colour, void* user) {
            const Ids* ids = static_cast<const Ids*>(user);
            // Spells out the corners that the sprite's mesh reaches through indices 0, 1, 2, 2, 3,
            // 0, giving 6,000 vertices where the mesh stores 4,000.
            const float xs[6] = {x0, x1, x1, x1, x0, x0}, ys[6] = {y0, y0, y1, y1, y1, y0};
            RValue r;
            for (int i = 0; i < 6; ++i) {
                Call(ids->pos, {RValue(ids->buffer), RValue(xs[i]), RValue(ys[i])}, &r);
                Call(ids->col, {RValue(ids->buffer), RValue(double(colour & 0xFFFFFF)), RValue(1.0)}, &r);
            }
        },
        &ids);
    Call(FunctionId("vertex_end"), {RValue(buffer)}, &r);
    const int submit = FunctionId("vertex_submit");
    float world[16];
    for (auto _ : state) {
        StartFrame();
        for (int i = 0; i < kDraws; ++i) {
            // Each copy at its own place, as the sprite draws are.
            Matrix_Identity(world);
            // Elements 12 and 13 hold the x and y translation.
            world[12] = float(i % 10) * 100.0f;
            world[13] = float(i / 10) * 70.0f;
            GR_SetMatrix(eMatrix_World, world);
            Call(submit, {RValue(buffer), RValue(4.0), RValue(-1.0)}, &r);
        }
        // Puts the identity back so that the last copy's offset of (900, 630) does not carry over
        // into later drawing.
        Matrix_Identity(world);
        GR_SetMatrix(eMatrix_World, world);
        EndFrame();
    }
    state.counters["triangles"] = 2.0 * kQuadsAcross * kQuadsDown * kDraws;
}
BENCHMARK(BM_VectorTrianglesAsVertexBuffer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
