// The saved game state on a writer-made room: two managed instances of
// obj_m and one unmanaged obj_u. The instance section is written from the
// room and read back into it (with the id list, as a rollback does), and
// read into detached instances; value records are checked byte by byte
// where the layout is the point, and by round trip where sharing is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "script/Code_Function.h"
#include "core/ObjectBase.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/Rollback_State.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "rollback/RollbackFixture.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RollbackState_test {

namespace {

using testvalues::Str;

// Checks how managed instances and script values are turned into bytes and back. SaveSection
// writes the room's managed instances together with a list of their ids, and LoadSection reads
// both into the same room, which may by then have changed. Most tests save, alter the world, load
// and compare; others give hand-written bytes to the reader or compare the writer's output byte by
// byte. Arrays, structs and instances that refer to each other must come back as the same shared
// objects, and damaged input must end in a failed read.
constexpr int OBJ_M = 0, OBJ_U = 1;
// The ids of the placed instances. The first two are managed and take positions 0 and 1 in the
// state; the third is not saved.
constexpr int ID_A = 100001, ID_B = 100002, ID_U = 100003;

// Keeps the order in which instance events ran, each with the id of its instance, so that a test
// can tell a removal with CleanUp alone from a full destroy.
std::vector<std::string> g_events;
void twl_Object_obj_m_CleanUp_0(CInstance* self, CInstance*) { g_events.push_back("cleanup " + std::to_string(self->id)); }
void twl_Object_obj_m_Destroy_0(CInstance* self, CInstance*) { g_events.push_back("destroy " + std::to_string(self->id)); }
// The positions are the codeIndex values used in WriteGame: 0 for CleanUp, 1 for Destroy.
const TestCode kCode[2] = {TW_TEST_CODE(twl_Object_obj_m_CleanUp_0), TW_TEST_CODE(twl_Object_obj_m_Destroy_0)};
TestLinkage<2> g_linkage;
int State_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

// Builds the room with both kinds of instances, or with just the unmanaged one to get a world that
// has nothing to save.
std::vector<uint8_t> WriteGame(bool withManaged) {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object m;
    m.name = "obj_m";
    m.managed = true;
    m.events = {{.type = 12, .subtype = 0, .codeIndex = 0}, {.type = 1, .subtype = 0, .codeIndex = 1}};
    twdata::Object u;
    u.name = "obj_u";
    // The order decides the object indices and has to agree with OBJ_M = 0 and OBJ_U = 1.
    twdata::AddObjects(w, {m, u});
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    twdata::Room room;
    room.name = "rm_state";
    room.recordVersion = 2;
    if (withManaged) {
        room.instances = {{.x = 10, .y = 20, .object = OBJ_M, .id = ID_A},
                          {.x = 30, .y = 40, .object = OBJ_M, .id = ID_B},
                          {.x = 50, .y = 60, .object = OBJ_U, .id = ID_U}};
        layer.instances = {ID_A, ID_B, ID_U};
    } else {
        room.instances = {{.x = 50, .y = 60, .object = OBJ_U, .id = ID_U}};
        layer.instances = {ID_U};
    }
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

RValue StructValue(ZVObjectBase* o) { return testvalues::StructOf(o); }
// Makes a reference by id, which is written differently from a struct value that points at the
// instance itself.
RValue RefValue(int id) {
    RValue v;
    v.InitRef(id);
    return v;
}
void Set(ZVObjectBase* o, const char* name, const RValue& v) { o->AddRValue(name, &v); }
// Returns a copy of the variable, or a default value if the name is not there, so callers need not
// check for a missing slot.
RValue Var(ZVObjectBase* o, const char* name) {
    RValue* slot = ZVObjectBase::FindSlotByName(o, name);
    return slot != nullptr ? *slot : RValue();
}

// A saved section in its two parts. The bytes name instances by position, and the id list tells
// which id each position had, so a load into the room needs both.
struct Saved {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ids;
};
Saved SaveSection() {
    Saved s;
    RollbackWriteBuffer buf;
    int32_t idBytes = 0, count = 0;
    EXPECT_TRUE(Rollback_WriteManagedInstances(buf, &s.ids, &idBytes, &count));
    // The list starts with the count, so it is one entry longer than the number of instances: two
    // instances give 3 entries and 12 bytes, none gives 1 entry and 4 bytes.
    EXPECT_EQ(idBytes, count * 4 + 4);
    EXPECT_EQ(static_cast<int32_t>(s.ids.size()), count + 1);
    s.bytes = buf.bytes;
    return s;
}
bool LoadSection(const Saved& s, uint64_t frame = 0) {
    RollbackReadBuffer buf(s.bytes.data(), s.bytes.size());
    const bool ok = Rollback_ReadManagedInstances(buf, s.ids.data(), frame);
    // A complete read uses up the section to the last byte. Bytes left over would mean that writer
    // and reader disagree on the layout, so this helper suits sections that are expected to load.
    EXPECT_EQ(buf.Left(), 0u);
    return ok;
}

class RollbackStateTest : public RollbackGameTest {
protected:
    // Called by each test itself and not from SetUp, because the choice of room has to be made
    // before the game starts.
    void Start(bool withManaged = true) {
        g_events.clear();
        StartGame(WriteGame(withManaged), State_Link);
    }
};

TEST_F(RollbackStateTest, AWorldWithoutManagedInstancesWritesACountOfZeroAndRawReferences) {
    Start(false);
    const Saved s = SaveSection();
    EXPECT_EQ(s.ids, (std::vector<int32_t>{0}));
    EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    // Without instances in the state a reference keeps its raw id.
    RollbackWriteBuffer buf;
    // This writer gets no instance list, so it has no positions to offer and writes the id itself.
    // With a list, the same reference would become undefined.
    RollbackStateWriter writer;
    writer.WriteValue(buf, nullptr, RefValue(ID_U));
    const uint32_t id = ID_U;
    std::vector<uint8_t> want = {15, 0, 0, 0};
    // The expected id is taken from memory as it lies, so its bytes are in the machine's own
    // order.
    want.insert(want.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4);
    EXPECT_EQ(buf.bytes, want);
}

// Pins the byte layout of single values: four bytes of kind, then data that depends on the kind. A
// change in the writer that a round trip would hide shows up here.
TEST_F(RollbackStateTest, ValueRecordLayouts) {
    Start();
    struct Case {
        const char* what;
        RValue value;
        std::vector<uint8_t> bytes;
    };
    // The null cases set their pointer explicitly, since the point is a value whose kind promises
    // an object or text that is not there.
    RValue noText = testvalues::Kind(VALUE_STRING);
    noText.str = nullptr;
    RValue nullArray = testvalues::Kind(VALUE_ARRAY);
    nullArray.arr = nullptr;
    RValue i32 = testvalues::Kind(VALUE_INT32);
    i32.i32 = -2;
    RValue nullStruct = testvalues::Kind(VALUE_STRUCT);
    nullStruct.obj = nullptr;
    const std::vector<Case> cases = {
        {"real", RValue(1.0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"string", Str("hi"), {1, 0, 0, 0, 'h', 'i', 0}},
        {"string without text", noText, {1, 0, 0, 0, 4, 0}},
        {"null array", nullArray, {2, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"undefined", testvalues::Undef(), {5, 0, 0, 0}},
        {"struct without object", nullStruct, {6, 0, 0, 0, 1, 0, 0, 0}},
        {"int32", i32, {7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"unmanaged reference becomes undefined", RefValue(ID_U), {5, 0, 0, 0}},
        {"managed reference by position", RefValue(ID_B), {15, 0, 0, 0, 1, 0, 0, 0}},
    };
    // The order of this list defines the positions. The second instance is at index 1, which is
    // the 1 in the last record, and the unmanaged one is absent and so becomes undefined.
    std::vector<ZVObjectBase*> list = {Get(ID_A), Get(ID_B)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RollbackWriteBuffer buf;
        // Each case has its own writer, because a writer remembers the arrays and structs it has
        // written and would refer back to them.
        RollbackStateWriter writer(list);
        writer.WriteValue(buf, nullptr, c.value);
        EXPECT_EQ(buf.bytes, c.bytes);
    }
    // Read back: the text-less string is the text 0x04; a struct without
    // object the same; a null array a new empty one.
    RollbackStateReader reader;
    {
        const std::vector<uint8_t> b = {1, 0, 0, 0, 4, 0};
        RollbackReadBuffer rb(b.data(), b.size());
        RValue out;
        ASSERT_TRUE(reader.ReadValue(rb, nullptr, nullptr, &out));
        // A missing text does not come back as missing: it was written as the single character
        // 0x04 and reads as that text.
        EXPECT_STREQ(out.AsString(), "\x04");
    }
    {
        // A struct without object stays one (it is not undefined).
        const std::vector<uint8_t> b = {6, 0, 0, 0, 1, 0, 0, 0};
        RollbackReadBuffer rb(b.data(), b.size());
        // Starts out as a number so that the read has to replace both kind and content for the
        // checks to pass.
        RValue out = RValue(3.0);
        ASSERT_TRUE(reader.ReadValue(rb, nullptr, nullptr, &out));
        EXPECT_EQ(out.Kind(), VALUE_STRUCT);
        EXPECT_EQ(out.obj, nullptr);
        EXPECT_EQ(rb.Left(), 0u);
    }
    {
        const std::vector<uint8_t> b = {2, 0, 0, 0, 3, 0, 0, 0, 0};
        RollbackReadBuffer rb(b.data(), b.size());
        RValue out;
        ASSERT_TRUE(reader.ReadValue(rb, nullptr, nullptr, &out));
        ASSERT_EQ(out.Kind(), VALUE_ARRAY);
        ASSERT_NE(out.arr, nullptr);
        EXPECT_EQ(out.arr->length, 0);
    }
}

// Builds the ways in which values can be tied together: one array in two instances, a struct that
// contains itself, and pointers and references to instances inside and outside the state. After a
// load the ties must be the same, not just the contents.
TEST_F(RollbackStateTest, SharedArraysStructsAndInstanceReferencesSurviveASaveAndALoad) {
    Start();
    CInstance* a = Get(ID_A);
    CInstance* b = Get(ID_B);
    RValue shared = testvalues::Kind(VALUE_ARRAY);
    shared.arr = Array_Create(2);
    shared.arr->items[0] = RValue(7.0);
    shared.arr->items[1] = Str("seven");
    Set(a, "list", shared);
    Set(b, "list", shared);
    RValue box;
    ZVObjectBase* boxObject = JS_CreateObject(&box);
    // The struct hangs on the very instance it points to, so the writer meets that instance again
    // while still in the middle of writing it.
    Set(boxObject, "owner", StructValue(a));  // the instance being written
    Set(boxObject, "friend", StructValue(b));
    // Without a record of structs already written, following this would never end.
    Set(boxObject, "loop", box);  // a cycle
    Set(a, "box", box);
    Set(a, "target", RefValue(ID_B));
    Set(a, "outsider", RefValue(ID_U));
    Set(b, "none", testvalues::Kind(VALUE_STRUCT));  // a struct value without object
    // Differs from the 10 in the room data, so the value found after the load can only come from
    // the saved state.
    a->x = 99;

    const Saved s = SaveSection();
    EXPECT_EQ(s.ids, (std::vector<int32_t>{2, ID_A, ID_B}));
    // The array is written whole once (marker 0) and then referred to (marker 1).
    // (-1: any byte: the index.)
    const std::vector<int> arrayHead = {2, 0, 0, 0, ROLLBACK_MARKER_NEW, -1, -1, -1, -1, 2, 0, 0, 0, 0, 0, 0, 0};
    // The variable name with its terminator comes before the value. Including it ties the match to
    // the second "list", whose record holds a marker and an index but no elements.
    const std::vector<int> arrayRef = {'l', 'i', 's', 't', 0, 2, 0, 0, 0, ROLLBACK_MARKER_BACKREF, -1, 0, 0, 0};
    // Counts the places where a pattern occurs in the saved bytes. A negative entry matches any
    // byte. The end is tested by adding to i and not by subtracting from the size, which is
    // unsigned and would wrap for a short section.
    auto count = [&](const std::vector<int>& part) {
        int n = 0;
        for (size_t i = 0; i + part.size() <= s.bytes.size(); ++i) {
            bool same = true;
            for (size_t k = 0; k < part.size() && same; ++k) same = part[k] < 0 || s.bytes[i + k] == part[k];
            n += same;
        }
        return n;
    };
    EXPECT_EQ(count(arrayHead), 1);
    EXPECT_EQ(count(arrayRef), 1);

    // Change everything, then load.
    a->x = 0;
    // Plain numbers replace the arrays, structs and references, so nothing left from before the
    // save can satisfy the checks.
    Set(a, "list", RValue(0.0));
    Set(b, "list", RValue(0.0));
    Set(a, "box", RValue(0.0));
    Set(a, "target", RValue(0.0));
    Set(b, "none", RValue(0.0));
    ASSERT_TRUE(LoadSection(s));
    EXPECT_EQ(a->x, 99);
    EXPECT_EQ(Var(b, "none").Kind(), VALUE_STRUCT) << "a struct without object, not undefined";
    EXPECT_EQ(Var(b, "none").obj, nullptr);
    const RValue la = Var(a, "list"), lb = Var(b, "list");
    ASSERT_EQ(la.Kind(), VALUE_ARRAY);
    ASSERT_EQ(lb.Kind(), VALUE_ARRAY);
    // Compares the pointers: two equal copies would pass a check of the contents, but a later
    // write through one instance would no longer show in the other.
    EXPECT_EQ(la.arr, lb.arr) << "one array, shared again";
    EXPECT_EQ(la.arr->items[0].AsReal(), 7.0);
    EXPECT_STREQ(la.arr->items[1].AsString(), "seven");
    const RValue bx = Var(a, "box");
    ASSERT_NE(bx.AsObject(), nullptr);
    EXPECT_STREQ(bx.obj->className, "___struct___");
    // The load fills the existing instance and does not replace it, so the pointer taken before
    // the save is still the right one.
    EXPECT_EQ(Var(bx.obj, "owner").AsObject(), a) << "the instance being written reads as the instance being read";
    EXPECT_EQ(Var(bx.obj, "friend").AsObject(), b);
    EXPECT_EQ(Var(bx.obj, "loop").AsObject(), bx.obj) << "the cycle survives";
    const RValue target = Var(a, "target");
    ASSERT_EQ(target.Kind(), VALUE_REF);
    // The state holds position 1, and the id list turns it back into the id of the second
    // instance.
    EXPECT_EQ(static_cast<int32_t>(target.bits), ID_B);
    EXPECT_EQ(Var(a, "outsider").Kind(), VALUE_UNDEFINED) << "an unmanaged instance is not in the state";
}

TEST_F(RollbackStateTest, MethodsKeepTheirSelfOrStayUnbound) {
    Start();
    int function = -1;
    // Looks the name up before adding it, so the test can run more than once in a process without
    // registering the function twice.
    if (!Function_Find("rb_test_builtin", &function)) {
        Function_Add("rb_test_builtin", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, 0);
        ASSERT_TRUE(Function_Find("rb_test_builtin", &function));
    }
    CInstance* a = Get(ID_A);
    RValue bound, unbound;
    ASSERT_TRUE(g_rollbackHooks.makeMethod(a, function, &bound));
    ASSERT_TRUE(g_rollbackHooks.makeMethod(nullptr, function, &unbound));
    // Confirms that the two methods really differ in their self before saving; otherwise the
    // comparison at the end would prove nothing.
    ASSERT_EQ(Method_FunctionOf(&bound)->boundSelf.obj, a);
    ASSERT_NE(Method_FunctionOf(&unbound)->boundSelf.Kind(), VALUE_STRUCT);
    Set(a, "bound", bound);
    Set(a, "unbound", unbound);
    const Saved s = SaveSection();
    Set(a, "bound", RValue(0.0));
    Set(a, "unbound", RValue(0.0));
    ASSERT_TRUE(LoadSection(s));
    const RValue b = Var(a, "bound"), u = Var(a, "unbound");
    CScriptRef* bf = Method_FunctionOf(&b);
    CScriptRef* uf = Method_FunctionOf(&u);
    ASSERT_NE(bf, nullptr);
    ASSERT_NE(uf, nullptr);
    // The local value still holds the original method after the variable was overwritten, so the
    // loaded one can be compared with it.
    EXPECT_EQ(bf->native, Method_FunctionOf(&bound)->native) << "the same function";
    EXPECT_EQ(bf->boundSelf.Kind(), VALUE_STRUCT);
    EXPECT_EQ(bf->boundSelf.obj, a);
    EXPECT_NE(uf->boundSelf.Kind(), VALUE_STRUCT) << "an unbound method stays unbound";
}

TEST_F(RollbackStateTest, ALoadRemovesInstancesMadeSinceAndRecreatesThoseDestroyed) {
    Start();
    Set(Get(ID_B), "hp", RValue(3.0));
    const Saved s = SaveSection();
    // After the save: a new managed instance, and B destroyed.
    CInstance* late = Room_GetCurrent()->CreateInstance(5, 5, OBJ_M);
    ASSERT_NE(late, nullptr);
    // The id is kept because the load removes this instance, and it is looked up again by number
    // afterwards.
    const int lateId = late->id;
    Instance_Destroy(Get(ID_B), nullptr, ID_B, true, true);
    // Drops the events of the destroy above, leaving those that the load itself causes.
    g_events.clear();
    ASSERT_TRUE(LoadSection(s));
    // The late one gets CleanUp only; B comes back as a new instance of its object.
    EXPECT_EQ(g_events, (std::vector<std::string>{"cleanup " + std::to_string(lateId)}));
    // The instance can still be found by id after the load, but it is marked as removed; code that
    // looks one up must check the flags.
    EXPECT_NE(Instance_FindById(lateId)->instanceFlags & INSTANCE_FLAG_REMOVED, 0u);
    int recreated = 0;
    // Searches the room by object and flags, not by the old id, since the instance that comes back
    // is a new one. Instances that are gone may still be in the list and are skipped.
    for (CInstance* i = Room_GetCurrent()->active.head; i != nullptr; i = i->nextInRoom)
        if (i->object_index == OBJ_M && (i->instanceFlags & INSTANCE_FLAGS_GONE) == 0 && i->id != ID_A) {
            ++recreated;
            EXPECT_EQ(Var(i, "hp").AsReal(), 3.0);
            EXPECT_EQ(i->x, 30);
        }
    EXPECT_EQ(recreated, 1);
}

// Reads the records into instances that are not part of the room. No id list is passed, and the
// results come in saved order: x 10 belongs to the first, y 40 to the second.
TEST_F(RollbackStateTest, DetachedInstancesReadTheRecordsWithoutTouchingTheRoom) {
    Start();
    Set(Get(ID_A), "tag", Str("a"));
    const Saved s = SaveSection();
    const int before = Room_GetCurrent()->active.count;
    RollbackReadBuffer buf(s.bytes.data(), s.bytes.size());
    std::vector<ZVObjectBase*> out;
    ASSERT_TRUE(Rollback_ReadInstancesDetached(buf, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(static_cast<CInstance*>(out[0])->x, 10);
    EXPECT_EQ(static_cast<CInstance*>(out[1])->y, 40);
    EXPECT_STREQ(Var(out[0], "tag").AsString(), "a");
    EXPECT_EQ(Room_GetCurrent()->active.count, before);
    // The detached instances belong to the caller and are released through the hook.
    for (ZVObjectBase* o : out) g_rollbackHooks.deleteDetached(o);
}

// Malformed states: every truncation of a real state and a table of lying
// fields end with a failed read, never a crash, and a pointer is taken only
// from a state of this process.
TEST_F(RollbackStateTest, ReadsAreBoundedAndPointersAreTakenOnlyFromOwnStates) {
    Start();
    // The read errors are raised as script errors; here they are only counted.
    Error_SetSuppressed(true);
    struct Unsuppress {
        ~Unsuppress() { Error_SetSuppressed(false); }
    } unsuppress;
    // A string inside an array makes the section longer and nested, so the cuts below also fall
    // inside an array, an element and a text.
    RValue nested = testvalues::Kind(VALUE_ARRAY);
    nested.arr = Array_Create(1);
    nested.arr->items[0] = Str("deep");
    Set(Get(ID_A), "nested", nested);
    const Saved s = SaveSection();
    // Tries each proper prefix, from no bytes up to one short of the full section. The full length
    // is left out because it would succeed.
    for (size_t n = 0; n < s.bytes.size(); ++n) {
        SCOPED_TRACE(n);
        RollbackReadBuffer buf(s.bytes.data(), n);
        std::vector<ZVObjectBase*> out;
        EXPECT_FALSE(Rollback_ReadInstancesDetached(buf, &out));
        // A failed read may already have produced some instances, and these are still the caller's
        // to delete.
        for (ZVObjectBase* o : out) g_rollbackHooks.deleteDetached(o);
    }
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"array longer than the bytes", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative array length", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"back-reference to nothing", {2, 0, 0, 0, 1, 9, 0, 0, 0}},
        {"unknown marker", {2, 0, 0, 0, 7}},
        {"unknown kind", {4, 0, 0, 0}},
        {"string without terminator", {1, 0, 0, 0, 'a', 'b'}},
        {"struct of an unknown object kind", {6, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Each record gets a fresh reader, so the back-reference to index 9 cannot find an array from
    // an earlier case. The length 0x7FFFFFFF claims over two billion elements with no bytes behind
    // them, and four 0xFF bytes read as -1.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        RollbackStateReader reader;
        RollbackReadBuffer buf(b.bytes.data(), b.bytes.size());
        RValue out;
        EXPECT_FALSE(reader.ReadValue(buf, nullptr, nullptr, &out));
    }
    // Arrays nested past the limit end the read.
    std::vector<uint8_t> deep;
    // Lays kRollbackMaxDepth + 2 heads end to end. Each announces one element, and the next head
    // is that element, so every head goes one level deeper.
    for (int i = 0; i <= kRollbackMaxDepth + 1; ++i) {
        const std::vector<uint8_t> head = {2, 0, 0, 0, 3, 1, 0, 0, 0};  // a null-marked array of one element
        deep.insert(deep.end(), head.begin(), head.end());
    }
    {
        RollbackStateReader reader;
        RollbackReadBuffer buf(deep.data(), deep.size());
        RValue out;
        EXPECT_FALSE(reader.ReadValue(buf, nullptr, nullptr, &out));
    }
    // A pointer value: kept from a state of this process, undefined from elsewhere.
    const std::vector<uint8_t> ptr = {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
    // The same bytes are read twice with the flag alone changed. The read succeeds both times: a
    // pointer that may not be taken is no error, it just becomes undefined.
    for (bool trusted : {true, false}) {
        RollbackStateReader reader({}, trusted);
        RollbackReadBuffer buf(ptr.data(), ptr.size());
        RValue out;
        ASSERT_TRUE(reader.ReadValue(buf, nullptr, nullptr, &out));
        EXPECT_EQ(out.Kind(), trusted ? VALUE_PTR : VALUE_UNDEFINED);
    }
}

// The bad reference sits in a struct, one level below the instance, so the check has to look
// inside structs. The warning names the inner variable "away" and not the one that holds the
// struct.
TEST_F(RollbackStateTest, TheReferenceCheckWarnsAboutReferencesOutOfTheState) {
    Start();
    CInstance* a = Get(ID_A);
    a->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    RValue holder;
    ZVObjectBase* o = JS_CreateObject(&holder);
    Set(o, "away", RefValue(ID_U));
    Set(a, "nested_ref", holder);
    // The counterexample: this instance is managed and in the room, so no warning may mention the
    // name.
    Set(a, "near", RefValue(ID_B));
    CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    Rollback_CheckReferences();
    // The old console is put back before the checks, since the pointer would otherwise lead to a
    // local object that is gone when the test returns.
    DebugConsole = saved;
    const std::string text = console.text;
    EXPECT_NE(text.find("Warning! Object referenced in variable 'away' does not exist in the current room."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("'near'"), std::string::npos);
    EXPECT_EQ(text.find("'nested_ref'"), std::string::npos);
}

}  // namespace

}  // namespace RollbackState_test
