/*
 * Turns the managed instances into bytes and back, so that a game state can be saved, reloaded or
 * built from another process's data. A writer walks each instance's fixed fields and then its own
 * variables, going into arrays, structs, methods and curves. It numbers each object on first
 * sight, and later sightings are written as that number. A reader must take the same bytes in the
 * same order, because it rebuilds the numbering as it goes. References to instances not found yet
 * are queued and filled in by ResolvePending once all records are read. The engine is reached only
 * through the hook table, and a failed buffer or a stopped reader makes every later read fail too.
 */
#include "rollback/Rollback_State.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/VariableNames.h"
#include "rollback/Rollback_Hooks.h"
#include "sequence/AnimCurve.h"

// The engine's side of the work, as function pointers. Every call in this file tests its pointer
// first and has a fallback, such as id 0, function -1 or an empty instance list, so a new call
// must do the same.
RollbackHooks g_rollbackHooks;

namespace {

constexpr uint32_t kFlagOnLayer = 0x400;
constexpr uint32_t kFlagInTree = 0x8000;
// The smallest value record (a kind word) and variable entry (a name's
// terminator and a kind word): counts are bounded by the bytes left over these.
constexpr size_t kMinValue = 4;
constexpr size_t kMinVariable = 5;
// The smallest instance record: every fixed field, no path state, no variables.
constexpr size_t kMinInstance = 4 * 45 + 4 + 2 + 4 + 4;

// Without the hook every instance answers 0, so ids tell instances apart only when the hook is
// set.
int32_t InstanceId(ZVObjectBase* instance) {
    return g_rollbackHooks.instanceId != nullptr ? g_rollbackHooks.instanceId(instance) : 0;
}

// Used for error texts, so a missing hook or an unknown object still gives a printable string and
// not null.
const char* ObjectName(int32_t object) {
    const char* name = g_rollbackHooks.objectName != nullptr ? g_rollbackHooks.objectName(object) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

// The set variables of the object's own map, by id ascending.
std::vector<std::pair<int, RValue*>> OwnVariables(ZVObjectBase* object) {
    // The pairs point at the values inside the map; nothing is copied. The list is good only while
    // the object's variables are neither added nor removed.
    std::vector<std::pair<int, RValue*>> out;
    if (object == nullptr || object->vars == nullptr) return out;
    object->vars->ForEach([&](const VariableMap::Element& e) {
        if (e.v != nullptr && e.v->Kind() != VALUE_UNSET) out.emplace_back(e.k, e.v);
    });
    // The map's own visiting order is not relied on: sorting by id makes objects with the same
    // variables write them in the same order, whatever order they were added in.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Sets the object pointer and the kind directly and tells the collector nothing. Callers that
// store the value in another object raise GC_WriteBarrier themselves.
void MakeStructValue(RValue* out, ZVObjectBase* object) {
    *out = RValue();
    out->obj = object;
    out->kind = VALUE_STRUCT;
}

// The order and width of these writes are the format. ReadFields must mirror them one for one, and
// kMinInstance must follow when a fixed field is added or removed.
void WriteFields(RollbackWriteBuffer& buf, const RollbackInstanceFields& f) {
    // Being on a layer and being in the tree describe the instance's place in the engine at the
    // time of saving. Both bits are stored as 0, so they never come back from a record.
    buf.U32(f.flags & ~(kFlagOnLayer | kFlagInTree));
    buf.I32(f.objectIndex);
    buf.I32(f.spriteIndex);
    for (float v : {f.sequencePos, f.sequencePosPrevious, f.sequenceDir, f.imageIndex, f.imageSpeed, f.imageXScale,
                    f.imageYScale, f.imageAngle, f.imageAlpha})
        buf.F32(v);
    buf.U32(f.imageBlend);
    buf.I32(f.maskIndex);
    buf.F32(f.depth);
    for (float v : f.motion) buf.F32(v);
    for (float v : f.bbox) buf.F32(v);
    buf.I32(f.persistent);
    for (int32_t a : f.alarms) buf.I32(a);
    // Any nonzero hasPath is stored as 1. With 0, the thirteen path and timeline values that
    // follow are left out, which saves 52 bytes an instance.
    buf.I32(f.hasPath != 0 ? 1 : 0);
    if (f.hasPath != 0) {
        buf.I32(f.pathIndex);
        for (float v : {f.pathPosition, f.pathPositionPrevious, f.pathSpeed, f.pathScale, f.pathOrientation})
            buf.F32(v);
        buf.I32(f.pathEndAction);
        buf.F32(f.pathXStart);
        buf.F32(f.pathYStart);
        buf.I32(f.timelineIndex);
        buf.F32(f.timelinePrevious);
        buf.F32(f.timelinePosition);
        buf.F32(f.timelineSpeed);
    }
    buf.I16(f.mouseOver);
    buf.F32(f.lastFrameCount);
}

// Reads in the order of WriteFields. Once a read fails, ok skips the rest and the remaining fields
// keep what the struct started with, so the result must be tested before the fields are used.
bool ReadFields(RollbackReadBuffer& buf, RollbackInstanceFields* f) {
    bool ok = buf.U32(&f->flags) && buf.I32(&f->objectIndex) && buf.I32(&f->spriteIndex);
    for (float* v : {&f->sequencePos, &f->sequencePosPrevious, &f->sequenceDir, &f->imageIndex, &f->imageSpeed,
                     &f->imageXScale, &f->imageYScale, &f->imageAngle, &f->imageAlpha})
        ok = ok && buf.F32(v);
    ok = ok && buf.U32(&f->imageBlend) && buf.I32(&f->maskIndex) && buf.F32(&f->depth);
    for (float& v : f->motion) ok = ok && buf.F32(&v);
    for (float& v : f->bbox) ok = ok && buf.F32(&v);
    ok = ok && buf.I32(&f->persistent);
    for (int32_t& a : f->alarms) ok = ok && buf.I32(&a);
    ok = ok && buf.I32(&f->hasPath);
    // The block is there only when the flag just read is nonzero. Reading it regardless would take
    // mouseOver and the variables for path values.
    if (ok && f->hasPath != 0) {
        ok = buf.I32(&f->pathIndex);
        for (float* v : {&f->pathPosition, &f->pathPositionPrevious, &f->pathSpeed, &f->pathScale, &f->pathOrientation})
            ok = ok && buf.F32(v);
        ok = ok && buf.I32(&f->pathEndAction) && buf.F32(&f->pathXStart) && buf.F32(&f->pathYStart) &&
             buf.I32(&f->timelineIndex) && buf.F32(&f->timelinePrevious) && buf.F32(&f->timelinePosition) &&
             buf.F32(&f->timelineSpeed);
    }
    return ok && buf.I16(&f->mouseOver) && buf.F32(&f->lastFrameCount);
}

// Layout: name, type, iterations, point count, then six floats a point. A channel without a point
// array is written with count 0, whatever its pointCount says.
void WriteChannel(RollbackWriteBuffer& buf, const CAnimCurveChannel* channel) {
    buf.Str(channel->name);
    buf.I32(channel->type);
    buf.I32(channel->iterations);
    const int32_t points = channel->points != nullptr ? channel->pointCount : 0;
    buf.I32(points);
    for (int32_t i = 0; i < points; ++i) {
        const CCurvePoint* p = channel->points[i];
        for (float v : {p->posx, p->value, p->handleInX, p->handleInY, p->handleOutX, p->handleOutY}) buf.F32(v);
    }
}

bool ReadPoint(RollbackReadBuffer& buf, CCurvePoint* p) {
    return buf.F32(&p->posx) && buf.F32(&p->value) && buf.F32(&p->handleInX) && buf.F32(&p->handleInY) &&
           buf.F32(&p->handleOutX) && buf.F32(&p->handleOutY);
}

// A channel's name, settings and points; false (what was made released)
// when the bytes end or the point count cannot fit them.
bool ReadChannel(RollbackReadBuffer& buf, CAnimCurveChannel* channel) {
    std::string name;
    int32_t type = 0, iterations = 0, count = 0;
    if (!buf.Str(&name) || !buf.I32(&type) || !buf.I32(&iterations) || !buf.I32(&count)) return false;
    // A point takes six floats, 24 bytes. With 100 bytes left at most 4 points can follow, so a
    // count of 5 fails here before anything is allocated. The negative test comes first because
    // the cast would turn -1 into a huge size.
    if (count < 0 || static_cast<size_t>(count) > buf.Left() / 24) {
        buf.Fail();
        return false;
    }
    std::vector<CCurvePoint*> points;
    for (int32_t i = 0; i < count; ++i) {
        auto* p = new CCurvePoint();
        points.push_back(p);
        GC_WriteBarrier(channel, p);
        if (!ReadPoint(buf, p)) return false;  // the points stay the collector's to free
    }
    // The channel is changed only after every point has been read, so a short record leaves its
    // name, settings and points as they were.
    channel->type = type;
    channel->iterations = iterations;
    // The channel needs its own copy, since the local string is gone when this function returns.
    channel->name = MemStrDup(name.c_str());
    channel->SetPoints(points.data(), count);
    return true;
}

}  // namespace

// ---- byte buffers ----

void RollbackWriteBuffer::Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

// A null text is stored as the byte 4 and a terminator, two bytes, which keeps it apart from an
// empty text, stored as the terminator alone. Texts end at their first zero byte.
void RollbackWriteBuffer::Str(const char* text) {
    if (text == nullptr) text = "\x04";
    Raw(text, std::strlen(text) + 1);
}

// Overwrites four bytes already written, for counts known only after their items. An offset
// without four bytes behind it is ignored, and the buffer never grows here.
void RollbackWriteBuffer::PatchI32(size_t offset, int32_t v) {
    if (offset + 4 <= bytes.size()) std::memcpy(bytes.data() + offset, &v, 4);
}

// Failure sticks: after one short read every later read fails as well, even one that would fit.
// Callers can therefore chain reads and test once. A failed read copies nothing and leaves the
// position alone.
bool RollbackReadBuffer::Raw(void* out, size_t n) {
    if (m_failed || n > Left()) {
        m_failed = true;
        return false;
    }
    std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
}

bool RollbackReadBuffer::Str(std::string* out) {
    if (m_failed) return false;
    // The search stops at the end of the data, so a text without a terminator fails and is not
    // read past the buffer.
    const void* end = std::memchr(m_data + m_pos, 0, Left());
    if (end == nullptr) {
        m_failed = true;
        return false;
    }
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - (m_data + m_pos));
    out->assign(reinterpret_cast<const char*>(m_data + m_pos), n);
    // The terminator is skipped too: reading "abc" moves the position by 4.
    m_pos += n + 1;
    return true;
}

// ---- writer ----

RollbackStateWriter::RollbackStateWriter(const std::vector<ZVObjectBase*>& instances) {
    // Gives each listed instance its place in the list, which stands for its id in references.
    // With ids 100005 and 100009, a reference to 100009 is stored as 1. The records must then be
    // written in this same order.
    for (ZVObjectBase* instance : instances) {
        const int32_t id = InstanceId(instance);
        m_positions.emplace(id, static_cast<int32_t>(m_positions.size()));
    }
}

// Returns true when the caller must write the object's body, and false when the marker alone says
// it all. Arrays and objects share one counter and one table for the life of the writer, so
// something shared by two instances is written once, with the first.
bool RollbackStateWriter::WriteMarker(RollbackWriteBuffer& buf, ZVObjectBase* self, const void* object) {
    if (self != nullptr && object == self) {
        buf.U8(ROLLBACK_MARKER_SELF);
        return false;
    }
    const auto found = m_objects.find(object);
    if (found != m_objects.end()) {
        buf.U8(ROLLBACK_MARKER_BACKREF);
        buf.I32(found->second);
        return false;
    }
    buf.U8(ROLLBACK_MARKER_NEW);
    buf.I32(m_counter);
    // The object is entered before its body is written. A struct that holds itself then meets its
    // own number inside the body and ends there, where it would otherwise recurse without end.
    m_objects.emplace(object, m_counter++);
    return true;
}

bool RollbackStateWriter::WriteValue(RollbackWriteBuffer& buf, ZVObjectBase* self, const RValue& value) {
    const uint32_t kind = value.Kind();
    if (kind == VALUE_REF) {
        const auto id = static_cast<int32_t>(static_cast<uint32_t>(value.bits));
        // A writer made without instances has no places to give, so the id itself is stored. The
        // reader does the matching thing when its id list is empty.
        if (m_positions.empty()) {
            buf.U32(value.kind);
            buf.I32(id);
            return true;
        }
        const auto found = m_positions.find(id);
        if (found == m_positions.end()) {
            // The kind word of undefined stands alone here, with no payload, which is just what
            // the reader expects after that kind.
            buf.I32(VALUE_UNDEFINED);  // the instance will not be in the state
            return true;
        }
        buf.U32(value.kind);
        buf.I32(found->second);
        return true;
    }
    // The full kind word is stored, not the masked kind used for the switch, so extra bits in it
    // survive the round trip.
    buf.U32(value.kind);
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL: buf.F64(value.real); break;
    case VALUE_STRING: buf.Str(value.str != nullptr ? value.str->text : nullptr); break;
    case VALUE_ARRAY:
        if (value.arr == nullptr) {
            // A null array gets its own marker and length 0, and no number, since there is no
            // object to refer back to. It is read back as a new empty array.
            buf.U8(ROLLBACK_MARKER_NULL_ARRAY);
            buf.I32(0);
        } else if (WriteMarker(buf, self, value.arr)) {
            buf.I32(value.arr->length);
            for (int32_t i = 0; i < value.arr->length; ++i) WriteValue(buf, self, value.arr->items[i]);
        }
        break;
    case VALUE_PTR:
    case VALUE_INT64: buf.U64(value.bits); break;
    case VALUE_UNDEFINED:
    case VALUE_NULL: break;
    case VALUE_STRUCT: WriteObject(buf, self, value.obj); break;
    case VALUE_INT32: buf.I32(value.i32); break;
    default: Error_Raise("Can't serialize RValue with kind=%d (%s).", static_cast<int>(value.kind), RValue_KindName(&value));
    }
    return true;
}

// An instance is never written out from inside a value, only named by id and object index, so one
// instance's record cannot pull in another's. Other objects are written in full at first sight and
// by number after that.
void RollbackStateWriter::WriteObject(RollbackWriteBuffer& buf, ZVObjectBase* self, ZVObjectBase* object) {
    buf.I32(object == nullptr ? 1 : 0);
    if (object == nullptr) return;
    const int32_t kind = object->objectKind;
    buf.I32(kind);
    if (kind == OBJECT_KIND_INSTANCE) {
        RollbackInstanceFields f;
        if (g_rollbackHooks.getFields != nullptr) g_rollbackHooks.getFields(object, &f);
        // The owner is stored as -1, so the link still holds when the record is read into an
        // instance with another id.
        buf.I32(object == self ? -1 : InstanceId(object));
        buf.I32(f.objectIndex);
        return;
    }
    if (!WriteMarker(buf, self, object)) return;
    switch (kind) {
    case OBJECT_KIND_METHOD: {
        auto* method = static_cast<CScriptRef*>(object);
        // The function index goes first because the reader needs it to make the method at all. The
        // bound self and the method's own variables follow.
        buf.I32(g_rollbackHooks.methodIndex != nullptr ? g_rollbackHooks.methodIndex(object) : -1);
        const bool bound = method->boundSelf.Kind() == VALUE_STRUCT && method->boundSelf.obj != nullptr;
        buf.I32(bound ? 1 : 0);
        if (bound) WriteValue(buf, self, method->boundSelf);
        break;
    }
    case OBJECT_KIND_ANIMCURVE: {
        auto* curve = static_cast<CAnimCurve*>(object);
        const int32_t channels = curve->channels != nullptr ? curve->channelCount : 0;
        buf.Str(curve->name);
        buf.I32(channels);
        buf.I32(curve->fromDataFile);
        for (int32_t i = 0; i < channels; ++i) WriteChannel(buf, curve->channels[i]);
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL: WriteChannel(buf, static_cast<CAnimCurveChannel*>(object)); break;
    case OBJECT_KIND_ANIMCURVE_POINT: {
        auto* p = static_cast<CCurvePoint*>(object);
        for (float v : {p->posx, p->value, p->handleInX, p->handleInY, p->handleOutX, p->handleOutY}) buf.F32(v);
        break;
    }
    // Plain structs have no body beyond their variables. Other kinds land here as well, but the
    // reader refuses the ones it cannot create.
    default: break;
    }
    WriteVariables(buf, self, object);
}

void RollbackStateWriter::WriteVariables(RollbackWriteBuffer& buf, ZVObjectBase* self, ZVObjectBase* object) {
    const size_t at = buf.Size();
    // Holds the place of the count, which is patched in after the loop.
    buf.I32(0);
    int32_t written = 0;
    for (const auto& [id, value] : OwnVariables(object)) {
        // Variables are stored by name, not by id, and the reader adds them by name.
        buf.Str(Variable_GetName(0, id));
        WriteValue(buf, self, *value);
        ++written;
    }
    buf.PatchI32(at, written);
}

// The record carries neither id nor length: its place in the section says whose it is, and the
// next one is found only by reading this one to its end.
void RollbackStateWriter::WriteInstance(RollbackWriteBuffer& buf, ZVObjectBase* instance) {
    RollbackInstanceFields f;
    if (g_rollbackHooks.getFields != nullptr) g_rollbackHooks.getFields(instance, &f);
    WriteFields(buf, f);
    WriteVariables(buf, instance, instance);
}

// ---- reader ----

RollbackStateReader::RollbackStateReader(std::vector<int32_t> ids, bool trusted)
    : m_ids(std::move(ids)), m_trusted(trusted) {}

RollbackStateReader::~RollbackStateReader() = default;

// Ends the reader for good. Unlike a failed buffer, which means the bytes ran out, m_stopped means
// the bytes made no sense, and every later instance or value is refused. It is set before the
// error is raised.
bool RollbackStateReader::Error(const char* text) {
    m_stopped = true;
    Error_RaiseText(text);
    return false;
}

// Starts at depth 0. A value that is itself an instance not yet found gives undefined and a queued
// entry without a target, because no holder is known here.
bool RollbackStateReader::ReadValue(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* container, RValue* out) {
    return ReadValueAt(buf, self, container, out, 0);
}

// The output is cleared first, so it holds an unset value if the read fails early. self is the
// instance whose record is being read; container is the object that will hold the value, and is
// handed on when a method is made.
bool RollbackStateReader::ReadValueAt(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* container,
                                      RValue* out, int depth) {
    *out = RValue();
    if (m_stopped || buf.Failed()) return false;
    // Array elements, bound selves and variables each go one level deeper. The limit keeps deeply
    // nested data from using up the stack.
    if (depth > kRollbackMaxDepth) return Error("Rollback data nests too deeply (malformed input?).");
    uint32_t word = 0;
    if (!buf.U32(&word)) return false;
    switch (word & VALUE_KIND_MASK) {
    case VALUE_NUMBER:
    case VALUE_BOOL: {
        double d = 0;
        if (!buf.F64(&d)) return false;
        out->real = d;
        out->kind = word;
        return true;
    }
    case VALUE_STRING: {
        std::string text;
        if (!buf.Str(&text)) return false;
        RValue_InitString(out, text.c_str());
        // The stored word replaces the kind set by the string's initialiser, which restores any
        // extra bits. The other kinds do the same.
        out->kind = word;
        return true;
    }
    case VALUE_ARRAY: return ReadArray(buf, self, out, depth);
    case VALUE_PTR:
    case VALUE_INT64: {
        uint64_t bits = 0;
        if (!buf.U64(&bits)) return false;
        // A pointer means something only inside the process that saved it.
        if ((word & VALUE_KIND_MASK) == VALUE_PTR && !m_trusted) {
            out->kind = VALUE_UNDEFINED;
            return true;
        }
        out->bits = bits;
        out->kind = word;
        return true;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL: out->kind = word; return true;
    case VALUE_STRUCT: return ReadObject(buf, self, container, out, depth);
    case VALUE_INT32: {
        int32_t v = 0;
        if (!buf.I32(&v)) return false;
        // Clears all 64 bits first, so the upper half does not keep old contents when only the
        // lower half is set.
        out->i64 = 0;
        out->i32 = v;
        out->kind = word;
        return true;
    }
    case VALUE_REF: {
        int32_t n = 0;
        if (!buf.I32(&n)) return false;
        int32_t id = n;
        // With a list, the number is a place in it: for ids 100005 and 100009, a stored 1 gives
        // 100009. Without a list, the number is used as the id unchanged.
        if (!m_ids.empty()) {
            const auto listed = static_cast<int32_t>(m_ids.size());
            if (n < 0 || n >= listed)
                Error_Raise("Instance mapping is enabled but we tried to deserialise an out of range index. %d is not in [0, %d].",
                            n, listed);
            else
                id = m_ids[static_cast<size_t>(n)];
        }
        out->InitRef(id);
        out->kind = word;
        return true;
    }
    default: return Error("Invalid RValue in deserialisation.");
    }
}

// Reads what WriteValue stored after the kind word: a marker, a number for new and repeated
// arrays, then the length and elements unless the array is a repeat.
bool RollbackStateReader::ReadArray(RollbackReadBuffer& buf, ZVObjectBase* self, RValue* out, int depth) {
    uint8_t marker = 0;
    if (!buf.U8(&marker)) return false;
    RefDynamicArrayOfRValue* array = nullptr;
    if (marker == ROLLBACK_MARKER_NEW || marker == ROLLBACK_MARKER_BACKREF) {
        int32_t index = 0;
        if (!buf.I32(&index)) return false;
        if (marker == ROLLBACK_MARKER_BACKREF) {
            // The kind is checked as well as the number, because arrays and objects share the
            // table and a struct's number must not come back as an array.
            const auto found = m_objects.find(index);
            if (found == m_objects.end() || found->second.Kind() != VALUE_ARRAY) {
                char text[96];
                std::snprintf(text, sizeof text, "RefID %d has no object (malformed input?).", index);
                return Error(text);
            }
            *out = found->second;
            return true;
        }
        // A number may be introduced once only. A second object under it would leave later back
        // references unclear.
        if (m_objects.count(index) != 0) return Error("Rollback data repeats an object index (malformed input?).");
        RValue made;
        made.kind = VALUE_ARRAY;
        made.arr = Array_Create(0);
        array = made.arr;
        // Entered before the elements are read, so an element that refers back to this array finds
        // it.
        m_objects.emplace(index, made);
        *out = made;
    } else if (marker == ROLLBACK_MARKER_NULL_ARRAY) {
        out->kind = VALUE_ARRAY;
        out->arr = Array_Create(0);
        array = out->arr;
    } else if (marker == ROLLBACK_MARKER_SELF) {
        // Only an instance can be the instance being read.
        return Error("Invalid ReferenceKind 2 (malformed input?).");
    } else {
        char text[80];
        std::snprintf(text, sizeof text, "Invalid ReferenceKind %d (malformed input?).", marker);
        return Error(text);
    }
    int32_t length = 0;
    if (!buf.I32(&length)) return false;
    // An element takes at least 4 bytes, so 100 bytes left allow at most 25. This bounds the
    // allocation below by the real size of the data.
    if (length < 0 || static_cast<size_t>(length) > buf.Left() / kMinValue) {
        buf.Fail();
        return false;
    }
    if (length > 0) {
        // A zero-filled block: every element the real 0 until it is read.
        array->items = static_cast<RValue*>(MemCalloc(static_cast<size_t>(length), sizeof(RValue)));
        if (array->items == nullptr) return false;
        array->length = array->capacity = length;
    }
    for (int32_t i = 0; i < length; ++i) {
        RValue item;
        // Entries queued from here on come from this element. AimPending then points the unclaimed
        // one at this array and index.
        const size_t mark = m_pending.size();
        if (!ReadValueAt(buf, self, nullptr, &item, depth + 1)) return false;
        array->items[i] = std::move(item);
        if (array->items[i].Kind() == VALUE_STRUCT) GC_WriteBarrier(array, array->items[i].obj);
        AimPending(mark, array, i);
    }
    return true;
}

// Handles null, instances, back references and new objects, in the order WriteObject tests them.
// New objects are made, numbered, and only then filled.
bool RollbackStateReader::ReadObject(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* container, RValue* out,
                                     int depth) {
    const uint32_t word = VALUE_STRUCT;
    int32_t isNull = 0, kind = 0;
    if (!buf.I32(&isNull)) return false;
    if (isNull != 0) {
        MakeStructValue(out, nullptr);  // a struct value with no object, as it was written
        return true;
    }
    if (!buf.I32(&kind)) return false;
    if (kind == OBJECT_KIND_INSTANCE) {
        int32_t id = 0, object = 0;
        if (!buf.I32(&id) || !buf.I32(&object)) return false;
        ZVObjectBase* instance = nullptr;
        if (id == -1)
            instance = self;
        else if (g_rollbackHooks.findInstance != nullptr)
            instance = g_rollbackHooks.findInstance(id);
        // An instance may be named before its own record has been read. The slot gets undefined
        // for now and the id is queued; the caller that knows the slot aims the entry, and
        // ResolvePending fills it. A -1 with no owner stays undefined and is not queued.
        if (instance != nullptr) {
            MakeStructValue(out, instance);
            out->kind = word;
        } else {
            out->kind = VALUE_UNDEFINED;
            if (id != -1) {
                Pending p;
                p.id = id;
                p.object = object;
                m_pending.push_back(std::move(p));
            }
        }
        return true;
    }
    uint8_t marker = 0;
    if (!buf.U8(&marker)) return false;
    ZVObjectBase* object = nullptr;
    switch (marker) {
    case ROLLBACK_MARKER_BACKREF: {
        int32_t index = 0;
        if (!buf.I32(&index)) return false;
        const auto found = m_objects.find(index);
        if (found == m_objects.end() || found->second.Kind() != VALUE_STRUCT) {
            char text[96];
            std::snprintf(text, sizeof text, "RefID %d has no object (malformed input?).", index);
            return Error(text);
        }
        *out = found->second;
        return true;
    }
    case ROLLBACK_MARKER_SELF:
        if (self == nullptr) return Error("Invalid ReferenceKind 2 (malformed input?).");
        MakeStructValue(out, self);
        return true;
    case ROLLBACK_MARKER_NEW:
    // For an object, the null-array marker is read like a new one but without a number, so index
    // stays -1 and nothing can refer back to it.
    case ROLLBACK_MARKER_NULL_ARRAY: {
        int32_t index = -1;
        if (marker == ROLLBACK_MARKER_NEW) {
            if (!buf.I32(&index)) return false;
            if (m_objects.count(index) != 0) return Error("Rollback data repeats an object index (malformed input?).");
        }
        CScriptRef* method = nullptr;
        switch (kind) {
        case OBJECT_KIND_METHOD: {
            int32_t function = -1;
            if (!buf.I32(&function)) return false;
            RValue made;
            // The hook may be missing, may refuse the index, or may give a value with no function
            // in it. All three end the read, since the bytes after it belong to a method.
            if (g_rollbackHooks.makeMethod == nullptr || !g_rollbackHooks.makeMethod(container, function, &made) ||
                (method = Method_FunctionOf(&made)) == nullptr) {
                char text[64];
                std::snprintf(text, sizeof text, "No function %d for a method (malformed input?).", function);
                return Error(text);
            }
            *out = made;
            object = method;
            break;
        }
        case OBJECT_KIND_STRUCT:
            // This call fills in the output value itself, and for methods it is copied from the
            // made value. That is why only the curve kinds need MakeStructValue below.
            object = JS_CreateObject(out);
            object->className = "___struct___";
            break;
        case OBJECT_KIND_ANIMCURVE: object = AnimCurveManager::CreateCurve(); break;
        case OBJECT_KIND_ANIMCURVE_CHANNEL: object = new CAnimCurveChannel(); break;
        case OBJECT_KIND_ANIMCURVE_POINT: object = new CCurvePoint(); break;
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "No idea how to create OBJECT_KIND=%d.", kind);
            return Error(text);
        }
        }
        if (kind != OBJECT_KIND_METHOD && kind != OBJECT_KIND_STRUCT) MakeStructValue(out, object);
        // Must come before the bound self, body and variables, any of which may refer back to this
        // object.
        if (index >= 0) m_objects.emplace(index, *out);
        if (method != nullptr) {
            int32_t bound = 0;
            if (!buf.I32(&bound)) return false;
            if (bound != 0) {
                RValue self_;
                // The bound self may be an instance not yet found. The mark lets its queued entry
                // be aimed at this method.
                const size_t mark = m_pending.size();
                if (!ReadValueAt(buf, self, container, &self_, depth + 1)) return false;
                method->boundSelf = std::move(self_);
                if (method->boundSelf.Kind() == VALUE_STRUCT) GC_WriteBarrier(method, method->boundSelf.obj);
                AimPending(mark, method);
            } else {
                method->boundSelf = RValue();
            }
        }
        if (!ReadCurveBody(buf, object, kind)) return false;
        return ReadVariables(buf, self, object, depth);
    }
    default: {
        char text[80];
        std::snprintf(text, sizeof text, "Invalid ReferenceKind %d (malformed input?).", marker);
        return Error(text);
    }
    }
}

// Reads the part that curve kinds have between the marker and the variables. For other kinds it
// reads nothing and succeeds, so ReadObject can call it for all of them.
bool RollbackStateReader::ReadCurveBody(RollbackReadBuffer& buf, ZVObjectBase* object, int kind) {
    if (kind == OBJECT_KIND_ANIMCURVE_POINT) return ReadPoint(buf, static_cast<CCurvePoint*>(object));
    if (kind == OBJECT_KIND_ANIMCURVE_CHANNEL) return ReadChannel(buf, static_cast<CAnimCurveChannel*>(object));
    if (kind != OBJECT_KIND_ANIMCURVE) return true;
    auto* curve = static_cast<CAnimCurve*>(object);
    std::string name;
    int32_t count = 0, flag = 0;
    if (!buf.Str(&name) || !buf.I32(&count) || !buf.I32(&flag)) return false;
    // The smallest channel is 13 bytes: a name's terminator and three 4-byte numbers. With 50
    // bytes left, a count of 3 passes and 4 fails.
    if (count < 0 || static_cast<size_t>(count) > buf.Left() / 13) {
        buf.Fail();
        return false;
    }
    std::vector<CAnimCurveChannel*> channels;
    for (int32_t i = 0; i < count; ++i) {
        auto* channel = new CAnimCurveChannel();
        channels.push_back(channel);
        GC_WriteBarrier(curve, channel);
        if (!ReadChannel(buf, channel)) return false;  // the curve keeps no part of a failed read
    }
    curve->name = MemStrDup(name.c_str());
    curve->fromDataFile = static_cast<uint8_t>(flag);
    curve->SetChannels(channels.data(), count);
    return true;
}

// Also serves whole instances, with self and object the same. If a value fails, the variables
// added before it stay on the object.
bool RollbackStateReader::ReadVariables(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* object, int depth) {
    int32_t count = 0;
    if (!buf.I32(&count)) return false;
    // With 12 bytes left, at least 5 for each variable, a count of 2 passes and 3 fails.
    if (count < 0 || static_cast<size_t>(count) > buf.Left() / kMinVariable) {
        buf.Fail();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        if (!buf.Str(&name)) return false;
        RValue value;
        const size_t mark = m_pending.size();
        if (!ReadValueAt(buf, self, object, &value, depth + 1)) return false;
        object->AddRValue(name.c_str(), &value);
        if (value.Kind() == VALUE_STRUCT) GC_WriteBarrier(object, value.obj);
        AimPending(mark, object, name);
    }
    return true;
}

// Claims the entries queued since mark that have no target yet. For a variable holding an array
// with a missing instance in it, the array has claimed the entry by the time the variable looks,
// so the innermost holder wins. Each caller takes the mark before reading and aims right after
// storing.
void RollbackStateReader::AimPending(size_t mark, ZVObjectBase* holder, const std::string& name) {
    for (size_t i = mark; i < m_pending.size(); ++i)
        if (m_pending[i].holder == nullptr && m_pending[i].array == nullptr && m_pending[i].method == nullptr) {
            m_pending[i].holder = holder;
            m_pending[i].name = name;
        }
}

void RollbackStateReader::AimPending(size_t mark, RefDynamicArrayOfRValue* array, int32_t index) {
    for (size_t i = mark; i < m_pending.size(); ++i)
        if (m_pending[i].holder == nullptr && m_pending[i].array == nullptr && m_pending[i].method == nullptr) {
            m_pending[i].array = array;
            m_pending[i].index = index;
        }
}

void RollbackStateReader::AimPending(size_t mark, CScriptRef* method) {
    for (size_t i = mark; i < m_pending.size(); ++i)
        if (m_pending[i].holder == nullptr && m_pending[i].array == nullptr && m_pending[i].method == nullptr)
            m_pending[i].method = method;
}

// Call this once all records have been read, when every instance that can be found exists. An id
// still unknown raises an error and its slot keeps undefined; the list is emptied so that nothing
// is filled twice.
void RollbackStateReader::ResolvePending() {
    for (const Pending& p : m_pending) {
        ZVObjectBase* instance = g_rollbackHooks.findInstance != nullptr ? g_rollbackHooks.findInstance(p.id) : nullptr;
        if (instance == nullptr) {
            Error_Raise("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id, p.object,
                        ObjectName(p.object));
            continue;
        }
        RValue value;
        MakeStructValue(&value, instance);
        if (p.holder != nullptr) {
            p.holder->AddRValue(p.name.c_str(), &value);
            GC_WriteBarrier(p.holder, instance);
        } else if (p.array != nullptr && p.index < p.array->length) {
            p.array->items[p.index] = value;
            GC_WriteBarrier(p.array, instance);
        } else if (p.method != nullptr) {
            p.method->boundSelf = value;
            GC_WriteBarrier(p.method, instance);
        }
        value.kind = VALUE_UNDEFINED;  // the instance is not the value's to release
    }
    m_pending.clear();
}

// All fixed fields are read before any is applied, so a record cut short within them leaves the
// instance untouched. Variables are applied one by one as they are read.
bool RollbackStateReader::ReadInstance(RollbackReadBuffer& buf, ZVObjectBase* instance, bool objectChange) {
    if (m_stopped) return false;
    RollbackInstanceFields f;
    if (!ReadFields(buf, &f)) return false;
    if (g_rollbackHooks.setFields != nullptr) g_rollbackHooks.setFields(instance, f, objectChange);
    return ReadVariables(buf, instance, instance, 0);
}

bool RollbackStateReader::ReadNewInstance(RollbackReadBuffer& buf, bool detached, ZVObjectBase** out) {
    *out = nullptr;
    if (m_stopped) return false;
    RollbackInstanceFields f;
    if (!ReadFields(buf, &f)) return false;
    // The object index comes from the record, so the fields have to be read before the instance
    // can be made.
    ZVObjectBase* instance =
        g_rollbackHooks.newInstance != nullptr ? g_rollbackHooks.newInstance(f.objectIndex, detached) : nullptr;
    if (instance == nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "Rollback data names object %d, which does not exist (malformed input?).",
                      f.objectIndex);
        return Error(text);
    }
    *out = instance;
    // The instance is handed out before its variables are read, so on a later failure the caller
    // still gets it along with the false result.
    if (g_rollbackHooks.setFields != nullptr) g_rollbackHooks.setFields(instance, f, false);
    return ReadVariables(buf, instance, instance, 0);
}

// ---- the instance section ----

namespace {

// Gives an empty list when the hook is missing, so saving then writes a count of 0 and no records.
std::vector<ZVObjectBase*> ManagedInstances(bool liveOnly) {
    std::vector<ZVObjectBase*> out;
    if (g_rollbackHooks.managedInstances != nullptr) g_rollbackHooks.managedInstances(&out, liveOnly);
    return out;
}

// Reads the instance count; false when it is negative or the bytes left
// cannot hold that many records.
bool ReadCount(RollbackReadBuffer& buf, int32_t* count) {
    if (!buf.I32(count)) return false;
    // A record takes at least 194 bytes, so 1000 bytes left allow at most 5 instances.
    if (*count < 0 || static_cast<size_t>(*count) > buf.Left() / kMinInstance) {
        buf.Fail();
        return false;
    }
    return true;
}

}  // namespace

// Fills two things that belong together: the buffer, with the count and the records, and the id
// list in the same order. Rollback_ReadManagedInstances needs that list to match records to
// instances.
bool Rollback_WriteManagedInstances(RollbackWriteBuffer& buf, std::vector<int32_t>* ids, int32_t* idBytes,
                                    int32_t* count) {
    const std::vector<ZVObjectBase*> instances = ManagedInstances(true);
    const auto n = static_cast<int32_t>(instances.size());
    // The count comes first, then the ids. Three instances give four entries, and idBytes is 16.
    ids->assign(1, n);
    for (ZVObjectBase* instance : instances) ids->push_back(InstanceId(instance));
    *idBytes = n * 4 + 4;
    // One writer serves all the records, so objects shared between instances stay shared after
    // loading.
    RollbackStateWriter writer(instances);
    buf.I32(n);
    for (ZVObjectBase* instance : instances) writer.WriteInstance(buf, instance);
    *count = n;
    return true;
}

// Works in two ways. Without ids every record becomes a new instance, existing ones are left alone
// and stored pointers are dropped. With ids, existing instances are matched to records and
// updated, unlisted ones are removed, and pointers are kept as saved by this process.
bool Rollback_ReadManagedInstances(RollbackReadBuffer& buf, const int32_t* ids, uint64_t frame) {
    if (ids == nullptr) {
        RollbackStateReader reader({}, false);
        int32_t n = 0;
        if (!ReadCount(buf, &n)) return false;
        bool ok = true;
        for (int32_t i = 0; i < n && ok; ++i) {
            ZVObjectBase* instance = nullptr;
            ok = reader.ReadNewInstance(buf, false, &instance);
        }
        // Runs even after a failed read, so the instances already made get the links that can be
        // filled.
        reader.ResolvePending();
        return ok;
    }
    // A negative count is taken as 0, which leaves an empty list and no instance wanted.
    const int32_t listed = std::max(ids[0], 0);
    std::vector<int32_t> order(ids + 1, ids + 1 + listed);
    std::unordered_map<int32_t, ZVObjectBase*> kept;
    const std::unordered_set<int32_t> wanted(order.begin(), order.end());
    // Asks for all managed instances, not just the live ones the writer lists, so one that has
    // since stopped being live can still be matched with its record.
    for (ZVObjectBase* instance : ManagedInstances(false)) {
        const int32_t id = InstanceId(instance);
        if (wanted.count(id) != 0) {
            kept.emplace(id, instance);
        } else if (g_rollbackHooks.pendingThrough == nullptr || !g_rollbackHooks.pendingThrough(instance, frame)) {
            if (g_rollbackHooks.removeNow != nullptr) g_rollbackHooks.removeNow(instance);
        }
    }
    RollbackStateReader reader(order, true);
    int32_t n = 0;
    if (!ReadCount(buf, &n)) return false;
    bool ok = true;
    for (int32_t i = 0; i < n && ok; ++i) {
        // Record i belongs to the id at place i. A record past the end of the list, or one whose
        // instance no longer exists, is read as a new instance.
        const auto found = static_cast<size_t>(i) < order.size() ? kept.find(order[static_cast<size_t>(i)]) : kept.end();
        if (found != kept.end()) {
            ok = reader.ReadInstance(buf, found->second, false);
            if (g_rollbackHooks.fixLayer != nullptr) g_rollbackHooks.fixLayer(found->second);
        } else {
            ZVObjectBase* instance = nullptr;
            ok = reader.ReadNewInstance(buf, false, &instance);
        }
    }
    reader.ResolvePending();
    return ok;
}

// Makes the instances detached and hands them to the caller. Queued references are not resolved
// here, so a link to an instance that was not found stays undefined.
bool Rollback_ReadInstancesDetached(RollbackReadBuffer& buf, std::vector<ZVObjectBase*>* out) {
    RollbackStateReader reader({}, false);
    int32_t n = 0;
    if (!ReadCount(buf, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        ZVObjectBase* instance = nullptr;
        const bool ok = reader.ReadNewInstance(buf, true, &instance);
        // Added before the result is tested, so the caller also receives an instance whose
        // variables failed part way.
        if (instance != nullptr) out->push_back(instance);
        if (!ok) return false;
    }
    return true;
}

// ---- the reference check ----

namespace {

// Walks variables in search of instance references outside the managed set. visited is shared over
// the whole check, which ends cycles and means a shared array or struct is reported once, under
// the first variable that reaches it.
struct ReferenceCheck {
    std::unordered_set<int32_t> managed;
    std::unordered_set<const void*> visited;

    void Value(int id, const RValue& v) {
        switch (v.Kind()) {
        case VALUE_ARRAY:
            if (v.arr == nullptr || !visited.insert(v.arr).second) return;
            // Elements have no name of their own, so the warning names the variable that holds the
            // array, however deep the nesting.
            for (int32_t i = 0; i < v.arr->length; ++i) Value(id, v.arr->items[i]);
            return;
        case VALUE_STRUCT: {
            ZVObjectBase* o = v.obj;
            // Instances held as values are not entered, just as the writer does not write them out
            // from inside a value.
            if (o == nullptr || o->objectKind == OBJECT_KIND_INSTANCE || !visited.insert(o).second) return;
            Variables(o);
            return;
        }
        case VALUE_REF:
            if (managed.count(static_cast<int32_t>(static_cast<uint32_t>(v.bits))) == 0)
                DebugConsole->Output("Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                                     "caused by creating the object in a different room. This reference will be replaced "
                                     "with 'undefined' in Rollback state.\n",
                                     Variable_GetName(0, id));
            return;
        default: return;
        }
    }
    void Variables(ZVObjectBase* o) {
        for (const auto& [id, value] : OwnVariables(o)) Value(id, *value);
    }
};

}  // namespace

// Only prints warnings and changes nothing. It checks the persistent instances alone, and without
// the isPersistent hook it checks none.
void Rollback_CheckReferences() {
    const std::vector<ZVObjectBase*> instances = ManagedInstances(true);
    ReferenceCheck check;
    // The set must be complete before the walk starts, or a reference to an instance later in the
    // list would be reported as missing.
    for (ZVObjectBase* instance : instances) check.managed.insert(InstanceId(instance));
    for (ZVObjectBase* instance : instances) {
        if (g_rollbackHooks.isPersistent == nullptr || !g_rollbackHooks.isPersistent(instance)) continue;
        check.visited.insert(instance);
        check.Variables(instance);
    }
}
