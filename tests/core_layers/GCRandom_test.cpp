// Randomised reachability check of the collector. Each run builds a random
// object graph (structs, arrays, method values, weak references, cycles,
// roots in the root container and in the global object), mutates it through
// the runtime's own write paths between incremental steps whose deadline a
// test clock makes pass early, and compares what the collector keeps with a
// reachability the test computes over its own model of the graph:
//  - after every step or partial collection nothing reachable is freed;
//  - after every full collection exactly the reachable objects survive, and
//    weak references read their target or undefined accordingly.
// A variant keeps every step's budget at zero and adds garbage each round, so
// that sweeps and compactions run in many slices with the mutations between
// them, and checks at the end of each such cycle that the garbage made before
// it started is gone.
// Objects are identified by a "tid" member holding their model id, read from
// the objects of the collector's table, so the test never dereferences an
// object that may have been freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScratchArena.h"
#include "core/ScriptRef.h"
#include "platform/Clock.h"
#include "script/Code_Variable.h"
#include "support/Sanitizers.h"
#include "world/Run_Main.h"

namespace GCRandom_test {

namespace {

// On the main thread every read moves time on by a fixed step, so that an
// incremental step passes its deadline after a known amount of work. The
// collector thread reads without moving it and sleeps for real (briefly), so
// it neither spins nor disturbs the main thread's steps.
class StepClock : public ClockSource {
public:
    explicit StepClock(int64_t step) : m_main(std::this_thread::get_id()), m_step(step) {}

    int64_t NowMicros() override {
        if (std::this_thread::get_id() == m_main) return m_now.fetch_add(m_step);
        return m_now.load();
    }
    void SleepMicros(int64_t micros) override {
        if (std::this_thread::get_id() == m_main) {
            if (micros > 0) m_now.fetch_add(micros);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::clamp<int64_t>(micros, 1, 200)));
    }

private:
    std::thread::id m_main;
    int64_t m_step;
    std::atomic<int64_t> m_now{0};
};

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

constexpr int kMembers = 4;              // member slots "m0".."m3" of structs, methods and weak references
constexpr int kScope = kMembers;         // a method's enclosing scope
constexpr int kSelf = kMembers + 1;      // a method's bound self
constexpr int kGlobals = 6;              // members "g0".."g5" of the global object
// Mutation rounds per run; fewer under the sanitizers, which slow the
// model's bookkeeping far more than the collector's work.
constexpr int kRounds = test_support::kAddressSanitizer || test_support::kThreadSanitizer ? 300 : 600;
constexpr size_t kCrowded = 700;         // above this many reachable objects, deletions are favoured

enum NodeKind : uint8_t { kStruct, kArray, kMethod, kWeak };
const char* KindName(NodeKind k) {
    switch (k) {
    case kStruct: return "struct";
    case kArray: return "array";
    case kMethod: return "method";
    case kWeak: return "weak reference";
    }
    return "?";
}

// One object of the model: its kind, the object each slot holds (-1: none),
// whether it is in the root container, and for a weak reference its target.
struct Node {
    NodeKind kind = kStruct;
    ZVObjectBase* obj = nullptr;  // meaningful only while !freed
    bool freed = false;           // seen to have left the collector's table
    bool root = false;
    int weakTarget = -1;
    bool weakTargeted = false;  // has been the target of a weak reference
    std::vector<int> slots;
    std::vector<int> filled;  // indices of the slots that hold a node, ascending
};

// A place that holds a value: a member or element of a node, or (holder -1)
// a member of the global object.
struct SlotRef {
    int holder;
    int index;
};

// A value to store: a node, else a number (0), a string (1) or undefined (2).
struct Value {
    int node = -1;
    int plain = 0;
};

struct Param {
    uint32_t seed;
    bool thread;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << "seed " << p.seed << (p.thread ? " with" : " without") << " the collector thread";
}

class GCRandomTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        MemoryManager::Init();
        Clock_SetSource(nullptr);
        Run_SetRunning(false);
        GC_SetHeadless(false);
        GC_Enable(true);
        GC_SetTargetFrameTime(GC_DEFAULT_TARGET_FRAME_TIME);
        GC_SetUseThreadRequested(true);
        Array_SetCopyOnWrite(true);
        CurrentArrayOwner = nullptr;

        // What the game-data loader leaves: the global object and the root
        // container in generation 4, the global object remembered.
        GC_SetLoadingPhase(true);
        global = Struct_Create(nullptr);
        g_pGlobal = global;
        global->AddObject("ObjectContainer", GC_CreateObjectContainer());
        GC_SetGlobalObject(global);
        GC_SetLoadingPhase(false);

        // Two array owners for copy on write, kept alive by the global object.
        owners[0] = nullptr;
        owners[1] = Struct_Create(nullptr);
        owners[2] = Struct_Create(nullptr);
        global->AddObject("ownerA", owners[1]);
        global->AddObject("ownerB", owners[2]);
        JS_CreateNativeFunction(NoOp, 0, false);  // makes the shared method prototype now

        tidId = Variable_GetOrAddId("tid");
        refId = Variable_GetOrAddId("ref");
        for (int i = 0; i < kMembers; ++i) memberNames.push_back("m" + std::to_string(i));
        for (int i = 0; i < kGlobals; ++i) globalNames.push_back("g" + std::to_string(i));
        for (auto& n : memberNames) memberIds.push_back(Variable_GetOrAddId(n.c_str()));
        for (auto& n : globalNames) globalIds.push_back(Variable_GetOrAddId(n.c_str()));
        globals.assign(kGlobals, -1);

        stringsBefore = RefString_LiveCount();
        if (GetParam().thread) {
            GC_StartThread();
            ASSERT_TRUE(GC_IsThreadRunning());
        }
        clock = std::make_unique<StepClock>(10);
        Clock_SetSource(clock.get());
        GC_CollectAll();
        baseLive = GC_LiveCount();
    }

    void TearDown() override {
        CurrentArrayOwner = nullptr;
        GC_StopThread();
        Clock_SetSource(nullptr);
        GC_SetTargetFrameTime(GC_DEFAULT_TARGET_FRAME_TIME);
        GC_SetUseThreadRequested(true);
        GC_ReleaseRoots();
        GC_CollectAll();
        ZVObjectBase::DeletePooled();
        GC_Reset();
        EXPECT_EQ(GC_LiveCount(), 0) << "every object is freed once the roots are released";
        EXPECT_EQ(RefString_LiveCount(), stringsBefore) << "every string of the freed objects is released";
    }

    // ---- failure reporting ----
    void Fail(const std::string& what) {
        if (failed) return;
        failed = true;
        ADD_FAILURE() << "seed " << GetParam().seed << (GetParam().thread ? " (collector thread)" : "")
                      << ", round " << round << ", " << phase << ": " << what;
    }
    std::string Describe(int id) const {
        std::ostringstream s;
        s << KindName(nodes[id].kind) << " #" << id;
        return s.str();
    }

    // ---- randomness ----
    int Rand(int n) { return n <= 1 ? 0 : static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    template <class T>
    T Pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(Rand(static_cast<int>(v.size())))];
    }

    // ---- the model ----
    int SlotCount(NodeKind k) const { return k == kMethod ? kMembers + 2 : kMembers; }

    int& ModelSlot(SlotRef s) { return s.holder < 0 ? globals[s.index] : nodes[s.holder].slots[s.index]; }

    ZVObjectBase* HolderObject(SlotRef s) const { return s.holder < 0 ? global : nodes[s.holder].obj; }

    const char* SlotName(SlotRef s) const {
        return s.holder < 0 ? globalNames[s.index].c_str() : memberNames[s.index].c_str();
    }
    bool IsNamed(SlotRef s) const {
        return s.holder < 0 || (nodes[s.holder].kind != kArray && s.index < kMembers);
    }

    // The runtime's storage of a slot (map entries are made on demand; no object is).
    RValue* ResolveSlot(SlotRef s) {
        if (s.holder < 0) return global->GetOwnVariableRef(globalIds[s.index]);
        Node& n = nodes[s.holder];
        if (n.kind == kArray) return static_cast<RefDynamicArrayOfRValue*>(n.obj)->GetItem(s.index);
        if (n.kind == kMethod && s.index == kScope) return &static_cast<CScriptRef*>(n.obj)->enclosingScope;
        if (n.kind == kMethod && s.index == kSelf) return &static_cast<CScriptRef*>(n.obj)->boundSelf;
        return n.obj->GetOwnVariableRef(memberIds[s.index]);
    }

    // The same without creating anything; null when the member does not exist.
    RValue* PeekSlot(SlotRef s) {
        if (s.holder < 0) return global->FindVariable(globalIds[s.index]);
        Node& n = nodes[s.holder];
        if (n.kind == kArray || (n.kind == kMethod && s.index >= kMembers)) return ResolveSlot(s);
        return n.obj->FindVariable(memberIds[s.index]);
    }

    // A new node of the model, with its id.
    int AddNode(Node&& n) {
        const int id = static_cast<int>(nodes.size());
        if (n.kind == kWeak) weakIds.push_back(id);
        nodes.push_back(std::move(n));
        liveIds.push_back(id);
        return id;
    }

    void SetRoot(int id, bool root) {
        Node& n = nodes[static_cast<size_t>(id)];
        if (n.root == root) return;
        n.root = root;
        const auto at = std::lower_bound(rootIds.begin(), rootIds.end(), id);
        if (root)
            rootIds.insert(at, id);
        else
            rootIds.erase(at);
    }

    // Every slot write of the model goes through here, keeping the holder's
    // list of filled slots (long arrays are mostly empty).
    void SetSlot(SlotRef s, int value) {
        int& slot = ModelSlot(s);
        if (s.holder >= 0 && (slot >= 0) != (value >= 0)) {
            std::vector<int>& f = nodes[static_cast<size_t>(s.holder)].filled;
            const auto at = std::lower_bound(f.begin(), f.end(), s.index);
            if (value >= 0)
                f.insert(at, s.index);
            else
                f.erase(at);
        }
        slot = value;
    }

    // Breadth-first search from the root container's set and the global
    // object's members. A weak reference is held by its target (the target
    // marks the weak references that point at it), not the other way round.
    // Visited marks are stamped with the search's epoch, so no table is
    // cleared per search; roots and weak references come from their own id
    // lists (ascending, as a scan of all nodes would meet them).
    void ComputeReach() {
        const size_t n = nodes.size();
        if (reachMark.size() < n) {
            reachMark.resize(n, 0);
            firstWeak.resize(n, -1);
            nextWeak.resize(n, -1);
        }
        ++reachEpoch;
        reachCount = n;
        reachCurrent = true;
        reachList.clear();
        reachWeak.clear();
        // The weak references held by each target, as linked lists.
        for (int t : weakHeads) firstWeak[static_cast<size_t>(t)] = -1;
        weakHeads.clear();
        for (int i : weakIds) {
            const Node& w = nodes[static_cast<size_t>(i)];
            if (!w.freed && w.weakTarget >= 0) {
                int& head = firstWeak[static_cast<size_t>(w.weakTarget)];
                if (head < 0) weakHeads.push_back(w.weakTarget);
                nextWeak[static_cast<size_t>(i)] = head;
                head = i;
            }
        }
        auto visit = [&](int id) {
            if (id >= 0 && reachMark[static_cast<size_t>(id)] != reachEpoch) {
                reachMark[static_cast<size_t>(id)] = reachEpoch;
                reachList.push_back(id);
            }
        };
        for (int i : rootIds)
            if (!nodes[static_cast<size_t>(i)].freed) visit(i);
        for (int g : globals) visit(g);
        for (int f : frameRoots) visit(f);
        for (size_t q = 0; q < reachList.size(); ++q) {
            const int id = reachList[q];
            const Node& node = nodes[static_cast<size_t>(id)];
            if (node.kind == kWeak) reachWeak.push_back(id);
            for (int i : node.filled) visit(node.slots[static_cast<size_t>(i)]);
            for (int w = firstWeak[static_cast<size_t>(id)]; w >= 0; w = nextWeak[static_cast<size_t>(w)]) visit(w);
        }
    }

    // Reachable when the reachability was last computed. Within a round of
    // mutations that is enough: nothing is freed before the next collection.
    bool WasReachable(int id) const {
        return id >= 0 && static_cast<size_t>(id) < reachCount && reachMark[static_cast<size_t>(id)] == reachEpoch;
    }

    // The slots that hold a node (of reachable holders and the global
    // object): the global object's in order, then each reachable holder's in
    // the order of the search. They are counted per holder, not listed.
    int ObjectSlotCount() const {
        int total = 0;
        for (int g : globals) total += g >= 0;
        for (int h : reachList) total += static_cast<int>(nodes[static_cast<size_t>(h)].filled.size());
        return total;
    }

    // One of those total (> 0) slots, each equally likely.
    SlotRef PickObjectSlot(int total) {
        int k = Rand(total);
        for (int i = 0; i < kGlobals; ++i)
            if (globals[i] >= 0 && k-- == 0) return {-1, i};
        for (int h : reachList) {
            const std::vector<int>& f = nodes[static_cast<size_t>(h)].filled;
            if (k < static_cast<int>(f.size())) return {h, f[static_cast<size_t>(k)]};
            k -= static_cast<int>(f.size());
        }
        Fail("the model's count of filled slots is wrong");
        return {-1, 0};
    }

    // The slots that hold node only (of reachable holders and the global
    // object, in the same order), into a buffer kept between calls.
    const std::vector<SlotRef>& SlotsHolding(int only) {
        slotBuf.clear();
        for (int i = 0; i < kGlobals; ++i)
            if (globals[i] == only) slotBuf.push_back({-1, i});
        for (int h : reachList) {
            const Node& n = nodes[static_cast<size_t>(h)];
            for (int i : n.filled)
                if (n.slots[static_cast<size_t>(i)] == only) slotBuf.push_back({h, i});
        }
        return slotBuf;
    }

    int RandomReachable() { return reachList.empty() ? -1 : Pick(reachList); }

    int RandomReachableWeak() { return reachWeak.empty() ? -1 : Pick(reachWeak); }

    // A slot to write into: a member of the global object now and then,
    // else a member or element (up to two past the end) of a reachable object.
    SlotRef RandomSlot() {
        if (reachList.empty() || Rand(8) == 0) return {-1, Rand(kGlobals)};
        const int h = Pick(reachList);
        const Node& n = nodes[static_cast<size_t>(h)];
        if (n.kind == kArray) return {h, Rand(static_cast<int>(n.slots.size()) + 2)};
        return {h, Rand(SlotCount(n.kind))};
    }

    Value RandomPlain() { return Value{-1, Rand(3)}; }

    // ---- writes, all through the runtime's write paths ----

    // The source value of a write, made while nothing is protected (so the
    // copy itself reports nothing to the write barrier). An array is copied
    // from a value that holds it, so that its count stays right.
    bool MakeSource(Value v, RValue* tmp) {
        if (v.node >= 0) {
            const Node& n = nodes[static_cast<size_t>(v.node)];
            if (n.kind == kArray) {
                const std::vector<SlotRef>& holders = SlotsHolding(v.node);
                if (holders.empty()) return false;
                RValue* from = ResolveSlot(Pick(holders));
                if (from->Kind() != VALUE_ARRAY || from->arr != n.obj) {
                    Fail("a slot does not hold the array the model expects (" + Describe(v.node) + ")");
                    return false;
                }
                RValue_Copy(tmp, from);
            } else {
                tmp->obj = n.obj;
                tmp->flags = 0;
                tmp->kind = VALUE_STRUCT;
            }
            return true;
        }
        switch (v.plain) {
        case 0: tmp->InitReal(static_cast<double>(Rand(1000))); break;
        case 1: RValue_InitString(tmp, "member text"); break;
        default:
            tmp->bits = 0;
            tmp->kind = VALUE_UNDEFINED;
            break;
        }
        return true;
    }

    bool WriteSlot(SlotRef s, Value v) {
        if (s.holder >= 0 && nodes[static_cast<size_t>(s.holder)].kind == kArray) {
            // An element: written through a value that holds the array.
            std::vector<SlotRef>& parents = slotBufOuter;
            parents.clear();
            for (SlotRef p : SlotsHolding(s.holder))
                if (p.holder != s.holder) parents.push_back(p);
            if (parents.empty()) return false;
            return ArrayWrite(Pick(parents), s.index, v);
        }
        return MemberWrite(s, v);
    }

    bool MemberWrite(SlotRef s, Value v) {
        // A method's enclosing scope and bound self hold structs.
        if (!IsNamed(s) && v.node >= 0 && nodes[static_cast<size_t>(v.node)].kind == kArray) return false;
        RValue tmp;
        if (!MakeSource(v, &tmp)) return false;
        ZVObjectBase* holder = HolderObject(s);
        const bool named = IsNamed(s);
        switch (Rand(named ? 4 : 2)) {
        case 0:
            GC_PushProtected(holder);
            RValue_Assign(ResolveSlot(s), &tmp);
            GC_PopProtected(1);
            break;
        case 1:
            GC_PushProtected(holder);
            ResolveSlot(s)->Assign(tmp);
            GC_PopProtected(1);
            break;
        case 2: holder->AddRValue(SlotName(s), &tmp); break;
        default:
            if (v.node >= 0 && nodes[static_cast<size_t>(v.node)].kind != kArray)
                holder->AddObject(SlotName(s), nodes[static_cast<size_t>(v.node)].obj);
            else if (v.node < 0 && v.plain == 0)
                holder->AddReal(SlotName(s), 7.0);
            else if (v.node < 0 && v.plain == 1)
                holder->AddString(SlotName(s), "named text");
            else
                holder->AddRValue(SlotName(s), &tmp);
            break;
        }
        SetSlot(s, v.node);
        return true;
    }

    // Element index of the array held by the value at parent (made by the
    // write when the value holds no array; copied first when copy on write
    // asks for it). The model follows whatever array the value holds after.
    bool ArrayWrite(SlotRef parent, int index, Value v) {
        if (!IsNamed(parent) && nodes[static_cast<size_t>(parent.holder)].kind == kMethod) return false;
        RValue tmp;
        if (!MakeSource(v, &tmp)) return false;
        RValue* pv = ResolveSlot(parent);
        const int oldNode = ModelSlot(parent);
        const bool heldArray = oldNode >= 0 && nodes[static_cast<size_t>(oldNode)].kind == kArray;
        RefDynamicArrayOfRValue* before = pv->Kind() == VALUE_ARRAY ? pv->arr : nullptr;
        if ((before != nullptr) != heldArray || (heldArray && before != nodes[static_cast<size_t>(oldNode)].obj)) {
            Fail("a slot does not hold the array the model expects");
            return false;
        }
        if (compiledStores && before != nullptr && Rand(2) == 0) {
            // What compiled code of the owning script does with an array it
            // holds in a local: it takes the element's address and assigns,
            // with nothing on the protect stack to name the array.
            CurrentArrayOwner = before->owner;
            RValue local;
            RValue_Copy(&local, pv);
            RValue* element = Array_GetElementForWrite(&local, index);
            element->Assign(tmp);
            ++localStores;
        } else {
            CurrentArrayOwner = owners[Rand(3)];
            GC_PushProtected(HolderObject(parent));
            if (Rand(2) == 0) {
                Array_SetValue(pv, &tmp, nullptr, index);
            } else {
                RValue* element = Array_GetElementForWrite(pv, index);
                GC_PushProtected(pv->arr);
                RValue_Assign(element, &tmp);
                GC_PopProtected(1);
            }
            GC_PopProtected(1);
        }
        CurrentArrayOwner = nullptr;

        RefDynamicArrayOfRValue* after = pv->Kind() == VALUE_ARRAY ? pv->arr : nullptr;
        if (after == nullptr) {
            Fail("an element write left no array in the value");
            return false;
        }
        int target = oldNode;
        if (after != before) {
            // A new array: made by the write, or a private copy of a shared one.
            Node n;
            n.kind = kArray;
            n.obj = after;
            if (before != nullptr) {
                n.slots = nodes[static_cast<size_t>(oldNode)].slots;
                n.filled = nodes[static_cast<size_t>(oldNode)].filled;
                ++copies;
            }
            target = AddNode(std::move(n));
            after->AddReal("tid", target);
            SetSlot(parent, target);
        }
        std::vector<int>& elems = nodes[static_cast<size_t>(target)].slots;
        if (static_cast<int>(elems.size()) <= index) elems.resize(static_cast<size_t>(index) + 1, -1);
        longestArray = std::max(longestArray, static_cast<int>(elems.size()));
        SetSlot({target, index}, v.node);
        if (after->GetLength() != static_cast<int>(elems.size())) {
            Fail("array length " + std::to_string(after->GetLength()) + " differs from the model's " +
                 std::to_string(elems.size()));
            return false;
        }
        return true;
    }

    // Reads a weak reference's "ref" as a script does. The value read lives
    // in the frame's scratch arena, which keeps the target alive until the
    // next frame: the model counts it as a root until then.
    const RValue* ReadRef(int w) {
        const RValue* ref = nodes[static_cast<size_t>(w)].obj->GetVariableRef(refId);
        const int t = nodes[static_cast<size_t>(w)].weakTarget;
        if (ref->Kind() == VALUE_STRUCT && t >= 0 && ref->obj == nodes[static_cast<size_t>(t)].obj) {
            frameRoots.push_back(t);
            reachCurrent = false;
        }
        return ref;
    }

    // The start of a frame: the scratch arena's values are released.
    void NextFrame() {
        ScratchArena_Reset();
        if (!frameRoots.empty()) reachCurrent = false;
        frameRoots.clear();
    }

    // ---- mutations ----

    int NewObject(NodeKind kind) {
        Node n;
        n.kind = kind;
        n.slots.assign(static_cast<size_t>(SlotCount(kind)), -1);
        switch (kind) {
        case kMethod: n.obj = JS_CreateNativeFunction(NoOp, 0, false); break;
        case kWeak: {
            const int target = RandomReachable();
            n.obj = WeakRef_Create(target >= 0 ? nodes[static_cast<size_t>(target)].obj : nullptr);
            n.weakTarget = target;
            if (target >= 0) nodes[static_cast<size_t>(target)].weakTargeted = true;
            break;
        }
        default: n.obj = Struct_Create(nullptr); break;
        }
        const int id = AddNode(std::move(n));
        nodes[static_cast<size_t>(id)].obj->AddReal("tid", id);
        if (Rand(3) == 0) nodes[static_cast<size_t>(id)].obj->AddString("note", "created");
        // Filled like a literal: references to existing objects, written into
        // an object that the running mark has not seen.
        for (int i = Rand(3); i > 0; --i) {
            const int value = RandomReachable();
            if (value >= 0) MemberWrite({id, Rand(SlotCount(kind))}, Value{value, 0});
        }
        switch (Rand(10)) {
        case 0:
            GC_AddRoot(nodes[static_cast<size_t>(id)].obj);
            SetRoot(id, true);
            break;
        case 1: break;  // garbage from the start (or, for a weak reference, held by its target only)
        default: WriteSlot(RandomSlot(), Value{id, 0}); break;
        }
        return id;
    }

    // Copies a reference to a new place and drops it from the old one: the
    // pattern an incremental mark must survive.
    void Move() {
        const int total = ObjectSlotCount();
        if (total == 0) return;
        const SlotRef s = PickObjectSlot(total);
        const int node = ModelSlot(s);
        if (WriteSlot(RandomSlot(), Value{node, 0})) WriteSlot(s, RandomPlain());
    }

    void Clear() {
        const int total = ObjectSlotCount();
        if (total > 0) WriteSlot(PickObjectSlot(total), RandomPlain());
    }

    void Retarget() {
        const int w = RandomReachableWeak();
        const int t = RandomReachable();
        if (w < 0 || t < 0) return;
        auto* weak = static_cast<CWeakRef*>(nodes[static_cast<size_t>(w)].obj);
        ZVObjectBase* target = nodes[static_cast<size_t>(t)].obj;
        weak->SetTarget(target);
        target->AddWeakRef(weak);
        nodes[static_cast<size_t>(w)].weakTarget = t;
        nodes[static_cast<size_t>(t)].weakTargeted = true;
    }

    // Reads a weak reference's "ref" and checks it against the model. While
    // the target is still there (reachable or not) it may be stored again.
    void ReadWeak(bool resurrect) {
        const int w = RandomReachableWeak();
        if (w < 0) return;
        ++weakReads;
        const int t = nodes[static_cast<size_t>(w)].weakTarget;
        const RValue* ref = ReadRef(w);
        if (ref->Kind() == VALUE_UNDEFINED) {
            if (t < 0) {
                ++weakCleared;
                return;
            }
            if (WasReachable(t))
                Fail(Describe(w) + " reads undefined while its target " + Describe(t) + " is reachable");
            else if (GC_IsInTable(nodes[static_cast<size_t>(t)].obj))
                Fail(Describe(w) + " reads undefined while its target " + Describe(t) + " is still in the table");
            nodes[static_cast<size_t>(w)].weakTarget = -1;
            ++weakCleared;
            return;
        }
        if (ref->Kind() != VALUE_STRUCT || t < 0 || ref->obj != nodes[static_cast<size_t>(t)].obj) {
            Fail(Describe(w) + " reads something other than its target");
            return;
        }
        if (!GC_IsInTable(ref->obj)) {
            Fail(Describe(w) + " still reads its target " + Describe(t) + " after the target was freed");
            return;
        }
        if (!resurrect || nodes[static_cast<size_t>(t)].kind == kArray) return;
        if (!WasReachable(t)) ++resurrected;
        if (WriteSlot(RandomSlot(), Value{t, 0})) {
            // Everything the revived object holds is reachable again: check
            // it is all there before anything of it is touched.
            phase = "after reviving " + Describe(t) + " through " + Describe(w);
            CheckSurvivors(false);
        }
    }

    void Mutate() {
        reachCurrent = false;
        phase = "mutating";
        largestGraph = std::max(largestGraph, reachList.size());
        const bool crowded = reachList.size() > kCrowded;
        if (crowded && Rand(2) == 0) {
            Clear();
            return;
        }
        const int r = Rand(100);
        if (r < 12) {
            NewObject(kStruct);
        } else if (r < 16) {
            NewObject(kMethod);
        } else if (r < 20) {
            NewObject(kWeak);
        } else if (r < 40) {
            const int node = RandomReachable();
            if (node >= 0) WriteSlot(RandomSlot(), Value{node, 0});
        } else if (r < 47) {
            Clear();
        } else if (r < 59) {
            // Element writes, making arrays where the slot holds none.
            const SlotRef s = RandomSlot();
            const int node = Rand(3) == 0 ? -1 : RandomReachable();
            const Value v = node >= 0 ? Value{node, 0} : RandomPlain();
            if (s.holder >= 0 && nodes[static_cast<size_t>(s.holder)].kind == kArray) {
                WriteSlot(s, v);
            } else {
                int length = 0;
                const int held = ModelSlot(s);
                if (held >= 0 && nodes[static_cast<size_t>(held)].kind == kArray)
                    length = static_cast<int>(nodes[static_cast<size_t>(held)].slots.size());
                // Long arrays: now and then an element a few cards past the end.
                const int past = longArrays && length < 4 * GC_ELEMENT_CARD && Rand(4) == 0 ? 3 * GC_ELEMENT_CARD : 3;
                ArrayWrite(s, Rand(length + past), v);
            }
        } else if (r < 75) {
            Move();
        } else if (r < 81) {
            const int node = RandomReachable();
            if (node >= 0) {
                GC_AddRoot(nodes[static_cast<size_t>(node)].obj);
                SetRoot(node, true);
            }
        } else if (r < 86) {
            std::vector<int> roots;
            for (int id : reachList)
                if (nodes[static_cast<size_t>(id)].root) roots.push_back(id);
            if (!roots.empty()) {
                const int id = Pick(roots);
                GC_RemoveRoot(nodes[static_cast<size_t>(id)].obj);
                SetRoot(id, false);
            }
        } else if (r < 90) {
            Retarget();
        } else {
            ReadWeak(Rand(2) == 0);
        }
        if (GC_ProtectedCount() != 0) Fail("the protect stack is unbalanced");
    }

    // ---- checks ----

    int ReadTid(ZVObjectBase* o) {
        RValue* t = o->FindVariable(tidId);
        if (t == nullptr || t->Kind() != VALUE_NUMBER) return -1;
        return static_cast<int>(t->real);
    }

    void MarkFreed(int id) {
        nodes[static_cast<size_t>(id)].freed = true;
        if (!nodes[static_cast<size_t>(id)].weakTargeted) return;
        for (int w : weakIds)
            if (nodes[static_cast<size_t>(w)].weakTarget == id) nodes[static_cast<size_t>(w)].weakTarget = -1;
    }

    // Compares the collector's table with the model. Always: every reachable
    // object is there, at the address the model knows. After a full
    // collection also: nothing unreachable is there, the live count matches,
    // weak references read right and the contents match the model.
    void CheckSurvivors(bool full) {
        if (failed) return;
        ComputeReach();
        // present is cleared where the last check set it.
        for (int id : presentIds) present[static_cast<size_t>(id)] = nullptr;
        presentIds.clear();
        if (present.size() < nodes.size()) present.resize(nodes.size(), nullptr);
        const int32_t capacity = GC_TableCapacity();
        for (int32_t i = 0; i < capacity; ++i) {
            ZVObjectBase* o = GC_TableSlot(i);
            if (o == nullptr) continue;
            if (o->tableIndex != i) {
                Fail("table slot " + std::to_string(i) + " holds an object whose index is " +
                     std::to_string(o->tableIndex));
                return;
            }
            const int tid = ReadTid(o);
            if (tid < 0) continue;
            if (tid >= static_cast<int>(nodes.size()) || nodes[static_cast<size_t>(tid)].freed ||
                present[static_cast<size_t>(tid)] != nullptr) {
                Fail("the table holds an object with the unexpected id " + std::to_string(tid));
                return;
            }
            present[static_cast<size_t>(tid)] = o;
            presentIds.push_back(tid);
        }
        // The nodes in id order: a freed one must not be reachable, a live
        // one is checked against the table. The freed nodes are only looked
        // for among the reachable ones, and the live ones come from their
        // list (ascending), which drops the nodes freed since the last check.
        std::erase_if(liveIds, [&](int id) { return nodes[static_cast<size_t>(id)].freed; });
        int freedReached = -1;  // the lowest reachable id of a freed node
        for (int id : reachList)
            if (nodes[static_cast<size_t>(id)].freed && (freedReached < 0 || id < freedReached)) freedReached = id;
        int reachable = 0;
        int reachableWeak = 0;
        for (int i : liveIds) {
            if (freedReached >= 0 && freedReached < i) break;
            const size_t id = static_cast<size_t>(i);
            Node& n = nodes[id];
            if (WasReachable(i)) {
                ++reachable;
                if (n.kind == kWeak) ++reachableWeak;
                if (present[id] != n.obj) {
                    Fail(Describe(static_cast<int>(id)) + " is reachable but was freed");
                    return;
                }
            } else if (present[id] == nullptr) {
                MarkFreed(static_cast<int>(id));
            } else if (full) {
                Fail(Describe(static_cast<int>(id)) + " is unreachable but survived a full collection");
                return;
            }
        }
        if (freedReached >= 0) {
            Fail(Describe(freedReached) + " is reachable but was freed earlier");
            return;
        }
        if (!full) return;
        ++fullChecks;
        // The objects of the setup, the reachable objects, and the "ref"
        // accessor of each reachable weak reference.
        if (GC_LiveCount() != baseLive + reachable + reachableWeak) {
            Fail("live count " + std::to_string(GC_LiveCount()) + ", expected " +
                 std::to_string(baseLive + reachable + reachableWeak));
            return;
        }
        for (int id : reachList) {
            Node& n = nodes[static_cast<size_t>(id)];
            maxGeneration = std::max<int>(maxGeneration, n.obj->generation);
            if (n.kind == kWeak) {
                const RValue* ref = ReadRef(id);
                const int t = n.weakTarget;
                const bool live = WasReachable(t);
                if (live ? (ref->Kind() != VALUE_STRUCT || ref->obj != nodes[static_cast<size_t>(t)].obj)
                         : ref->Kind() != VALUE_UNDEFINED) {
                    Fail(Describe(id) + (live ? " does not read its reachable target" : " still reads a target"));
                    return;
                }
            }
            if (n.kind == kArray &&
                static_cast<RefDynamicArrayOfRValue*>(n.obj)->GetLength() != static_cast<int>(n.slots.size())) {
                Fail(Describe(id) + " has another length than the model");
                return;
            }
            for (int i = 0; i < static_cast<int>(n.slots.size()); ++i)
                if (!SlotMatches({id, i})) return;
        }
        for (int i = 0; i < kGlobals; ++i)
            if (!SlotMatches({-1, i})) return;
    }

    bool SlotMatches(SlotRef s) {
        const RValue* v = PeekSlot(s);
        const int expected = ModelSlot(s);
        const uint32_t kind = v != nullptr ? v->Kind() : VALUE_UNSET;
        bool ok;
        if (expected < 0) {
            ok = kind != VALUE_STRUCT && kind != VALUE_ARRAY;
        } else {
            const Node& e = nodes[static_cast<size_t>(expected)];
            ok = kind == (e.kind == kArray ? VALUE_ARRAY : VALUE_STRUCT) && v->obj == e.obj;
        }
        if (!ok)
            Fail(std::string("slot ") + std::to_string(s.index) + " of " +
                 (s.holder < 0 ? std::string("the global object") : Describe(s.holder)) +
                 " does not hold what was written");
        return ok;
    }

    // ---- collections ----

    void FullCollection() {
        phase = "after a full collection";
        if (Rand(2) == 0) {
            GC_CollectAll();
        } else {
            GC_Collect(4);
            if (GC_IsThreadRunning()) {
                GC_WaitForThread();
                GC_ProcessDecRefLists();
            }
        }
        if (GC_IsMarking()) Fail("a full collection left a mark in progress");
        CheckSurvivors(true);
    }

    // Structs that nothing ever references: every cycle that starts after
    // they were made must free them.
    void MakeGarbage() {
        reachCurrent = false;
        for (int i = Rand(garbagePerRound + 1); i > 0; --i) {
            Node n;
            n.kind = kStruct;
            n.slots.assign(static_cast<size_t>(SlotCount(kStruct)), -1);
            n.obj = Struct_Create(nullptr);
            ZVObjectBase* obj = n.obj;
            const int id = AddNode(std::move(n));
            obj->AddReal("tid", id);
            garbage.push_back(id);
        }
    }

    void Collect() {
        const int r = Rand(100);
        if (r < 3 || round % 50 == 49) {
            FullCollection();
            stepsInCycle = 0;
            sweepStepsInCycle = 0;
            cycleGarbage.clear();
        } else if (r < 9) {
            const int g = Rand(4);
            phase = "after an explicit collection of generation " + std::to_string(g);
            GC_Collect(g);
            stepsInCycle = 0;
            sweepStepsInCycle = 0;
            cycleGarbage.clear();
            CheckSurvivors(false);
        } else {
            static const int64_t kBudgets[] = {0, 0, 30};
            GC_SetTargetFrameTime(garbagePerRound > 0 ? 0 : kBudgets[Rand(3)]);
            const bool starting = garbagePerRound > 0 && !GC_IsMarking();
            std::vector<std::pair<int, int>>& before = garbageBefore;  // garbage and its generation
            before.clear();
            if (starting) {
                // Freed garbage stays freed: it leaves the list for good.
                std::erase_if(garbage, [&](int id) { return nodes[static_cast<size_t>(id)].freed; });
                for (int id : garbage) before.emplace_back(id, nodes[static_cast<size_t>(id)].obj->generation);
            }
            GC_Collect(-1);
            if (starting) {
                // The garbage of the generations the new cycle collects (a
                // compaction may have promoted some of it past them).
                cycleGarbage.clear();
                for (auto [id, generation] : before)
                    if (generation <= GC_CollectingGeneration()) cycleGarbage.push_back(id);
            }
            if (GC_IsSweeping()) {
                ++sweepSlices;
                if (++sweepStepsInCycle == 2) ++multiStepSweeps;
            }
            if (!GC_IsMarking()) sweepStepsInCycle = 0;
            if (GC_IsMarking()) {
                ++stepsInCycle;
                longestCycle = std::max(longestCycle, stepsInCycle + 1);
            } else {
                if (stepsInCycle > 0) ++multiStepCycles;
                stepsInCycle = 0;
            }
            phase = "after an incremental step (collecting generation " + std::to_string(GC_CollectingGeneration()) +
                    (GC_IsMarking() ? ", mark in progress)" : ", cycle complete)");
            CheckSurvivors(false);
            if (garbagePerRound > 0 && !GC_IsMarking() && GC_StepCompleted() && !failed) {
                for (int id : cycleGarbage)
                    if (!nodes[static_cast<size_t>(id)].freed) {
                        Fail(Describe(id) + ", garbage before the cycle started, survived it");
                        break;
                    }
                if (!cycleGarbage.empty()) ++garbageCycles;
                cycleGarbage.clear();
            }
        }
        if (GetParam().thread) {
            if (Rand(60) == 0) GC_SetUseThreadRequested(!GC_GetUseThreadRequested());
            if (Rand(150) == 0) {
                GC_StopThread();
                GC_StartThread();
            }
        }
    }

    void Run() {
        rng.seed(GetParam().seed);
        for (round = 0; round < kRounds && !failed; ++round) {
            NextFrame();
            const int ops = 1 + Rand(14);
            // Mostly the reachability the last check computed still holds.
            if (!reachCurrent) ComputeReach();
            for (int k = 0; k < ops && !failed; ++k) Mutate();
            if (!failed && garbagePerRound > 0) MakeGarbage();
            if (!failed) Collect();
        }
        NextFrame();
        if (!failed) FullCollection();
    }

    ZVObjectBase* global = nullptr;
    ZVObjectBase* owners[3] = {};
    std::unique_ptr<StepClock> clock;
    int tidId = -1;
    int refId = -1;
    std::vector<std::string> memberNames, globalNames;
    std::vector<int> memberIds, globalIds;
    int64_t stringsBefore = 0;
    int32_t baseLive = 0;

    std::mt19937 rng;
    std::vector<Node> nodes;
    std::vector<int> globals;
    std::vector<int> liveIds;  // nodes not seen freed, ascending (may still hold some since freed)
    std::vector<int> rootIds;  // nodes in the root container, ascending
    std::vector<int> weakIds;  // the weak references, ascending
    // The last reachability: node id is reachable when reachMark[id] equals
    // reachEpoch and id is below reachCount (the node count then).
    std::vector<uint32_t> reachMark;
    uint32_t reachEpoch = 0;
    size_t reachCount = 0;
    // Nothing the reachability depends on has changed since it was computed
    // (a check's marking of unreachable nodes as freed changes none of it).
    bool reachCurrent = false;
    std::vector<int> reachList;  // the reachable nodes, in the order of the search
    std::vector<int> reachWeak;  // the weak references among them, in the same order
    std::vector<int> firstWeak, nextWeak;
    std::vector<int> weakHeads;  // targets whose firstWeak entry is set
    std::vector<ZVObjectBase*> present;  // CheckSurvivors: the table's object of each node id
    std::vector<int> presentIds;         // the ids it set
    std::vector<SlotRef> slotBuf, slotBufOuter;  // scratch lists of slots
    std::vector<std::pair<int, int>> garbageBefore;
    std::vector<int> frameRoots;  // targets of weak references read this frame
    bool compiledStores = false;  // element stores also made as compiled code makes them
    bool longArrays = false;      // arrays grow to several cards of elements
    int garbagePerRound = 0;      // at most this many unreferenced structs made each round
    std::vector<int> garbage;     // the unreferenced structs
    std::vector<int> cycleGarbage;  // those made before the running cycle started

    bool failed = false;
    int round = 0;
    std::string phase = "setting up";

    // What the run exercised.
    int stepsInCycle = 0;
    int multiStepCycles = 0;
    int longestCycle = 0;
    size_t largestGraph = 0;
    int fullChecks = 0;
    int maxGeneration = 0;
    int weakReads = 0;
    int weakCleared = 0;
    int resurrected = 0;
    int copies = 0;
    int localStores = 0;
    int longestArray = 0;
    int sweepSlices = 0;
    int sweepStepsInCycle = 0;  // steps of the running cycle that ended with its sweep unfinished
    int multiStepSweeps = 0;    // cycles whose sweep outlasted two steps
    int garbageCycles = 0;
};

TEST_P(GCRandomTest, SurvivorsMatchTheModelsReachability) {
    Run();
    ASSERT_FALSE(failed);
    // The run must have exercised what it is meant to: marks spread over
    // several steps, promotion up to generation 3, and many full checks.
    EXPECT_GT(multiStepCycles, 0);
    EXPECT_EQ(maxGeneration, 3);
    EXPECT_GE(fullChecks, kRounds / 50);
    RecordProperty("multi_step_cycles", multiStepCycles);
    RecordProperty("longest_cycle_steps", longestCycle);
    RecordProperty("largest_graph", static_cast<int>(largestGraph));
    RecordProperty("weak_reads", weakReads);
    RecordProperty("weak_cleared", weakCleared);
    RecordProperty("revived", resurrected);
    RecordProperty("array_copies", copies);
    RecordProperty("objects", static_cast<int>(nodes.size()));
}

// Element stores made as compiled code makes them: through the address of an
// element of an array held in a local, with no holder on the protect stack.
// The collector must still see every object stored that way, also when the
// array is older than what is stored or already marked in a running cycle.
TEST_P(GCRandomTest, StoresThroughLocalArraysKeepWhatTheyStore) {
    compiledStores = true;
    Run();
    ASSERT_FALSE(failed);
    EXPECT_GT(localStores, kRounds / 10);
    EXPECT_GT(multiStepCycles, 0);
    RecordProperty("local_stores", localStores);
}

// Every step with a zero budget and up to 200 unreferenced structs a round:
// the sweeps and compactions run in many slices, with mutations, allocations
// and stores between them; nothing reachable may be freed after any slice,
// and each cycle frees the garbage made before it started.
TEST_P(GCRandomTest, SlicedSweepsFreeOnlyGarbage) {
    garbagePerRound = 200;
    compiledStores = true;
    Run();
    ASSERT_FALSE(failed);
    // Several cycles had their sweep spread over three steps or more.
    EXPECT_GE(multiStepSweeps, 5);
    EXPECT_GT(garbageCycles, 0);
    EXPECT_EQ(maxGeneration, 3);
    RecordProperty("sweep_slices", sweepSlices);
    RecordProperty("multi_step_sweeps", multiStepSweeps);
    RecordProperty("garbage_cycles", garbageCycles);
}

// Element stores as compiled code makes them into arrays several cards long,
// with the sliced sweeps' zero budget: the collector reports only the cards
// stored into and must still see every object stored that way, whichever
// card it went into. Run with more seeds than the other variants.
class GCRandomCardTest : public GCRandomTest {};

TEST_P(GCRandomCardTest, StoresIntoLongArraysAreReportedByTheirCards) {
    garbagePerRound = 50;
    compiledStores = true;
    longArrays = true;
    Run();
    ASSERT_FALSE(failed);
    EXPECT_GT(localStores, kRounds / 10);
    EXPECT_GT(longestArray, 2 * GC_ELEMENT_CARD);
    EXPECT_GT(multiStepCycles, 0);
    RecordProperty("local_stores", localStores);
    RecordProperty("longest_array", longestArray);
}

std::vector<Param> AllParams() {
    std::vector<Param> out;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        out.push_back({seed, false});
        out.push_back({seed, true});
    }
    return out;
}

std::vector<Param> CardParams() {
    std::vector<Param> out;
    for (uint32_t seed = 101; seed <= 160; ++seed) out.push_back({seed, seed % 2 == 0});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GCRandomCardTest, ::testing::ValuesIn(CardParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return "Seed" + std::to_string(info.param.seed) +
                                    (info.param.thread ? "WithThread" : "WithoutThread");
                         });

INSTANTIATE_TEST_SUITE_P(Seeds, GCRandomTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return "Seed" + std::to_string(info.param.seed) +
                                    (info.param.thread ? "WithThread" : "WithoutThread");
                         });

}  // namespace

}  // namespace GCRandom_test
