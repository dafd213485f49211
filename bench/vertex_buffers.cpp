// Script-built vertex buffers and native extension calls.
// BM_VertexBuffer: one frame per iteration: Start_Frame, 100,000 vertices
// (position, colour) written through the vertex builtins and submitted as a
// triangle list, End_Frame and glFinish; bench/lua/love_mesh does the same
// with a LÖVE mesh (bench/love/run_mesh.sh runs both).
// BM_ExternalCall2 / BM_BuiltinCall2 / BM_LuaCFunction2: one call of a
// function of two reals: a native extension function through DLL_Call, a
// builtin through the builtin table, and a C function from Lua 5.4.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <vector>

#include "BenchDevice.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/VertexBuffer.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "shell/extensions/Extension_Call.h"
#include "shell/extensions/Support_DLLM.h"

// Times a frame that refills its vertex buffer from nothing and, separately, three routes to a
// function that adds two numbers. The frame and the builtin route both find an id with FunctionId
// and then go through Call; the extension route uses the index from DLL_Define, and the Lua route
// runs in a state of its own. Setup stays ahead of the timed loops, and static locals keep the
// device, the library index and the builtin's id for when a benchmark function is entered again.
extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720, kVertices = 100000;

// The id starts at -1, which is what the caller gets if Function_Find writes nothing.
int FunctionId(const char* name) {
    int id = -1;
    Function_Find(name, &id);
    return id;
}

// A builtin called as compiled code calls it.
void Call(int id, std::vector<RValue>& args, RValue* result) {
    // The table points straight at the caller's values, so this helper copies no argument. It has
    // eight slots, which limits how many arguments a caller may pass.
    RValue* pointers[8];
    for (size_t i = 0; i < args.size() && i < 8; ++i) pointers[i] = &args[i];
    Function_CallBuiltin(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers);
}

void BM_VertexBuffer(benchmark::State& state) {
    static bool open = false;
    if (!open) {
        Bench_OpenDevice(kWidth, kHeight);
        InitVertexBufferFunctions();
        open = true;
    }
    // All names are resolved here so that no name search falls inside the 100,000-vertex loop.
    const int begin = FunctionId("vertex_format_begin"), addPos = FunctionId("vertex_format_add_position");
    const int addCol = FunctionId("vertex_format_add_colour"), end = FunctionId("vertex_format_end");
    const int create = FunctionId("vertex_create_buffer"), vbegin = FunctionId("vertex_begin");
    const int pos = FunctionId("vertex_position"), col = FunctionId("vertex_colour");
    const int vend = FunctionId("vertex_end"), submit = FunctionId("vertex_submit");
    std::vector<RValue> none;
    RValue r;
    Call(begin, none, &r);
    Call(addPos, none, &r);
    Call(addCol, none, &r);
    Call(end, none, &r);
    const double format = r.real;
    Call(create, none, &r);
    const double buffer = r.real;
    // The argument vectors are allocated once and reused; p3 and c3 only have their elements
    // replaced for each vertex.
    std::vector<RValue> b2 = {RValue(buffer), RValue(format)}, p3(3), c3(3), b1 = {RValue(buffer)};
    std::vector<RValue> s3 = {RValue(buffer), RValue(4.0), RValue(-1.0)};
    int frame = 0;
    for (auto _ : state) {
        Start_Frame();
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_SetViewArea(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f);
        GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        Call(vbegin, b2, &r);
        for (int i = 0; i < kVertices; ++i) {
            p3[0] = RValue(buffer);
            // The frame number shifts the pattern by a pixel each frame. Vertex 100 in frame 5
            // gets x = 3705 % 1200 = 105.
            p3[1] = RValue(double((i * 37 + frame) % kWidth));
            // The three vertices of a triangle share i / 3, and so a base row, then step down by
            // 0, 8 and 16. Vertex 100 gets 363 + 8 = 371.
            p3[2] = RValue(double((i / 3 * 11) % kHeight + (i % 3) * 8));
            Call(pos, p3, &r);
            c3[0] = RValue(buffer);
            // The unsigned product wraps by design and the mask keeps its low 24 bits, so
            // neighbouring vertices get very different colours; vertex 1 gets 0x3779B1.
            c3[1] = RValue(double(0xFFFFFF & (i * 2654435761u)));
            c3[2] = RValue(1.0);
            Call(col, c3, &r);
        }
        Call(vend, b1, &r);
        Call(submit, s3, &r);
        VertexBuilder_Flush();
        End_Frame(true);
        glFinish();
        ++frame;
    }
    state.counters["vertices"] = kVertices;
}
BENCHMARK(BM_VertexBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExternalCall2(benchmark::State& state) {
    // -2 means that loading has not been tried, while the check further down treats any negative
    // index as a failed load.
    static int index = -2;
    if (index == -2) {
        // Set before DLL_Define, which is given the library's bare file name.
        File_SetGameFolder(TW_BENCH_EXT_DIR);
        const int kinds[2] = {0, 0};
        index = DLL_Define("benchext.so", "bench_add", 0, 2, kinds, 0);
    }
    if (index < 0) {
        state.SkipWithError("the benchmark library did not load");
        return;
    }
    std::vector<RValue> args = {RValue(1.5), RValue(2.0)};
    RValue r;
    for (auto _ : state) {
        // Takes the values as one contiguous array, not as the pointer table that Call builds.
        DLL_Call(nullptr, nullptr, index, 2, args.data(), &r);
        benchmark::DoNotOptimize(r.real);
    }
}
BENCHMARK(BM_ExternalCall2)->Unit(benchmark::kNanosecond);

// Reads the real field without looking at the kind, so both arguments must already be real
// numbers.
void Add2(RValue& result, CInstance*, CInstance*, int, RValue* args) { Builtin_SetNumber(result, args[0].real + args[1].real); }

void BM_BuiltinCall2(benchmark::State& state) {
    // Registration happens only while no valid id is held, which keeps it out of later runs.
    static int id = -1;
    if (id < 0) {
        Function_Add("bench_add", Add2, 2, 0);
        id = FunctionId("bench_add");
    }
    std::vector<RValue> args = {RValue(1.5), RValue(2.0)};
    RValue r;
    for (auto _ : state) {
        Call(id, args, &r);
        benchmark::DoNotOptimize(r.real);
    }
}
BENCHMARK(BM_BuiltinCall2)->Unit(benchmark::kNanosecond);

// Lua passes the arguments at stack positions 1 and 2; returning 1 tells it that the top value is
// the single result.
int LuaAdd(lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

void BM_LuaCFunction2(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, LuaAdd);
    lua_setglobal(L, "add");
    for (auto _ : state) {
        // The global is looked up by name in every iteration, so this figure includes that lookup,
        // whereas the other two call benchmarks resolve their function beforehand.
        lua_getglobal(L, "add");
        lua_pushnumber(L, 1.5);
        lua_pushnumber(L, 2.0);
        lua_call(L, 2, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        // lua_call replaces the function and its arguments with one result; popping it keeps the
        // stack from growing with each iteration.
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK(BM_LuaCFunction2)->Unit(benchmark::kNanosecond);

}  // namespace
