// The base of every script-visible object: variables by id (a map or a dense
// slot array), prototype link, class name, property hooks, weak-reference list,
// collector bookkeeping and object kind; pooled allocation with one free list
// per kind; the named-property setters native code uses; native-backed structs.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/Hash.h"

class CInstance;
class CWeakRef;
struct DecRefList;

// Object kinds. The kind indexes the per-kind free lists.
enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,  // accessor pair (getter and setter functions)
    OBJECT_KIND_METHOD = 3,    // function or method value (CScriptRef)
    OBJECT_KIND_PROPERTY = 4,  // native "Property" accessor
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,  // root container and collector proxies
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_TRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVE_CHANNEL = 12,
    OBJECT_KIND_ANIMCURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACK_KEY = 16,
    OBJECT_KIND_TRACK_EVAL_NODE = 18,
    OBJECT_KIND_NINESLICE = 20,
    OBJECT_KIND_FILTER_HOST = 21,
    OBJECT_KIND_EFFECT_INSTANCE = 22,
    OBJECT_KIND_SKELETON_SKIN = 23,
    OBJECT_KIND_AUDIO_BUS = 24,
    OBJECT_KIND_AUDIO_EFFECT = 25,
};
constexpr int OBJECT_KIND_COUNT = 26;

// Object flags.
constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 0x1;
constexpr uint32_t OBJECT_FLAG_DISPOSED = 0x2;     // "@@Dispose@@" has been called
constexpr uint32_t OBJECT_FLAG_CONSTRUCTOR = 0x4;  // function objects: usable with new
constexpr uint32_t OBJECT_FLAG_GRAY = 0x10;        // on the collector's gray stack
constexpr uint32_t OBJECT_FLAG_REMEMBERED = 0x20;  // in a remembered set
constexpr uint32_t OBJECT_FLAG_STORE_PENDING = 0x40;  // arrays: element stores the collector has not seen yet

// Function types of the script layer.
// A compiled script function: (self, other, result, argc, argument pointers).
using CompiledScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// A builtin handler: (result, self, other, argc, arguments).
using BuiltinHandler = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The three property hooks (their semantics belong to property access).
class ZVObjectBase;
using GetOwnPropertyHook = void (*)(ZVObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(ZVObjectBase* object, RValue* out, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(ZVObjectBase* object, const char* name, RValue* value, bool throwOnRefusal);

// The default hooks that generic objects receive. Null until the property
// access layer installs them.
struct DefaultPropertyHooks {
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefineOwnPropertyHook defineOwnProperty = nullptr;
};
extern DefaultPropertyHooks g_DefaultPropertyHooks;

// One row of a native struct's property table.
struct NativeStructProperty {
    const char* name;
    void (*getter)(ZVObjectBase* self, RValue* result, int32_t index);
    void (*setter)(ZVObjectBase* self, const RValue* value);
};

using VariableMap = CHashMap<int, RValue*>;

// The root class: the virtual table and the slot array.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The value of a variable, searching the prototype chain.
    virtual RValue* GetVariableRef(int id) = 0;
    // The object's own value of a variable.
    virtual RValue* GetOwnVariableRef(int id) = 0;

    RValue* slots = nullptr;  // indexed by variable id when present
};

class ZVObjectBase : public CInstanceBase {
public:
    explicit ZVObjectBase(uint32_t slotCount = 0, uint32_t defaultSlotKind = VALUE_UNSET);
    // Releases the variables and slots, frees the weak-reference list (the
    // weak references it names lose their target) and leaves the object table.
    ~ZVObjectBase() override;
    ZVObjectBase(const ZVObjectBase&) = delete;
    ZVObjectBase& operator=(const ZVObjectBase&) = delete;

    // ---- virtual operations ----
    // Own map entry, else the first entry on the prototype chain (the
    // prototype's own value), else a new own entry of the default kind. A
    // "Property" accessor found there is replaced by its getter's result.
    RValue* GetVariableRef(int id) override;
    // Own map entry, created with the default kind when absent.
    RValue* GetOwnVariableRef(int id) override;
    // Marks the object and shades what it references; false when it was not
    // taken (already marked, or too old for the cycle without the force flag).
    virtual bool Mark(uint32_t* bitmap, int bitCount);
    // Marks the object only.
    virtual void MarkOnlyThis(uint32_t* bitmap, int bitCount);
    // MarkOnlyThis on the prototype and on the objects held by struct and
    // accessor values of the map and the slots.
    virtual void MarkOnlyChildren(uint32_t* bitmap, int bitCount);
    // PreFree, then FreeContents. Kinds that are not pooled delete themselves.
    virtual void Free(bool keepMap);
    // FreeContents on the collector's thread, handing references to the list.
    // Kinds that are not pooled delete themselves.
    virtual void ThreadFree(bool keepMap, DecRefList* list);
    // Clears the target of every weak reference that points here.
    virtual void PreFree();
    // The "@@Dispose@@" member when it holds an object value, else null; null
    // while the game is not running (ObjectBase_SetRunningQuery).
    virtual RValue* GetDisposeMethod();

    // ---- allocation ----
    // A pooled object of the kind when one is free, else a new one; gets a
    // table index, the new-object generation and flags = extensible.
    static ZVObjectBase* Alloc(uint32_t slotCount, uint32_t defaultSlotKind, int32_t objectKind, bool allocateSlots);
    // Deletes every object held in the per-kind free lists.
    static void DeletePooled();
    // Deletes one pooled object; false when every list is empty.
    static bool DeleteOnePooled();
    // Number of objects in a kind's free list.
    static int PooledCount(int objectKind);

    // ---- variables ----
    // Slot element for the id when there is a slot array covering it; else the
    // own map entry (created with the default kind).
    RValue* GetSlot(int id);
    // Own map entry or null; nothing is created.
    RValue* FindVariable(int id);
    static RValue* FindOrAddSlotByName(ZVObjectBase* object, const char* name);
    // Null when the name was never registered.
    static RValue* FindSlotByName(ZVObjectBase* object, const char* name);
    bool HasOwnVariable(const char* name);
    void CreateVariableMap();
    // Gives the object a new variable stamp, so that no remembered slot of
    // it is used again. Every path that takes a value block out of the map
    // (or frees the map) calls it.
    void ForgetVariableSlots() { varStamp = NewVariableStamp(); }
    // A stamp no object has had before (never 0).
    static uint64_t NewVariableStamp();
    bool IsExtensible() const { return (flags & OBJECT_FLAG_EXTENSIBLE) != 0; }

    // ---- named-property setters (nothing unless extensible) ----
    void AddString(const char* name, const char* text, uint32_t propertyFlags = 0);
    void AddRValue(const char* name, const RValue* value, uint32_t propertyFlags = 0);
    void AddInt(const char* name, int value, uint32_t propertyFlags = 0);
    void AddReal(const char* name, double value, uint32_t propertyFlags = 0);
    void AddObject(const char* name, ZVObjectBase* object, uint32_t propertyFlags = 0);
    void AddPtr(const char* name, void* pointer, uint32_t propertyFlags = 0);
    void AddInt64(const char* name, int64_t value, uint32_t propertyFlags = 0);
    void AddBool(const char* name, int value, uint32_t propertyFlags = 0);

    // Releases the slots and the map's values and clears the prototype. With
    // keepMap a map of capacity 8 or less stays attached (empty). With a
    // decref list (collector thread) references are handed to the list.
    void FreeContents(bool keepMap, DecRefList* list);
    // Appends a weak reference that targets this object (once).
    void AddWeakRef(CWeakRef* weakRef);
    // Removes every entry of the weak reference from the list.
    void RemoveWeakRef(CWeakRef* weakRef);
    // Makes this an extensible native struct with the default hooks; with a
    // cache, gives it the class prototype (made on first use from the table).
    void InitNativeStruct(ZVObjectBase** prototypeCache, const char* className, const char* prototypeClassName,
                          const NativeStructProperty* properties, int count);

    // ---- fields ----
    ZVObjectBase* next = nullptr;  // free-list links
    ZVObjectBase* prev = nullptr;
    ZVObjectBase* prototype = nullptr;
    const char* className = nullptr;
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefineOwnPropertyHook defineOwnProperty = nullptr;
    VariableMap* vars = nullptr;
    CWeakRef** weakRefs = nullptr;
    uint32_t weakRefCount = 0;
    uint32_t slotCount = 0;
    uint32_t flags = OBJECT_FLAG_EXTENSIBLE;
    uint32_t slotCapacity = 0;
    uint32_t markEpoch = 0;
    // The generation (0 to 4) and the kind share one word, which keeps the
    // object in 128 bytes.
    int16_t generation = 0;
    int16_t objectKind = OBJECT_KIND_STRUCT;
    int32_t tableIndex = -1;
    uint32_t defaultSlotKind = VALUE_UNSET;
    // Identifies this object and the value blocks of its variable map for
    // caches of variable slots: a value block keeps its address while it is
    // in the map (a rehash moves only the entries that point at it), and the
    // stamp changes whenever a block may leave the map - the contents freed,
    // the object destroyed or taken again from a free list.
    uint64_t varStamp = 0;

protected:
    // Shared tail of the subclasses' constructors: a table index and, while the
    // collector is active, the new-object generation and its index range.
    void RegisterWithCollector();
    // The slot of a name with its old value released, ready for a store;
    // null when the object is not extensible.
    RValue* PrepareNamedSlot(const char* name);
};

// Makes the object a plain struct: extensible, class "Object", the default
// hooks and the shared "[[Object]]" prototype.
// A plain struct fills a 128-byte block of the allocator's size class
// exactly: one word more would put every struct into the 256-byte class.
static_assert(sizeof(ZVObjectBase) == 128, "a plain object is one 128-byte block");

void JS_InitGenericObject(ZVObjectBase* object);
// Puts the accessor (null: undefined) into the prototype's member of that
// name, replacing what was there; the name gets a variable id if it has none.
void ObjectBase_SetAccessorMember(ZVObjectBase* proto, const char* name, ZVObjectBase* accessor);
// The shared "[[Object]]" prototype, made on first use.
ZVObjectBase* JS_GetObjectPrototype();
// Drops the cached "[[Object]]" prototype (shutdown); the collector frees it.
void JS_ForgetObjectPrototype();
// The cached "[[Object]]" prototype, or null when none has been made.
ZVObjectBase* JS_PeekObjectPrototype();
// A variable that caches a shared prototype. The collector keeps a cached
// prototype alive while it is cached (whichever root container exists, if
// any). Registered caches are nulled when the collector releases its roots or
// a new root container is made, so that a next game starts with prototypes of
// its own (the next use makes a new one).
void JS_RegisterPrototypeCache(ZVObjectBase** cache);
void JS_ForgetPrototypeCaches();
// Calls visit(context, object) for the object of every registered cache that
// holds one.
void JS_VisitPrototypeCaches(void (*visit)(void* context, ZVObjectBase* object), void* context);

// Whether the game is running, as the world answers it (it installs the
// query); without one the game counts as not running.
void ObjectBase_SetRunningQuery(bool (*running)());
