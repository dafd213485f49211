/*
 * Compares two serialized game states and prints where they differ on the debug console. Compare
 * reads each state into free-standing instances, pairs them by position and passes each pair to
 * CompareInstances, which checks the built-in fields and then the variables. CompareValues
 * recurses from there through arrays, structs, methods and curves, extending a label that names
 * the path to the value. The leaf methods at the top do the final comparison and stay silent on
 * equal values unless m_printAll is set. m_seenBase and m_seenRollback, shared by the whole walk
 * of one report, keep cycles from recursing forever.
 */
#include "rollback/Rollback_Diff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/VariableNames.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/Rollback_State.h"
#include "sequence/AnimCurve.h"

namespace {

// Gives a printable name in every case: without the hook, or when the hook returns null, the
// placeholder is used, so the %s in the messages gets a real string.
const char* ObjectName(int32_t object) {
    const char* name = g_rollbackHooks.objectName != nullptr ? g_rollbackHooks.objectName(object) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

// The set variables of the object's own map, by id ascending: two maps that
// hold the same variables pair up entry by entry whatever their capacity.
std::vector<std::pair<int, const RValue*>> Variables(ZVObjectBase* object) {
    // The pairs point at values that belong to the object's map, so the list may be used only
    // while the object lives and its map is unchanged. An object without a map gives an empty
    // list.
    std::vector<std::pair<int, const RValue*>> out;
    if (object == nullptr || object->vars == nullptr) return out;
    object->vars->ForEach([&](const VariableMap::Element& e) {
        // Unset entries are dropped, so a slot that exists but is unset counts the same as one
        // that does not exist.
        if (e.v != nullptr && e.v->Kind() != VALUE_UNSET) out.emplace_back(e.k, e.v);
    });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// What method_get_self gives for a method value: the bound instance's id as
// a number, the bound struct, or undefined.
RValue MethodSelf(ZVObjectBase* method) {
    RValue out;
    out.kind = VALUE_UNDEFINED;
    auto* fn = Method_AsFunction(method);
    ZVObjectBase* target = fn != nullptr ? fn->boundSelf.AsObject() : nullptr;
    // A method without a function or without a bound object compares as undefined.
    if (target == nullptr) return out;
    if (target->objectKind == OBJECT_KIND_INSTANCE) {
        // Instances are reduced to their id, so the comparison does not walk into the bound
        // instance; a bound struct is returned as an object and is compared in full.
        out.kind = VALUE_NUMBER;
        out.real = g_rollbackHooks.instanceId != nullptr ? g_rollbackHooks.instanceId(target) : 0;
    } else {
        out.kind = VALUE_STRUCT;
        out.obj = target;
    }
    return out;
}

}  // namespace

// ---- leaves ----

void StateDiff::Text(int index, const char* name, const std::string& label, const char* o, const char* r) {
    // Two null strings are equal, but null and an empty string are not. The null test must come
    // before strcmp, which needs two valid strings.
    const bool same = (o == nullptr && r == nullptr) || (o != nullptr && r != nullptr && std::strcmp(o, r) == 0);
    if (same && !m_printAll) return;
    DebugConsole->Output("Instance %d (%s) diff in %s: %s %s\n", index, name, label.c_str(), o != nullptr ? o : "(null)",
                         r != nullptr ? r : "(null)");
}

// For signed values and for counts. When a caller passes the same label for several values, the
// order of the printed lines tells them apart.
void StateDiff::Int(int index, const char* name, const std::string& label, int32_t o, int32_t r) {
    if (o == r && !m_printAll) return;
    DebugConsole->Output("Instance %d (%s) diff in %s: %d %d\n", index, name, label.c_str(), o, r);
}

// Like Int, but for flags and colours whose top bit may be set, which %d would print as a negative
// number.
void StateDiff::Unsigned(int index, const char* name, const std::string& label, uint32_t o, uint32_t r) {
    if (o == r && !m_printAll) return;
    DebugConsole->Output("Instance %d (%s) diff in %s: %u %u\n", index, name, label.c_str(), o, r);
}

void StateDiff::Real(int index, const char* name, const std::string& label, float o, float r) {
    // A NaN on either side counts as a difference.
    if (o == r && !m_printAll) return;
    DebugConsole->Output("Instance %d (%s) diff in %s: %f %f\n", index, name, label.c_str(), static_cast<double>(o),
                         static_cast<double>(r));
}

// Compares all 64 bits of a payload without interpreting them. A stored -1 therefore prints as
// 18446744073709551615 where unsigned long has 64 bits.
void StateDiff::Bits(int index, const char* name, const std::string& label, uint64_t o, uint64_t r) {
    if (o == r && !m_printAll) return;
    DebugConsole->Output("Instance %d (%s) diff in %s: %lu %lu\n", index, name, label.c_str(),
                         static_cast<unsigned long>(o), static_cast<unsigned long>(r));
}

// ---- values ----

void StateDiff::CompareValues(int index, const char* name, const std::string& label, const RValue& o,
                              const RValue& r) {
    // The raw kind fields are compared first and a difference is reported, but they can differ
    // while Kind() gives the same answer for both. In that case the payloads are still comparable
    // and the method goes on.
    if (o.kind != r.kind) {
        DebugConsole->Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", index, name, label.c_str(),
                             static_cast<int>(o.kind), static_cast<int>(r.kind));
        // Values of two different kinds have nothing more to compare: the
        // payload of one read as the other kind could be taken for a pointer.
        if (o.Kind() != r.Kind()) return;
    }
    // Both sides have the same Kind() from here on, so one switch on the base value selects the
    // right payload for both.
    const uint32_t kind = o.Kind();
    // Arrays and objects are compared once: a second visit of the same pair
    // (a cycle, or shared structure) stops here.
    const void* ob = kind == VALUE_ARRAY ? static_cast<const void*>(o.arr)
                     : kind == VALUE_STRUCT ? static_cast<const void*>(o.obj)
                                            : nullptr;
    const void* rb = kind == VALUE_ARRAY ? static_cast<const void*>(r.arr)
                     : kind == VALUE_STRUCT ? static_cast<const void*>(r.obj)
                                            : nullptr;
    // insert reports false in second when the pointer was already in the set, so one call both
    // asks and records. Null pointers are not recorded; the array and object comparisons deal with
    // them.
    const bool seenO = ob != nullptr && !m_seenBase.insert(ob).second;
    const bool seenR = rb != nullptr && !m_seenRollback.insert(rb).second;
    if (seenO && seenR) return;
    // Seen on one side only means that the sharing differs. If the base state holds one array in
    // two variables and the rollback state holds two separate equal arrays, the second variable
    // gives seenO true and seenR false, and is reported although the contents match.
    if (seenO != seenR) {
        DebugConsole->Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance "
                             "seens: %u\n",
                             index, name, seenO ? 1u : 0u, seenR ? 1u : 0u);
        return;
    }
    switch (kind) {
    // Numbers are narrowed to float before the comparison, so two doubles that differ by less than
    // float precision, such as 1.0 and 1.000000000001, count as equal.
    case VALUE_NUMBER: Real(index, name, label, static_cast<float>(o.real), static_cast<float>(r.real)); return;
    case VALUE_STRING:
        Text(index, name, label, o.AsString(), r.Kind() == VALUE_STRING ? r.AsString() : nullptr);
        return;
    case VALUE_ARRAY: CompareArrays(index, name, label, o, r); return;
    // These kinds are compared by their stored bits; nothing is followed or converted.
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: Bits(index, name, label, o.bits, r.bits); return;
    // These kinds carry no value, so equal kinds are enough.
    case VALUE_UNDEFINED:
    case VALUE_NULL: return;
    case VALUE_STRUCT: CompareObjects(index, name, label, o.obj, r.obj); return;
    case VALUE_INT32: Int(index, name, label, o.i32, r.i32); return;
    case VALUE_BOOL:
        // Goes through AsReal, so booleans print as whole numbers.
        Int(index, name, label, static_cast<int32_t>(o.AsReal()), static_cast<int32_t>(r.AsReal()));
        return;
    // A kind without a case above is raised as an error instead of passing as equal.
    default: Error_Raise("Type unknown\n"); return;
    }
}

void StateDiff::CompareArrays(int index, const char* name, const std::string& label, const RValue& o,
                              const RValue& r) {
    RefDynamicArrayOfRValue* a = o.arr;
    RefDynamicArrayOfRValue* b = r.arr;
    // Two null arrays are equal. With one null, the message prints 1 for the side that has an
    // array and 0 for the other.
    if (a == nullptr || b == nullptr) {
        if (a != b)
            DebugConsole->Output("Instance %d (%s) diff in %s arrays: %d %d\n", index, name, label.c_str(),
                                 a != nullptr ? 1 : 0, b != nullptr ? 1 : 0);
        return;
    }
    if (a->length != b->length) {
        DebugConsole->Output("Instance %d (%s) diff in %s array lengths: %d %d\n", index, name, label.c_str(),
                             a->length, b->length);
        // Elements are not compared when the lengths differ; the loop below relies on one length
        // being valid for both.
        return;
    }
    // The index is added to the label, so element 2 of a variable named items is reported as
    // varMap.items[2], and a nested array adds another pair of brackets.
    for (int32_t i = 0; i < a->length; ++i)
        CompareValues(index, name, label + "[" + std::to_string(i) + "]", a->items[i], b->items[i]);
}

// Compares what is specific to the object's kind first and then the variables, which any kind may
// have. Repeated visits are stopped in CompareValues before this is reached, so a new caller has
// to do its own recording.
void StateDiff::CompareObjects(int index, const char* name, const std::string& label, ZVObjectBase* o,
                               ZVObjectBase* r) {
    if (o == nullptr || r == nullptr) {
        if (o != r)
            DebugConsole->Output("Instance %d (%s) diff in %s ojbs: %d %d\n", index, name, label.c_str(),
                                 o != nullptr ? 1 : 0, r != nullptr ? 1 : 0);
        return;
    }
    // The casts in the switch look at the kind of the base object only, so they are valid for both
    // sides because of this check.
    if (o->objectKind != r->objectKind) {
        DebugConsole->Output("Instance %d (%s) diff in %s kind: %u %u\n", index, name, label.c_str(),
                             static_cast<unsigned>(o->objectKind), static_cast<unsigned>(r->objectKind));
        return;
    }
    switch (o->objectKind) {
    // For a method the bound self is compared; going through CompareValues puts a bound struct
    // under the same protection against cycles.
    case OBJECT_KIND_METHOD: CompareValues(index, name, label, MethodSelf(o), MethodSelf(r)); break;
    case OBJECT_KIND_ANIMCURVE: CompareCurve(index, name, label, o, r); break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        CompareChannel(index, name, label, static_cast<CAnimCurveChannel*>(o), static_cast<CAnimCurveChannel*>(r));
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        ComparePoint(index, name, label, static_cast<CCurvePoint*>(o), static_cast<CCurvePoint*>(r));
        break;
    // Other kinds, plain structs among them, have just their variables compared.
    default: break;
    }
    if (o->vars != nullptr && r->vars != nullptr) {
        // Each object level adds .varMap to the label: a field hp in a struct held by the variable
        // stats is reported as varMap.stats.varMap.hp.
        CompareVariables(index, name, label + ".varMap", o, r);
    } else if (o->vars != r->vars) {
        DebugConsole->Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", index, name, label.c_str(),
                             o->vars != nullptr ? 1u : 0u, r->vars != nullptr ? 1u : 0u);
    }
}

// Walks the two sorted lists side by side by position and does not realign them after a
// difference. With ids 3, 5, 9 against 3, 9 the first pair is compared by value, the second is
// reported as 5 against 9, and the leftover entry shows up in the final count message.
void StateDiff::CompareVariables(int index, const char* name, const std::string& label, ZVObjectBase* o,
                                 ZVObjectBase* r) {
    const auto a = Variables(o);
    const auto b = Variables(r);
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i].first == b[i].first)
            CompareValues(index, name, label + "." + Variable_GetName(0, a[i].first), *a[i].second, *b[i].second);
        else
            DebugConsole->Output("Instance %d (%s) diff in variable ids %s: %d %d\n", index, name, label.c_str(),
                                 a[i].first, b[i].first);
    }
    // Prints which side has entries left over, not how many: three entries against two give 1 and
    // 0.
    if (a.size() != b.size())
        DebugConsole->Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                             index, a.size() > n ? 1u : 0u, b.size() > n ? 1u : 0u);
}

// ---- curves ----

void StateDiff::CompareCurve(int index, const char* name, const std::string& label, ZVObjectBase* o,
                             ZVObjectBase* r) {
    // CompareObjects has checked that both objects have the curve kind, which these casts depend
    // on.
    auto* a = static_cast<CAnimCurve*>(o);
    auto* b = static_cast<CAnimCurve*>(r);
    // A missing channel array counts as zero channels, so the loop below does not index a null
    // pointer even if the count field says otherwise.
    const int32_t ca = a->channels != nullptr ? a->channelCount : 0;
    const int32_t cb = b->channels != nullptr ? b->channelCount : 0;
    Text(index, name, label, a->name, b->name);
    Int(index, name, label, ca, cb);
    Int(index, name, label, a->fromDataFile, b->fromDataFile);
    // The differing counts were already printed by Int above; pairing channels by index would need
    // equal counts.
    if (ca != cb) return;
    for (int32_t i = 0; i < ca; ++i)
        CompareChannel(index, name, label + ".channels[" + std::to_string(i) + "]", a->channels[i], b->channels[i]);
}

void StateDiff::CompareChannel(int index, const char* name, const std::string& label, const CAnimCurveChannel* o,
                               const CAnimCurveChannel* r) {
    // Reached from a curve's channel array as well as from CompareObjects, so null entries have to
    // be handled here too.
    if (o == nullptr || r == nullptr) {
        if (o != r)
            DebugConsole->Output("Instance %d (%s) diff in %s ojbs: %d %d\n", index, name, label.c_str(),
                                 o != nullptr ? 1 : 0, r != nullptr ? 1 : 0);
        return;
    }
    // As with channels, a missing point array counts as empty. A difference in the two counts ends
    // the comparison after it has been printed.
    const int32_t pa = o->points != nullptr ? o->pointCount : 0;
    const int32_t pb = r->points != nullptr ? r->pointCount : 0;
    Text(index, name, label, o->name, r->name);
    Int(index, name, label, o->type, r->type);
    Int(index, name, label, o->iterations, r->iterations);
    Int(index, name, label, pa, pb);
    if (pa != pb) return;
    for (int32_t i = 0; i < pa; ++i)
        ComparePoint(index, name, label + ".points[" + std::to_string(i) + "]", o->points[i], r->points[i]);
}

void StateDiff::ComparePoint(int index, const char* name, const std::string& label, const CCurvePoint* o,
                             const CCurvePoint* r) {
    // A point may come straight from a channel's array, where an entry can be null on one side.
    if (o == nullptr || r == nullptr) {
        if (o != r)
            DebugConsole->Output("Instance %d (%s) diff in %s ojbs: %d %d\n", index, name, label.c_str(),
                                 o != nullptr ? 1 : 0, r != nullptr ? 1 : 0);
        return;
    }
    // The six values share one label, for example one ending in .channels[0].points[2], and are
    // told apart by their order: position, value, incoming handle, outgoing handle.
    Real(index, name, label, o->posx, r->posx);
    Real(index, name, label, o->value, r->value);
    Real(index, name, label, o->handleInX, r->handleInX);
    Real(index, name, label, o->handleInY, r->handleInY);
    Real(index, name, label, o->handleOutX, r->handleOutX);
    Real(index, name, label, o->handleOutY, r->handleOutY);
}

// ---- instances and the whole report ----

void StateDiff::CompareInstances(int index, ZVObjectBase* o, ZVObjectBase* r) {
    RollbackInstanceFields a, b;
    // The built-in fields come through a hook into two plain structs; after this the objects
    // themselves are needed just for their identity and their variables.
    if (g_rollbackHooks.getFields != nullptr) {
        g_rollbackHooks.getFields(o, &a);
        g_rollbackHooks.getFields(r, &b);
    }
    // The name comes from the base side, so when the object index itself differs, the messages
    // still show the base object's name.
    const char* name = ObjectName(a.objectIndex);
    Unsigned(index, name, "m_Instflags", a.flags, b.flags);
    Int(index, name, "i_objectindex", a.objectIndex, b.objectIndex);
    Int(index, name, "i_spriteindex", a.spriteIndex, b.spriteIndex);
    Real(index, name, "i_sequencePos", a.sequencePos, b.sequencePos);
    Real(index, name, "i_lastSequencePos", a.sequencePosPrevious, b.sequencePosPrevious);
    Real(index, name, "i_sequenceDir", a.sequenceDir, b.sequenceDir);
    Real(index, name, "i_imageindex", a.imageIndex, b.imageIndex);
    Real(index, name, "i_imagespeed", a.imageSpeed, b.imageSpeed);
    Real(index, name, "i_imagescalex", a.imageXScale, b.imageXScale);
    Real(index, name, "i_imagescaley", a.imageYScale, b.imageYScale);
    Real(index, name, "i_imageangle", a.imageAngle, b.imageAngle);
    Real(index, name, "i_imagealpha", a.imageAlpha, b.imageAlpha);
    Unsigned(index, name, "i_imageblend", a.imageBlend, b.imageBlend);
    Int(index, name, "i_maskindex", a.maskIndex, b.maskIndex);
    Real(index, name, "i_depth", a.depth, b.depth);
    // The names must stay in the order of the motion array, because the loop below pairs them by
    // index.
    static const char* const kMotion[13] = {"i_x",         "i_y",       "i_xstart",   "i_ystart",  "i_xprevious",
                                            "i_yprevious", "i_direction", "i_speed",  "i_friction", "i_gravitydir",
                                            "i_gravity",   "i_hspeed",  "i_vspeed"};
    for (int i = 0; i < 13; ++i) Real(index, name, kMotion[i], a.motion[i], b.motion[i]);
    // The box is stored as left, right, top, bottom; changing this order would put the wrong name
    // on a value.
    static const char* const kBox[4] = {"i_bbox.left", "i_bbox.right", "i_bbox.top", "i_bbox.bottom"};
    for (int i = 0; i < 4; ++i) Real(index, name, kBox[i], a.bbox[i], b.bbox[i]);
    // Reduced to 0 or 1, so two different non-zero values count as equal.
    Int(index, name, "persistent", a.persistent != 0 ? 1 : 0, b.persistent != 0 ? 1 : 0);
    // The twelve alarms share one label without an index. With m_printAll off, a printed line
    // shows that some alarm differs but not which one.
    for (int i = 0; i < 12; ++i) Int(index, name, "timer[]", a.alarms[i], b.alarms[i]);
    // Path values are compared only if both instances have a path. With a path on one side, its
    // presence is the whole report; with none on either side, the block is skipped. The timeline
    // values sit in the same block and follow the same rule.
    if ((a.hasPath != 0) != (b.hasPath != 0)) {
        DebugConsole->Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", index,
                             a.hasPath != 0 ? 1 : 0, b.hasPath != 0 ? 1 : 0);
    } else if (a.hasPath != 0) {
        Int(index, name, "pPath->i_pathindex", a.pathIndex, b.pathIndex);
        Real(index, name, "pPath->i_pathposition", a.pathPosition, b.pathPosition);
        Real(index, name, "pPath->i_pathpositionprevious", a.pathPositionPrevious, b.pathPositionPrevious);
        Real(index, name, "pPath->i_pathspeed", a.pathSpeed, b.pathSpeed);
        Real(index, name, "pPath->i_pathscale", a.pathScale, b.pathScale);
        Real(index, name, "pPath->i_pathorientation", a.pathOrientation, b.pathOrientation);
        Int(index, name, "pPath->i_pathend", a.pathEndAction, b.pathEndAction);
        Real(index, name, "pPath->i_pathxstart", a.pathXStart, b.pathXStart);
        Real(index, name, "pPath->i_pathystart", a.pathYStart, b.pathYStart);
        Int(index, name, "pPath->i_timelineindex", a.timelineIndex, b.timelineIndex);
        Real(index, name, "pPath->i_timelineprevposition", a.timelinePrevious, b.timelinePrevious);
        Real(index, name, "pPath->i_timelineposition", a.timelinePosition, b.timelinePosition);
        Real(index, name, "pPath->i_timelinespeed", a.timelineSpeed, b.timelineSpeed);
    }
    Int(index, name, "m_nMouseOver", a.mouseOver, b.mouseOver);
    Real(index, name, "i_lastImageNumber", a.lastFrameCount, b.lastFrameCount);
    // A variable that refers back to its own instance stops at the instance.
    m_seenBase.insert(o);
    // The result of the insert is not looked at: an instance already reached through a variable of
    // an earlier one still gets its own full comparison here.
    m_seenRollback.insert(r);
    if (o->vars != nullptr && r->vars != nullptr) {
        // The label starts without a leading dot here, and CompareVariables adds a dot and the
        // variable name, as in varMap.hp.
        CompareVariables(index, name, "varMap", o, r);
    } else if (o->vars != r->vars) {
        DebugConsole->Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", index,
                             o->vars != nullptr ? 1u : 0u, r->vars != nullptr ? 1u : 0u);
    }
}

void StateDiff::Compare(const uint8_t* base, uint32_t baseSize, const uint8_t* rollback, int32_t rollbackSize) {
    // A null pointer counts as an empty state, whatever size came with it; the signed rollback
    // size is also raised to 0 when negative.
    const size_t sizeA = base != nullptr ? baseSize : 0;
    const size_t sizeB = rollback != nullptr && rollbackSize > 0 ? static_cast<size_t>(rollbackSize) : 0;
    DebugConsole->Output("============= Diff =============\n");
    const size_t shorter = std::min(sizeA, sizeB);
    size_t at = 0;
    while (at < shorter && base[at] == rollback[at]) ++at;
    // The position is the length of the common beginning. States of 100 and 120 bytes that agree
    // in the first 100 give 100, and two identical states give their full length.
    DebugConsole->Output("Diff at byte position %d\n", static_cast<int>(at));

    // Each state in a buffer of its own, read from the start.
    const std::vector<uint8_t> copyA(base, base + sizeA);
    const std::vector<uint8_t> copyB(rollback, rollback + sizeB);
    RollbackReadBuffer a(copyA.data(), copyA.size());
    RollbackReadBuffer b(copyB.data(), copyB.size());
    // The frame number and the room come first in each state and must be read in this order, since
    // the instances are read from where the reader then stands. The room is read but not compared.
    uint64_t frameA = 0, frameB = 0;
    int32_t roomA = -1, roomB = -1;
    a.U64(&frameA);
    a.I32(&roomA);
    b.U64(&frameB);
    b.I32(&roomB);
    if (frameA != frameB)
        DebugConsole->Output("Diff in current frame: base: %llu rollback: %llu\n", static_cast<unsigned long long>(frameA),
                             static_cast<unsigned long long>(frameB));
    if (sizeA != sizeB)
        DebugConsole->Output("Diff in state len: base: %d rollback: %d\n", static_cast<int>(sizeA),
                             static_cast<int>(sizeB));

    // The free-standing instances are deleted however the report ends.
    struct Detached {
        std::vector<ZVObjectBase*> list;
        ~Detached() {
            // Without the hook nothing is deleted.
            if (g_rollbackHooks.deleteDetached == nullptr) return;
            for (ZVObjectBase* instance : list) g_rollbackHooks.deleteDetached(instance);
        }
    } instancesA, instancesB;
    // The sets hold addresses. One left from an earlier report could match a new object at the
    // same address and make it look already visited.
    m_seenBase.clear();
    m_seenRollback.clear();
    // A failed read is reported and the comparison goes on with whatever reached the list. Both
    // states are read before anything is compared.
    if (!Rollback_ReadInstancesDetached(a, &instancesA.list)) DebugConsole->Output("Couldn't deserialize orig instances\n");
    if (!Rollback_ReadInstancesDetached(b, &instancesB.list))
        DebugConsole->Output("Couldn't deserialize rollback instances\n");

    // Instances are paired by position, so with different counts a pair could hold two unrelated
    // instances; the count is then the only thing reported.
    if (instancesA.list.size() != instancesB.list.size()) {
        DebugConsole->Output("Diff in number of instances: %d != %d\n", static_cast<int>(instancesA.list.size()),
                             static_cast<int>(instancesB.list.size()));
    } else {
        // The number printed in the messages is this position in the list, not an instance id.
        for (size_t i = 0; i < instancesA.list.size(); ++i)
            CompareInstances(static_cast<int>(i), instancesA.list[i], instancesB.list[i]);
    }
    // Emptied before the function returns, because the destructors of the two lists then delete
    // the instances these pointers refer to.
    m_seenBase.clear();
    m_seenRollback.clear();
    DebugConsole->Output("=========== End Diff ===========\n");
}
