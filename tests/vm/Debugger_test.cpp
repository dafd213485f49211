// The remote debugger end to end: a Python client (debugger_client.py)
// connects over loopback to the server a bytecode game opened, runs every
// command and checks the replies, then sends forged addresses, offsets and
// lengths, each of which must be refused whole while the game runs on. The
// game loop here is the main loop's share of it: serve the link, then run
// the bytecode script unless the debugger holds the game.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "VMFixture.h"
#include "core/Array.h"
#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsNative.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "data/buffer/IBuffer.h"
#include "graphics/Debug_GraphicsHooks.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureCopy.h"
#include "support/GpuFixture.h"
#include "support/TestLinkage.h"
#include "platform/Clock.h"
#include "shell/Debug_Internal.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Debug_SourceLines.h"
#include "support/CaptureConsole.h"
#include "vm/VM_Listing.h"
#include "world/Room_Main.h"

extern char** environ;

namespace Debugger_test {


namespace {

class DebuggerTest : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        savedDebug_ = DebugConsole;
        savedNormal_ = NormalConsole;
        DebugConsole = &debug_;
        NormalConsole = &normal_;
        Debug_ResetForTest();
        Debug_SetGameSpeedOverride(0);
    }
    void TearDown() override {
        // The graphics hooks one test installs are not the others'.
        g_debugShellHooks = DebugShellHooks{};
        Debug_CloseServer();
        Debug_ResetForTest();
        Debug_SetGameSpeedOverride(-1);
        DebugConsole = savedDebug_;
        NormalConsole = savedNormal_;
        VMTest::TearDown();
    }

    // Starts the client; its stdout goes to a file.
    pid_t StartClient(int port, const std::string& setup) {
        out_ = ::testing::TempDir() + "debugger_client_out.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string portText = std::to_string(port);
        std::vector<std::string> argv = {TW_PYTHON, TW_DEBUGGER_CLIENT, portText, setup};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, TW_PYTHON, &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Serves the client until it exits, the step run after each service of
    // the debugger; then the quit and the disconnect: the server goes at a
    // later service. Gives the client's exit status.
    template <class Step>
    static int ServeUntilExit(pid_t pid, Step&& step) {
        int status = 0;
        for (;;) {
            Debug_Update();
            step();
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            usleep(500);
        }
        for (int i = 0; i < 200 && Debug_HasServer(); ++i) {
            Debug_Update();
            usleep(1000);
        }
        return status;
    }
    std::string ClientOutput() const {
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    CaptureConsole debug_, normal_;
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedNormal_ = nullptr;
    std::string out_;
};

ZVObjectBase* NewStruct() {
    ZVObjectBase* o = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(o);
    return o;
}

TEST_F(DebuggerTest, ClientRunsEveryCommandAndForgedRequestsAreRefused) {
    const int bp = Script("bp", "push.i.i 41\nconv.i.v\npush.i.i 1\nconv.i.v\nadd.v.v\nret.v\n");
    const int wide = Script("wide", "push.d 2.5\npopz.d\n");
    Load();
    CCode* code = Code(bp);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->code, nullptr);
    const std::vector<uint32_t> original(code->code->code, code->code->code + code->code->size / 4);
    const auto* wideWords = Code(wide)->code->code;
    const uint32_t wideOperand = wideWords[1];

    // The structures the client reads.
    const int32_t list51 = DsList_Create();
    for (int i = 0; i < 51; ++i) g_DsLists.Get(list51)->Add(RValue(static_cast<double>(i)));
    const int32_t small = DsList_Create();
    ZVObjectBase* st = NewStruct();
    st->AddReal("answer", 42);
    RValue sv;
    sv.obj = st;
    sv.kind = VALUE_STRUCT;
    g_DsLists.Get(small)->Add(sv);
    RValue av;
    av.arr = Array_Create(3);
    av.kind = VALUE_ARRAY;
    for (int i = 0; i < 3; ++i) *av.arr->GetItem(i) = RValue(10.0 * (i + 1));
    g_DsLists.Get(small)->Add(av);
    RValue text;
    RValue_InitString(&text, "text");
    text.kind = VALUE_STRING;
    g_DsLists.Get(small)->Add(text);
    const int32_t grid20 = DsGrid_Create(20, 20);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) *g_DsGrids.Get(grid20)->CellAt(x, y) = RValue(static_cast<double>(x * 20 + y));
    const int32_t grid21 = DsGrid_Create(21, 20);
    const int32_t queue = g_DsQueues.Reserve();
    g_DsQueues.items[queue] = new CDS_Queue();
    for (int i = 0; i < 3; ++i) g_DsQueues.Get(queue)->Enqueue(RValue(1.0 * i));
    const int32_t buffer = Buffer_New(10, 0, 1);
    for (int i = 0; i < 10; ++i) Buffer_Get(buffer)->Data()[i] = static_cast<uint8_t>(i + 1);

    twdata::Assembly watch;
    std::string error;
    ASSERT_TRUE(twdata::Assemble("push.i.i 7\nconv.i.v\nret.v\n", &watch, &error)) << error;
    std::string words = "[";
    for (size_t i = 0; i < watch.words.size(); ++i) words += (i ? "," : "") + std::to_string(watch.words[i]);
    words += "]";

    const int port = Debug_OpenServer(0);
    ASSERT_GT(port, 0);
    char setup[1024];
    std::snprintf(setup, sizeof setup,
                  R"({"script":"bp","list51":%d,"small":%d,"grid20":%d,"grid21":%d,"queue":%d,"buffer":%d,)"
                  R"("operand":%llu,"watch":%s})",
                  list51, small, grid20, grid21, queue, buffer,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(wideWords + 1)), words.c_str());
    const pid_t pid = StartClient(port, setup);
    ASSERT_GT(pid, 0);

    int runs = 0, wrong = 0, restarts = 0;
    bool sawConnected = false;
    const int status = ServeUntilExit(pid, [&] {
        sawConnected = sawConnected || Debug_IsConnected();
        if (!Debug_IsPaused()) {
            const RValue r = Run(bp);
            ++runs;
            if (r.Kind() != VALUE_NUMBER || r.real != 42.0) ++wrong;
        }
        if (Run_GetNewRoom() == -200) {
            // The frame loop's restart: the debugger's breakpoints return after it.
            ++restarts;
            Run_SetNewRoom(-1);
            Debug_ApplyPendingBreakpoints();
        }
    });
    const std::string out = ClientOutput();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << debug_.text << normal_.text;
    EXPECT_TRUE(sawConnected);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(runs, 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(Debug_HasServer());
    EXPECT_NE(normal_.text.find("Debugger connected\n"), std::string::npos);
    EXPECT_NE(normal_.text.find("ProcessDebugPacket called with unknown command 5\n"), std::string::npos);
    EXPECT_NE(normal_.text.find("Got Debugger quit command\n"), std::string::npos);
    EXPECT_NE(normal_.text.find("Debugger disconnected\n"), std::string::npos);
    EXPECT_NE(normal_.text.find("Killing debug server\n"), std::string::npos);
    EXPECT_NE(debug_.text.find("Debug_ReadCommand: unknown command 3\n"), std::string::npos);

    // Every forged row was dropped, and none read or wrote anything.
    int rows = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "ROWS %d", &rows), 1) << out;
    EXPECT_EQ(Debug_GetState().droppedPackets, rows) << debug_.text;
    const std::vector<uint32_t> now(code->code->code, code->code->code + code->code->size / 4);
    EXPECT_EQ(now, original);
    EXPECT_EQ(wideWords[1], wideOperand);
    EXPECT_EQ(ZVObjectBase::FindSlotByName(st, "answer")->real, 42.0);
    EXPECT_EQ(av.arr->GetItem(0)->real, 10.0);
    // The one accepted write: the small list's text.
    EXPECT_EQ(std::string(g_DsLists.Get(small)->GetItem(2)->AsString()), "changed");
    EXPECT_EQ(g_DsQueues.Get(queue)->Size(), 3);
    EXPECT_EQ(Breakpoint_Count(), 0);
}

// Compiled code between two runs of bytecode: the script with code index 0
// calls script 2 ("b") with its argument, in a run of its own.
RValue& twl_Script_mid(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    RValue a = argc > 0 && args != nullptr ? *args[0] : RValue(0.0);
    ArgumentArray passed{&a, 1};
    Script_Call(SCRIPT_ID_BASE + 2, self, other, 1, &result, &passed);
    return result;
}
const TestCode kMid[1] = {TW_TEST_CODE(twl_Script_mid)};
TestLinkage<1> g_midLinkage;
int MidLink(CompiledCodeLinkage* linkage) { return g_midLinkage.Fill(linkage, kMid, 4, 4); }

// The pattern of a test image: a different colour for every pixel.
std::vector<uint8_t> Pattern(int w, int h, int seed) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
            q[0] = static_cast<uint8_t>(x * 16 + seed);
            q[1] = static_cast<uint8_t>(y * 16 + seed);
            q[2] = static_cast<uint8_t>((x + y) * 8 + 2 * seed);
            q[3] = 255;
        }
    return p;
}

// The replies the graphics layer and the interpreter's run chain fill: the
// render state after a known change, the resources with a texture and a
// surface the test made, their pixels, and the call stack at a breakpoint
// three calls deep in a run that compiled code started from another run.
TEST_F(DebuggerTest, ClientReadsRenderStateResourcesPixelsAndTheCallStack) {
    const gpu_test::Device& device = gpu_test::OpenDevice();
    ASSERT_TRUE(device.open) << device.why;
    // Code 0 is the compiled script (no bytecode); 1 "top" calls it, and it
    // runs "b", which calls "c", "d" and "e" in turn, each with an argument.
    twdata::CodeEntry mid;
    mid.name = "twl_Script_mid";
    w->AddCode(mid);
    w->AddScript({.name = "twl_Script_mid", .codeIndex = 0});
    scripts.push_back("twl_Script_mid");
    const int top = Script("top", "push.i.i 7\nconv.i.v\ncall.i 100000, 1\nret.v\n");
    Script("b", "push.i.i 11\nconv.i.v\ncall.i 100003, 1\nret.v\n", 1);
    Script("c", "push.i.i 12\nconv.i.v\ncall.i 100004, 1\nret.v\n", 1);
    Script("d", "push.i.i 13\nconv.i.v\ncall.i 100005, 1\nret.v\n", 1);
    Script("e", "push.i.i 41\nconv.i.v\npush.i.i 1\nconv.i.v\nadd.v.v\nret.v\n", 1);
    Load(MidLink);
    ASSERT_EQ(Run(top).real, 42.0);

    // A known render state, draw colour and alpha.
    RenderStateManager::SetRenderState(eRenderState_AlphaRef, 77);
    RenderStateManager::SetRenderState(eRenderState_StencilRef, 5);
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.5f);
    std::string states = "[";
    for (int id = 1; id < RENDER_STATE_COUNT; ++id)
        states += (id > 1 ? "," : "") + std::to_string(RenderStateManager::GetRenderState(id));
    states += "]";
    // A texture of 5 x 3 and a surface of 4 x 6, each holding a pattern.
    const std::vector<uint8_t> texturePixels = Pattern(5, 3, 1), surfacePixels = Pattern(4, 6, 3);
    const int texture = Texture_CreateFromMemory(5, 3, texturePixels.data(), static_cast<int>(texturePixels.size()));
    ASSERT_GE(texture, 0);
    const int32_t surface = GR_Surface_Create(4, 6, -1, eSurface_RGBA8);
    ASSERT_GE(surface, 0);
    const int32_t surfaceTexture = GR_Surface_GetTexture(surface);
    GR_Texture_SetPixels(surfacePixels.data(), Texture_GetNative(surfaceTexture), 0, 0, 4, 6);
    Debug_InstallGraphicsHooks();

    const int port = Debug_OpenServer(0);
    ASSERT_GT(port, 0);
    char setup[2048];
    std::snprintf(setup, sizeof setup,
                  R"({"deep":true,"states":%s,"colour":%u,"texture":%d,"surface":%d,"surfaceTexture":%d})",
                  states.c_str(), Draw_GetColour(), texture, surface, surfaceTexture);
    const pid_t pid = StartClient(port, setup);
    ASSERT_GT(pid, 0);
    int wrong = 0;
    const int status = ServeUntilExit(pid, [&] {
        if (!Debug_IsPaused() && Run(top).real != 42.0) ++wrong;
    });
    const std::string out = ClientOutput();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << debug_.text << normal_.text;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Debug_GetState().droppedPackets, 0) << debug_.text;
    GR_Surface_Free(surface, true);
    Texture_Free(texture);
    RenderStateManager::Reset();
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0f);
}

// The game-state reply taken inside the run by compiled code (code index 0),
// as the paused loop would answer it.
std::vector<uint8_t> g_probeReply;
RValue& twl_Script_probe(CInstance*, CInstance*, RValue& result, int, RValue**) {
    const uint32_t packet[5] = {DEBUG_MAGIC, 44, 20, DEBUG_CMD_GAME_STATE, 0x40};
    Debug_SetPaused(true);
    ProcessDebugPacket(nullptr, g_probeReply, reinterpret_cast<const uint8_t*>(packet), sizeof packet);
    Debug_SetPaused(false);
    result = RValue(0.0);
    return result;
}
const TestCode kProbe[1] = {TW_TEST_CODE(twl_Script_probe)};
TestLinkage<1> g_probeLinkage;
int ProbeLink(CompiledCodeLinkage* linkage) { return g_probeLinkage.Fill(linkage, kProbe, 4, 4); }

// A value of the reply: its kind and, for numbers, the number.
std::pair<uint32_t, double> ReadValue(DebugReader& r) {
    const uint32_t kind = r.U32() & 0x0FFFFFFFu;
    double number = 0;
    const char* text = nullptr;
    int32_t length = 0;
    switch (kind) {
        case 0: case 13: number = r.F64(); break;
        case 1: r.String(&text, &length); break;
        case 2: case 3: case 10: case 15: r.U64(); break;
        case 6: r.U64(); r.S32(); break;
        case 7: number = r.S32(); break;
        default: break;
    }
    return {kind, number};
}
void SkipSelfOther(DebugReader& r) {
    if (r.U32() == 0xFFFFFFFFu) ReadValue(r);
}
void SkipLocals(DebugReader& r) {
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && !r.bad; ++i) {
        r.S32();
        ReadValue(r);
    }
}
struct ListedFrame {
    uint64_t code;
    uint32_t position;
    std::vector<double> args;
};
// The call records of a game-state reply asked with the call stack only.
std::vector<ListedFrame> CallStackOf(const std::vector<uint8_t>& reply, uint32_t* argc) {
    DebugReader r(reply.data(), static_cast<int32_t>(reply.size()));
    EXPECT_EQ(r.U32(), DEBUG_MAGIC);
    EXPECT_EQ(r.U32(), reply.size());
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(DEBUG_CMD_GAME_STATE));
    EXPECT_EQ(r.U32(), 1u);  // paused
    r.U32();
    r.U64();
    r.U64();  // the current body
    r.U32();
    SkipSelfOther(r);
    SkipSelfOther(r);
    EXPECT_EQ(r.U32(), 0u);  // locals not asked for
    EXPECT_EQ(r.U32(), 0u);  // the self instance not asked for
    // The current argument frame: the compiled code's own (none).
    *argc = r.U32();
    for (uint32_t a = 0; a < *argc && !r.bad; ++a) ReadValue(r);
    const uint32_t count = r.U32();
    std::vector<ListedFrame> frames(count < 1000 ? count : 1000);
    for (ListedFrame& f : frames) {
        f.code = r.U64();
        f.position = r.U32();
        SkipSelfOther(r);
        SkipSelfOther(r);
        const uint32_t argc = r.U32();
        for (uint32_t a = 0; a < argc && !r.bad; ++a) f.args.push_back(ReadValue(r).second);
        SkipLocals(r);
    }
    EXPECT_FALSE(r.bad);
    return frames;
}

// A run 120 calls deep lists its 100 innermost call frames; one 5 deep all 5.
TEST_F(DebuggerTest, TheCallStackListsAtMostAHundredFramesOfARun) {
    twdata::CodeEntry probe;
    probe.name = "twl_Script_probe";
    w->AddCode(probe);
    w->AddScript({.name = "twl_Script_probe", .codeIndex = 0});
    scripts.push_back("twl_Script_probe");
    // rec(n): n <= 0 ? probe() : rec(n - 1)
    const int rec = Script("rec", R"(
        push.v arg.argument0
        push.i.i 0
        set.i.v le
        bf recurse
        call.i 100000, 0
        ret.v
    recurse:
        push.v arg.argument0
        push.i.i 1
        sub.i.v
        call.i 100001, 1
        ret.v
    )", 1);
    Load(ProbeLink);
    const uint64_t words = reinterpret_cast<uintptr_t>(Code(rec)->code->code);
    for (const int depth : {120, 5}) {
        SCOPED_TRACE(depth);
        g_probeReply.clear();
        Run(rec, {RValue(static_cast<double>(depth))});
        ASSERT_FALSE(g_probeReply.empty());
        uint32_t argc = 99;
        const std::vector<ListedFrame> frames = CallStackOf(g_probeReply, &argc);
        EXPECT_EQ(argc, 0u);
        ASSERT_EQ(frames.size(), static_cast<size_t>(std::min(depth, DEBUG_MAX_CALL_FRAMES)));
        for (size_t i = 0; i < frames.size(); ++i) {
            // Frame i holds rec(i + 1) at its call of rec(i).
            EXPECT_EQ(frames[i].code, words) << i;
            EXPECT_EQ(frames[i].args, std::vector<double>{static_cast<double>(i + 1)}) << i;
        }
    }
}

// The "Debugger Thread" serves the link while the main thread is blocked
// (a modal dialog; here the wait for the client).
TEST_F(DebuggerTest, ThreadServesTheLinkWhileTheMainThreadWaits) {
    Load();
    const int32_t list = DsList_Create();
    for (int i = 0; i < 5; ++i) g_DsLists.Get(list)->Add(RValue(static_cast<double>(i)));
    const int port = Debug_OpenServer(0);
    ASSERT_GT(port, 0);
    char setup[128];
    std::snprintf(setup, sizeof setup, R"({"threadOnly":true,"list":%d})", list);
    const pid_t pid = StartClient(port, setup);
    ASSERT_GT(pid, 0);
    // The client connects first: the thread starts only for a connected debugger.
    int status = 0;
    bool exited = false;
    while (!Debug_IsConnected() && !exited) {
        Debug_Update();
        exited = waitpid(pid, &status, WNOHANG) == pid;
        usleep(500);
    }
    ASSERT_TRUE(Debug_IsConnected());
    Debug_StartThread();
    EXPECT_TRUE(Debug_ThreadRunning());
    if (!exited) {
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }
    Debug_StopThread();
    EXPECT_FALSE(Debug_ThreadRunning());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ClientOutput();
}

// Without a server nothing is served: no connection, no thread, no work.
TEST_F(DebuggerTest, WithoutAServerTheLinkIsIdle) {
    EXPECT_FALSE(Debug_HasServer());
    Debug_Update();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_EQ(Debug_GetState().frameCount, 0);
}

// The link's buffers: the 4097th console line, the 129th frame sample. With
// no server, console lines are not kept at all (a game run without a
// debugger must not fill the queue).
TEST_F(DebuggerTest, ConsoleLinesAndFrameSamplesAreBounded) {
    Debug_AddConsoleLine(1, "nobody listens");
    EXPECT_EQ(Debug_GetState().consoleLines, 0);

    Debug_SetGameSpeedOverride(1);
    ASSERT_GT(Debug_OpenServer(0), 0);
    for (int i = 0; i < DEBUG_MAX_CONSOLE_LINES; ++i) Debug_AddConsoleLine(1, "line %d", i);
    EXPECT_FALSE(Debug_GetState().linesLost);
    Debug_AddConsoleLine(1, "one more");
    EXPECT_TRUE(Debug_GetState().linesLost);
    EXPECT_EQ(Debug_GetState().consoleLines, DEBUG_MAX_CONSOLE_LINES);

    Debug_SetFrameRate(60.0f);
    for (int i = 0; i < DEBUG_MAX_FRAME_SAMPLES + 1; ++i) Debug_Update();
    EXPECT_EQ(Debug_GetState().frameSamples, DEBUG_MAX_FRAME_SAMPLES);
    Debug_SetGameSpeedOverride(0);
}

// A step with no bytecode running: line -1, depth 0, unpaused with the mode.
TEST_F(DebuggerTest, StepWithoutCodeRunning) {
    std::vector<uint8_t> reply;
    const uint32_t packet[5] = {DEBUG_MAGIC, 44, 20, DEBUG_CMD_STEP, 1};
    Debug_SetPaused(true);
    ProcessDebugPacket(nullptr, reply, reinterpret_cast<const uint8_t*>(packet), sizeof packet);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(g_debugStepLine, -1);
    EXPECT_EQ(g_debugStepDepth, 0);
    EXPECT_EQ(g_debugStepMode, 1);
    EXPECT_TRUE(reply.empty());
    g_debugStepMode = -1;
}

// Breakpoints met while no debugger is connected: the code runs as written,
// the word stays patched for the next run.
TEST_F(DebuggerTest, BreakpointWithoutADebuggerRunsTheInstruction) {
    const int bp = Script("bp", "push.i.i 41\nconv.i.v\npush.i.i 1\nconv.i.v\nadd.v.v\nret.v\n");
    Load();
    auto* words = const_cast<uint32_t*>(Code(bp)->code->code);
    const uint32_t saved = words[2];
    ASSERT_TRUE(Breakpoint_Add(words + 2, 0, nullptr));
    Breakpoint_ApplyAll();
    EXPECT_EQ(words[2], DEBUG_BREAK_WORD);
    EXPECT_EQ(Run(bp).real, 42.0);
    EXPECT_EQ(words[2], DEBUG_BREAK_WORD);
    Breakpoint_RestoreAll();
    EXPECT_EQ(words[2], saved);
    // Removed or cleared while patched in (the debugger thread serving a
    // disconnect): the code gets its words back.
    Breakpoint_ApplyAll();
    Breakpoint_Remove(words + 2);
    EXPECT_EQ(words[2], saved);
    ASSERT_TRUE(Breakpoint_Add(words + 2, 0, nullptr));
    Breakpoint_ApplyAll();
    Breakpoint_ClearAll();
    EXPECT_EQ(words[2], saved);
    EXPECT_EQ(Run(bp).real, 42.0);
}

// Source lines: newlines before the position, "#line " markers, offsets
// before the first entry.
TEST(DebugSourceLines, MapsPositionsToLines) {
    Debug_ClearLineMaps();
    static const char kPlain[] = "a\nbb\nccc\n";
    struct Row {
        int32_t position;
        int32_t line;
    };
    for (const Row& r : {Row{0, 1}, Row{1, 1}, Row{2, 2}, Row{4, 2}, Row{5, 3}, Row{8, 3}}) {
        const LineTableEntry e{0, r.position};
        char* name = reinterpret_cast<char*>(1);
        EXPECT_EQ(Debug_MapSourceLine(&e, kPlain, &name), r.line) << r.position;
        EXPECT_EQ(name, nullptr);
    }
    static const char kMarked[] = "x\n#line game.txt 10\ny\n";
    const LineTableEntry marker{0, 2}, next{0, 20}, end{0, 22};
    char* name = nullptr;
    EXPECT_EQ(Debug_MapSourceLine(&marker, kMarked, &name), 10);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "game.txt");
    MemFree(name);
    EXPECT_EQ(Debug_MapSourceLine(&next, kMarked, &name), 11);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "game.txt");
    MemFree(name);
    EXPECT_EQ(Debug_MapSourceLine(&end, kMarked, nullptr), -1);
    EXPECT_STREQ(Debug_GetSourceLineText(&next, kMarked), "y");
    EXPECT_STREQ(Debug_GetSourceLineText(nullptr, kMarked), "<unknown source line>");

    const LineTableEntry entries[2] = {{8, 0}, {16, 2}};
    VMBuffer table(reinterpret_cast<const uint32_t*>(entries), sizeof entries, 0, 0);
    EXPECT_EQ(Debug_FindLineEntry(&table, 4), nullptr);
    EXPECT_EQ(Debug_FindLineEntry(&table, 8), &entries[0]);
    EXPECT_EQ(Debug_FindLineEntry(&table, 20), &entries[1]);
    EXPECT_EQ(Debug_MapSourceLine(Debug_FindLineEntry(&table, 4), kPlain, nullptr), -1);
}

// The listing: one line an instruction with its bytes, mnemonic, types
// and operand; branch targets are relative to the instruction.
TEST(DebugListing, ListsInstructions) {
    const uint32_t words[] = {
        0xC0040000u, 1,            // push.b true
        0xB6000000u | 0x7FFFFFu,   // b -1 word: the instruction's own offset - 4
        0xC0040000u, 0,            // push.b false
        0x84020000u | 0xFFFBu,     // push.i -5
        0xFFFFFFFFu,               // chkindex
        0x0C520000u,               // add.i.v
    };
    CaptureConsole out;
    const int32_t size = sizeof words;
    int32_t at = 0;
    std::vector<int32_t> starts;
    while (at < size) {
        starts.push_back(at);
        at = Debug_ListInstruction("t", words, size, at, &out);
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 8, 12, 20, 24, 28}));
    std::istringstream lines(out.text);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], "[00000000] c0040000 : 000004c001000000         push.b    true");
    EXPECT_EQ(all[1].substr(all[1].size() - 10), "0x00000004");
    EXPECT_EQ(all[2].substr(all[2].size() - 5), "false");
    EXPECT_EQ(all[3].substr(all[3].size() - 2), "-5");
    EXPECT_NE(all[4].find("chkindex"), std::string::npos);
    EXPECT_NE(all[5].find("add.i.v"), std::string::npos);
    EXPECT_STREQ(Debug_OpcodeName(0xFFFF0000u), "break");
    EXPECT_STREQ(Debug_OpcodeName(0x01000000u), "unknown");
}

}  // namespace

}  // namespace Debugger_test
