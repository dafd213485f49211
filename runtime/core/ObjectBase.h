// Stand-in until the object layer is built: the base of every script object, reduced to its kind and the two variable lookups values call.
#pragma once
#include <cstdint>

struct RValue;

// Object kinds the core uses so far.
enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
};

class ZVObjectBase {
public:
    ZVObjectBase() = default;
    virtual ~ZVObjectBase() = default;
    ZVObjectBase(const ZVObjectBase&) = delete;
    ZVObjectBase& operator=(const ZVObjectBase&) = delete;

    // The value slot of a variable, searching the prototype chain.
    virtual RValue* GetVariableRef(int id) { (void)id; return nullptr; }
    // The object's own value slot of a variable.
    virtual RValue* GetOwnVariableRef(int id) { (void)id; return nullptr; }

    int32_t objectKind = OBJECT_KIND_STRUCT;
};
