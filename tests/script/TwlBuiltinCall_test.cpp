// Builtin calls from game code on the authoring layer: a variable passed to a
// builtin is read into a value held for the call and let go after it, the
// builtin sees what the variable holds, kinds it does not take get its own
// answer, and its errors name it and the calling line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Array.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "twl/Twl.h"
#include "support/Linkage.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

namespace TwlBuiltinCall_test {

using namespace twl;

namespace {

TWL_VARIABLE(hp);
TWL_VARIABLE(tags);
TWL_VARIABLE(message);
TWL_VARIABLE(stacktrace);
TWL_FUNCTION(array_length);
TWL_FUNCTION(array_get);

// function bad_get() { return array_get(hp, 0); }   (line 5)
TWL_SCRIPT(twl_Script_bad_get, 0) {
    Line(5);
    return array_get(me[hp], 0);
}

// One room with one instance of obj_thing, id 100001.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Room room;
    room.name = "rm_one";
    room.speed = 60;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class TwlBuiltinCall : public WorldGameTest {
protected:
    void SetUp() override {
        // The array builtins' family, registered before the names resolve.
        if (Function_GetCount() == 0) InitMathFunctions();
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        WorldGameTest::TearDown();
    }
};

TEST_F(TwlBuiltinCall, VariablesPassedToABuiltinAreGivenBackAsTheyWere) {
    CInstance* self = Instance_FindById(100001);
    ASSERT_NE(self, nullptr);
    Instance me(self);
    me[tags] = Array{1, 2, 3};
    RefDynamicArrayOfRValue* array = Value(me[tags]).arr;
    ASSERT_NE(array, nullptr);
    const int32_t count = array->refCount;
    EXPECT_TRUE(array_length(me[tags]) == 3);
    EXPECT_EQ(array->refCount, count) << "the call's hold on the array is given back";
    me[tags][3] = 4;  // grown past the end, then read again through a call
    EXPECT_TRUE(array_length(me[tags]) == 4);
    EXPECT_TRUE(array_get(me[tags], 3) == 4);
    EXPECT_EQ(array->refCount, count);

    // Kinds array_length does not take: its own answer, undefined, no error.
    Error_SetSuppressed(true);
    const int errors = Error_RaisedCount();
    me[hp] = 5;
    EXPECT_EQ(array_length(me[hp]).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(array_length("text").Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    me[tags] = "words";
    const Value words = me[tags];
    const int32_t textRefs = words.str->refCount.load();
    EXPECT_EQ(array_length(me[tags]).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(words.str->refCount.load(), textRefs);
    EXPECT_EQ(Error_RaisedCount(), errors);
}

TEST_F(TwlBuiltinCall, AnErrorFromABuiltinNamesItAndTheCallingLine) {
    CInstance* self = Instance_FindById(100001);
    Instance me(self);
    me[hp] = 5;
    try {
        Value result;
        twl_Script_bad_get(self, nullptr, result, 0, nullptr);
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        const std::string text = Value(Member(e.value, message)).AsString();
        EXPECT_EQ(text.rfind("array_get :: argument 0 is not an array", 0), 0u) << text;
        const Value trace = Member(e.value, stacktrace);
        ASSERT_EQ(trace.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        EXPECT_STREQ(trace.arr->GetItem(0)->AsString(), "twl_Script_bad_get (line 5)");
    }
    EXPECT_STREQ(Function_GetRunningName(), "<unknown>");
}

}  // namespace

}  // namespace TwlBuiltinCall_test
