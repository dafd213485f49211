// The bodies of the debugger's commands and their reply formats, the
// breakpoint list command and watch evaluation. Requests are read through a
// bounded reader; a request that names an address this connection was not
// sent (or whose object is gone), an offset outside its code, or a count the
// packet cannot hold is refused whole: no reply, no read, no write.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Profiler.h"
#include "core/VariableNames.h"
#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "data/buffer/IBuffer.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "shell/Debug_Internal.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "script/VMBuffer.h"
#include "script/Variable_BuiltIn.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"
#include "world/Timeline.h"

// The length word counts the terminator: "abc" arrives as 4, 'a', 'b', 'c', 0 and gives length 3.
// Size 0 is refused because even an empty string carries its terminator. The text points into the
// packet and is valid only as long as the packet is.
bool DebugReader::String(const char** text, int32_t* length) {
    const uint32_t size = U32();
    if (bad || size == 0 || size > static_cast<uint32_t>(Left())) return Fail();
    const auto* p = reinterpret_cast<const char*>(Here());
    // The size has been held against the bytes left, so the last byte can be read. Requiring a
    // zero there lets callers treat the text as a C string.
    if (p[size - 1] != '\0') return Fail();
    *text = p;
    *length = static_cast<int32_t>(size - 1);
    return Skip(static_cast<int32_t>(size));
}

// Mirrors DebugReader::String, terminator included in the length. A null text still fills its
// field: it goes out as 7 and "<null>", so the fields after it keep their place.
void DebugWriter::String(const char* text) {
    if (text == nullptr) text = "<null>";
    const size_t n = std::strlen(text);
    U32(static_cast<uint32_t>(n + 1));
    Raw(text, n + 1);
}

void Debug_WriteConsoleLines(DebugWriter& w);
bool Debug_EvaluateWatchCode(RValue* result, DebugReader& reader, bool condition);

namespace {

// The most entries one page of a list, map, stack, queue or priority queue carries. Grids have
// their own limits in WriteDsPage.
constexpr int kPage = 50;

uint64_t Addr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The object is registered before its address goes out. A later request that sends the address
// back is looked up through Debug_TakeBackObject, which would refuse one that was never
// registered.
void WriteObjectAddress(DebugWriter& w, ZVObjectBase* object, DebugHandoutKind kind) {
    Debug_HandOut(object, kind);
    w.U64(Addr(object));
}

// The number a builtin variable reads as on an instance (0 when it has none).
double ReadBuiltin(CInstance* inst, const char* name) {
    // An unknown name, a failed read and a throwing getter all end as 0, so the caller can write a
    // fixed layout without checking each field.
    const int id = BuiltinVar_Find(name);
    if (id < 0) return 0.0;
    RValue v;
    try {
        if (!BuiltinVar_Get(inst, id, VARIABLE_ARRAY_INDEX_NONE, &v)) return 0.0;
    } catch (...) {
        return 0.0;
    }
    switch (v.Kind()) {
        case VALUE_NUMBER: return v.real;
        case VALUE_INT32: return v.i32;
        case VALUE_INT64: return static_cast<double>(v.i64);
        case VALUE_BOOL: return v.real;
        // A reference gives only its low 32 bits, taken as signed: bits 0x0000000500000003 read as
        // 3, and low bits of 0xFFFFFFFF read as -1.
        case VALUE_REF: return static_cast<double>(static_cast<int32_t>(v.bits & 0xFFFFFFFFu));
        default: return 0.0;
    }
}

// The order and width of the fields are the wire layout, which has no tags, so each branch for a
// missing part must write as many words as the branch for a present one. Adding, dropping or
// moving a field shifts everything after it for the receiver.
void WriteInstance(DebugWriter& w, CInstance* inst) {
    auto f = [&](const char* name) { w.F32(static_cast<float>(ReadBuiltin(inst, name))); };
    // The step through int32_t is what lets negatives survive: -1.0 becomes 0xFFFFFFFF, while
    // converting a negative double straight to unsigned is undefined.
    auto u = [&](const char* name) { w.U32(static_cast<uint32_t>(static_cast<int32_t>(ReadBuiltin(inst, name)))); };
    w.U32(static_cast<uint32_t>(inst->id));
    w.U32(static_cast<uint32_t>(inst->object_index));
    for (const char* n : {"x", "y", "direction", "friction", "gravity", "gravity_direction", "hspeed", "vspeed", "speed",
                          "xprevious", "yprevious"})
        f(n);
    w.U32(static_cast<uint32_t>(inst->sprite_index));
    w.F32(inst->image_alpha);
    w.F32(inst->image_angle);
    w.U32(inst->image_blend);
    w.F32(inst->image_index);
    w.U32(static_cast<uint32_t>(inst->GetImageNumber()));
    w.F32(inst->image_speed);
    w.F32(inst->image_xscale);
    w.F32(inst->image_yscale);
    // Both bounds matter: the first keeps the index inside the alarm array, the second keeps the
    // block from growing past 12 words.
    for (int i = 0; i < INSTANCE_ALARM_COUNT && i < 12; ++i) w.U32(static_cast<uint32_t>(inst->alarm[i]));
    // An instance may have no path and timeline state. Its indices then go out as -1, the path
    // numbers as 0 and the timeline's speed and position as -1.
    const PathTimelineState* pt = inst->pathTimeline;
    w.U32(pt != nullptr ? static_cast<uint32_t>(pt->path_index) : 0xFFFFFFFFu);
    w.F32(pt != nullptr ? pt->path_position : 0.0f);
    w.F32(pt != nullptr ? pt->path_positionprevious : 0.0f);
    w.U32(pt != nullptr ? static_cast<uint32_t>(pt->path_endaction) : 0);
    w.F32(pt != nullptr ? pt->path_scale : 0.0f);
    w.F32(pt != nullptr ? pt->path_speed : 0.0f);
    w.F32(pt != nullptr ? pt->path_orientation : 0.0f);
    w.F32(inst->xstart);
    w.F32(inst->ystart);
    w.U32((inst->instanceFlags & 0x40u) != 0 ? 1 : 0);
    w.F32(inst->depth);
    w.U32((inst->instanceFlags & 0x10u) != 0 ? 1 : 0);
    w.S32(inst->mask_index);
    w.U32((inst->instanceFlags & 0x20u) != 0 ? 1 : 0);
    // The box is computed lazily, so a dirty one is brought up to date before its four edges are
    // sent.
    if ((inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) != 0) inst->Compute_BoundingBox(true);
    w.F32(inst->bbox_top);
    w.F32(inst->bbox_bottom);
    w.F32(inst->bbox_left);
    w.F32(inst->bbox_right);
    if (inst->sprite_index >= 0) {
        f("sprite_width");
        f("sprite_height");
        // The origin is sent in scaled units: an offset of 16 with image_xscale 2 goes out as 32.
        w.F32(static_cast<float>(ReadBuiltin(inst, "sprite_xoffset") * inst->image_xscale));
        w.F32(static_cast<float>(ReadBuiltin(inst, "sprite_yoffset") * inst->image_yscale));
    } else {
        for (int i = 0; i < 4; ++i) w.F32(0.0f);
    }
    // The physics block is 18 words either way: the live branch writes 18 values, the other one 17
    // integer zeros and a float zero.
    if (inst->physicsObject != nullptr) {
        u("phy_active");
        u("phy_fixed_rotation");
        for (const char* n : {"phy_rotation", "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",
                              "phy_speed_y", "phy_position_x", "phy_position_y", "phy_angular_velocity"})
            f(n);
        u("phy_bullet");
        f("phy_com_x");
        f("phy_com_y");
        u("phy_dynamic");
        u("phy_kinematic");
        f("phy_inertia");
        f("phy_mass");
        u("phy_sleeping");
    } else {
        for (int i = 0; i < 17; ++i) w.U32(0);
        w.F32(0.0f);
    }
    w.U32(pt != nullptr ? static_cast<uint32_t>(pt->timeline_index) : 0xFFFFFFFFu);
    w.U32((inst->instanceFlags & 0x800u) != 0 ? 1 : 0);
    w.F32(pt != nullptr ? pt->timeline_speed : -1.0f);
    w.F32(pt != nullptr ? pt->timeline_position : -1.0f);
    w.U32((inst->instanceFlags & 0x1000u) != 0 ? 1 : 0);
    // This field exists only in game speed mode, so the receiver has to know the mode to read what
    // follows.
    if (Debug_GameSpeedMode()) w.F32(static_cast<float>(inst->layer));
    {
        RValue seq;
        const int id = BuiltinVar_Find("sequence_instance");
        if (id >= 0) {
            try {
                BuiltinVar_Get(inst, id, VARIABLE_ARRAY_INDEX_NONE, &seq);
            } catch (...) {
            }
        }
        // A builtin that is missing, or whose read threw, leaves the value unset. It is turned
        // into undefined so that the field always carries a value kind that scripts can see.
        if (seq.Kind() == VALUE_UNSET) {
            seq.bits = 0;
            seq.kind = VALUE_UNDEFINED;
        }
        Debug_WriteValue(w, &seq);
    }
    // Own variables.
    const size_t countAt = w.Reserve();
    uint32_t count = 0;
    auto variable = [&](int id, const RValue* value) {
        if (value == nullptr || value->Kind() == VALUE_UNSET) return;
        // Debug_SendGameData sets the limit to one past the ids its name table covers. With a
        // limit of 100250, id 100249 goes out as a number, while 100250 goes out as -1 and its
        // name. A negative limit sends every variable by name.
        if (g_debugNameLimit < 0 || id >= g_debugNameLimit) {
            w.S32(-1);
            w.String(Variable_GetName(-1, id));
        } else {
            w.S32(id);
        }
        Debug_WriteValue(w, value);
        ++count;
    };
    if (inst->vars != nullptr)
        inst->vars->ForEach([&](const VariableMap::Element& e) { variable(e.k, e.v); });
    w.Patch(countAt, count);
}

// Walks the object and its prototypes, skipping the instance prototype and
// method objects.
void WriteStructDump(DebugWriter& w, ZVObjectBase* object) {
    // Entries go out from the object itself outwards through its prototypes, so a name found on
    // two levels is sent twice, the nearest one first.
    const size_t countAt = w.Reserve();
    uint32_t count = 0;
    ZVObjectBase* instanceProto = Instance_GetPrototype();
    // The guard ends the walk after 64 steps, skipped objects included, so a prototype chain that
    // loops back on itself cannot hang the debugger.
    int guard = 0;
    for (ZVObjectBase* o = object; o != nullptr && guard < 64; o = o->prototype, ++guard) {
        if (o->className != nullptr && std::strcmp(o->className, "[[Method]]") == 0) continue;
        if (o == instanceProto) continue;
        if (o->vars == nullptr) continue;
        // The entries are copied out first so that no getter is called while ForEach is still
        // walking the map.
        std::vector<std::pair<int, RValue*>> entries;
        o->vars->ForEach([&](const VariableMap::Element& e) { entries.emplace_back(e.k, e.v); });
        for (auto& [id, value] : entries) {
            if (value == nullptr || value->Kind() == VALUE_UNSET) continue;
            w.String(Variable_GetName(-1, id));
            if (value->Kind() == VALUE_STRUCT && value->obj != nullptr &&
                value->obj->objectKind == OBJECT_KIND_ACCESSOR) {
                // An accessor is sent as its getter's value.
                RValue got;
                // A getter that throws or gives no reference leaves the value unset. It is still
                // written and counted, so the name sent just before it keeps its value and the
                // total stays right.
                try {
                    RValue* ref = ZVObjectBase_CallGetVariableRef(o, id);
                    if (ref != nullptr) got = *ref;
                } catch (...) {
                }
                Debug_WriteValue(w, &got);
            } else {
                Debug_WriteValue(w, value);
            }
            ++count;
        }
    }
    w.Patch(countAt, count);
}

// The total and page counts of a linear structure.
int32_t PageCount(DebugWriter& w, int32_t total, int32_t start, int32_t* from) {
    // A negative start asks for everything or nothing: a total of 50 sends all 50, a total of 51
    // sends only the counts with a page of 0. Otherwise start is the first element: with a total
    // of 130, start 120 gives 10 elements and start 130 gives none. Because the page is 0 for a
    // start past the end, the caller's loop never uses that position.
    int32_t page;
    if (start < 0) {
        page = total <= kPage ? total : 0;
        *from = 0;
    } else {
        page = start >= total ? 0 : (total - start < kPage ? total - start : kPage);
        *from = start;
    }
    w.U32(static_cast<uint32_t>(total));
    w.U32(static_cast<uint32_t>(page));
    return page;
}

// A structure that does not exist breaks out of the switch and gets 0xFFFFFFFF where its total, or
// a grid's width, would stand. An unknown kind adds nothing at all.
void WriteDsPage(DebugWriter& w, uint32_t kind, uint32_t index, int32_t start) {
    const auto i = static_cast<int32_t>(index);
    int32_t from = 0;
    switch (kind) {
        case 0: {
            CDS_List* list = g_DsLists.Get(i);
            if (list == nullptr) break;
            const int32_t n = PageCount(w, list->Size(), start, &from);
            for (int32_t k = 0; k < n; ++k) Debug_WriteValue(w, list->GetItem(from + k));
            return;
        }
        case 1: {
            // Taken before the lookup and held until the page is written, so the size and the walk
            // belong to the same state of the map.
            DsMutexLock hold;
            CDS_Map* map = g_DsMaps.Get(i);
            if (map == nullptr) break;
            const int32_t size = map->Size();
            const int32_t n = PageCount(w, size, start, &from);
            // A map has no positions of its own, so they are counted in walk order. With from at
            // 50 and n at 50, entries 0 to 49 only advance the counter, 50 to 99 are written, and
            // later ones are passed over.
            int32_t at = 0, written = 0;
            map->ForEach([&](const CDS_MapEntry& e) {
                if (at++ < from || written >= n) return;
                Debug_WriteValue(w, &e.key);
                Debug_WriteValue(w, &e.value);
                ++written;
            });
            for (; written < n; ++written)
                DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, from, n);
            return;
        }
        case 2: {
            CDS_Stack* stack = g_DsStacks.Get(i);
            if (stack == nullptr) break;
            const int32_t n = PageCount(w, stack->Size(), start, &from);
            // Stacks are paged from the top: with 5 items, position 0 is items[4] and position 4
            // is items[0].
            for (int32_t k = 0; k < n; ++k) Debug_WriteValue(w, &stack->items[stack->count - 1 - (from + k)]);
            return;
        }
        case 3: {
            CDS_Queue* queue = g_DsQueues.Get(i);
            if (queue == nullptr) break;
            const int32_t n = PageCount(w, queue->Size(), start, &from);
            // Items before head have already left the queue: with head at 3, position 2 is
            // items[5].
            for (int32_t k = 0; k < n; ++k) Debug_WriteValue(w, &queue->items[queue->head + from + k]);
            return;
        }
        case 4: {
            CDS_Priority* pq = g_DsPriorities.Get(i);
            if (pq == nullptr) break;
            const int32_t n = PageCount(w, pq->Size(), start, &from);
            for (int32_t k = 0; k < n; ++k) {
                Debug_WriteValue(w, &pq->values[from + k]);
                // Each value is followed by its priority as a bare double without a kind word. A
                // priority that is not a plain number goes out as 0.
                const RValue& p = pq->priorities[from + k];
                w.F64(p.Kind() == VALUE_NUMBER ? p.real : 0.0);
            }
            return;
        }
        case 5: {
            CDS_Grid* grid = g_DsGrids.Get(i);
            if (grid == nullptr) break;
            w.U32(static_cast<uint32_t>(grid->width));
            w.U32(static_cast<uint32_t>(grid->height));
            int32_t first = 0, columns = 0;
            // With no start given, a grid is sent whole up to 400 cells: 20 by 20 goes out with 20
            // columns, 21 by 20 has 420 cells and goes out with 0. A start picks that single
            // column, whatever its height. The product is taken in 64 bits so that large
            // dimensions cannot overflow it.
            if (start < 0) {
                columns = static_cast<int64_t>(grid->width) * grid->height <= 400 ? grid->width : 0;
            } else if (start < grid->width) {
                first = start;
                columns = 1;
            }
            w.U32(static_cast<uint32_t>(columns));
            // Cells go out column by column, with y running fastest.
            for (int32_t x = first; x < first + columns; ++x)
                for (int32_t y = 0; y < grid->height; ++y) Debug_WriteValue(w, grid->CellAt(x, y));
            return;
        }
        default: return;
    }
    w.U32(0xFFFFFFFFu);
}

// Command 17: the element a set request names, or null when refused.
RValue* DsElement(uint32_t kind, int32_t index, int32_t element, int32_t row) {
    switch (kind) {
        case 0: {
            CDS_List* list = g_DsLists.Get(index);
            // The range is not tested here: whatever GetItem returns, null included, is the
            // answer.
            return list != nullptr ? list->GetItem(element) : nullptr;
        }
        case 1: {
            CDS_Map* map = g_DsMaps.Get(index);
            if (map == nullptr || element < 0 || element >= map->Size()) return nullptr;
            RValue* found = nullptr;
            int32_t at = 0;
            // The walk visits the whole map and keeps the address of the one value whose position
            // matches. The key cannot be set this way.
            map->ForEachMutable([&](CDS_MapEntry& e) {
                if (at++ == element) found = &e.value;
            });
            return found;
        }
        case 2: {
            CDS_Stack* s = g_DsStacks.Get(index);
            if (s == nullptr || element < 0 || element >= s->Size()) return nullptr;
            return &s->items[s->count - 1 - element];
        }
        case 3: {
            CDS_Queue* q = g_DsQueues.Get(index);
            if (q == nullptr || element < 0 || element >= q->Size()) return nullptr;
            return &q->items[q->head + element];
        }
        case 4: {
            CDS_Priority* p = g_DsPriorities.Get(index);
            if (p == nullptr || element < 0 || element >= p->Size()) return nullptr;
            // Only the value can be set; the priority beside it stays.
            return &p->values[element];
        }
        case 5: {
            CDS_Grid* g = g_DsGrids.Get(index);
            // For a grid, element is the column and row the y position; the other kinds ignore
            // row.
            return g != nullptr ? g->CellAt(element, row) : nullptr;
        }
        default: return nullptr;
    }
}

// An instance is sent as its id alone. Anything else sends -1 first, which tells the receiver that
// a full value follows; a null object sends an unset value there.
void WriteSelfOther(DebugWriter& w, ZVObjectBase* object) {
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE) {
        w.U32(static_cast<uint32_t>(static_cast<CInstance*>(object)->id));
        return;
    }
    w.U32(0xFFFFFFFFu);
    RValue v;
    if (object != nullptr) {
        // The temporary borrows the object without taking a reference, so it is emptied again
        // after the write, before its destructor runs.
        v.obj = object;
        v.kind = VALUE_STRUCT;
        Debug_WriteValue(w, &v);
        v.kind = VALUE_UNSET;  // not owned
        v.bits = 0;
    } else {
        Debug_WriteValue(w, &v);
    }
}

// Locals go by id only, with no fallback to names as in WriteInstance. A frame without locals
// still writes its count, 0.
void WriteLocals(DebugWriter& w, ZVObjectBase* locals) {
    const size_t countAt = w.Reserve();
    uint32_t count = 0;
    if (locals != nullptr && locals->vars != nullptr)
        locals->vars->ForEach([&](const VariableMap::Element& e) {
            if (e.v == nullptr || e.v->Kind() == VALUE_UNSET) return;
            w.S32(e.k);
            Debug_WriteValue(w, e.v);
            ++count;
        });
    w.Patch(countAt, count);
}

void WriteGlobals(DebugWriter& w, bool wanted) {
    const size_t countAt = w.Reserve();
    uint32_t count = 0;
    if (wanted && g_pGlobal != nullptr && g_pGlobal->vars != nullptr) {
        g_pGlobal->vars->ForEach([&](const VariableMap::Element& e) {
            const RValue* v = e.v;
            // Ids below 100000 are left out, and the rest are sent counted from there: 100012 goes
            // out as 12. Methods and containers held in globals are left out too, so the count
            // covers only what is written.
            if (e.k < 100000 || v == nullptr || v->Kind() == VALUE_UNSET) return;
            if (v->Kind() == VALUE_STRUCT && v->obj != nullptr &&
                (v->obj->objectKind == OBJECT_KIND_METHOD || v->obj->objectKind == OBJECT_KIND_CONTAINER))
                return;
            w.S32(e.k - 100000);
            Debug_WriteValue(w, v);
            ++count;
        });
    }
    w.Patch(countAt, count);
}

// The order is lists, stacks, maps, queues, priority queues, grids. It differs from the kind
// numbers used in page and set requests, where maps are 1 and stacks are 2.
void WriteDsCounts(DebugWriter& w) {
    w.U32(static_cast<uint32_t>(g_DsLists.CountLive(nullptr, nullptr)));
    w.U32(static_cast<uint32_t>(g_DsStacks.CountLive(nullptr, nullptr)));
    w.U32(static_cast<uint32_t>(g_DsMaps.CountLive(nullptr, nullptr)));
    w.U32(static_cast<uint32_t>(g_DsQueues.CountLive(nullptr, nullptr)));
    w.U32(static_cast<uint32_t>(g_DsPriorities.CountLive(nullptr, nullptr)));
    w.U32(static_cast<uint32_t>(g_DsGrids.CountLive(nullptr, nullptr)));
}

void WriteInstanceList(DebugWriter& w, bool wanted) {
    const size_t countAt = w.Reserve();
    uint32_t count = 0;
    if (wanted) {
        const InstanceArray& list = Instance_GetActiveList();
        for (int i = 0; i < list.count; ++i) {
            // The active list can have empty places. They are passed over, which is why the count
            // is patched in afterwards instead of taken from list.count.
            if (list.items[i] == nullptr) continue;
            w.U32(static_cast<uint32_t>(list.items[i]->id));
            w.U32(static_cast<uint32_t>(list.items[i]->object_index));
            ++count;
        }
    }
    w.Patch(countAt, count);
}

// The current argument frame, then the call records of the run chain:
// every run's call frames from the innermost, each run outside the current
// one opened by its context record.
void WriteCallStack(DebugWriter& w, const DebugVMRun& run) {
    w.U32(static_cast<uint32_t>(run.argc));
    for (int32_t a = 0; a < run.argc; ++a) Debug_WriteValue(w, &run.args[a]);
    const size_t countAt = w.Reserve();
    std::vector<DebugVMFrameInfo> frames;
    // Without the hook the list stays empty and the count is 0.
    if (g_debugVMHooks.callStack != nullptr) g_debugVMHooks.callStack(&frames);
    for (const DebugVMFrameInfo& f : frames) {
        // Handing out the frame's code address is what allows a later breakpoint request to name a
        // word in this code.
        Debug_HandOut(f.words, HANDOUT_CODE);
        w.U64(Addr(f.words));
        w.U32(static_cast<uint32_t>(f.position));
        WriteSelfOther(w, f.self);
        WriteSelfOther(w, f.other);
        w.U32(static_cast<uint32_t>(f.argc));
        for (int32_t a = 0; a < f.argc; ++a) Debug_WriteValue(w, &f.args[a]);
        WriteLocals(w, f.locals);
    }
    w.Patch(countAt, static_cast<uint32_t>(frames.size()));
}

// u32 38 and the block (the render states, the draw colour and alpha, 0),
// or u32 0 when not asked for.
void WriteRenderState(DebugWriter& w, bool wanted) {
    if (!wanted || g_debugShellHooks.renderState == nullptr) {
        w.U32(0);
        return;
    }
    // Zeroed first, so a word the hook does not fill goes out as 0.
    uint32_t words[DEBUG_RENDER_STATE_WORDS] = {};
    g_debugShellHooks.renderState(words);
    w.U32(DEBUG_RENDER_STATE_WORDS);
    for (const uint32_t word : words) w.U32(word);
}

// The texture slots in use, then the surfaces with their textures; two
// zero counts when not asked for.
void WriteResources(DebugWriter& w, bool wanted) {
    // Surfaces come as one flat list of pairs: {4, 9, 5, 10} is sent as count 2, then 4, 9 and 5,
    // 10. Halving the size and testing i + 1 both drop a last number without a partner, so count
    // and data agree.
    std::vector<int32_t> textures, surfaces;
    if (wanted && g_debugShellHooks.resources != nullptr) g_debugShellHooks.resources(&textures, &surfaces);
    w.U32(static_cast<uint32_t>(textures.size()));
    for (const int32_t t : textures) w.S32(t);
    w.U32(static_cast<uint32_t>(surfaces.size() / 2));
    for (size_t i = 0; i + 1 < surfaces.size(); i += 2) {
        w.S32(surfaces[i]);
        w.S32(surfaces[i + 1]);
    }
}

void WriteMemory(DebugWriter& w) {
    // The two numbers have different widths on the wire, 32 bits for the used total and 64 for the
    // free amount.
    const MemoryTotals totals = Memory_GetTotals();
    w.U32(static_cast<uint32_t>(totals.totalUsed));
    w.U64(static_cast<uint64_t>(totals.free));
}

// One read command's request and body; false when the request is refused.
bool ReadCommand(int32_t command, DebugWriter& w, DebugReader& r) {
    switch (command) {
        case DEBUG_CMD_STATUS: {
            const uint32_t requestId = r.U32();
            const int32_t flags = r.S32();
            // Checked before the flags are applied, so a truncated request changes no settings.
            if (r.bad) return false;
            w.U32(Debug_IsPaused() ? 1 : 0);
            w.U32(requestId);
            Debug_WriteLinkStatus(w);
            WriteMemory(w);
            if (Debug_GameSpeedMode()) {
                Debug_WriteConsoleLines(w);
            }
            Debug_WriteConsoleText(w);
            // Every status request sets both switches again. Bit 0 turns the profiler on; bit 1
            // works the other way and turns frame limiting off. Flags 3 profile without the limit,
            // flags 0 limit without profiling.
            g_Profiler.Enable((flags & 1) != 0);
            Run_Pacing().frameLimiting = (flags & 2) == 0;
            std::vector<uint8_t> profile;
            g_Profiler.SendToDebugger(profile);
            w.Raw(profile.data(), profile.size());
            return true;
        }
        case DEBUG_CMD_INSTANCES: {
            const uint32_t count = r.U32();
            // The count is held against the packet, at 4 bytes for an id, before it is echoed or
            // used as a loop bound.
            if (!r.Count(count, 4)) return false;
            w.U32(count);
            for (uint32_t k = 0; k < count; ++k) {
                const int32_t id = r.S32();
                w.U32(static_cast<uint32_t>(id));
                CInstance* inst = id >= 0 ? Instance_FindById(id) : nullptr;
                // An instance may have been destroyed since the debugger learned its id, so a miss
                // is answered with 0 and the request goes on. Struct and array addresses are
                // treated more strictly.
                if (inst == nullptr) {
                    w.U32(0);
                    continue;
                }
                w.U32(1);
                WriteInstance(w, inst);
            }
            return true;
        }
        case DEBUG_CMD_STRUCTS: {
            const uint32_t count = r.U32();
            if (!r.Count(count, 8)) return false;
            w.U32(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint64_t address = r.U64();
                w.U64(address);
                // A null address is a legal question and gets the answer 0. An address that cannot
                // be taken back refuses the whole request.
                if (address == 0) {
                    w.U32(0);
                    continue;
                }
                ZVObjectBase* object = Debug_TakeBackObject(address, HANDOUT_OBJECT);
                if (object == nullptr) {
                    Debug_Refuse("a struct address", address);
                    return false;
                }
                w.U32(1);
                WriteStructDump(w, object);
            }
            return true;
        }
        case DEBUG_CMD_WATCHES: {
            const uint32_t count = r.U32();
            // Watches vary in length, so 8 bytes is only a lower bound for each. The rest of the
            // checking falls to the linking step as it reads.
            if (!r.Count(count, 8)) return false;
            w.U32(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t watchId = r.U32();
                RValue result;
                // Evaluation also moves the reader past this watch's code, so the watches must be
                // handled in packet order. Code that fails to run still gives a result; false
                // means the packet itself is malformed.
                if (!Debug_EvaluateWatchCode(&result, r, false)) return false;
                w.U32(watchId);
                Debug_WriteValue(w, &result);
            }
            return true;
        }
        case DEBUG_CMD_GAME_STATE: {
            // The bits choose the parts of the reply: 1 instance list, 2 render state, 4 textures
            // and surfaces, 8 globals, 0x10 locals, 0x20 the full self instance, 0x40 the call
            // stack. While the game runs only 1 and 8 have an effect, because the other parts are
            // sent only when it is paused.
            const int32_t flags = r.S32();
            if (r.bad) return false;
            const bool paused = Debug_IsPaused();
            w.U32(paused ? 1 : 0);
            if (paused) {
                WriteMemory(w);
                DebugVMRun run;
                if (g_debugVMHooks.current != nullptr && g_debugVMHooks.current(&run)) {
                    // The code address is registered as it is sent, so that a breakpoint in the
                    // code shown can be accepted.
                    Debug_HandOut(run.words, HANDOUT_CODE);
                    w.U64(Addr(run.words));
                    w.U32(static_cast<uint32_t>(run.position));
                    WriteSelfOther(w, run.self);
                    WriteSelfOther(w, run.other);
                    if ((flags & 0x10) != 0)
                        WriteLocals(w, run.locals);
                    else
                        w.U32(0);
                    // The dump is made only when self is a real instance. For a struct self the
                    // word is 0, as if the dump had not been asked for.
                    if ((flags & 0x20) != 0 && run.self != nullptr && run.self->objectKind == OBJECT_KIND_INSTANCE) {
                        w.U32(1);
                        WriteInstance(w, static_cast<CInstance*>(run.self));
                    } else {
                        w.U32(0);
                    }
                    if ((flags & 0x40) != 0) {
                        WriteCallStack(w, run);
                    } else {
                        // WriteCallStack opens with an argument count, for which 0 is a normal
                        // value, so a stack that was not asked for is marked with all ones.
                        w.U32(0xFFFFFFFFu);
                    }
                } else {
                    // With no script running, this one address of all ones replaces the whole
                    // block about the current run.
                    w.U64(0xFFFFFFFFFFFFFFFFull);
                }
                WriteGlobals(w, (flags & 8) != 0);
                Debug_WriteConsoleText(w);
                WriteDsCounts(w);
                WriteInstanceList(w, (flags & 1) != 0);
                WriteRenderState(w, (flags & 2) != 0);
                WriteResources(w, (flags & 4) != 0);
                Debug_WritePendingError(w);
            } else {
                WriteGlobals(w, (flags & 8) != 0);
                WriteDsCounts(w);
                WriteInstanceList(w, (flags & 1) != 0);
            }
            return true;
        }
        case DEBUG_CMD_ARRAYS: {
            const uint32_t count = r.U32();
            if (!r.Count(count, 12)) return false;
            w.U32(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint64_t address = r.U64();
                // The second word of the entry is read only to move past it: an entry is 12 bytes,
                // 8 of address and these 4.
                r.S32();
                auto* array = static_cast<RefDynamicArrayOfRValue*>(Debug_TakeBackObject(address, HANDOUT_ARRAY));
                if (array == nullptr) {
                    Debug_Refuse("an array address", address);
                    return false;
                }
                w.U64(address);
                // The whole array is sent whatever the request held: 3 elements give the words 3,
                // 0, 3 and then three values. An array without storage counts as empty, so GetItem
                // is not called on it.
                const int32_t n = array->items != nullptr ? array->length : 0;
                w.U32(static_cast<uint32_t>(n));
                w.U32(0);
                w.U32(static_cast<uint32_t>(n));
                for (int32_t e = 0; e < n; ++e) Debug_WriteValue(w, array->GetItem(e));
            }
            return true;
        }
        case DEBUG_CMD_DS_PAGES: {
            const uint32_t count = r.U32();
            if (!r.Count(count, 12)) return false;
            w.U32(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t kind = r.U32();
                const uint32_t index = r.U32();
                const int32_t start = r.S32();
                w.U32(kind);
                w.U32(index);
                // A negative start is echoed as 0, but WriteDsPage below gets the original, where
                // the sign still means "all or nothing".
                w.U32(start < 0 ? 0 : static_cast<uint32_t>(start));
                WriteDsPage(w, kind, index, start);
            }
            return true;
        }
        case DEBUG_CMD_MOUSE_INSTANCE: w.S32(Debug_MouseInstance()); return true;
        case DEBUG_CMD_BUFFERS: {
            const int32_t count = r.S32();
            // The sign is tested first, since the cast would turn a negative count into a huge
            // one.
            if (count < 0 || !r.Count(static_cast<uint32_t>(count), 8)) return false;
            w.U32(static_cast<uint32_t>(count));
            for (int32_t k = 0; k < count; ++k) {
                const int32_t index = r.S32();
                const uint32_t page = r.U32();
                w.U32(static_cast<uint32_t>(index));
                IBuffer* buffer = Buffer_Get(index);
                if (buffer == nullptr || buffer->Data() == nullptr) {
                    // A missing buffer, or one without data, is marked in the size field, and the
                    // rest of its entry is left out.
                    w.U32(0xFFFFFFFFu);
                    continue;
                }
                const int32_t size = buffer->Size();
                w.U32(static_cast<uint32_t>(size));
                w.U32(static_cast<uint32_t>(buffer->Type()));
                w.U32(static_cast<uint32_t>(buffer->Alignment()));
                w.U32(static_cast<uint32_t>(buffer->Tell()));
                // Pages are 1024 bytes. The product is taken in 64 bits because a large page
                // number would wrap in 32.
                int64_t offset = static_cast<int64_t>(page) * 1024;
                // A page past the end falls back to the last one that holds data. For size 2500,
                // page 7 gives 7168, which becomes 2499 / 1024 * 1024 = 2048, and 452 bytes are
                // sent. Using size - 1 keeps a size of exactly 2048 on its full page at 1024
                // rather than an empty one at 2048. An empty buffer gives offset 0 and no bytes.
                if (offset >= size) offset = size > 0 ? (static_cast<int64_t>(size - 1) / 1024) * 1024 : 0;
                int64_t n = size - offset;
                if (n > 1024) n = 1024;
                if (n < 0) n = 0;
                w.U32(static_cast<uint32_t>(offset));
                w.U32(static_cast<uint32_t>(n));
                w.Raw(buffer->Data() + offset, static_cast<size_t>(n));
            }
            return true;
        }
        case DEBUG_CMD_DS_SET: {
            const uint32_t kind = r.U32();
            const int32_t index = r.S32();
            const int32_t element = r.S32();
            const int32_t row = r.S32();
            const uint32_t valueType = r.U32();
            RValue value;
            // Type 1 is followed by a string; every other type is read as an 8 byte number.
            if (valueType == 1) {
                const char* text = nullptr;
                int32_t length = 0;
                if (!r.String(&text, &length)) return false;
                RValue_InitString(&value, text);
            } else {
                value = RValue(r.F64());
            }
            // The number read above reports a short packet only through this flag, so it is tested
            // before any structure is touched.
            if (r.bad) return false;
            RValue* slot = nullptr;
            if (kind == 1) {
                // The assignment stays inside the lock's scope because the slot points into the
                // map. After the block the pointer is only compared with null.
                DsMutexLock hold;
                slot = DsElement(kind, index, element, row);
                if (slot != nullptr) *slot = value;
            } else {
                slot = DsElement(kind, index, element, row);
                if (slot != nullptr) *slot = value;
            }
            // A structure or element that does not exist is an ordinary answer, 0, and does not
            // refuse the request.
            w.U32(slot != nullptr ? 1 : 0);
            return true;
        }
        case DEBUG_CMD_PIXELS: {
            const int32_t count = r.S32();
            if (count < 0 || !r.Count(static_cast<uint32_t>(count), 8)) return false;
            w.U32(static_cast<uint32_t>(count));
            for (int32_t k = 0; k < count; ++k) {
                const auto id = static_cast<int32_t>(r.U32());
                const bool isTexture = r.U32() != 0;
                int32_t textureIndex = -1, surfaceId = -1;
                uint32_t width = 0, height = 0;
                std::vector<uint8_t> pixels;
                // The conditions run in order, so the size is compared only after the hook has
                // filled it in. The pixels must be exactly four bytes each, 8192 for a 64 by 32
                // image; otherwise -1 takes the place of the whole entry.
                if (g_debugShellHooks.readPixels == nullptr ||
                    !g_debugShellHooks.readPixels(id, isTexture, &textureIndex, &surfaceId, &width, &height, &pixels) ||
                    pixels.size() != static_cast<size_t>(width) * height * 4) {
                    w.S32(-1);
                    continue;
                }
                w.S32(textureIndex);
                // A texture has no surface id to report, so the field is fixed at -1 whatever the
                // hook returned.
                w.S32(isTexture ? -1 : surfaceId);
                w.U32(width);
                w.U32(height);
                w.U32(static_cast<uint32_t>(pixels.size()));
                w.Raw(pixels.data(), pixels.size());
            }
            return true;
        }
        default:
            DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", command);
            // An unknown command is logged and accepted with no body of its own.
            return true;
    }
}

// ---- watch code ----
struct LinkedWatch {
    std::vector<uint32_t> words;
    std::vector<std::string> strings;
};

// Reads one watch-code packet and links it into a private copy of its code;
// false when any offset, count or length is outside the packet or the code.
bool LinkWatch(DebugReader& r, bool condition, LinkedWatch* out) {
    const char* name = nullptr;
    int32_t nameLength = 0;
    if (!r.String(&name, &nameLength)) return false;
    const uint32_t size = r.U32();
    if (r.bad || (size & 3) != 0 || size > static_cast<uint32_t>(r.Left())) return r.Fail();
    out->words.resize(size / 4);
    // Copying puts the code in aligned storage, which a position inside the packet does not
    // promise.
    if (size > 0) std::memcpy(out->words.data(), r.Here(), size);
    r.Skip(static_cast<int32_t>(size));
    const auto wordAt = [&](uint32_t offset) -> uint32_t* {
        // The first test keeps size - offset from wrapping below zero. For 8 bytes of code,
        // offsets 0 and 4 are accepted, 2 fails the alignment and 8 has no word left.
        if (offset > size || size - offset < 4 || (offset & 3) != 0) return nullptr;
        return &out->words[offset / 4];
    };
    const uint32_t groups = r.U32();
    if (!r.Count(groups, 8)) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        const char* varName = nullptr;
        int32_t len = 0;
        if (!r.String(&varName, &len)) return false;
        const uint32_t n = r.U32();
        if (!r.Count(n, 8)) return false;
        // A name the game does not know yet gets a new id here, so a watch on it still links.
        const int id = Variable_GetOrAddId(varName);
        for (uint32_t k = 0; k < n; ++k) {
            r.U32();  // the variable's kind
            const uint32_t offset = r.U32();
            // The variable's id goes into the word after the one the offset names. An offset of
            // 0xFFFFFFFC or more would wrap round to the start of the code when 4 is added, so it
            // is refused first. The top five bits of the word are kept and the low 27 replaced:
            // 0xA0000000 with id 100012 becomes 0xA00186AC.
            uint32_t* word = offset <= 0xFFFFFFFBu ? wordAt(offset + 4) : nullptr;
            if (r.bad || word == nullptr) {
                Debug_Refuse("a watch variable offset", offset);
                return r.Fail();
            }
            *word = (*word & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu);
        }
    }
    const uint32_t functions = r.U32();
    if (!r.Count(functions, 8)) return false;
    for (uint32_t g = 0; g < functions; ++g) {
        const char* fnName = nullptr;
        int32_t len = 0;
        if (!r.String(&fnName, &len)) return false;
        const uint32_t n = r.U32();
        if (!r.Count(n, 4)) return false;
        int id = -1;
        Function_Find(fnName, &id);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t offset = r.U32();
            // In a breakpoint condition the function offset names the word before the one to
            // patch, in a watch the word itself. The sum may wrap for huge offsets, but it is not
            // used then. Unlike a variable's word, the whole word is replaced.
            const uint32_t at = condition ? offset + 4 : offset;
            uint32_t* word = (condition && offset > 0xFFFFFFFBu) ? nullptr : wordAt(at);
            if (r.bad || word == nullptr) {
                Debug_Refuse("a watch function offset", offset);
                return r.Fail();
            }
            *word = static_cast<uint32_t>(id);
        }
    }
    const uint32_t strings = r.U32();
    // The shortest string takes 5 bytes: its length word and a terminator.
    if (!r.Count(strings, 5)) return false;
    for (uint32_t s = 0; s < strings; ++s) {
        const char* text = nullptr;
        int32_t len = 0;
        if (!r.String(&text, &len)) return false;
        out->strings.emplace_back(text, static_cast<size_t>(len));
    }
    const uint32_t pushes = r.U32();
    if (!r.Count(pushes, 4)) return false;
    for (uint32_t p = 0; p < pushes; ++p) {
        const uint32_t offset = r.U32();
        // Here the word before the offset is replaced, and the one at the offset stays as sent. An
        // offset below 4 has no word before it and is refused.
        uint32_t* word = offset >= 4 ? wordAt(offset - 4) : nullptr;
        if (r.bad || word == nullptr) {
            Debug_Refuse("a watch string offset", offset);
            return r.Fail();
        }
        *word = 0xC0070000u;
    }
    return !r.bad;
}

// The strings of the watch being evaluated, null when there is none. The list belongs to the
// running Debug_EvaluateWatchCode call.
std::vector<std::string>* g_watchStrings = nullptr;

}  // namespace

// The text lives only as long as the evaluation that set the list, so a pointer must not be kept
// beyond it.
const char* Debug_WatchString(int32_t index) {
    if (g_watchStrings == nullptr || index < 0 || static_cast<size_t>(index) >= g_watchStrings->size())
        return nullptr;
    return (*g_watchStrings)[static_cast<size_t>(index)].c_str();
}

// Two kinds of failure are kept apart. False means the packet could not be linked and result is
// untouched; true with the text "Unable to evaluate" means the code linked but could not be run.
bool Debug_EvaluateWatchCode(RValue* result, DebugReader& r, bool condition) {
    LinkedWatch watch;
    if (!LinkWatch(r, condition, &watch)) return false;
    RValue_Destroy(result);
    if (g_debugVMHooks.evaluate == nullptr) {
        RValue_InitString(result, "Unable to evaluate");
        return true;
    }
    // The old list is put back afterwards instead of null, so an evaluation started inside another
    // one does not take away the outer one's strings.
    std::vector<std::string>* saved = g_watchStrings;
    g_watchStrings = &watch.strings;
    // Step mode is set to -1 for the run and restored after it, so evaluating a watch does not
    // change the stepping in progress.
    const int32_t savedStep = g_debugStepMode;
    g_debugStepMode = -1;
    // The length is given in bytes: 3 words are passed as 12.
    const bool ok = g_debugVMHooks.evaluate(watch.words.data(), static_cast<int32_t>(watch.words.size() * 4), result);
    g_debugStepMode = savedStep;
    g_watchStrings = saved;
    if (!ok) {
        // A failed run may have left a partial value, which is released before the text takes its
        // place.
        RValue_Destroy(result);
        RValue_InitString(result, "Unable to evaluate");
    }
    return true;
}

// True means the breakpoint stops. A string of any origin stops as well, because an error can be
// told only by its kind.
bool Debug_EvaluateCondition(const std::vector<uint8_t>& condition) {
    DebugReader r(condition.data(), static_cast<int32_t>(condition.size()));
    RValue result;
    if (!Debug_EvaluateWatchCode(&result, r, true)) return true;  // a broken condition stops
    if (result.Kind() == VALUE_STRING) return true;               // "Unable to evaluate": an error happened
    // Kinds that are not numbers, such as undefined or a struct, leave this at 0 and do not stop.
    // With the comparison below, 0.5 does not stop and 1 does.
    double v = 0;
    if (result.Kind() == VALUE_NUMBER || result.Kind() == VALUE_BOOL) v = result.real;
    else if (result.Kind() == VALUE_INT32) v = result.i32;
    else if (result.Kind() == VALUE_INT64) v = static_cast<double>(result.i64);
    return v > 0.5;
}

// A value is its kind word and then a body whose size depends on the kind; kinds without a case
// send the kind word alone. Arrays and structs send only an address, and their contents are asked
// for in a separate request, so nested or circular data cannot make this recurse.
void Debug_WriteValue(DebugWriter& w, const RValue* value) {
    if (value == nullptr) {
        w.U32(VALUE_UNDEFINED);
        return;
    }
    w.U32(value->kind);
    // The receiver gets the kind word whole, but the body is chosen by its low 28 bits, so flags
    // in the top four do not change the layout.
    switch (value->kind & 0x0FFFFFFFu) {
        case VALUE_NUMBER:
        case VALUE_BOOL: w.F64(value->real); break;
        // A string without text goes out empty, since a null passed to the writer would appear as
        // "<null>".
        case VALUE_STRING: w.String(value->str != nullptr && value->str->text != nullptr ? value->str->text : ""); break;
        case VALUE_ARRAY: WriteObjectAddress(w, value->arr, HANDOUT_ARRAY); break;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF: w.U64(value->bits); break;
        case VALUE_STRUCT:
            WriteObjectAddress(w, value->obj, HANDOUT_OBJECT);
            // The object's kind follows the address, with 0 for a null struct, so the length is
            // the same in both cases.
            w.S32(value->obj != nullptr ? value->obj->objectKind : 0);
            break;
        case VALUE_INT32: w.S32(value->i32); break;
        default: break;
    }
}

// Answers one request, or a batch of them in a single reply. On false the reply may hold a partial
// answer and no final length, so it must be dropped.
bool Debug_ProcessReadPacket(int32_t command, std::vector<uint8_t>& reply, const uint8_t* packet, int32_t length) {
    DebugReader r(packet, length);
    // The request's 16 byte header is passed over here; the command number has already been given
    // as a parameter.
    r.Skip(16);
    reply.clear();
    DebugWriter w(reply);
    w.Header(static_cast<uint32_t>(command));
    if (command == DEBUG_CMD_BATCH) {
        const int32_t count = r.S32();
        // Each entry holds at least its 4 byte command number, which bounds the count before the
        // loop starts.
        if (r.bad || count < 0 || !r.Count(static_cast<uint32_t>(count), 4)) {
            Debug_Refuse("a batch count", static_cast<uint32_t>(count));
            return false;
        }
        w.U32(static_cast<uint32_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            const int32_t sub = r.S32();
            if (r.bad) return false;
            // Each answer in a batch is led by its command number, as there is only one header for
            // all of them.
            w.U32(static_cast<uint32_t>(sub));
            // A batch inside a batch is refused, which keeps this to one level. The reader's flag
            // is tested after the command as well, because some commands read words without
            // checking them.
            if (sub == DEBUG_CMD_BATCH || !ReadCommand(sub, w, r) || r.bad) {
                Debug_Refuse("a batch entry, command", static_cast<uint32_t>(sub));
                return false;
            }
        }
    } else if (!ReadCommand(command, w, r) || r.bad) {
        if (r.bad) Debug_Refuse("a request running past its packet, command", static_cast<uint32_t>(command));
        return false;
    }
    // The length is filled in last, once the body has reached its final size.
    w.PatchLength();
    return true;
}

bool Debug_SetBreakpoints(const uint8_t* packet, int32_t length) {
    DebugReader r(packet, length);
    r.Skip(16);
    const uint32_t count = r.U32();
    const bool withConditions = Debug_GameSpeedMode();
    // An entry is an address and an enabled word, 12 bytes. In game speed mode a condition size
    // follows, making 16 even when the condition is empty.
    if (r.bad || !r.Count(count, withConditions ? 16 : 12)) {
        Debug_Refuse("a breakpoint count", count);
        return false;
    }
    // A checked entry waiting to be applied. Its condition still points into the packet, so
    // entries must not outlive it.
    struct Entry {
        uint32_t* word;
        bool enabled;
        const uint8_t* condition;
        int32_t size;
    };
    std::vector<Entry> entries;
    // Every entry is checked before any is applied.
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t address = r.U64();
        const bool enabled = r.U32() != 0;
        int32_t size = 0;
        const uint8_t* condition = nullptr;
        if (withConditions) {
            const uint32_t s = r.U32();
            // Compared as unsigned before the cast below, so a size with the top bit set cannot
            // slip through as a negative number.
            if (r.bad || s > static_cast<uint32_t>(r.Left())) {
                Debug_Refuse("a breakpoint condition size", s);
                return false;
            }
            condition = r.Here();
            size = static_cast<int32_t>(s);
            r.Skip(size);
        }
        if (r.bad) return false;
        // Only an address inside code that was handed out gives a word here; anything else refuses
        // the whole list.
        uint32_t* word = Debug_TakeBackCodeWord(address);
        if (word == nullptr) {
            Debug_Refuse("a breakpoint address", address);
            return false;
        }
        entries.push_back({word, enabled, condition, size});
    }
    // Set once the list is accepted, even when it is empty.
    g_debugBreakpointsReceived = true;
    for (const Entry& e : entries) {
        if (e.enabled)
            Breakpoint_Add(e.word, e.size, e.condition);
        else
            Breakpoint_Remove(e.word);
    }
    return true;
}

// Writes the game's static tables as sections, each opened by a word that spells its four letter
// tag. It also has two lasting effects: it registers every code address it sends, which breakpoint
// requests rely on, and it fixes the limit below which variables are later sent by number.
bool Debug_SendGameData(std::vector<uint8_t>& reply) {
    reply.clear();
    DebugWriter w(reply);
    w.Header(DEBUG_CMD_GAME_DATA);
    // Gives 0 when there is no code. Otherwise the address is registered in the same step, so none
    // can be sent without being accepted back later.
    auto codeAddress = [&](CCode* code) -> uint64_t {
        if (code == nullptr || code->code == nullptr) return 0;
        Debug_HandOut(code->code->code, HANDOUT_CODE);
        return Addr(code->code->code);
    };
    // VER_
    w.U32(0x5645525Fu);
    w.U32(17);
    w.U32(0);
    // CODE
    w.U32(0x434F4445u);
    const size_t codeCountAt = w.Reserve();
    uint32_t codes = 0;
    for (int i = 0; i < Code_GetTableCount(); ++i) {
        CCode* c = Code_GetByIndex(i);
        // Empty places in the table are passed over, so entries are matched by the codeIndex they
        // carry and not by their position.
        if (c == nullptr) continue;
        w.U32(c->codeIndex);
        w.String(c->name);
        ++codes;
    }
    w.Patch(codeCountAt, codes);
    DebugConsole->Output("%d code buffers added (%d)\n", static_cast<int>(codes), static_cast<int>(w.Size()));
    // OBJ_
    w.U32(0x4F424A5Fu);
    const size_t objCountAt = w.Reserve();
    uint32_t objects = 0;
    for (int i = 0; i < Object_GetCount(); ++i) {
        CObjectDef* o = Object_GetFromTable(i);
        if (o == nullptr) continue;
        w.U32(static_cast<uint32_t>(o->index));
        w.U32(o->flags);
        w.U32(static_cast<uint32_t>(o->sprite));
        w.U32(static_cast<uint32_t>(o->mask));
        w.U32(static_cast<uint32_t>(o->depth));
        w.U32(static_cast<uint32_t>(o->parentIndex));
        w.String(o->name);
        // The event map is scanned once for each type from 0 to 14, which gives every object 15
        // counted groups, some of them empty.
        for (int type = 0; type <= 14; ++type) {
            const size_t evAt = w.Reserve();
            uint32_t evs = 0;
            for (const auto& [key, ev] : o->events) {
                // The key holds the event type in its upper 32 bits and the number within the type
                // in the lower: 0x0000000300000001 is type 3, number 1.
                if (static_cast<int>(key >> 32) != type || ev == nullptr) continue;
                w.U32(static_cast<uint32_t>(static_cast<int32_t>(key & 0xFFFFFFFF)));
                w.U32(ev->code != nullptr ? ev->code->codeIndex : 0xFFFFFFFFu);
                w.U64(codeAddress(ev->code));
                w.String(ev->code != nullptr ? ev->code->name : nullptr);
                ++evs;
            }
            w.Patch(evAt, evs);
        }
        ++objects;
    }
    w.Patch(objCountAt, objects);
    // SCRT
    w.U32(0x53435254u);
    const size_t scrAt = w.Reserve();
    uint32_t scripts = 0;
    for (int i = 0; i < Script_GetCount(); ++i) {
        CScript* s = Script_GetByIndex(i);
        if (s == nullptr) continue;
        CCode* c = s->code;
        if (c == nullptr || c->code == nullptr) {
            // A script without code sends only this word and its name. The two addresses are left
            // out, so the receiver has to test for -1 before reading on.
            w.U32(0xFFFFFFFFu);
        } else {
            // The top bit of the index is cleared here, unlike in the other sections.
            w.U32(c->codeIndex & 0x7FFFFFFFu);
            const uint64_t a = codeAddress(c);
            w.U64(a);
            w.U64(a);
        }
        w.String(s->name);
        ++scripts;
    }
    w.Patch(scrAt, scripts);
    // FUNC
    w.U32(0x46554E43u);
    w.U32(static_cast<uint32_t>(g_BuiltinFunctionTable.count));
    // Function names carry no index; the position in the list is the index.
    for (int i = 0; i < g_BuiltinFunctionTable.count; ++i) w.String(g_BuiltinFunctionTable.entries[i].name);
    const size_t varAt = w.Reserve();
    uint32_t vars = 0;
    // Read once and used for both the loop and the limit, so that a name added later does not move
    // one without the other.
    const int names = Variable_InstanceNameCount();
    for (int i = 0; i < names; ++i) {
        const char* n = Variable_GetName(-1, 100000 + i);
        if (n == nullptr || std::strcmp(n, "<unknown variable>") == 0) continue;
        w.S32(100000 + i);
        w.String(n);
        ++vars;
    }
    w.Patch(varAt, vars);
    // One past the last id of the table: 250 names give 100250. WriteInstance sends ids from here
    // upwards together with their names.
    g_debugNameLimit = 100000 + static_cast<int64_t>(names);
    // CCOD
    w.U32(0x43434F44u);
    w.U32(static_cast<uint32_t>(Room_GetCount()));
    for (int i = 0; i < Room_GetCount(); ++i) {
        CRoom* room = Room_Find(i);
        // A missing room still takes its place, with the name "<null>", because rooms are known by
        // their position in the list.
        w.String(room != nullptr ? room->name : nullptr);
        CCode* cc = room != nullptr ? room->creationCode : nullptr;
        if (cc != nullptr && cc->code != nullptr) {
            w.U32(cc->codeIndex);
            w.U64(codeAddress(cc));
        } else {
            // Without creation code no address follows, as with scripts.
            w.U32(0xFFFFFFFFu);
        }
        const size_t instAt = w.Reserve();
        uint32_t insts = 0;
        for (int k = 0; room != nullptr && k < room->instanceCount; ++k) {
            const RoomInstanceEntry& e = room->instanceTable[k];
            // Only instances with a valid id and code of their own are listed, so the count can be
            // lower than the room's instance count.
            CCode* code = e.id >= 0 ? Code_GetByIndex(e.creationCode) : nullptr;
            if (code == nullptr || code->code == nullptr) continue;
            w.U32(code->codeIndex);
            w.U64(codeAddress(code));
            // The name field is kept in the layout and filled with "<null>".
            w.String(nullptr);
            w.U32(static_cast<uint32_t>(e.id));
            ++insts;
        }
        w.Patch(instAt, insts);
    }
    // TMLN
    w.U32(0x544D4C4Eu);
    w.U32(static_cast<uint32_t>(TimeLine_Count()));
    for (int i = 0; i < TimeLine_Count(); ++i) {
        CTimeLine* t = TimeLine_Find(i);
        w.String(TimeLine_GetName(i));
        // A missing timeline counts as having no moments, which also keeps the loop from using the
        // null pointer.
        const int moments = t != nullptr ? t->GetMomentCount() : 0;
        w.U32(static_cast<uint32_t>(moments));
        for (int m = 0; m < moments; ++m) {
            const TimeLineMoment* mo = t->GetMomentEvent(m);
            CCode* code = mo != nullptr && mo->event != nullptr ? mo->event->code : nullptr;
            w.U32(static_cast<uint32_t>(t->GetMomentTime(m)));
            w.U32(code != nullptr ? code->codeIndex : 0xFFFFFFFFu);
            // Here the address is always present, and is 0 for a moment without code.
            w.U64(codeAddress(code));
        }
    }
    w.PatchLength();
    return true;
}

// Sends the debug information as the shell hook supplies it. This packet has no command header,
// only the magic word and a length that is filled in at the end.
bool Debug_SendZVDebug(std::vector<uint8_t>& reply) {
    reply.clear();
    DebugWriter w(reply);
    w.U32(DEBUG_MAGIC);
    w.U32(0);
    int32_t size = 0;
    // Without a hook, or when it gives no data, the body is a single zero word.
    const uint8_t* info = g_debugShellHooks.debugInfo != nullptr ? g_debugShellHooks.debugInfo(&size) : nullptr;
    if (info != nullptr && size > 0)
        w.Raw(info, static_cast<size_t>(size));
    else
        w.U32(0);
    w.PatchLength();
    DebugConsole->Output("Debug_SendZVDebug: packet size %d\n", static_cast<int>(w.Size()));
    return true;
}
