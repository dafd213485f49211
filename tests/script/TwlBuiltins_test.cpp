// Game code on the authoring layer reaches the variable, struct, event,
// interaction and layer builtins the way the game's objects call them: by
// declared name through the builtin table, and through the direct entries
// compiled events call (Event_Inherited, Event_User, Keyboard_CheckKey).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Interaction.h"
#include "functions/Function/Function_Misc.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/Code_Function.h"
#include "twl/Twl.h"
#include "shell/input/IO_Input.h"
#include "support/GameFile.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance_Lists.h"

namespace TwlBuiltins_test {

using namespace twl;

namespace {

constexpr int OBJ_BASE = 0;
constexpr int OBJ_PROBE = 1;
constexpr int kProbe = 100001;
constexpr int kLayer = 7;

TWL_VARIABLE(no_key);
TWL_VARIABLE(a_key);
TWL_VARIABLE(member);
TWL_VARIABLE(names);
TWL_VARIABLE(layer_found);
TWL_VARIABLE(user_runs);
TWL_VARIABLE(base_runs);
TWL_FUNCTION(keyboard_check);
TWL_FUNCTION(variable_struct_set);
TWL_FUNCTION(variable_struct_get);
TWL_FUNCTION(variable_struct_names_count);
TWL_FUNCTION(layer_get_id);
TWL_FUNCTION(event_user);
TWL_FUNCTION(event_inherited);

// obj_base Step: counts the runs reached from its child.
TWL_EVENT(twl_Object_obj_base_Step_0, 0) { me[base_runs] += 1; }

// obj_probe User Event 2 (Other 12).
TWL_EVENT(twl_Object_obj_probe_Other_12, 1) { me[user_runs] += 1; }

// obj_probe Step:
//   no_key = keyboard_check(vk_nokey); a_key = Keyboard_CheckKey(65);
//   var s = { hp: 3 }; variable_struct_set(s, "mp", 4); member = s.mp via variable_struct_get;
//   names = variable_struct_names_count(s); layer_found = layer_get_id("INSTANCES");
//   event_user(2); Event_User(2); event_inherited(); Event_Inherited();
TWL_EVENT(twl_Object_obj_probe_Step_0, 2) {
    Line(1);
    me[no_key] = Builtin(keyboard_check, 0);
    me[a_key] = Keyboard_CheckKey(65) ? 1 : 0;
    Line(2);
    Value s = Struct{{"hp", 3}};
    Builtin(variable_struct_set, s, "mp", 4);
    me[member] = Builtin(variable_struct_get, s, "mp");
    me[names] = Builtin(variable_struct_names_count, s);
    Line(3);
    me[layer_found] = Builtin(layer_get_id, "INSTANCES");
    Line(4);
    Builtin(event_user, 2);
    Event_User(me.p, other.p, 2);
    Builtin(event_inherited);
    Event_Inherited(me.p, other.p);
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object base;
    base.name = "obj_base";
    base.events = {{.type = 3, .subtype = 0, .codeIndex = 0}};
    twdata::Object probe;
    probe.name = "obj_probe";
    probe.parent = OBJ_BASE;
    probe.events = {{.type = 7, .subtype = 12, .codeIndex = 1}, {.type = 3, .subtype = 0, .codeIndex = 2}};
    twdata::AddObjects(w, {base, probe});
    twdata::Room room;
    room.name = "rm_probe";
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = OBJ_PROBE, .id = kProbe}};
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = kLayer;
    layer.kind = 2;
    layer.instances = {kProbe};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class TwlBuiltins : public WorldGameTest {
protected:
    void SetUp() override {
        // The families registered before the code is linked, as the runner does.
        Function_FreeAll();
        InitMiscFunctions();
        InitInteractionFunctions();
        InitLayerFunctions();
        IO_Init();
        LoadGame(WriteGame(), Link);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        IO_Update();  // the first poll of a run only starts the input state
    }
    void TearDown() override {
        WorldGameTest::TearDown();
        Function_FreeAll();
        Error_SetHappened(false);
    }
};

TEST_F(TwlBuiltins, GameCodeCallsTheBuiltinsByNameAndTheDirectEntries) {
    ASSERT_GE(keyboard_check.Id(), 0);
    ASSERT_GE(event_inherited.Id(), 0);
    IO_KeyDownMessage(65, false);
    IO_Update();
    CInstance* probe = Instance_FindById(kProbe);
    ASSERT_NE(probe, nullptr);
    Instance me(probe);
    me[user_runs] = 0;
    me[base_runs] = 0;
    Event_Perform(probe, probe, EVENT_STEP, 0);
    EXPECT_EQ(Value(me[no_key]).AsReal(), 0.0);  // a key is held
    EXPECT_EQ(Value(me[a_key]).AsReal(), 1.0);
    EXPECT_EQ(Value(me[member]).AsReal(), 4.0);
    EXPECT_EQ(Value(me[names]).AsReal(), 2.0);
    EXPECT_EQ(Value(me[layer_found]).AsReal(), kLayer);
    EXPECT_EQ(Value(me[user_runs]).AsReal(), 2.0);
    EXPECT_EQ(Value(me[base_runs]).AsReal(), 2.0);
    IO_Init();
}

}  // namespace

}  // namespace TwlBuiltins_test
