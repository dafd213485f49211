#include "world/Object_Class.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "core/MemoryManager.h"
#include "world/Event.h"
#include "world/Object_Main.h"

// A block of nodes: the header, then capacity nodes, handed out from the
// last one down.
struct ObjectInstanceList::NodeBlock {
    NodeBlock* older;
    uint32_t capacity;
    uint32_t used;
    ObjectInstanceNode* Nodes() { return reinterpret_cast<ObjectInstanceNode*>(this + 1); }
};

namespace {
// The first block of a list holds a few nodes (most objects have few
// instances); each further block doubles, up to this many.
constexpr uint32_t kFirstBlockNodes = 8;
constexpr uint32_t kMostBlockNodes = 1024;
static_assert(sizeof(ObjectInstanceNode) % alignof(ObjectInstanceNode) == 0 &&
                  alignof(ObjectInstanceNode) <= alignof(std::max_align_t),
              "nodes follow the block header unpadded");
}  // namespace

ObjectInstanceNode* ObjectInstanceList::TakeNode() {
    if (m_spare != nullptr) {
        ObjectInstanceNode* node = m_spare;
        m_spare = node->prev;
        return new (node) ObjectInstanceNode;
    }
    if (m_block == nullptr || m_block->used == m_block->capacity) {
        const uint32_t capacity =
            m_block == nullptr ? kFirstBlockNodes : std::min(m_block->capacity * 2, kMostBlockNodes);
        void* memory = ::operator new(sizeof(NodeBlock) + sizeof(ObjectInstanceNode) * capacity);
        auto* block = new (memory) NodeBlock{m_block, capacity, 0};
        m_block = block;
    }
    ObjectInstanceNode* node = m_block->Nodes() + (m_block->capacity - 1 - m_block->used);
    ++m_block->used;
    return new (node) ObjectInstanceNode;
}

void ObjectInstanceList::FreeBlocks() {
    while (m_block != nullptr) {
        NodeBlock* older = m_block->older;
        ::operator delete(m_block);
        m_block = older;
    }
    m_spare = nullptr;
}

void ObjectInstanceList::PushFront(CInstance* inst) {
    ObjectInstanceNode* node = TakeNode();
    node->instance = inst;
    node->next = head;
    if (head != nullptr) head->prev = node;
    head = node;
    if (tail == nullptr) tail = node;
    ++count;
}

bool ObjectInstanceList::Remove(CInstance* inst) {
    // From the tail: instances join at the front, and a room takes them out
    // oldest first, so its teardown finds each at once.
    for (ObjectInstanceNode* n = tail; n != nullptr; n = n->prev) {
        if (n->instance != inst) continue;
        if (n->prev != nullptr) n->prev->next = n->next; else head = n->next;
        if (n->next != nullptr) n->next->prev = n->prev; else tail = n->prev;
        --count;
        if (count == 0) {
            FreeBlocks();
        } else {
            // Kept with its successor and no instance: a walk that took it as
            // its next node goes on past it.
            n->instance = nullptr;
            n->prev = m_spare;
            m_spare = n;
        }
        return true;
    }
    return false;
}

bool ObjectInstanceList::Contains(const CInstance* inst) const {
    for (ObjectInstanceNode* n = head; n != nullptr; n = n->next)
        if (n->instance == inst) return true;
    return false;
}

void ObjectInstanceList::Clear() {
    FreeBlocks();
    head = tail = nullptr;
    count = 0;
}

CObjectDef::CObjectDef(int idx) : index(idx) { ++s_eventsGeneration; }

CObjectDef::~CObjectDef() {
    ++s_eventsGeneration;
    MemFree(name);
    name = nullptr;
    MemFree(physicsPoints);
    physicsPoints = nullptr;
    instances.Clear();
    allInstances.Clear();
    // Only own events are deleted, each once: inherited entries belong to an
    // ancestor, and a collision event spread to descendants sits under
    // several keys.
    std::set<CEvent*> own;
    for (auto& [key, ev] : events)
        if (ev != nullptr && ev->owner == index) own.insert(ev);
    for (CEvent* ev : own) delete ev;
    events.clear();
    MarkEventsStale();
    children.clear();
}

CEvent* CObjectDef::GetEventFromMap(int type, int subtype) const {
    auto it = events.find(Event_Key(type, subtype));
    return it == events.end() ? nullptr : it->second;
}

void CObjectDef::RebuildEventTable() const {
    for (EventTypeRange& r : m_eventRange) r = EventTypeRange();
    // The span of a type reaches its highest subtype within the limit; keys
    // the span cannot hold mark the type for the map.
    for (const auto& [key, ev] : events) {
        const int64_t type = key >> 32;
        const int32_t subtype = static_cast<int32_t>(key & 0xffffffff);
        if (type < 0 || type >= static_cast<int64_t>(kEventTableTypes)) continue;
        EventTypeRange& r = m_eventRange[type];
        if (subtype < 0 || static_cast<unsigned>(subtype) >= kEventTableMaxSpan)
            r.overflow = true;
        else if (static_cast<unsigned>(subtype) >= r.span)
            r.span = static_cast<unsigned>(subtype) + 1;
    }
    uint32_t total = 0;
    for (EventTypeRange& r : m_eventRange) {
        r.base = total;
        total += r.span;
    }
    m_eventTable.assign(total, nullptr);
    for (const auto& [key, ev] : events) {
        const int64_t type = key >> 32;
        const int32_t subtype = static_cast<int32_t>(key & 0xffffffff);
        if (type < 0 || type >= static_cast<int64_t>(kEventTableTypes)) continue;
        const EventTypeRange& r = m_eventRange[type];
        if (subtype >= 0 && static_cast<unsigned>(subtype) < r.span) m_eventTable[r.base + subtype] = ev;
    }
    m_eventsStale = false;
}

CEvent* CObjectDef::GetOwnEvent(int type, int subtype) const {
    CEvent* ev = GetEvent(type, subtype);
    return ev != nullptr && ev->owner == index ? ev : nullptr;
}

void CObjectDef::SetOwnEvent(int type, int subtype, CEvent* ev) {
    MarkEventsStale();
    auto& slot = events[Event_Key(type, subtype)];
    CEvent* old = slot;
    slot = ev;
    if (old == nullptr || old == ev || old->owner != index) return;
    // The old record may still sit under other keys (spread collision events).
    for (auto& [key, other] : events)
        if (other == old) return;
    delete old;
}

void CObjectDef::SetName(const char* text) {
    MemFree(name);
    name = (text != nullptr && text[0] != '\0') ? MemStrDup(text) : nullptr;
}

void CObjectDef::TakeName(char* text) {
    MemFree(name);
    name = text;
}

void CObjectDef::RemoveInheritedEvents() {
    MarkEventsStale();
    for (auto it = events.begin(); it != events.end();) {
        if (it->second == nullptr || it->second->owner != index)
            it = events.erase(it);
        else
            ++it;
    }
}

void CObjectDef::InheritEvents() {
    MarkEventsStale();
    // The walk is bounded by the object count, so a parent cycle made at run
    // time cannot hold it.
    int steps = Object_GetCount();
    int next = parentIndex;
    while (next >= 0 && steps-- > 0) {
        CObjectDef* anc = Object_Get(next);
        if (anc == nullptr || anc == this) break;
        // The ancestor's whole map: its own events and those it took from
        // further up, so the definition behaves as its parent does.
        for (auto& [key, ev] : anc->events)
            if (ev != nullptr) events.emplace(key, ev);
        next = anc->parentIndex;
    }
}

namespace {
constexpr int64_t kCollisionKeyBase = static_cast<int64_t>(EVENT_COLLISION) << 32;

bool IsCollisionKey(int64_t key) { return (key >> 32) == EVENT_COLLISION; }

// Depth first through the children maps; a key already present stops the
// descent below that child. depth bounds the walk against child cycles.
void ExpandToDescendants(CObjectDef* self, const CObjectDef* target, CEvent* ev, int depth) {
    if (depth <= 0) return;
    for (auto& [childIndex, child] : target->children) {
        const int64_t key = kCollisionKeyBase | static_cast<uint32_t>(childIndex);
        if (self->events.count(key) != 0) continue;
        self->events.emplace(key, ev);
        self->EventsChanged();
        ExpandToDescendants(self, child, ev, depth - 1);
    }
}
}  // namespace

void CObjectDef::BuildCollisionLists() {
    if ((flags & OBJECT_FLAG_COLLISION_BUILT) != 0) return;
    // Set first: a parent cycle cannot bring the walk back here.
    flags |= OBJECT_FLAG_COLLISION_BUILT;
    MarkEventsStale();
    if (parent != nullptr) parent->BuildCollisionLists();
    std::vector<std::pair<int, CEvent*>> own;
    own.reserve(256);
    for (auto& [key, ev] : events)
        if (IsCollisionKey(key) && ev != nullptr && ev->owner == index)
            own.emplace_back(static_cast<int>(static_cast<int32_t>(key & 0xffffffff)), ev);
    for (auto& [target, ev] : own) {
        const CObjectDef* t = Object_Get(target);
        if (t != nullptr && !t->children.empty()) ExpandToDescendants(this, t, ev, Object_GetCount());
    }
    if (parent != nullptr) {
        for (auto& [key, ev] : parent->events) {
            if (!IsCollisionKey(key)) continue;
            if (!Object_Exists(static_cast<int32_t>(key & 0xffffffff))) continue;
            events.emplace(key, ev);
        }
    }
}

void CObjectDef::MarkKeptInTree() {
    if ((flags & (OBJECT_FLAG_KEPT_IN_TREE | OBJECT_FLAG_IN_COLLISION)) != 0) return;
    flags |= OBJECT_FLAG_KEPT_IN_TREE;
    for (auto& [i, child] : children) child->MarkKeptInTree();
}
