// Events: the gates of PerformEvent, the nesting limit, the event globals
// around nested events, and the names of events and keys.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/VariableNames.h"
#include "datawriter/DataWriter.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace Event_test {

namespace {

struct Seen {
    CInstance* self;
    int object, type, number, depth;
    bool relative;
    std::string objectName;
};
std::vector<Seen> g_seen;
int g_nestedType = -1;  // event type the nesting code performs on self
bool g_roomExists = true;
bool g_roomPersistent = false;

void Record(CInstance* self, CInstance*) {
    g_seen.push_back(
        {self, g_currentEventObject, g_currentEventType, g_currentEventNumber, g_eventRecursionDepth, g_argumentRelative,
         g_pCurrentEventObjectName != nullptr ? g_pCurrentEventObjectName : "<null>"});
}
// Performs the same event again on self: endless without the depth limit.
void Recurse(CInstance* self, CInstance* other) {
    Record(self, other);
    PerformEvent(self, other, self->object_index, g_currentEventType, g_currentEventNumber);
}
// Records, performs another event on self, and records again.
void Nest(CInstance* self, CInstance* other) {
    Record(self, other);
    PerformEvent(self, other, self->object_index, g_nestedType, 0);
    Record(self, other);
}
// Records and takes self out of the room's list, as a removal would.
void Unlink(CInstance* self, CInstance* other) {
    Record(self, other);
    self->nextInRoom = nullptr;
}
// Sets the relative flag and throws a script exception.
void Throw(CInstance* self, CInstance* other) {
    Record(self, other);
    g_argumentRelative = true;
    throw ZVTWLException(RValue(3.0));
}

// What the meddling event does to other instances before they are reached.
CInstance* g_changeTarget = nullptr;      // gets an object without the event
CInstance* g_deactivateTarget = nullptr;  // deactivated
CInstance* g_lateTarget = nullptr;        // counts as made after the walk began
bool g_takeOwnStep = false;               // takes the Step event from its own object
CEvent* g_takenStep = nullptr;            // what it took, for the test to put back
bool g_leaveRoom = false;                 // the room stops running
const InstanceWorldAccess* g_swapAccess = nullptr;  // installed instead of the current access
bool g_suppress = false;                  // suppresses events
// Records, then changes the targets.
void Meddle(CInstance* self, CInstance* other) {
    Record(self, other);
    if (g_changeTarget != nullptr) g_changeTarget->object_index = 42;
    if (g_deactivateTarget != nullptr) g_deactivateTarget->instanceFlags |= 0x2;
    if (g_lateTarget != nullptr) g_lateTarget->creationStamp = 1000;
    if (g_leaveRoom) Room_SetCurrent(nullptr, -1);
    if (g_swapAccess != nullptr) Instance_SetWorldAccess(g_swapAccess);
    if (g_suppress) Event_SetSuppressed(true);
    if (g_takeOwnStep) {
        CObjectDef* def = Object_Get(self->object_index);
        auto it = def->events.find(Event_Key(3, 0));
        if (it != def->events.end()) {
            g_takenStep = it->second;
            def->events.erase(it);
            def->EventsChanged();
        }
    }
}

CompiledScriptEntry g_entries[] = {
    {"gml_Object_record", reinterpret_cast<void*>(&Record), nullptr},
    {"gml_Object_recurse", reinterpret_cast<void*>(&Recurse), nullptr},
    {"gml_Object_nest", reinterpret_cast<void*>(&Nest), nullptr},
    {"gml_Object_unlink", reinterpret_cast<void*>(&Unlink), nullptr},
    {"gml_Object_throw", reinterpret_cast<void*>(&Throw), nullptr},
    {"gml_Object_meddle", reinterpret_cast<void*>(&Meddle), nullptr},
};
CompiledNameRecord* g_noNames[] = {nullptr};

int Fill(CompiledCodeLinkage* l) {
    l->scriptEntryCount = 6;
    l->scripts = g_entries;
    l->variables = g_noNames;
    l->functions = g_noNames;
    return 0;
}

bool RoomExists() { return g_roomExists; }
bool RoomPersistent() { return g_roomPersistent; }

constexpr int kRecord = 0, kRecurse = 1, kNest = 2, kUnlink = 3, kThrow = 4, kMeddle = 5;

class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        CompiledLinkage_Load(Fill);
        savedAccess = Instance_GetWorldAccess();
        access = InstanceWorldAccess{};
        access.roomExists = RoomExists;
        Instance_SetWorldAccess(&access);
        Event_SetRoomPersistentQuery(RoomPersistent);
        g_roomExists = true;
        g_roomPersistent = false;
        g_seen.clear();
        Run_SetNewRoom(-1);
        Error_SetSuppressed(true);
        Error_SetHappened(false);
        GameData_ClearLoadError();
        Object_Init();
        // 0 parent: Step records, Alarm 0 recurses, Create records,
        //   Draw records, User event 0 nests (Create), Other 4 records,
        //   CleanUp records.
        // 1 child of 0: Step not its own, Destroy records, Keyboard 65 nests.
        //   User event 1 unlinks self; user event 2 throws.
        // 2: Step meddles with other instances.
        twdata::Object parent;
        parent.name = "o_parent";
        parent.events = {{3, 0, kRecord}, {2, 0, kRecurse}, {0, 0, kRecord},  {8, 0, kRecord},
                         {7, 10, kNest},  {7, 4, kRecord},  {12, 0, kRecord}, {7, 11, kUnlink},
                         {7, 12, kThrow}};
        twdata::Object child;
        child.name = "o_child";
        child.parent = 0;
        child.events = {{1, 0, kRecord}, {5, 65, kNest}};
        twdata::Object meddler;
        meddler.name = "o_meddler";
        meddler.events = {{3, 0, kMeddle}};
        twdata::Writer w;
        w.SetGeneral(twdata::General{});
        twdata::AddObjects(w, {parent, child, meddler});
        ASSERT_TRUE(w.Build(&image));
        g_GameDataFile.version = w.FormatVersion();
        ASSERT_TRUE(Object_Load(image.data(), image.size(), w.ChunkOffset("OBJT"), w.ChunkLength("OBJT")));
        inst.object_index = 1;
        inst.instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
    }
    void TearDown() override {
        Object_FreeAll();
        Instance_SetWorldAccess(savedAccess);
        Event_SetRoomPersistentQuery(nullptr);
        Run_SetNewRoom(-1);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        CompiledLinkage_Free();
        g_GameDataFile.version = 0;
        g_changeTarget = g_deactivateTarget = g_lateTarget = nullptr;
    }

    std::vector<uint8_t> image;
    const InstanceWorldAccess* savedAccess = nullptr;
    InstanceWorldAccess access{};
    CInstance inst;
};

TEST_F(EventTest, InheritedEventRunsWithItsOwnerAsEventObject) {
    g_currentEventObject = 77;
    g_currentEventType = 5;
    g_currentEventNumber = 9;
    PerformEvent(&inst, &inst, 1, 3, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].self, &inst);
    EXPECT_EQ(g_seen[0].object, 0) << "the parent declared the Step event";
    EXPECT_EQ(g_seen[0].type, 3);
    EXPECT_EQ(g_seen[0].number, 0);
    EXPECT_EQ(g_seen[0].depth, 1);
    EXPECT_EQ(g_currentEventObject, 77);
    EXPECT_EQ(g_currentEventType, 5);
    EXPECT_EQ(g_currentEventNumber, 9);
    EXPECT_EQ(g_eventRecursionDepth, 0);

    PerformEvent(&inst, &inst, 1, 1, 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].object, 1);
    // Missing events and missing objects do nothing.
    PerformEvent(&inst, &inst, 1, 3, 2);
    PerformEvent(&inst, &inst, 42, 3, 0);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(EventTest, NestedEventsSeeTheirOwnGlobalsAndTheOuterOnesComeBack) {
    g_nestedType = 0;  // Create, declared by the parent
    PerformEvent(&inst, &inst, 1, 5, 65);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].object, 1);
    EXPECT_EQ(g_seen[0].type, 5);
    EXPECT_EQ(g_seen[0].number, 65);
    EXPECT_EQ(g_seen[1].object, 0);
    EXPECT_EQ(g_seen[1].type, 0);
    EXPECT_EQ(g_seen[1].depth, 2);
    EXPECT_EQ(g_seen[2].object, 1);
    EXPECT_EQ(g_seen[2].type, 5);
    EXPECT_EQ(g_seen[2].number, 65);
    EXPECT_EQ(g_seen[2].depth, 1);
}

TEST_F(EventTest, RecursionStopsAtDepth32AndTheOuterEventsGoOn) {
    const int before = Error_RaisedCount();
    PerformEvent(&inst, &inst, 1, 2, 0);
    EXPECT_EQ(g_seen.size(), static_cast<size_t>(EVENT_MAX_DEPTH));
    EXPECT_EQ(g_seen.back().depth, EVENT_MAX_DEPTH);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(),
                 "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(g_eventRecursionDepth, 0);
    // Dispatch works again afterwards.
    g_seen.clear();
    PerformEvent(&inst, &inst, 1, 3, 0);
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(EventTest, GatesWhileARoomChangeIsPending) {
    struct Case {
        const char* what;
        int type, subtype;
        bool instPersistent, roomPersistent;
        bool runs;
    };
    const Case cases[] = {
        {"step, nothing persistent", 3, 0, false, false, false},
        {"step, persistent instance", 3, 0, true, false, false},
        {"draw, persistent room", 8, 0, false, true, false},
        {"create, nothing persistent", 0, 0, false, false, false},
        {"create, persistent instance", 0, 0, true, false, true},
        {"destroy, persistent room", 1, 0, false, true, true},
        {"other, persistent room", 7, 4, false, true, true},
        {"cleanup, nothing persistent", 12, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_seen.clear();
        Run_SetNewRoom(3);
        g_roomPersistent = c.roomPersistent;
        if (c.instPersistent)
            inst.instanceFlags |= INSTANCE_FLAG_PERSISTENT;
        else
            inst.instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
        PerformEvent(&inst, &inst, 1, c.type, c.subtype);
        EXPECT_EQ(g_seen.size(), c.runs ? 1u : 0u);
        // The ungated form ignores the pending change.
        g_seen.clear();
        PerformEventUngated(&inst, &inst, 1, c.type, c.subtype);
        EXPECT_EQ(g_seen.size(), 1u);
    }
}

TEST_F(EventTest, NoRoomOrFailedCleanUpPerformsNothing) {
    g_roomExists = false;
    PerformEvent(&inst, &inst, 1, 3, 0);
    EXPECT_TRUE(g_seen.empty());
    g_roomExists = true;
    Error_SetHappened(true);
    PerformEvent(&inst, &inst, 1, 12, 0);
    EXPECT_TRUE(g_seen.empty());
    PerformEvent(&inst, &inst, 1, 3, 0);
    EXPECT_EQ(g_seen.size(), 1u) << "only CleanUp is held back by a failed run";
}

TEST_F(EventTest, NonInstanceSelfRaisesButTheEventStillRuns) {
    CInstance fake;
    fake.objectKind = OBJECT_KIND_STRUCT;
    const int before = Error_RaisedCount();
    PerformEvent(&fake, &fake, 1, 3, 0);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "Attempt to dispatch event on non-instance object");
    EXPECT_EQ(g_seen.size(), 1u);
    fake.objectKind = OBJECT_KIND_INSTANCE;
}

TEST_F(EventTest, EventPerformUsesTheInstancesObject) {
    Event_Perform(nullptr, nullptr, 3, 0);
    EXPECT_TRUE(g_seen.empty());
    Event_Perform(&inst, &inst, 1, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].object, 1);
}

TEST_F(EventTest, EventCodeRunsWithTheRelativeFlagCleared) {
    g_argumentRelative = true;
    g_nestedType = 0;
    PerformEvent(&inst, &inst, 1, 5, 65);
    ASSERT_EQ(g_seen.size(), 3u);
    for (const Seen& s : g_seen) EXPECT_FALSE(s.relative);
    EXPECT_TRUE(g_argumentRelative) << "the outer value comes back";
    // Also when a script exception leaves the event.
    g_argumentRelative = false;
    g_currentEventType = 8;
    g_currentEventObject = 3;
    EXPECT_THROW(PerformEvent(&inst, &inst, 1, 7, 12), ZVTWLException);
    EXPECT_FALSE(g_argumentRelative);
    EXPECT_EQ(g_eventRecursionDepth, 0);
    EXPECT_EQ(g_currentEventType, 8);
    EXPECT_EQ(g_currentEventObject, 3);
    // Nothing catches it above Event_Perform: the game ends with exit code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Event_Perform(&inst, &inst, 7, 12), ::testing::ExitedWithCode(1), "");
    g_argumentRelative = false;
}

TEST_F(EventTest, NullSelfIsReportedAndRunsNothing) {
    const int before = Error_RaisedCount();
    PerformEvent(nullptr, nullptr, 1, 3, 0);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "Attempt to dispatch event on non-instance object");
    EXPECT_TRUE(g_seen.empty());
}

// A small room list for Event_PerformAll.
CInstance* g_activeHead = nullptr;
CInstance* ActiveHead() { return g_activeHead; }

TEST_F(EventTest, PerformAllWalksTheActiveListSkippingThoseThatTakeNoPart) {
    struct Case {
        const char* what;
        uint32_t middleFlags;
        int newRoom;
        bool room;
        size_t runs;
    };
    const Case cases[] = {
        {"all take part", 0, -1, true, 3},
        {"marked for removal", 0x1, -1, true, 2},
        {"deactivated", 0x2, -1, true, 2},
        {"destroy pending", 0x100000, -1, true, 2},
        {"room change pending", 0, 4, true, 0},
        {"no room", 0, -1, false, 0},
    };
    access.roomActiveHead = ActiveHead;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance a, b, d;
        for (CInstance* i : {&a, &b, &d}) i->object_index = 0;
        a.nextInRoom = &b;
        b.nextInRoom = &d;
        b.instanceFlags |= c.middleFlags;
        g_activeHead = &a;
        g_roomExists = c.room;
        Run_SetNewRoom(c.newRoom);
        g_seen.clear();
        Event_PerformAll(3, 0);
        ASSERT_EQ(g_seen.size(), c.runs);
        if (c.runs == 3) {
            EXPECT_EQ(g_seen[0].self, &a);
            EXPECT_EQ(g_seen[1].self, &b);
            EXPECT_EQ(g_seen[2].self, &d);
        }
        if (c.runs == 2) {
            EXPECT_EQ(g_seen[1].self, &d);
        }
    }
    // The next instance is taken before the event runs: an event that takes
    // its instance out of the list does not end the walk.
    Run_SetNewRoom(-1);
    g_roomExists = true;
    CInstance a, b;
    a.object_index = b.object_index = 0;
    a.nextInRoom = &b;
    g_activeHead = &a;
    g_seen.clear();
    Event_PerformAll(7, 11);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].self, &b);
    g_activeHead = nullptr;
}

// A walk over an object's list of instances performs the event on each as a
// dispatch per instance would: each instance's own object and inherited
// event, those deactivated or made after the walk began passed by, changes
// an event makes to instances further on seen when they are reached, alarms
// counted down first, and the event globals and depth of the caller back
// afterwards.
TEST_F(EventTest, AWalkOverAnInstanceListPerformsAsEachDispatchWould) {
    constexpr int64_t kStamp = 10;
    struct Case {
        const char* what;
        int type, subtype, alarm;
        // Per instance: object, flags, creation stamp, alarm value.
        std::vector<std::array<int, 4>> instances;
        int meddleChange = -1, meddleDeactivate = -1, meddleLate = -1;  // targets by position
        int newRoom = -1;
        std::vector<int> runs;  // positions that ran, in order
        std::vector<int> owners;  // the event object each run saw
        bool takeOwnStep = false;  // the meddler takes its object's Step event away
    };
    const Case cases[] = {
        {"each instance in list order", 3, 0, -1, {{0, 0, 0, -1}, {0, 0, 5, -1}, {0, 0, 10, -1}}, -1, -1, -1, -1,
         {0, 1, 2}, {0, 0, 0}},
        {"a child runs the parent's event as its owner's", 3, 0, -1, {{1, 0, 0, -1}, {0, 0, 0, -1}}, -1, -1, -1, -1,
         {0, 1}, {0, 0}},
        {"deactivated, marked and made after the walk began are passed by", 3, 0, -1,
         {{0, 0x2, 0, -1}, {0, 0x1, 0, -1}, {0, 0x100000, 0, -1}, {0, 0, 11, -1}, {0, 0, 0, -1}}, -1, -1, -1, -1,
         {4}, {0}},
        {"an object without the event runs nothing", 1, 0, -1, {{0, 0, 0, -1}, {1, 0, 0, -1}}, -1, -1, -1, -1, {1},
         {1}},
        {"changes an event makes are seen further on", 3, 0, -1,
         {{2, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}}, 1, 2, 3, -1, {0, 4},
         {2, 0}},
        {"alarms count down first and fire at 0", 7, 4, 0,
         {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, -1}, {0, 0, 0, 0}, {0, 0x2, 0, 1}}, -1, -1, -1, -1, {0}, {0}},
        {"a pending room change stops steps", 3, 0, -1, {{0, 0, 0, -1}, {1, 0, 0, -1}}, -1, -1, -1, 4, {}, {}},
        {"a pending room change lets other events of the kinds allowed through only for persistent ones", 7, 4,
         -1, {{0, 0, 0, -1}, {0, INSTANCE_FLAG_PERSISTENT, 0, -1}}, -1, -1, -1, 4, {1}, {0}},
        {"an event that takes its object's event away stops that object's next instances", 3, 0, -1,
         {{2, 0, 0, -1}, {2, 0, 0, -1}, {0, 0, 0, -1}, {2, 0, 0, -1}}, -1, -1, -1, -1, {0, 2}, {2, 0}, true},
    };
    // Each case also runs behind a long run of deactivated instances that
    // hold a variable: what a walk fetches ahead of each event must not
    // change what a long list runs.
    for (const int pad : {0, 1100}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(pad);
            const size_t first = static_cast<size_t>(pad);
            std::vector<CInstance> instances(first + c.instances.size());
            std::vector<ObjectInstanceNode> nodes(instances.size());
            for (size_t k = 0; k < instances.size(); ++k) {
                const std::array<int, 4> spec = k < first ? std::array<int, 4>{0, 0x2, 0, -1} : c.instances[k - first];
                instances[k].object_index = spec[0];
                instances[k].instanceFlags = (instances[k].instanceFlags & ~INSTANCE_FLAG_PERSISTENT) |
                                             static_cast<uint32_t>(spec[1]);
                instances[k].creationStamp = spec[2];
                instances[k].alarm[0] = spec[3];
                if (k < first || k % 2 == 0) instances[k].GetOwnVariableRef(VARIABLE_ID_BASE + static_cast<int>(k % 7));
                nodes[k].instance = &instances[k];
                if (k + 1 < nodes.size()) nodes[k].next = &nodes[k + 1];
            }
            auto target = [&](int at) { return at < 0 ? nullptr : &instances[first + static_cast<size_t>(at)]; };
            g_changeTarget = target(c.meddleChange);
            g_deactivateTarget = target(c.meddleDeactivate);
            g_lateTarget = target(c.meddleLate);
            Run_SetNewRoom(c.newRoom);
            g_currentEventObject = 77;
            g_currentEventType = 5;
            g_currentEventNumber = 9;
            g_pCurrentEventObjectName = "outer";
            g_seen.clear();
            g_takeOwnStep = c.takeOwnStep;
            Event_PerformOnInstanceList(&nodes[0], c.type, c.subtype, kStamp, c.alarm);
            Run_SetNewRoom(-1);
            g_takeOwnStep = false;
            if (g_takenStep != nullptr) {
                CObjectDef* meddler = Object_Get(2);
                meddler->events[Event_Key(3, 0)] = g_takenStep;
                meddler->EventsChanged();
                g_takenStep = nullptr;
            }
            ASSERT_EQ(g_seen.size(), c.runs.size());
            for (size_t r = 0; r < c.runs.size(); ++r) {
                EXPECT_EQ(g_seen[r].self, &instances[first + static_cast<size_t>(c.runs[r])]) << "run " << r;
                EXPECT_EQ(g_seen[r].object, c.owners[r]) << "run " << r;
                const char* const ownerNames[] = {"o_parent", "o_child", "o_meddler"};
                EXPECT_EQ(g_seen[r].objectName, ownerNames[c.owners[r]]) << "run " << r;
                EXPECT_EQ(g_seen[r].type, c.type);
                EXPECT_EQ(g_seen[r].number, c.subtype);
                EXPECT_EQ(g_seen[r].depth, 1);
                EXPECT_FALSE(g_seen[r].relative);
            }
            if (c.alarm >= 0) {
                // Every instance that takes part counted its alarm down once;
                // -1 stays, and the deactivated ones were not counted.
                const int expected[] = {0, 1, -1, -1, 1};
                for (size_t k = 0; k < instances.size(); ++k)
                    EXPECT_EQ(instances[k].alarm[0], k < first ? -1 : expected[k - first]) << k;
            }
            EXPECT_EQ(g_currentEventObject, 77);
            EXPECT_EQ(g_currentEventType, 5);
            EXPECT_EQ(g_currentEventNumber, 9);
            EXPECT_STREQ(g_pCurrentEventObjectName, "outer");
            EXPECT_EQ(g_eventRecursionDepth, 0);
        }
    }
    g_pCurrentEventObjectName = nullptr;

    // At the depth limit every instance is refused with the depth error, and
    // the walk leaves the depth as it found it.
    CInstance a, b;
    a.object_index = b.object_index = 0;
    ObjectInstanceNode second{nullptr, nullptr, &b};
    ObjectInstanceNode first{&second, nullptr, &a};
    g_seen.clear();
    const int before = Error_RaisedCount();
    g_eventRecursionDepth = EVENT_MAX_DEPTH;
    Event_PerformOnInstanceList(&first, 3, 0, kStamp, -1);
    EXPECT_EQ(g_eventRecursionDepth, EVENT_MAX_DEPTH);
    g_eventRecursionDepth = 0;
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Error_RaisedCount(), before + 2);
    // An empty list does nothing.
    Event_PerformOnInstanceList(nullptr, 3, 0, kStamp, -1);
    EXPECT_TRUE(g_seen.empty());
}

// With the room module's own access installed, a walk reads the room from the
// module: an event that leaves the room stops the instances after it. An
// event that installs another access is answered by that access's query for
// the rest of the walk, and one that suppresses events stops the rest. The
// module's access is registered (the walk's quick gate is open at the start)
// or not (every gate is asked): each change an event makes must shut the
// quick gate for the instances after it.
TEST_F(EventTest, AWalkAsksTheRoomOfTheAccessInstalledAtEachInstance) {
    static const InstanceWorldAccess kModuleAccess = [] {
        InstanceWorldAccess a{};
        a.roomExists = Room_HasCurrent;
        return a;
    }();
    struct Case {
        const char* what;
        bool leaveRoom;
        bool swapToTestAccess;  // else stays on the module's
        bool testRoomExists;    // the test access's answer after the swap
        bool suppress;
        std::vector<int> runs;
    };
    const Case cases[] = {
        {"the room stays", false, false, false, false, {0, 1, 2}},
        {"the first event leaves the room", true, false, false, false, {0}},
        {"the first event installs an access that has a room", true, true, true, false, {0, 1, 2}},
        {"the first event installs an access without a room", false, true, false, false, {0}},
        {"the first event suppresses events", false, false, false, true, {0}},
    };
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "registered module access" : "unregistered module access");
        Event_SetModuleAccess(registered ? &kModuleAccess : nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            CRoom* room = new CRoom();
            Room_SetCurrent(room, -1);
            Instance_SetWorldAccess(&kModuleAccess);
            EXPECT_EQ(Event_QuickGateOpen(), registered);
            g_roomExists = c.testRoomExists;
            // The meddler runs first and meddles once; two of its object's
            // instances follow.
            CInstance instances[3];
            ObjectInstanceNode nodes[3];
            for (int k = 0; k < 3; ++k) {
                instances[k].object_index = k == 0 ? 2 : 0;
                nodes[k].instance = &instances[k];
                nodes[k].next = k < 2 ? &nodes[k + 1] : nullptr;
            }
            g_leaveRoom = c.leaveRoom;
            g_swapAccess = c.swapToTestAccess ? &access : nullptr;
            g_suppress = c.suppress;
            g_seen.clear();
            Event_PerformOnInstanceList(&nodes[0], 3, 0, 0, -1);
            g_leaveRoom = false;
            g_swapAccess = nullptr;
            g_suppress = false;
            Event_SetSuppressed(false);
            std::vector<int> runs;
            for (const Seen& seen : g_seen) runs.push_back(static_cast<int>(seen.self - instances));
            EXPECT_EQ(runs, c.runs);
            Room_SetCurrent(nullptr, -1);
            delete room;
            Instance_SetWorldAccess(&access);
            g_roomExists = true;
        }
    }
    Event_SetModuleAccess(nullptr);
}

TEST(EventNames, EventNamesForMessages) {
    Object_Init();
    Object_Add();  // index 0, "__ZVInternalObject__0"
    struct Case {
        int type, subtype;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 7, "Alarm Event for alarm 7"},
        {3, 2, " Step Event2"},
        {4, 0, "Collision Event with object __ZVInternalObject__0"},
        {4, 9, "Collision Event with object <undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 300, "Keyboard Event for <unknown> Key"},
        {6, 4, "Mouse Event for Left Pressed"},
        {6, 18, "Mouse Event for Joystick 1 Up"},
        {6, 43, "Mouse Event for Joystick 2 Button 8"},
        {6, 56, "Mouse Event for Glob Left Released"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {6, 12, "Mouse Event for <unknown>"},
        {7, 0, "Other Event: Outside Room"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 47, "Other Event: Outside View 7"},
        {7, 50, "Other Event: Boundary View 0"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 80, "Async Event: Audio Playback Ended"},
        {7, 64, "Async Event: <unknown>"},
        {8, 64, "Draw Event"},
        {9, 13, "Key Press Event for <Enter> Key"},
        {10, 112, "Key Release Event for F1 Key"},
        {11, 0, "<Unknown Event>"},
        {12, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Event_GetName(c.type, c.subtype), c.text) << c.type << "/" << c.subtype;
    Object_FreeAll();
}

TEST(EventNames, KeyNames) {
    struct Case {
        int key;
        const char* text;
    };
    const Case cases[] = {
        {0, "<no key>"},   {1, "<any key>"},   {8, "<Backspace>"}, {27, "<Escape>"}, {32, "<Space>"},
        {40, "<Down>"},    {46, "<Delete>"},   {48, "0-key"},      {57, "9-key"},    {90, "Z-key"},
        {96, "Keypad-0"},  {105, "Keypad-9"},  {106, "Keypad *"},  {108, "<unknown>"}, {111, "Keypad /"},
        {123, "F12"},      {124, "<unknown>"}, {19, "<unknown>"},  {-1, "<unknown>"}, {64, "<unknown>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Event_GetKeyName(c.key), c.text) << c.key;
}

TEST(EventNames, KeysAreSignExtendedIntoTheEventKey) {
    EXPECT_EQ(Event_Key(3, 2), (int64_t{3} << 32) | 2);
    EXPECT_EQ(Event_Key(0, -1), int64_t{-1});
    EXPECT_NE(Event_Key(4, 0), Event_Key(3, 0));
}

}  // namespace

}  // namespace Event_test
