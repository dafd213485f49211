// What a rollback session refuses on a writer-made room with two instances
// of the managed obj_m and one of the unmanaged obj_u: variable writes while
// the world is held read-only, references to unmanaged instances stored in a
// managed one, and managed instances made while the guard is raised. Errors
// are suppressed, so each refusal is seen as its raised text and the value
// or the world left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "rollback/Rollback_Managed.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Variable.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "rollback/RollbackFixture.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RollbackManagedWrites_test {

namespace {

// Object numbers are positions in the list given to AddObjects, so obj_m has to be written first.
// ID_A and ID_B are instances of it, and ID_U is the one instance of obj_u.
constexpr int OBJ_M = 0, OBJ_U = 1;
constexpr int ID_A = 100001, ID_B = 100002, ID_U = 100003;
// The guard is raised with this text and the refusal messages end with it, so the expected strings
// are built from the same constant.
constexpr const char* kDrawReason = "Managed object can't be changed during the draw event";

// The objects have no events, so the game needs no compiled code and the variables change only
// through the tests' own writes.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object m;
    m.name = "obj_m";
    m.managed = true;
    twdata::Object u;
    u.name = "obj_u";
    twdata::AddObjects(w, {m, u});
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    layer.instances = {ID_A, ID_B, ID_U};
    twdata::Room room;
    room.name = "rm_writes";
    room.recordVersion = 2;
    room.instances = {{.x = 10, .y = 20, .object = OBJ_M, .id = ID_A},
                      {.x = 30, .y = 40, .object = OBJ_M, .id = ID_B},
                      {.x = 50, .y = 60, .object = OBJ_U, .id = ID_U}};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// The reference is built from an instance id alone, so the write routine has to look the instance
// up to learn whether its object is managed.
RValue Ref(int id) {
    RValue v;
    v.InitRef(id);
    return v;
}

// The world's state for one case: a session or none, the guard raised or not.
enum class World { NoSession, Session, SessionHeldReadOnly };

class RollbackManagedWritesTest : public RollbackGameTest {
protected:
    void SetUp() override {
        StartGame(WriteGame(), nullptr);
        if (HasFatalFailure()) return;
        // A missing instance stops the test here, before a null holder could reach the variable
        // routines.
        ASSERT_NE(Get(ID_A), nullptr);
        ASSERT_NE(Get(ID_U), nullptr);
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        // The guard is lowered and the session destroyed while the game is still loaded, and
        // before the base teardown runs.
        Enter(World::NoSession);
        Error_SetSuppressed(false);
        RollbackGameTest::TearDown();
    }
    // Any state can be entered from any other: every raised guard is lowered first, then the
    // session is dropped, or made if there is none. An existing session is kept when moving
    // between the two session states.
    void Enter(World world) {
        while (Rollback_ManagedObjectsLocked()) Rollback_LowerGuard();
        if (world == World::NoSession) {
            session.reset();
            return;
        }
        // Constructing a RollbackSession is enough for Rollback_SessionExists to report one, and
        // destroying it ends that, so no game has to be created through the builtins.
        if (session == nullptr) session = std::make_unique<RollbackSession>();
        if (world == World::SessionHeldReadOnly) Rollback_RaiseGuard(kDrawReason);
    }
    // Runs the step; gives the text it raised ("" when none).
    template <class F>
    std::string Raised(F&& step) {
        // The counter decides whether the step raised anything, so text left from an earlier error
        // is not returned for a step that raised none.
        const int before = Error_RaisedCount();
        step();
        return Error_RaisedCount() == before ? std::string() : std::string(Error_LastRaised());
    }

    std::unique_ptr<RollbackSession> session;
};

TEST_F(RollbackManagedWritesTest, RefusedWritesLeaveTheVariableAsItWas) {
    struct Case {
        const char* what;
        World world;
        int holder;
        const char* variable;
        int index;  // VARIABLE_ARRAY_INDEX_NONE: the whole value
        RValue value;
        std::string raised;  // "" when the write is done
    };
    const int none = VARIABLE_ARRAY_INDEX_NONE;
    const std::string readOnly = std::string("which is read-only. ") + kDrawReason;
    // The cases separate two rules. The raised guard refuses any write into a managed instance,
    // builtin variables and array elements included; a session without the guard refuses only
    // references to unmanaged instances, and only when the holder is managed.
    const std::vector<Case> cases = {
        {"no session: a read-only guard alone refuses nothing", World::NoSession, ID_A, "hp", none, RValue(5.0), ""},
        {"no session: a reference to an unmanaged instance is stored", World::NoSession, ID_A, "target", none, Ref(ID_U),
         ""},
        {"read-only: a number into a managed instance", World::SessionHeldReadOnly, ID_A, "hp", none, RValue(5.0),
         "Writing to variable 'hp' in managed object 'obj_m' " + readOnly},
        {"read-only: an element of a managed instance's array", World::SessionHeldReadOnly, ID_B, "list", 1,
         RValue(5.0), "Writing to variable 'list' in managed object 'obj_m' " + readOnly},
        {"read-only: a builtin variable of a managed instance", World::SessionHeldReadOnly, ID_A, "x", none,
         RValue(77.0), "Writing to variable 'x' in managed object 'obj_m' " + readOnly},
        {"read-only: an unmanaged instance is written", World::SessionHeldReadOnly, ID_U, "hp", none, RValue(5.0), ""},
        {"session: a reference to an unmanaged instance is refused", World::Session, ID_A, "target", none, Ref(ID_U),
         "Writing reference to unmanaged object 'obj_u' to variable 'target' in managed object 'obj_m'."},
        {"session: into an element too", World::Session, ID_B, "list", 0, Ref(ID_U),
         "Writing reference to unmanaged object 'obj_u' to variable 'list' in managed object 'obj_m'."},
        {"session: a reference to a managed instance is stored", World::Session, ID_A, "target", none, Ref(ID_B), ""},
        {"session: an unmanaged holder stores any reference", World::Session, ID_U, "target", none, Ref(ID_U), ""},
        {"session: a number into a managed instance is stored", World::Session, ID_A, "hp", none, RValue(5.0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting value is written without a session, since a guard left raised by the
        // previous case would refuse this write too.
        Enter(World::NoSession);
        CInstance* holder = Get(c.holder);
        const int id = Variable_GetOrAddId(c.variable);
        // A known value first (a two-element array for the element cases).
        RValue before = RValue(1.0);
        if (c.index != none) {
            before = testvalues::Kind(VALUE_ARRAY);
            // Two elements make both indexes used by the cases, 0 and 1, valid before the write
            // under test.
            before.arr = Array_Create(2);
        }
        ASSERT_TRUE(Variable_SetValue(holder, id, none, &before));
        // The old value is read at the case's own index, so for an array it is the single element
        // that is kept, not the array.
        RValue was;
        ASSERT_TRUE(Variable_GetValue(holder, id, c.index, &was));

        Enter(c.world);
        // The call returns true even when the write is refused, so its result cannot show a
        // refusal. Only the raised text and the value read back can.
        std::string raised = Raised([&] { EXPECT_TRUE(Variable_SetValue(holder, id, c.index, &c.value)); });
        EXPECT_EQ(raised, c.raised);
        Enter(World::NoSession);
        RValue now;
        ASSERT_TRUE(Variable_GetValue(holder, id, c.index, &now));
        // For hp under the guard, 1.0 is stored first and 5.0 is refused, so 1.0 is expected;
        // without the guard 5.0 is expected. Kind and raw bits are both compared, so a change of
        // type counts as a difference.
        const RValue& expected = c.raised.empty() ? c.value : was;
        EXPECT_EQ(now.Kind(), expected.Kind());
        EXPECT_EQ(now.bits, expected.bits);
    }
}

TEST_F(RollbackManagedWritesTest, TheInlineWritesStepAsideWhileASessionExists) {
    CInstance* a = Get(ID_A);
    const int id = Variable_GetOrAddId("hp");
    const RValue one(1.0), two(2.0);
    ASSERT_TRUE(Variable_SetValue(a, id, VARIABLE_ARRAY_INDEX_NONE, &one));
    // Without a session the plain write and the in-place update take the slot.
    EXPECT_TRUE(Variable_SetPlain(a, id, VARIABLE_ARRAY_INDEX_NONE, &two));
    EXPECT_NE(Variable_OwnSlotForUpdate(a, id), nullptr);
    // With one they leave every write to the full routine and its rules.
    Enter(World::SessionHeldReadOnly);
    EXPECT_TRUE(Rollback_SessionExists());
    // False and null tell the caller that nothing was written and that Variable_SetValue must be
    // used. Were the shortcuts to go ahead, the session's refusals would be bypassed.
    EXPECT_FALSE(Variable_SetPlain(a, id, VARIABLE_ARRAY_INDEX_NONE, &one));
    EXPECT_EQ(Variable_OwnSlotForUpdate(a, id), nullptr);
    Enter(World::NoSession);
    EXPECT_FALSE(Rollback_SessionExists());
    RValue now;
    ASSERT_TRUE(Variable_GetValue(a, id, VARIABLE_ARRAY_INDEX_NONE, &now));
    // Still 2.0: the declined plain write of 1.0 did not touch the slot.
    EXPECT_EQ(now.real, 2.0);
}

TEST_F(RollbackManagedWritesTest, ManagedInstancesMadeWhileTheGuardIsRaisedAreReportedAndStillMade) {
    // The raised text is compared whole, so its closing "No error" is part of what is expected.
    const std::string refused =
        "Unable to create managed object during draw or destroy event and before the rollback start event. No error";
    CRoom* room = Room_GetCurrent();
    struct Case {
        const char* what;
        World world;
        int object;
        bool onLayer;
        std::string raised;
    };
    // The two refused cases need both a managed object and the raised guard. Taking away either
    // one, as the other three cases do, lets the creation pass without an error.
    const std::vector<Case> cases = {
        {"managed at a depth while held", World::SessionHeldReadOnly, OBJ_M, false, refused},
        {"managed on a layer while held", World::SessionHeldReadOnly, OBJ_M, true, refused},
        {"unmanaged while held", World::SessionHeldReadOnly, OBJ_U, false, ""},
        {"managed in a running session", World::Session, OBJ_M, true, ""},
        {"managed without a session", World::NoSession, OBJ_M, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.world);
        CInstance* made = nullptr;
        // The lambda captures by reference so that the new instance reaches made, while Raised
        // returns only the text.
        const std::string raised = Raised([&] {
            made = c.onLayer ? room->CreateInstanceOnLayer(1, 2, nullptr, c.object)
                             : room->CreateInstanceAtDepth(1, 2, 5, c.object);
        });
        EXPECT_EQ(raised, c.raised);
        ASSERT_NE(made, nullptr) << "the instance is made all the same";
        // The instance must also be found by its id, which shows that it was entered in the world
        // and not merely returned.
        EXPECT_EQ(Instance_FindById(made->id), made);
        EXPECT_EQ(made->object_index, c.object);
    }
}

}  // namespace

}  // namespace RollbackManagedWrites_test
