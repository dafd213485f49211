// The saved game state of a rollback session: the byte format of the managed
// instances of the current room and of script values (little-endian,
// unaligned), its writer, its reader, the reader into free-standing
// instances for reports, and the check of references the format cannot carry.
//
// Arrays and objects share one index space per state: the first occurrence
// is written whole (marker 0 and its index), later ones as a back-reference
// (marker 1), the instance being written as marker 2, a null array as
// marker 3; so shared structure and cycles survive a save and a load.
//
// Reading is bounded by the bytes left: a count that cannot fit them, a text
// without its terminator or a nesting deeper than kRollbackMaxDepth stops
// the read with an error, and nothing after the first error is read. Pointer
// values are taken only from states this process saved (trusted readers);
// from any other state they read as undefined.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Code_Main.h"

class ZVObjectBase;
class RefDynamicArrayOfRValue;
class CScriptRef;

// Reference markers.
enum RollbackMarker : uint8_t {
    ROLLBACK_MARKER_NEW = 0,
    ROLLBACK_MARKER_BACKREF = 1,
    ROLLBACK_MARKER_SELF = 2,
    ROLLBACK_MARKER_NULL_ARRAY = 3,
};

// Values nested deeper than this (arrays in arrays, structs in structs) end
// a read with an error.
constexpr int kRollbackMaxDepth = 256;

// Bytes written in order, little-endian.
class RollbackWriteBuffer {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void I16(int16_t v) { Raw(&v, 2); }
    void I32(int32_t v) { Raw(&v, 4); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    // The text and its terminator; no text is the one-character text 0x04.
    void Str(const char* text);
    void Raw(const void* data, size_t n);
    // Overwrites the int32 at the offset.
    void PatchI32(size_t offset, int32_t v);
    size_t Size() const { return bytes.size(); }

    std::vector<uint8_t> bytes;
};

// Bytes read in order; a read past the end fails and leaves the buffer failed.
class RollbackReadBuffer {
public:
    RollbackReadBuffer(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool U8(uint8_t* v) { return Raw(v, 1); }
    bool I16(int16_t* v) { return Raw(v, 2); }
    bool I32(int32_t* v) { return Raw(v, 4); }
    bool U32(uint32_t* v) { return Raw(v, 4); }
    bool U64(uint64_t* v) { return Raw(v, 8); }
    bool F32(float* v) { return Raw(v, 4); }
    bool F64(double* v) { return Raw(v, 8); }
    // A text up to its terminator, which must lie inside the bytes left.
    bool Str(std::string* out);
    bool Raw(void* out, size_t n);
    size_t Left() const { return m_size - m_pos; }
    size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

class RollbackStateWriter {
public:
    // instances: the instances of the state in record order (may be empty).
    explicit RollbackStateWriter(const std::vector<ZVObjectBase*>& instances = {});
    // One value record; self is the instance whose record is being written
    // (null for none). Always true: an unsupported kind raises its error and
    // only its kind word is written.
    bool WriteValue(RollbackWriteBuffer& buf, ZVObjectBase* self, const RValue& value);
    // One instance record.
    void WriteInstance(RollbackWriteBuffer& buf, ZVObjectBase* instance);

private:
    // Writes the marker; true when the object's content follows.
    bool WriteMarker(RollbackWriteBuffer& buf, ZVObjectBase* self, const void* object);
    void WriteObject(RollbackWriteBuffer& buf, ZVObjectBase* self, ZVObjectBase* object);
    void WriteVariables(RollbackWriteBuffer& buf, ZVObjectBase* self, ZVObjectBase* object);

    int32_t m_counter = 0;
    std::unordered_map<const void*, int32_t> m_objects;
    std::unordered_map<int32_t, int32_t> m_positions;  // instance id -> position in the list
};

class RollbackStateReader {
public:
    // ids: the id list saved with the state (may be empty). trusted: the
    // state was saved by this process, so pointer values may be taken.
    explicit RollbackStateReader(std::vector<int32_t> ids = {}, bool trusted = false);
    ~RollbackStateReader();
    RollbackStateReader(const RollbackStateReader&) = delete;
    RollbackStateReader& operator=(const RollbackStateReader&) = delete;

    // One value record into out (released first); self: the instance being
    // read, container: the object whose variable is being read (methods are
    // made from it). False when the bytes end or a read error stopped it.
    bool ReadValue(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* container, RValue* out);
    // One instance record into the instance; with object change it takes the
    // object read.
    bool ReadInstance(RollbackReadBuffer& buf, ZVObjectBase* instance, bool objectChange);
    // One instance record into a new instance of the object it names: in
    // the current room, or detached. Null when the record ends early or names
    // no object (out: what was made, or null).
    bool ReadNewInstance(RollbackReadBuffer& buf, bool detached, ZVObjectBase** out);
    // Fills the instance references that named instances not made yet.
    void ResolvePending();

private:
    struct Pending {
        ZVObjectBase* holder = nullptr;  // a variable of this object by name...
        std::string name;
        RefDynamicArrayOfRValue* array = nullptr;  // ... or an element ...
        int32_t index = 0;
        CScriptRef* method = nullptr;  // ... or a method's bound self
        int32_t id = 0;
        int32_t object = 0;
    };
    bool Error(const char* text);
    bool ReadValueAt(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* container, RValue* out, int depth);
    bool ReadArray(RollbackReadBuffer& buf, ZVObjectBase* self, RValue* out, int depth);
    bool ReadObject(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* container, RValue* out, int depth);
    bool ReadCurveBody(RollbackReadBuffer& buf, ZVObjectBase* object, int kind);
    bool ReadVariables(RollbackReadBuffer& buf, ZVObjectBase* self, ZVObjectBase* object, int depth);
    // Points the pending entries made since mark at where their value went.
    void AimPending(size_t mark, ZVObjectBase* holder, const std::string& name);
    void AimPending(size_t mark, RefDynamicArrayOfRValue* array, int32_t index);
    void AimPending(size_t mark, CScriptRef* method);

    std::vector<int32_t> m_ids;
    bool m_trusted;
    bool m_stopped = false;
    std::unordered_map<int32_t, RValue> m_objects;  // index -> the object as a value (holds it)
    std::vector<Pending> m_pending;
};

// The instance section of the current room: the live managed instances'
// count and records. ids receives {N, id 1 ... id N}; idBytes its size.
// Always true.
bool Rollback_WriteManagedInstances(RollbackWriteBuffer& buf, std::vector<int32_t>* ids, int32_t* idBytes,
                                    int32_t* count);
// Restores the instance section; ids: the id list saved with it, or null
// for a state from elsewhere (the caller has emptied the room's managed
// instances). frame: the frame the state holds. True when read completely.
bool Rollback_ReadManagedInstances(RollbackReadBuffer& buf, const int32_t* ids, uint64_t frame);
// Reads the instance section into new detached instances appended to out
// (the caller deletes them); references to other instances are not filled.
bool Rollback_ReadInstancesDetached(RollbackReadBuffer& buf, std::vector<ZVObjectBase*>* out);
// Warns on the debug console about references from persistent managed
// instances to instances that will not be in the state.
void Rollback_CheckReferences();
