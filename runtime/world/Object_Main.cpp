/*
 * Reads object definitions from the OBJT chunk and keeps them in an ordered map with a flat array
 * beside it for quick look-ups. Object_Load frees the old table, reads the records, rejects parent
 * cycles, links parents and events, and then adds one internal object after the loaded slots. The
 * other functions look definitions up, add or delete them, and keep per-definition instance lists
 * that also cover descendants. Map, mirror and object count are shared state and have to change
 * together.
 */
#include "world/Object_Main.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "data/io/GameDataReads.h"
#include "data/io/GameHeader.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object_Class.h"

namespace {
// Object index to definition; ordered so that table walks go by index.
std::map<int, CObjectDef*>* g_table = nullptr;
// Counts slots, empty ones included, so it is also the index Object_Add hands out next.
// Object_Delete does not lower it, and the parent walks use it as their step limit.
int g_objectCount = 0;
// Zero also stands for no internal object yet, which is why Object_FreeAll looks at g_objectCount
// as well.
int g_internalIndex = 0;
bool g_anyManaged = false;
uint32_t g_spriteMarker = 0;

// The same definitions by index in a flat array, for the look-ups of every
// event; indices past kFlatLimit are found in the map only.
std::vector<CObjectDef*> g_flat;
constexpr int kFlatLimit = 1 << 20;

// Creates the map on first use, so linking or adding works even before Object_Init.
std::map<int, CObjectDef*>& Table() {
    if (g_table == nullptr) g_table = new std::map<int, CObjectDef*>();
    return *g_table;
}

// Object_Get reads these two globals inline. Resizing g_flat can move its storage, so they must be
// set again after each change or look-ups would read freed memory.
void PublishFlat() {
    g_ObjectByIndex = g_flat.data();
    g_ObjectByIndexSize = g_flat.size();
}

// Enters def (null: none) under index in the map's flat mirror.
void SetFlat(int index, CObjectDef* def) {
    if (index < 0 || index >= kFlatLimit) return;
    if (static_cast<size_t>(index) >= g_flat.size()) {
        // An index past the end already reads as null, so there is no need to grow the array to
        // store one.
        if (def == nullptr) return;
        // Entering index 7 into an empty mirror makes eight entries, with 0..6 null.
        g_flat.resize(static_cast<size_t>(index) + 1, nullptr);
    }
    g_flat[static_cast<size_t>(index)] = def;
    PublishFlat();
}

// The one way in for new definitions: Object_GetFromTable takes a null in the mirror as final
// below kFlatLimit, so a definition entered only in the map would not be found.
void AddToTable(int index, CObjectDef* def) {
    Table()[index] = def;
    SetFlat(index, def);
}

// Names the definition from prefix and index and enters it in the table. The caller has to raise
// g_objectCount itself.
CObjectDef* MakeInternal(int index, const char* prefix) {
    auto* def = new CObjectDef(index);
    char name[64];
    std::snprintf(name, sizeof name, "%s%d", prefix, index);
    def->SetName(name);
    AddToTable(index, def);
    return def;
}

// Adds a load error naming the object and the field to a failed read, so callers only need to
// return false.
bool ReadU32(const uint8_t* image, size_t size, size_t off, uint32_t* out, const char* what, int index) {
    if (GameData_ReadU32(image, size, off, out)) return true;
    GameData_Fail("OBJT", "object %d: %s at %zu is outside the file", index, what, off);
    return false;
}

bool ReadF32(const uint8_t* image, size_t size, size_t off, float* out, const char* what, int index) {
    uint32_t bits = 0;
    if (!ReadU32(image, size, off, &bits, what, index)) return false;
    // Copies the bits as they are; an assignment would convert the integer's value to a float.
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

// Reads the event table at offset off into def's own events.
bool ReadEvents(CObjectDef* def, const uint8_t* image, size_t size, size_t off) {
    // The table is a count followed by that many file offsets, one per event type. Each leads to a
    // list of the same shape, whose offsets lead to entries: a subtype word, then the actions.
    uint32_t typeCount = 0;
    if (!ReadU32(image, size, off, &typeCount, "event table", def->index)) return false;
    // Bounds the loop by the bytes left, so a damaged count is refused at once. Each offset is
    // still checked when it is read.
    if (typeCount > (size - off) / 4) {
        GameData_Fail("OBJT", "object %d: event table of %u types does not fit the file", def->index, typeCount);
        return false;
    }
    for (uint32_t type = 0; type < typeCount; ++type) {
        // Type 11 has no events: its list is not read.
        if (type == 11) continue;
        uint32_t listOff = 0;
        if (!ReadU32(image, size, off + 4 + 4ull * type, &listOff, "event type list", def->index)) return false;
        uint32_t entryCount = 0;
        if (!ReadU32(image, size, listOff, &entryCount, "event list", def->index)) return false;
        if (entryCount > (size - listOff) / 4) {
            GameData_Fail("OBJT", "object %d: event list of %u entries does not fit the file", def->index,
                          entryCount);
            return false;
        }
        for (uint32_t e = 0; e < entryCount; ++e) {
            uint32_t entryOff = 0;
            if (!ReadU32(image, size, listOff + 4 + 4ull * e, &entryOff, "event entry", def->index)) return false;
            uint32_t subtypeBits = 0;
            if (!ReadU32(image, size, entryOff, &subtypeBits, "event subtype", def->index)) return false;
            auto* ev = new CEvent;
            ev->owner = def->index;
            if (!ev->Load(image, size, static_cast<size_t>(entryOff) + 4)) {
                // The event does not belong to def yet, so it has to be freed here. Events entered
                // earlier go with def, which Object_Load deletes on failure.
                delete ev;
                GameData_Fail("OBJT", "object %d: actions of event %u/%d are outside the file", def->index, type,
                              static_cast<int32_t>(subtypeBits));
                return false;
            }
            def->SetOwnEvent(static_cast<int>(type), static_cast<int32_t>(subtypeBits), ev);
        }
    }
    return true;
}

// Fills def from the record at rec: nine words, then from version 6 a physics block with its
// points, then the event table. Where the events start thus depends on both the version and the
// point count.
bool ReadRecord(CObjectDef* def, const uint8_t* image, size_t size, size_t rec) {
    const int idx = def->index;
    uint32_t w[9] = {};
    static const char* const kWhat[9] = {"name",  "sprite",     "visible",     "managed",    "solid",
                                         "depth", "persistent", "parent index", "mask index"};
    for (int i = 0; i < 9; ++i)
        if (!ReadU32(image, size, rec + 4ull * i, &w[i], kWhat[i], idx)) return false;
    const char* name = nullptr;
    if (!GameData_ReadText(image, size, w[0], &name)) {
        GameData_Fail("OBJT", "object %d: name text at %u is outside the file", idx, w[0]);
        return false;
    }
    def->SetName(name);
    uint32_t sprite = w[1];
    // With bits 28 to 30 clear, the top bit is a marker: it is collected in g_spriteMarker and
    // removed, so 0x80000005 becomes sprite 5. A value of -1 has those bits set and passes through
    // unchanged.
    if ((sprite & 0x70000000u) == 0) {
        g_spriteMarker |= sprite & 0x80000000u;
        sprite &= 0x7fffffffu;
    }
    def->sprite = static_cast<int32_t>(sprite);
    // Visible is written both ways, whatever the new definition starts with; the other flags are
    // only switched on here.
    if (w[2] != 0) def->flags |= OBJECT_FLAG_VISIBLE; else def->flags &= ~OBJECT_FLAG_VISIBLE;
    if (w[3] != 0) {
        def->flags |= OBJECT_FLAG_MANAGED;
        // Stays true until Object_FreeAll, even if the managed object is deleted.
        g_anyManaged = true;
    }
    if (w[4] != 0) def->flags |= OBJECT_FLAG_SOLID;
    def->depth = static_cast<int32_t>(w[5]);
    if (w[6] != 0) def->flags |= OBJECT_FLAG_PERSISTENT;
    def->parentIndex = static_cast<int32_t>(w[7]);
    def->mask = static_cast<int32_t>(w[8]);

    const int version = g_GameDataFile.version;
    if (version < 6) return ReadEvents(def, image, size, rec + 36);

    uint32_t u = 0;
    if (!ReadU32(image, size, rec + 36, &u, "physics flag", idx)) return false;
    def->usesPhysics = u != 0;
    if (!ReadU32(image, size, rec + 40, &u, "physics sensor", idx)) return false;
    def->physicsSensor = u != 0;
    if (!ReadU32(image, size, rec + 44, &u, "physics shape", idx)) return false;
    def->physicsShape = static_cast<int32_t>(u);
    if (!ReadF32(image, size, rec + 48, &def->physicsDensity, "density", idx)) return false;
    if (!ReadF32(image, size, rec + 52, &def->physicsRestitution, "restitution", idx)) return false;
    if (!ReadU32(image, size, rec + 56, &u, "collision group", idx)) return false;
    // Only the low 16 bits count, read as signed: 65535 becomes -1.
    def->physicsGroup = static_cast<int16_t>(u);
    if (!ReadF32(image, size, rec + 60, &def->physicsLinearDamping, "linear damping", idx)) return false;
    if (!ReadF32(image, size, rec + 64, &def->physicsAngularDamping, "angular damping", idx)) return false;
    if (!ReadU32(image, size, rec + 68, &u, "point count", idx)) return false;
    const int32_t n = static_cast<int32_t>(u);
    size_t points = rec + 72;
    // Version 9 puts three more words before the points, which moves their start from rec + 72 to
    // rec + 84.
    if (version >= 9) {
        if (!ReadF32(image, size, rec + 72, &def->physicsFriction, "friction", idx)) return false;
        if (!ReadU32(image, size, rec + 76, &u, "awake", idx)) return false;
        def->physicsAwake = u != 0;
        if (!ReadU32(image, size, rec + 80, &u, "kinematic", idx)) return false;
        def->physicsKinematic = u != 0;
        points = rec + 84;
    }
    // The tests depend on their order: n must not be negative before it is widened, and points
    // must not pass size before the unsigned subtraction, which would otherwise wrap.
    if (n < 0 || points > size || static_cast<uint64_t>(n) * 8 > size - points) {
        GameData_Fail("OBJT", "object %d: %d physics points do not fit the file", idx, n);
        return false;
    }
    def->physicsPointCount = n;
    if (n > 0) {
        // Each point is two floats, 8 bytes. The copy below fills the whole block, so it need not
        // be cleared first.
        def->physicsPoints = static_cast<float*>(MemAllocNoClear(static_cast<size_t>(n) * 8));
        std::memcpy(def->physicsPoints, image + points, static_cast<size_t>(n) * 8);
    }
    return ReadEvents(def, image, size, points + 8ull * static_cast<size_t>(n));
}

// The first object whose parent chain comes back to an object of the chain,
// or -1.
int FindParentCycle() {
    for (auto& [index, def] : Table()) {
        // A chain without a cycle holds at most g_objectCount definitions, so one step more than
        // that must reach null. With three objects, still being on a definition after four steps
        // means a cycle.
        int steps = g_objectCount + 1;
        const CObjectDef* d = def;
        while (d != nullptr && steps-- > 0) d = d->parent;
        if (d != nullptr) return index;
    }
    return -1;
}
}  // namespace

void Object_Init() {
    Object_FreeAll();
    g_table = new std::map<int, CObjectDef*>();
}

// Rebuilds all links from the parent indices, so it can run again after a change. It works in full
// passes: all parents are set before the first definition inherits events, and all have inherited
// before collision lists are built.
void Object_LinkAll() {
    for (auto& [index, def] : Table()) {
        def->parent = nullptr;
        def->children.clear();
        def->flags &= ~OBJECT_FLAG_COLLISION_BUILT;
    }
    for (auto& [index, def] : Table()) {
        // An index outside 0..99999 means no parent.
        if (def->parentIndex < 0 || def->parentIndex > 99999) continue;
        CObjectDef* p = Object_Get(def->parentIndex);
        if (p == nullptr) continue;
        def->parent = p;
        p->children[index] = def;
    }
    const int64_t start = Timing_Time();
    for (auto& [index, def] : Table()) def->InheritEvents();
    for (auto& [index, def] : Table()) def->BuildCollisionLists();
    VerboseConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
}

bool Object_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    // A chunk read again replaces the table: the definitions of the earlier
    // read (its internal object included) are freed, none stays behind.
    Object_Init();
    uint32_t count = 0;
    // The length test comes first because length - 4 below would wrap for a shorter chunk.
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count)) {
        GameData_Fail("OBJT", "the chunk is too short for its count");
        return false;
    }
    // A chunk of 20 bytes has room for its count and four offsets, so a count of 5 is refused.
    if (count > (length - 4) / 4) {
        GameData_Fail("OBJT", "%u object offsets do not fit a chunk of %zu bytes", count, length);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off = 0;
        if (!ReadU32(image, imageSize, chunkOffset + 4 + 4ull * i, &off, "record offset", static_cast<int>(i)))
            return false;
        // Offset 0 marks an empty slot. Its index stays reserved, and Object_Get returns null for
        // it.
        if (off == 0) continue;
        auto* def = new CObjectDef(static_cast<int>(i));
        if (!ReadRecord(def, image, imageSize, off)) {
            // def is not in the table yet, so Object_FreeAll would not find it. The records read
            // before it stay in the table until then.
            delete def;
            return false;
        }
        AddToTable(static_cast<int>(i), def);
    }
    // Set before the cycle test, which takes its step limit from it.
    g_objectCount = static_cast<int>(count);
    // Sets only the parent pointers, as FindParentCycle follows them; Object_LinkAll sets them
    // again along with the children.
    for (auto& [index, def] : Table()) {
        if (def->parentIndex < 0 || def->parentIndex > 99999) continue;
        CObjectDef* p = Object_Get(def->parentIndex);
        def->parent = p;
    }
    const int cyc = FindParentCycle();
    if (cyc >= 0) {
        GameData_Fail("OBJT", "object %d: its parent chain forms a cycle", cyc);
        return false;
    }
    Object_LinkAll();
    // Added after linking, so it takes no part in inheritance. With ten slots it gets index 10,
    // the count becomes 11, and the first Object_Add returns 11.
    MakeInternal(static_cast<int>(count), "__ZVInternalObject__");
    g_internalIndex = static_cast<int>(count);
    g_objectCount = static_cast<int>(count) + 1;
    return true;
}

void Object_FreeAll() {
    if (g_table != nullptr) {
        // Drop inherited entries while every event is still alive: a
        // definition deletes only its own events.
        for (auto& [index, def] : *g_table) def->RemoveInheritedEvents();
        auto it = g_table->find(g_internalIndex);
        if (it != g_table->end() && g_objectCount > 0) {
            delete it->second;
            // Erased once deleted, so that the loop below does not delete it a second time.
            g_table->erase(it);
        }
        for (auto& [index, def] : *g_table) delete def;
        delete g_table;
        g_table = nullptr;
    }
    // Emptying and publishing the mirror makes Object_Get return null instead of pointers to the
    // freed definitions.
    g_flat.clear();
    PublishFlat();
    g_objectCount = 0;
    g_internalIndex = 0;
    g_anyManaged = false;
    g_spriteMarker = 0;
}

bool Object_Exists(int index) { return Object_Get(index) != nullptr; }

CObjectDef** g_ObjectByIndex = nullptr;
size_t g_ObjectByIndexSize = 0;

// The slow path of Object_Get, for indices beyond the published array. A negative index turns into
// a huge size_t, fails both range tests and is not found in the map.
CObjectDef* Object_GetFromTable(int index) {
    if (static_cast<size_t>(index) < g_flat.size()) return g_flat[static_cast<size_t>(index)];
    if (index >= 0 && index < kFlatLimit) return nullptr;  // the mirror holds every such index
    if (g_table == nullptr) return nullptr;
    auto it = g_table->find(index);
    return it == g_table->end() ? nullptr : it->second;
}

const char* Object_GetName(int index) {
    const CObjectDef* def = Object_Get(index);
    return def != nullptr && def->name != nullptr ? def->name : "<undefined>";
}

// Compares exact names in index order, so the lowest index wins when two objects share a name.
int Object_FindByName(const char* name) {
    if (name == nullptr || g_table == nullptr) return -1;
    for (auto& [index, def] : *g_table)
        if (def->name != nullptr && std::strcmp(def->name, name) == 0) return index;
    return -1;
}

// Follows parent indices upwards without testing def itself. If 5 has parent 3 and 3 has parent 1,
// then 1 is an ancestor of 5 but 5 is not. The step limit ends the walk even if the indices form a
// loop.
bool Object_HasAncestor(const CObjectDef* def, int index) {
    if (def == nullptr) return false;
    int steps = g_objectCount;
    int next = def->parentIndex;
    while (next >= 0 && steps-- > 0) {
        // A parent index that names no object ends the chain.
        const CObjectDef* anc = Object_Get(next);
        if (anc == nullptr) return false;
        if (next == index) return true;
        next = anc->parentIndex;
    }
    return false;
}

int Object_GetCount() { return g_objectCount; }
int Object_GetInternalIndex() { return g_internalIndex; }
bool Object_AnyManaged() { return g_anyManaged; }
uint32_t Object_GetSpriteMarker() { return g_spriteMarker; }

// Takes the next unused slot, so indices of deleted objects are not handed out again. The new
// definition is not linked here.
int Object_Add() {
    const int index = g_objectCount;
    MakeInternal(index, "__ZVInternalObject__");
    ++g_objectCount;
    return index;
}

// Returns true even when there is nothing to delete.
bool Object_Delete(int index) {
    if (g_table == nullptr) return true;
    auto it = g_table->find(index);
    if (it == g_table->end()) return true;
    CObjectDef* def = it->second;
    g_table->erase(it);
    SetFlat(index, nullptr);
    // Nothing may keep pointing at the deleted definition or its events.
    for (auto& [i, other] : *g_table) {
        other->children.erase(index);
        if (other->parent == def) other->parent = nullptr;
        // Any definition may hold inherited pointers to this object's events, not just its direct
        // children, so all maps are searched by owner. Erasing yields the next valid iterator.
        for (auto e = other->events.begin(); e != other->events.end();) {
            if (e->second != nullptr && e->second->owner == index) {
                e = other->events.erase(e);
                other->EventsChanged();
            } else {
                ++e;
            }
        }
    }
    // Comes last, because the loop above reads the owner of events that are deleted with def.
    delete def;
    return true;
}

// Enters inst in def's own list and in allInstances of def and each ancestor. If 5 has parent 3,
// an instance of 5 is in instances of 5 only, but in allInstances of both.
void Object_AddInstance(CObjectDef* def, CInstance* inst) {
    if (def == nullptr) return;
    def->instances.PushFront(inst);
    int steps = g_objectCount + 1;
    for (CObjectDef* d = def; d != nullptr && steps-- > 0; d = Object_Get(d->parentIndex)) {
        d->allInstances.PushFront(inst);
        if (d->parentIndex < 0) break;
    }
}

// Has to pass the same ancestors as Object_AddInstance did, so parentIndex must not change while
// instances are listed.
void Object_RemoveInstance(CObjectDef* def, CInstance* inst) {
    if (def == nullptr) return;
    def->instances.Remove(inst);
    int steps = g_objectCount + 1;
    for (CObjectDef* d = def; d != nullptr && steps-- > 0; d = Object_Get(d->parentIndex)) {
        d->allInstances.Remove(inst);
        if (d->parentIndex < 0) break;
    }
}

void Object_LogPrepare() { NormalConsole->Output("Preparing %d objects:\n", g_objectCount); }

void Object_ClearInstanceLists() {
    if (g_table == nullptr) return;
    for (auto& [index, def] : *g_table) {
        def->instances.Clear();
        def->allInstances.Clear();
    }
}

bool Object_GetInfo(CObjectDef* def, InstanceObjectInfo* out) {
    if (def == nullptr || out == nullptr) return false;
    out->sprite = def->sprite;
    out->mask = def->mask;
    // A float holds whole numbers exactly only up to 16777216, so larger depths may be rounded.
    out->depth = static_cast<float>(def->depth);
    out->flags = def->flags;
    out->usesPhysics = def->usesPhysics;
    return true;
}

bool Object_IsA(CObjectDef* def, int index) {
    return def != nullptr && (def->index == index || Object_HasAncestor(def, index));
}

// Nodes are handed out as untyped pointers, so a caller can walk the list without knowing the node
// type. Null goes in and comes out as null, which ends the walk.
void* Object_FirstNode(CObjectDef* def) { return def == nullptr ? nullptr : def->allInstances.head; }
void* Object_NodeNext(void* node) { return node == nullptr ? nullptr : static_cast<ObjectInstanceNode*>(node)->next; }
CInstance* Object_NodeInstance(void* node) {
    return node == nullptr ? nullptr : static_cast<ObjectInstanceNode*>(node)->instance;
}
