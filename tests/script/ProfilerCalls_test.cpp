// The profiler on the builtin call path compiled code takes: a builtin called
// from two others nests under each, both the inline and the general call
// open a section, and a builtin left by an exception is closed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/Code_Main.h"
#include "core/Profiler.h"
#include "platform/Clock.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

namespace ProfilerCalls_test {

namespace {

ManualClock* g_clock = nullptr;
int g_inner = -1;

void Inner(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_clock->Advance(10);
    result.InitReal(1);
}
void CallInner(CInstance* self, CInstance* other, int argc) {
    RValue r;
    RValue arg(1.0);
    RValue* args[1] = {&arg};
    if (argc <= 1) Function_CallBuiltin(self, other, &r, argc, g_inner, args);  // the inline path
    else Function_CallBuiltinById(self, other, &r, 0, g_inner, args);
}
void ScriptA(RValue&, CInstance* self, CInstance* other, int, RValue*) { CallInner(self, other, 1); }
void ScriptB(RValue&, CInstance* self, CInstance* other, int, RValue*) {
    CallInner(self, other, 1);
    CallInner(self, other, 2);
}
void Thrower(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_clock->Advance(5);
    throw std::runtime_error("out of the builtin");
}

class ProfilerCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_clock = &clock;
        Clock_SetSource(&clock);
        Function_FreeAll();
        Function_Add("inner", Inner, 1, 0);
        Function_Add("script_a", ScriptA, 0, 0);
        Function_Add("script_b", ScriptB, 0, 0);
        Function_Add("thrower", Thrower, 0, 0);
        ASSERT_TRUE(Function_Find("inner", &g_inner));
        g_Profiler.Init(nullptr, 0);
        g_Profiler.Enable(true);
        g_Profiler.StartFrame();
        ASSERT_TRUE(g_ProfilerActive);
    }
    void TearDown() override {
        g_Profiler.Shutdown();
        Function_FreeAll();
        Clock_SetSource(nullptr);
        g_clock = nullptr;
    }
    void Call(const char* name) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id));
        RValue r;
        Function_CallBuiltinById(nullptr, nullptr, &r, 0, id, nullptr);
    }
    ManualClock clock{1000};
};

TEST_F(ProfilerCallsTest, ABuiltinUnderTwoCallersMakesTwoNodes) {
    Call("script_a");
    Call("script_b");
    g_Profiler.EndFrame();
    // root, script_a, inner under it, script_b, inner under it.
    ASSERT_EQ(g_Profiler.nodes.size(), 5u);
    int a = -1, b = -1;
    Function_Find("script_a", &a);
    Function_Find("script_b", &b);
    EXPECT_EQ(g_Profiler.nodes[1].id, static_cast<uint32_t>(a));
    EXPECT_EQ(g_Profiler.nodes[2].id, static_cast<uint32_t>(g_inner));
    EXPECT_EQ(g_Profiler.nodes[2].calls, 1u);
    EXPECT_EQ(g_Profiler.nodes[3].id, static_cast<uint32_t>(b));
    EXPECT_EQ(g_Profiler.nodes[4].id, static_cast<uint32_t>(g_inner));
    EXPECT_EQ(g_Profiler.nodes[4].calls, 2u);  // the inline and the general call
    EXPECT_EQ(g_Profiler.nodes[4].total, 20u);
    EXPECT_EQ(g_Profiler.nodes[3].total, 20u);
    EXPECT_TRUE(g_Profiler.markers.empty());
}

TEST_F(ProfilerCallsTest, ABuiltinLeftByAnExceptionIsClosed) {
    EXPECT_THROW(Call("thrower"), std::runtime_error);
    EXPECT_TRUE(g_Profiler.markers.empty());
    ASSERT_EQ(g_Profiler.nodes.size(), 2u);
    EXPECT_EQ(g_Profiler.nodes[1].calls, 1u);
    EXPECT_EQ(g_Profiler.nodes[1].total, 5u);
    // Off: no sections at all.
    g_Profiler.Enable(false);
    Call("script_a");
    EXPECT_EQ(g_Profiler.nodes.size(), 2u);
}

}  // namespace

}  // namespace ProfilerCalls_test
