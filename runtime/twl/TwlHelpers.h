// The thin layer the game's compiled code is written with: the prologue and
// epilogue of every compiled function as a scope guard, `with` blocks as a
// scope guard, and small wrappers over builtin calls, script and method
// calls, variable access and throwing. Everything here calls only the
// runtime's entry points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>

#include "core/Code_Main.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/StackTrace.h"
#include "script/Variable_BuiltIn.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Current.h"

// ---- native stack guard ----

// The native stack's guard of compiled functions (g_CompiledStackBase,
// g_CompiledStackLimit) is declared in script/CompiledLinkage.h.

// ---- prologue and epilogue ----

// Lives on a compiled function's stack for the whole call. On entry: checks
// the native stack, pushes the stack-trace frame (which keeps the caller's
// array owner) and makes self the array owner. On every exit, normal or by
// exception: pops the frame and restores the array owner. A call touches two
// globals, the chain's head and the array owner, and keeps no counter: the
// depth is the chain's length (StackTrace_Depth).
class TwlFrame {
public:
    TwlFrame(const char* name, CInstance* self) {
        StackTraceFrame* caller = g_pStackTraceHead;
        ZVObjectBase* owner = CurrentArrayOwner;
        // Kept in general registers, so that each is saved by its own 8-byte
        // store which the epilogue's 8-byte load of the same place is served
        // from at once; paired into one 16-byte store (as the compiler
        // otherwise does) the reload waits, and back-to-back calls chain those
        // waits through the two globals.
        asm("" : "+r"(caller), "+r"(owner));
        const uintptr_t here = reinterpret_cast<uintptr_t>(this);
        if (caller == nullptr) {
            g_CompiledStackBase = here;
        } else {
            const uintptr_t used = g_CompiledStackBase > here ? g_CompiledStackBase - here : here - g_CompiledStackBase;
            if (used > g_CompiledStackLimit) CompiledLinkage_StackOverflow(name);
        }
        m_scope.savedArrayOwner = owner;
        m_frame.prev = caller;
        m_frame.name = name;
        m_frame.line = 0;
        g_pStackTraceHead = &m_frame;
        CurrentArrayOwner = reinterpret_cast<ZVObjectBase*>(self);
    }
    ~TwlFrame() {
        StackTraceFrame_Pop(&m_frame);
        ArrayOwner_Restore(&m_scope);
    }
    TwlFrame(const TwlFrame&) = delete;
    TwlFrame& operator=(const TwlFrame&) = delete;

    // The line of the statement about to run.
    void Line(int line) { m_frame.line = line; }
    const StackTraceFrame& Frame() const { return m_frame; }

private:
    ScopeRecord m_scope;
    StackTraceFrame m_frame;
};

// The prologue of a script, method or constructor: the frame, the result set
// to undefined and the function object that holds its statics made to exist.
class TwlScriptFrame : public TwlFrame {
public:
    TwlScriptFrame(const char* name, CInstance* self, RValue& result, const CompiledNameRecord* own = nullptr)
        : TwlFrame(name, self) {
        RValue_Destroy(&result);
        // Flags and kind are written together so that a later 16-byte read
        // of the result is served from the store buffer.
        result.bits = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        if (own != nullptr) Script_EnsureFunctionObject(own->id);
    }
};

// ---- `with` ----

// Begins on construction; the destructor ends the block (self and other put
// back) or, when an exception leaves it, only frees the list.
//     { TwlWith with(self, other, target);
//       if (with.Count() > 0) do { ... } while (with.Next()); }
class TwlWith {
public:
    TwlWith(CInstance*& self, CInstance*& other, const RValue& target) : m_self(self), m_other(other) {
        m_count = WithIterator_Begin(&m_it, &m_self, &m_other, &target);
    }
    // Frees the target list and puts self and other back, also when an
    // exception leaves the body (a catch around the with sees its own self).
    ~TwlWith() { WithIterator_End(&m_it, &m_self, &m_other); }
    TwlWith(const TwlWith&) = delete;
    TwlWith& operator=(const TwlWith&) = delete;

    int Count() const { return m_count; }
    bool Next() { return WithIterator_Next(&m_it, &m_self); }

private:
    WithIterator m_it{};
    CInstance*& m_self;
    CInstance*& m_other;
    int m_count = 0;
};

// ---- values ----

namespace twl {

// The shared undefined value that parameters beyond argc read as.
const RValue& Undefined();

// Argument i of a script, or undefined beyond argc.
inline const RValue& Arg(int argc, RValue** args, int i) {
    return (i >= 0 && i < argc && args != nullptr && args[i] != nullptr) ? *args[i] : Undefined();
}

inline RValue Num(double d) { return RValue(d); }
inline RValue Str(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    return v;
}
inline RValue Bool(bool b) {
    RValue v;
    v.flags = 0;
    v.real = b ? 1.0 : 0.0;
    v.kind = VALUE_BOOL;
    return v;
}
inline RValue Undef() {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    return v;
}

// ---- calls ----

// A builtin through its function record.
inline RValue& Call(CInstance* self, CInstance* other, RValue& result, const CompiledNameRecord& function,
                    std::initializer_list<const RValue*> args = {}) {
    Function_CallBuiltinRecord(self, other, &result, static_cast<int>(args.size()), &function,
                               const_cast<RValue**>(args.begin()));
    return result;
}

// Another compiled script: a direct native call.
inline RValue& CallScript(CompiledScriptFunction script, CInstance* self, CInstance* other, RValue& result,
                          std::initializer_list<const RValue*> args = {}) {
    return script(self, other, result, static_cast<int>(args.size()), const_cast<RValue**>(args.begin()));
}

// A method value or a function id.
inline RValue& CallMethod(CInstance* self, CInstance* other, RValue& result, RValue& callable,
                          std::initializer_list<const RValue*> args = {}) {
    Method_Call(self, other, &result, static_cast<int>(args.size()), &callable, const_cast<RValue**>(args.begin()));
    return result;
}

// A method value over a compiled function, bound to bound (null: unbound).
inline RValue MakeMethod(CompiledScriptFunction function, ZVObjectBase* bound) {
    RValue v;
    Method_Create(&v, reinterpret_cast<void*>(function), bound);
    return v;
}

// ---- variables ----

// Whether a record may be used: a record whose id never resolved (-1) would
// reach another variable's storage, so its use raises an error naming it.
inline bool Resolved(const CompiledNameRecord& variable) {
    if (variable.id >= 0) return true;
    Error_Raise("variable %s was never resolved", variable.name != nullptr ? variable.name : "<unnamed>");
    return false;
}
// Global-scope builtin variables (room, score, ...): they live in the
// runtime, not in any object, and are read and written through their
// handlers whatever object the access names.
inline bool IsGlobalBuiltin(int id) {
    // Every other variable's id is far above the builtin range: one compare.
    return id >= 0 && id < BUILTIN_VARIABLE_ID_LIMIT && id < BuiltinVar_Count() && !BuiltinVar_IsInstanceScoped(id);
}
// An instance-scoped builtin variable of an instance: what the core read and
// write hand to the builtin's getter and setter.
inline bool IsInstanceBuiltinOf(const ZVObjectBase* obj, int id) {
    return BuiltinVar_IsInstanceScoped(id) && obj != nullptr && obj->objectKind == OBJECT_KIND_INSTANCE;
}

// The number a room-field builtin reads: the current room's field, -1
// without a room.
inline double RoomFieldNumber(int32_t CRoom::*field) {
    const CRoom* room = g_RoomCurrent;
    return room != nullptr ? static_cast<double>(room->*field) : -1.0;
}

// The inline paths of builtin variables for the authoring layer's proxies:
// what ReadVariable and WriteVariable do with a builtin id, without the
// look-ups between. A global-scope builtin reaches its getter or setter
// whatever the object; an instance-scoped one of an instance reaches its
// getter or setter, and one that is a float field (BuiltinVariable::field)
// is read where it lies, as its getter reads it, and a number written to it
// when its setter is the plain store is that store (every other setter runs:
// the motion variables' coupling, the box marked stale and the conversions
// stay its own). A global-scope one that is an int32 field of the current
// room (BuiltinVariable::roomField) is read where it lies too, as its getter
// reads it. False when the case is none of these (no builtin id, an
// instance-scoped id of no instance, a variable without a setter written):
// the general routine then runs, and raises what it raises.
//
// The read takes an out that holds no reference (a fresh value).
inline bool ReadBuiltin(ZVObjectBase* obj, int id, int index, RValue& out) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(g_BuiltinVariableCount)) return false;
    const BuiltinVariable& entry = g_BuiltinVariables[id];
    if (id < g_BuiltinInstanceMark) {
        if (obj == nullptr || obj->objectKind != OBJECT_KIND_INSTANCE) return false;
        if (entry.field != nullptr) {
            out.real = static_cast<double>(static_cast<CInstance*>(obj)->*entry.field);
            out.flags = 0;
            out.kind = VALUE_NUMBER;
            return true;
        }
        out.flags = 0;  // the core read's unset value
    } else if (entry.roomField != nullptr) {
        out.InitReal(RoomFieldNumber(entry.roomField));  // the getter's value (flags kept)
        return true;
    }
    out.bits = 0;
    out.kind = VALUE_UNSET;
    entry.getter(reinterpret_cast<CInstance*>(obj), index, &out);
    return true;
}
// The number an instance-scoped builtin that is a float field of an
// instance, or a global-scope one that is a room field, holds, read where it
// lies (the read of ReadBuiltin); false for any other variable.
inline bool ReadBuiltinNumber(ZVObjectBase* obj, int id, double& out) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(g_BuiltinVariableCount)) return false;
    const BuiltinVariable& entry = g_BuiltinVariables[id];
    if (id >= g_BuiltinInstanceMark) {
        if (entry.roomField == nullptr) return false;
        out = RoomFieldNumber(entry.roomField);
        return true;
    }
    if (obj == nullptr || obj->objectKind != OBJECT_KIND_INSTANCE) return false;
    if (entry.field == nullptr) return false;
    out = static_cast<double>(static_cast<CInstance*>(obj)->*entry.field);
    return true;
}
inline bool WriteBuiltin(ZVObjectBase* obj, int id, int index, const RValue& value) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(g_BuiltinVariableCount)) return false;
    if (Rollback_SessionExists()) return false;  // the full write applies the session's rules
    const BuiltinVariable& entry = g_BuiltinVariables[id];
    if (entry.setter == nullptr) return false;
    if (id < g_BuiltinInstanceMark) {
        if (obj == nullptr || obj->objectKind != OBJECT_KIND_INSTANCE) return false;
        if (entry.plainStore && value.Kind() == VALUE_NUMBER) {
            static_cast<CInstance*>(obj)->*entry.field = static_cast<float>(value.real);
            return true;
        }
    }
    entry.setter(reinterpret_cast<CInstance*>(obj), index, &value);
    return true;
}

// Reads variable of obj: a builtin through its getter (a global-scope one
// whatever the object, an instance-scoped one of an instance), any other
// through the core read.
inline RValue& ReadVariable(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue& out) {
    if (Variable_GetPlain(obj, variable.id, index, &out)) return out;
    if (!Resolved(variable)) {
        RValue_Destroy(&out);
        out.bits = 0;
        out.kind = VALUE_UNSET;
        return out;
    }
    if (IsGlobalBuiltin(variable.id)) {
        BuiltinVar_Get(reinterpret_cast<CInstance*>(obj), variable.id, index, &out);
    } else if (IsInstanceBuiltinOf(obj, variable.id)) {
        // As the core read does it: the value unset with its flags, then the getter.
        RValue_Destroy(&out);
        out.flags = 0;
        BuiltinVar_Get(static_cast<CInstance*>(obj), variable.id, index, &out);
    } else {
        Variable_GetValue(obj, variable.id, index, &out);
    }
    return out;
}
// Writes variable of obj: a builtin through its setter (a global-scope one
// whatever the object, an instance-scoped one of an instance; one without a
// setter raises "unable to set built in variable %s\n"), any other through
// the core write.
inline void WriteVariable(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, const RValue& value) {
    if (Variable_SetPlain(obj, variable.id, index, &value)) return;
    if (!Resolved(variable)) return;
    if (IsGlobalBuiltin(variable.id)) {
        const BuiltinVariable* entry = BuiltinVar_GetEntry(variable.id);
        if (entry->setter == nullptr)
            Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(variable.id));
        else
            entry->setter(reinterpret_cast<CInstance*>(obj), index, &value);
        return;
    }
    Variable_SetValue(obj, variable.id, index, &value);
}

// self.variable (the whole value); out is unset when the variable does not exist.
inline RValue& Get(CInstance* self, const CompiledNameRecord& variable, RValue& out) {
    return ReadVariable(reinterpret_cast<ZVObjectBase*>(self), variable, VARIABLE_ARRAY_INDEX_NONE, out);
}
inline void Set(CInstance* self, const CompiledNameRecord& variable, const RValue& value) {
    WriteVariable(reinterpret_cast<ZVObjectBase*>(self), variable, VARIABLE_ARRAY_INDEX_NONE, value);
}
// self.variable[index].
inline RValue& GetElement(CInstance* self, const CompiledNameRecord& variable, int index, RValue& out) {
    return ReadVariable(reinterpret_cast<ZVObjectBase*>(self), variable, index, out);
}
inline void SetElement(CInstance* self, const CompiledNameRecord& variable, int index, const RValue& value) {
    WriteVariable(reinterpret_cast<ZVObjectBase*>(self), variable, index, value);
}
// target.variable, where target is a struct or a selector.
inline RValue& GetOn(const RValue& target, const CompiledNameRecord& variable, RValue& out) {
    if (Resolved(variable)) Variable_GetFromTarget(&target, variable.id, VARIABLE_ARRAY_INDEX_NONE, &out);
    return out;
}
inline void SetOn(const RValue& target, const CompiledNameRecord& variable, const RValue& value) {
    if (Resolved(variable)) Variable_SetOnTarget(&target, variable.id, VARIABLE_ARRAY_INDEX_NONE, &value);
}
// global.variable.
inline RValue& GetGlobal(const CompiledNameRecord& variable, RValue& out) {
    return ReadVariable(g_pGlobal, variable, VARIABLE_ARRAY_INDEX_NONE, out);
}
inline void SetGlobal(const CompiledNameRecord& variable, const RValue& value) {
    WriteVariable(g_pGlobal, variable, VARIABLE_ARRAY_INDEX_NONE, value);
}

// ---- exceptions ----

// `throw value`: the value reaches the nearest catch unchanged.
[[noreturn]] void Throw(const RValue& value);

}  // namespace twl
