// The object definition: the template of instances, its events (own and
// inherited), its parent and children and the lists of its live instances.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

class CInstance;
class CEvent;

// Flags of an object definition.
constexpr uint32_t OBJECT_FLAG_SOLID = 0x1;
constexpr uint32_t OBJECT_FLAG_VISIBLE = 0x2;
constexpr uint32_t OBJECT_FLAG_PERSISTENT = 0x4;
constexpr uint32_t OBJECT_FLAG_IN_COLLISION = 0x8;
constexpr uint32_t OBJECT_FLAG_DEFAULT = 0x10;
constexpr uint32_t OBJECT_FLAG_KEPT_IN_TREE = 0x20;
constexpr uint32_t OBJECT_FLAG_COLLISION_BUILT = 0x40;
constexpr uint32_t OBJECT_FLAG_MANAGED = 0x80;

// Node of an instance list.
struct ObjectInstanceNode {
    ObjectInstanceNode* next = nullptr;
    ObjectInstanceNode* prev = nullptr;
    CInstance* instance = nullptr;
};

// The nodes of a list come from blocks the list owns rather than one heap
// block each: the walks over an object's instances (every event phase) then
// read nodes that lie side by side, a few to a cache line, instead of one
// line per node. Each block is used from its top down, so that a walk from
// the head (the newest first) moves up through memory. A removed node is kept
// for the next push; the blocks are freed when the list empties.
struct ObjectInstanceList {
    ObjectInstanceNode* head = nullptr;
    ObjectInstanceNode* tail = nullptr;
    int count = 0;

    ObjectInstanceList() = default;
    ~ObjectInstanceList() { Clear(); }
    ObjectInstanceList(const ObjectInstanceList&) = delete;
    ObjectInstanceList& operator=(const ObjectInstanceList&) = delete;

    void PushFront(CInstance* inst);
    // False when the instance is not in the list.
    bool Remove(CInstance* inst);
    void Clear();
    bool Contains(const CInstance* inst) const;

private:
    struct NodeBlock;
    ObjectInstanceNode* TakeNode();
    void FreeBlocks();

    NodeBlock* m_block = nullptr;          // the newest block; older ones linked from it
    ObjectInstanceNode* m_spare = nullptr;  // removed nodes, linked through prev
};

class CObjectDef {
public:
    explicit CObjectDef(int index);
    ~CObjectDef();
    CObjectDef(const CObjectDef&) = delete;
    CObjectDef& operator=(const CObjectDef&) = delete;

    char* name = nullptr;
    CObjectDef* parent = nullptr;
    std::map<int, CObjectDef*> children;   // direct children by index
    // Own and inherited, by Event_Key. Changed only through the methods
    // below, or followed by EventsChanged(): lookups go through a flat table
    // made from the map.
    std::map<int64_t, CEvent*> events;
    float* physicsPoints = nullptr;        // physicsPointCount (x, y) pairs
    bool usesPhysics = false;
    bool physicsSensor = false;
    bool physicsAwake = true;
    bool physicsKinematic = false;
    int32_t physicsShape = 0;
    int16_t physicsGroup = 0;
    float physicsDensity = 0.0f;
    float physicsRestitution = 0.0f;
    float physicsLinearDamping = 0.0f;
    float physicsAngularDamping = 0.0f;
    float physicsFriction = 0.2f;
    int32_t physicsPointCount = 0;
    ObjectInstanceList instances;
    ObjectInstanceList allInstances;
    uint32_t flags = 0x12;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t mask = -1;
    int32_t index;

    // The flat table answers every (type, subtype) it spans; the map only
    // those of a type with keys it cannot span (negative or huge subtypes).
    CEvent* GetEvent(int type, int subtype) const {
        if (m_eventsStale) RebuildEventTable();
        if (static_cast<unsigned>(type) < kEventTableTypes) {
            const EventTypeRange& r = m_eventRange[type];
            if (static_cast<unsigned>(subtype) < r.span) return m_eventTable[r.base + static_cast<unsigned>(subtype)];
            if (!r.overflow) return nullptr;
        }
        return GetEventFromMap(type, subtype);
    }
    CEvent* GetOwnEvent(int type, int subtype) const;
    bool HasEvent(int type, int subtype) const { return GetEvent(type, subtype) != nullptr; }
    // Enters an own event under (type, subtype); an existing own event there
    // is deleted.
    void SetOwnEvent(int type, int subtype, CEvent* ev);

    // Marks the flat table for a rebuild after a direct change of events.
    void EventsChanged() { MarkEventsStale(); }
    // Changes whenever the events of any object may have changed and when an
    // object is made or destroyed: an event found through GetEvent may be
    // used again without the look-up while this is unchanged.
    static uint64_t EventsGeneration() { return s_eventsGeneration; }

    void SetName(const char* text);
    void TakeName(char* text);

    void RemoveInheritedEvents();
    void InheritEvents();
    void BuildCollisionLists();
    void MarkKeptInTree();

private:
    // The event types the flat table covers (every EventType), and the widest
    // subtype range it holds per type; keys beyond it stay in the map only.
    static constexpr unsigned kEventTableTypes = 16;
    static constexpr unsigned kEventTableMaxSpan = 4096;
    struct EventTypeRange {
        uint32_t base = 0;      // first entry of the type in m_eventTable
        uint32_t span = 0;      // subtypes 0 .. span-1 are in the table
        bool overflow = false;  // the type also has keys outside the span
    };
    CEvent* GetEventFromMap(int type, int subtype) const;
    void RebuildEventTable() const;
    void MarkEventsStale() {
        m_eventsStale = true;
        ++s_eventsGeneration;
    }

    static inline uint64_t s_eventsGeneration = 0;

    mutable std::vector<CEvent*> m_eventTable;
    mutable EventTypeRange m_eventRange[kEventTableTypes];
    mutable bool m_eventsStale = true;
};
