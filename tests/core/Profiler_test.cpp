// The profiler on a clock the test drives: the call tree, pausing, sections
// left by an exception, the capture for the debugger, the packet it sends and
// the dump file against a golden copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "core/Profiler.h"
#include "platform/Clock.h"

namespace Profiler_test {

namespace {

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock);
        g_profilerHooks = ProfilerHooks();
        g_profilerHooks.builtinName = [](int index) -> const char* {
            static const char* const names[] = {"draw_sprite", "instance_create", "show_debug_message"};
            return index >= 0 && index < 3 ? names[index] : nullptr;
        };
        g_profilerHooks.codeNames = [](std::vector<std::string>& out) {
            out = {"gml_Object_o_player_Step_0", "", "gml_Script_scr_move"};
        };
        g_profilerHooks.dataFilePath = [] { return "/games/zandorin/game.dat"; };
        g_profilerHooks.mapToSaveArea = [](char* out, size_t size, const char* name) {
            std::snprintf(out, size, "%s/%s", SaveDir().c_str(), name);
            return true;
        };
    }
    void TearDown() override {
        g_Profiler.Shutdown();
        g_profilerHooks = ProfilerHooks();
        Clock_SetSource(nullptr);
        std::filesystem::remove_all(SaveDir());
    }
    static std::string SaveDir() { return "/tmp/tw_profiler_test_" + std::to_string(getpid()); }

    // A section of the given length (on the test clock) under the current node.
    void Section(uint32_t group, uint32_t index, int64_t micros) {
        g_Profiler.Begin(group, index);
        clock.Advance(micros);
        g_Profiler.End();
    }
    // One frame: script 0 calls builtin 1, script 2 calls builtin 1 twice.
    void Frame() {
        g_Profiler.StartFrame();
        g_Profiler.BeginStep();
        g_Profiler.Begin(PROFILE_CODE, 0);
        clock.Advance(100);
        Section(PROFILE_BUILTIN, 1, 300);
        g_Profiler.End();
        g_Profiler.Begin(PROFILE_CODE, 2);
        Section(PROFILE_BUILTIN, 1, 200);
        Section(PROFILE_BUILTIN, 1, 200);
        g_Profiler.End();
        g_Profiler.EndStep();
        Section(PROFILE_SECTION, PROFILE_ROOM_SPEED_SYNC, 1000);
        clock.Advance(200);
        g_Profiler.EndFrame();
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ManualClock clock{1000000};
};

TEST_F(ProfilerTest, ABuiltinUnderTwoScriptsMakesTwoNodesAndTheDumpMatchesTheGoldenFile) {
    g_Profiler.Init("profile.txt", 0);
    EXPECT_EQ(g_Profiler.dumpFile, SaveDir() + "/profile.txt");
    EXPECT_TRUE(g_Profiler.enabled);
    EXPECT_FALSE(g_Profiler.capture);
    Frame();
    Frame();
    // root, step, script 0, builtin under it, script 2, builtin under it, sleep.
    ASSERT_EQ(g_Profiler.nodes.size(), 7u);
    const ProfileNode& step = g_Profiler.nodes[1];
    EXPECT_EQ(step.id, 6u << 28 | 21u);
    EXPECT_EQ(step.calls, 2u);
    EXPECT_EQ(step.total, 2u * 800u);
    EXPECT_EQ(g_Profiler.nodes[3].id, 1u);  // builtin 1 under script 0
    EXPECT_EQ(g_Profiler.nodes[3].calls, 2u);
    EXPECT_EQ(g_Profiler.nodes[5].id, 1u);  // builtin 1 under script 2
    EXPECT_EQ(g_Profiler.nodes[5].calls, 4u);
    EXPECT_EQ(g_Profiler.nodes[5].total, 800u);
    EXPECT_EQ(g_Profiler.nodes[2].nextSibling, 4);
    EXPECT_EQ(g_Profiler.frames, 2);
    EXPECT_EQ(g_Profiler.totalFrameTime, 2 * 2000);

    // Interval 0: no periodic dump, only the one at exit.
    EXPECT_FALSE(std::filesystem::exists(g_Profiler.dumpFile));
    std::filesystem::create_directories(SaveDir());
    g_Profiler.DumpOnExit();
    const std::string golden = (std::filesystem::path(TW_TESTS_DIR) / "core" / "profile_dump.golden").string();
    EXPECT_EQ(ReadFile(g_Profiler.dumpFile), ReadFile(golden));
}

TEST_F(ProfilerTest, AFolderlessNameGoesToTheSaveAreaAndAPathIsKept) {
    g_Profiler.Init("/tmp/somewhere/p.txt", 5);
    EXPECT_EQ(g_Profiler.dumpFile, "/tmp/somewhere/p.txt");
    g_Profiler.Shutdown();
    g_Profiler.Init(nullptr, 0);
    EXPECT_FALSE(g_Profiler.enabled);
    EXPECT_TRUE(g_Profiler.capture);
}

TEST_F(ProfilerTest, PeriodicDumpsFollowTheInterval) {
    std::filesystem::create_directories(SaveDir());
    g_Profiler.Init("p.txt", 2);
    Frame();  // the first frame only remembers the time
    EXPECT_FALSE(std::filesystem::exists(g_Profiler.dumpFile));
    clock.Advance(2000000);
    Frame();  // exactly 2 s and a frame later: more than the interval
    EXPECT_TRUE(std::filesystem::exists(g_Profiler.dumpFile));
}

TEST_F(ProfilerTest, PausingMidFrameStopsMeasuringAtOnce) {
    g_Profiler.Init(nullptr, 0);
    g_Profiler.Enable(true);
    g_Profiler.StartFrame();
    ASSERT_TRUE(g_ProfilerActive);
    Section(PROFILE_BUILTIN, 0, 50);
    g_Profiler.SetPaused(true);
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.EndFrame();
    EXPECT_EQ(g_Profiler.frames, 0);
    EXPECT_EQ(g_Profiler.totalFrameTime, 0);
    // While paused, frames do not start measuring.
    g_Profiler.StartFrame();
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.SetPaused(false);
    g_Profiler.StartFrame();
    EXPECT_TRUE(g_ProfilerActive);
    // Enable(false) also stops the frame at once.
    EXPECT_FALSE(g_Profiler.Enable(false));
    EXPECT_FALSE(g_ProfilerActive);
}

TEST_F(ProfilerTest, ASectionLeftByAnExceptionIsClosed) {
    g_Profiler.Init(nullptr, 0);
    g_Profiler.Enable(true);
    g_Profiler.StartFrame();
    try {
        if (g_ProfilerActive) g_Profiler.Begin(PROFILE_BUILTIN, 2);
        ProfileScope scope;
        clock.Advance(70);
        throw std::runtime_error("thrown through the section");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(g_Profiler.markers.empty());
    ASSERT_EQ(g_Profiler.nodes.size(), 2u);
    EXPECT_EQ(g_Profiler.nodes[1].calls, 1u);
    EXPECT_EQ(g_Profiler.nodes[1].total, 70u);
    EXPECT_EQ(g_Profiler.currentNode, 0u);
    // End with nothing open does nothing.
    g_Profiler.End();
    EXPECT_EQ(g_Profiler.nodes[1].calls, 1u);
}

TEST_F(ProfilerTest, OverheadIsTakenOutOfTheFigures) {
    g_Profiler.Init(nullptr, 0);
    g_Profiler.Enable(true);
    g_Profiler.StartFrame();
    clock.SetStepPerRead(3);  // every clock read costs 3 us
    g_Profiler.Begin(PROFILE_BUILTIN, 0);
    clock.Advance(100);
    g_Profiler.End();
    clock.SetStepPerRead(0);
    // Begin's two reads cost 3 (its own time); End's read lands after 100 + 3 + 3.
    EXPECT_EQ(g_Profiler.overhead, 3);
    EXPECT_EQ(g_Profiler.nodes[1].total, 100u + 3u);
}

TEST_F(ProfilerTest, CaptureAndDebuggerPacket) {
    g_Profiler.Init(nullptr, 0);
    g_Profiler.Enable(true);
    // Before any frame, and during one: a single 0.
    std::vector<uint8_t> out;
    g_Profiler.SendToDebugger(out);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));
    // A frame with only the root: three integers.
    g_Profiler.StartFrame();
    clock.Advance(500);
    g_Profiler.EndFrame();
    ASSERT_EQ(g_Profiler.captureBuffer.size(), 3u);
    EXPECT_EQ(g_Profiler.captureBuffer[0], 500);
    EXPECT_EQ(g_Profiler.captureBuffer[2], 1);
    g_Profiler.StartFrame();
    out.clear();
    g_Profiler.SendToDebugger(out);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));
    Section(PROFILE_SECTION, 22, 40);
    g_Profiler.EndFrame();
    // The second frame captured 3 + 2 nodes x 3.
    ASSERT_EQ(g_Profiler.captureBuffer.size(), 3u + 3u + 6u);
    EXPECT_EQ(g_Profiler.captureBuffer[3 + 3], 0);  // the root's id code
    EXPECT_EQ(g_Profiler.captureBuffer[3 + 3 + 2], static_cast<int32_t>(0xFFFF0001u));  // no sibling, first child 1
    EXPECT_EQ(g_Profiler.captureBuffer[3 + 3 + 3], 600022);
    EXPECT_EQ(g_Profiler.captureBuffer[3 + 3 + 4], 40);
    EXPECT_EQ(g_Profiler.captureBuffer[3 + 3 + 5], static_cast<int32_t>(0xFFFFFFFFu));

    out.clear();
    g_Profiler.SendToDebugger(out);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, out.data() + at, 4);
        return v;
    };
    auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, out.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 2u);           // frames
    EXPECT_FLOAT_EQ(f32(4), 0.54f);  // 500 + 40 us
    EXPECT_EQ(u32(16), 2u);          // nodes
    EXPECT_EQ(u32(20 + 20), 600022u);
    EXPECT_EQ(u32(20 + 20 + 4), 1u);
    EXPECT_EQ(u32(20 + 40), 1u);  // capture follows
    EXPECT_EQ(out.size(), 20u + 40u + 4u + 4u * 12u);
    // Reset after the send.
    EXPECT_EQ(g_Profiler.frames, 0);
    EXPECT_EQ(g_Profiler.nodes.size(), 1u);
    EXPECT_TRUE(g_Profiler.captureBuffer.empty());
}

TEST_F(ProfilerTest, AnUnopenableDumpFileIsReportedAndProfilingGoesOn) {
    g_Profiler.Init("/nonexistent-folder/x/p.txt", 0);
    Frame();
    g_Profiler.DumpOnExit();
    EXPECT_EQ(g_Profiler.frames, 1);
    Frame();
    EXPECT_EQ(g_Profiler.frames, 2);
}

}  // namespace

}  // namespace Profiler_test
