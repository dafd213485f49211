// The ds_stack_, ds_queue_ and ds_priority_ builtins. Main thread only: none
// of them takes DsMutex. Every index is checked against its kind's table; an
// index that names no live structure raises the data-structure error and
// leaves the result as the caller preset it.
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/DsBuiltinHelpers.h"
#include "data/DsLinear.h"
#include "data/DsTable.h"
#include "data/Function_DS.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

// Turns script argument i into a live structure of the table's kind, or raises the error and gives
// null. Control can come back after the raise, so callers test the pointer before using it. The
// argument count is not known here: each builtin checks argc before it gets this far.
template <class T>
T* Lookup(DsTable<T>& table, const RValue* args, int i) {
    T* c = table.Get(ZVGI32(args, i));
    if (c == nullptr) Error_Raise("%s", kDsNoStructure);
    return c;
}

// Shared body of the three create builtins. The index handed out by the table is what the script
// keeps as its handle, and later calls convert it back through Lookup or Destroy.
template <class T>
void Create(DsTable<T>& table, RValue& result) {
    const int32_t index = table.Reserve();
    // Reserve only hands out the index, so the slot is filled at once, before the script can learn
    // the number from the result.
    table.items[index] = new T();
    RValue_Destroy(&result);
    result.InitReal(index);
}

// Shared body of the three destroy builtins. It goes through Take rather than Lookup, because the
// pointer has to leave the table as well as be found.
template <class T>
void Destroy(DsTable<T>& table, const RValue* args) {
    const int32_t index = ZVGI32(args, 0);
    // Taking the pointer out before the delete means the table no longer hands out this structure
    // while its destructor runs.
    T* c = table.Take(index);
    if (c == nullptr) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    delete c;
}

// Copy of src's contents into dest; both must be live.
template <class T>
void CopyBuiltin(DsTable<T>& table, const RValue* args) {
    // The destination is looked up first, so when both indices are bad the error is raised for the
    // destination and the source is never examined.
    T* dest = Lookup(table, args, 0);
    if (dest == nullptr) return;
    T* src = Lookup(table, args, 1);
    if (src == nullptr) return;
    dest->Copy(src);
}

// Puts a plain number in the result. The old value is released first, because InitReal then
// overwrites the fields that would be needed to free it.
void SetReal(RValue& result, double d) {
    RValue_Destroy(&result);
    result.InitReal(d);
    result.flags = 0;
}

void SetUndefined(RValue& result) {
    RValue_Destroy(&result);
    // The payload is zeroed along with the flags, so no remains of the old value sit beside the
    // undefined kind.
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
}

// A copy of a stored value (kind word whole), undefined for null.
void SetCopy(RValue& result, const RValue* stored) {
    if (stored == nullptr) {
        SetUndefined(result);
        return;
    }
    RValue_Assign(&result, stored);
}

// The text form as a string result.
void SetText(RValue& result, char* text) {
    RValue_Destroy(&result);
    // The string result needs its own copy of the characters, since the buffer is freed two steps
    // later. A null text becomes an empty string, so the script still gets a string.
    RValue_InitString(&result, text != nullptr ? text : "");
    result.flags = 0;
    MemFree(text);
}

// The legacy flag of the stack and queue readers: only read when a third
// argument is passed, true when it is above 0 as an int32.
bool LegacyInt(int argc, const RValue* args) { return argc > 2 && ZVGI32(args, 2) > 0; }

}  // namespace

// ---------------------------------------------------------------- stacks

TW_DS_BUILTIN(ds_stack_create) {
    (void)self, (void)other, (void)argc, (void)args;
    Create(g_DsStacks, result);
}

TW_DS_BUILTIN(ds_stack_destroy) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    Destroy(g_DsStacks, args);
}

TW_DS_BUILTIN(ds_stack_clear) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    // Clearing empties the structure but leaves it in its table, so the script's index stays
    // usable afterwards.
    if (CDS_Stack* s = Lookup(g_DsStacks, args, 0)) s->Clear();
}

TW_DS_BUILTIN(ds_stack_copy) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    CopyBuiltin(g_DsStacks, args);
}

TW_DS_BUILTIN(ds_stack_size) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Stack* s = Lookup(g_DsStacks, args, 0)) SetReal(result, s->Size());
}

TW_DS_BUILTIN(ds_stack_empty) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Stack* s = Lookup(g_DsStacks, args, 0)) SetReal(result, s->Empty() ? 1.0 : 0.0);
}

TW_DS_BUILTIN(ds_stack_push) {
    (void)result, (void)self, (void)other;
    // The call needs the index and at least one value. Without a value it is refused with the same
    // error as a bad index, before the index is even read.
    if (argc < 2) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    CDS_Stack* s = Lookup(g_DsStacks, args, 0);
    if (s == nullptr) return;
    // Values go on from left to right, so pushing 1, 2, 3 in one call runs i from 1 to 3 and
    // leaves 3 on top.
    for (int i = 1; i < argc; ++i) s->Push(args[i]);
}

TW_DS_BUILTIN(ds_stack_pop) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    CDS_Stack* s = Lookup(g_DsStacks, args, 0);
    if (s == nullptr) return;
    // Pop writes straight into the result, so whatever the result held is released beforehand or
    // it would leak.
    RValue_Destroy(&result);
    // Popping an empty stack is not an error: Pop reports false and the script gets undefined.
    if (!s->Pop(&result)) SetUndefined(result);
}

TW_DS_BUILTIN(ds_stack_top) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    // The value stays on the stack and the script gets a copy. A null from Top turns into
    // undefined inside SetCopy.
    if (CDS_Stack* s = Lookup(g_DsStacks, args, 0)) SetCopy(result, s->Top());
}

TW_DS_BUILTIN(ds_stack_write) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    // SetText takes over the buffer that WriteToString returns and frees it, so it must not be
    // used after this call.
    if (CDS_Stack* s = Lookup(g_DsStacks, args, 0)) SetText(result, s->WriteToString());
}

TW_DS_BUILTIN(ds_stack_read) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    CDS_Stack* s = Lookup(g_DsStacks, args, 0);
    if (s == nullptr) return;
    // The text replaces nothing but the contents: the index stays the same. With two arguments the
    // legacy flag is false; a third argument of 0 or -1 also gives false, and 1 gives true.
    s->ReadFromString(ZVGS(args, 1), LegacyInt(argc, args));
}

// ---------------------------------------------------------------- queues

TW_DS_BUILTIN(ds_queue_create) {
    (void)self, (void)other, (void)argc, (void)args;
    Create(g_DsQueues, result);
}

TW_DS_BUILTIN(ds_queue_destroy) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    Destroy(g_DsQueues, args);
}

TW_DS_BUILTIN(ds_queue_clear) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Queue* q = Lookup(g_DsQueues, args, 0)) q->Clear();
}

TW_DS_BUILTIN(ds_queue_copy) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    // Works on two existing queues and creates neither, so the script must have made the
    // destination beforehand.
    CopyBuiltin(g_DsQueues, args);
}

TW_DS_BUILTIN(ds_queue_size) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Queue* q = Lookup(g_DsQueues, args, 0)) SetReal(result, q->Size());
}

TW_DS_BUILTIN(ds_queue_empty) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Queue* q = Lookup(g_DsQueues, args, 0)) SetReal(result, q->Empty() ? 1.0 : 0.0);
}

TW_DS_BUILTIN(ds_queue_enqueue) {
    (void)result, (void)self, (void)other;
    // Only the index is required here, unlike ds_stack_push. With no values the loop below does
    // not run and the queue is left unchanged.
    if (!Builtin_HasArgs(argc, 1)) return;
    CDS_Queue* q = Lookup(g_DsQueues, args, 0);
    if (q == nullptr) return;
    // Values join in argument order, so enqueueing 1, 2, 3 in one call means 1 is dequeued before
    // 2 and 3.
    for (int i = 1; i < argc; ++i) q->Enqueue(args[i]);
}

TW_DS_BUILTIN(ds_queue_dequeue) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    CDS_Queue* q = Lookup(g_DsQueues, args, 0);
    if (q == nullptr) return;
    // The head value moves into the result: no reference is added or dropped.
    RValue_Destroy(&result);
    // An empty queue yields undefined and raises nothing, so a script that must tell this from a
    // stored undefined has to ask ds_queue_empty first.
    if (!q->Dequeue(&result)) SetUndefined(result);
}

TW_DS_BUILTIN(ds_queue_head) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    // Reads without removing: a later dequeue still returns this same value, and the copy in the
    // result does not depend on it.
    if (CDS_Queue* q = Lookup(g_DsQueues, args, 0)) SetCopy(result, q->Head());
}

TW_DS_BUILTIN(ds_queue_tail) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Queue* q = Lookup(g_DsQueues, args, 0)) SetCopy(result, q->Tail());
}

TW_DS_BUILTIN(ds_queue_write) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Queue* q = Lookup(g_DsQueues, args, 0)) SetText(result, q->WriteToString());
}

TW_DS_BUILTIN(ds_queue_read) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    CDS_Queue* q = Lookup(g_DsQueues, args, 0);
    if (q == nullptr) return;
    q->ReadFromString(ZVGS(args, 1), LegacyInt(argc, args));
}

// ---------------------------------------------------------------- priority queues

TW_DS_BUILTIN(ds_priority_create) {
    (void)self, (void)other, (void)argc, (void)args;
    Create(g_DsPriorities, result);
}

TW_DS_BUILTIN(ds_priority_destroy) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    Destroy(g_DsPriorities, args);
}

TW_DS_BUILTIN(ds_priority_clear) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->Clear();
}

TW_DS_BUILTIN(ds_priority_copy) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    CopyBuiltin(g_DsPriorities, args);
}

TW_DS_BUILTIN(ds_priority_size) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) SetReal(result, p->Size());
}

TW_DS_BUILTIN(ds_priority_empty) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) SetReal(result, p->Empty() ? 1.0 : 0.0);
}

TW_DS_BUILTIN(ds_priority_add) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 3)) return;
    // The value comes before its priority in the argument list. Both are passed on as they are,
    // without conversion to a number here.
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->Add(args[1], args[2]);
}

TW_DS_BUILTIN(ds_priority_change_priority) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 3)) return;
    // Takes the same argument order as ds_priority_add: the value to look for, then its new
    // priority. Nothing tells the script whether the value was found.
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->ChangePriority(args[1], args[2]);
}

TW_DS_BUILTIN(ds_priority_find_priority) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    // The result is a copy of the stored priority, so changing it in the script does not alter the
    // queue. A null from FindPriority becomes undefined.
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) SetCopy(result, p->FindPriority(args[1]));
}

TW_DS_BUILTIN(ds_priority_delete_value) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->DeleteValue(args[1]);
}

TW_DS_BUILTIN(ds_priority_delete_min) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    CDS_Priority* p = Lookup(g_DsPriorities, args, 0);
    if (p == nullptr) return;
    // The old result is released because DeleteMin writes the removed value over it. This happens
    // only after the lookup has succeeded, so a bad index leaves the preset result alone.
    RValue_Destroy(&result);
    p->DeleteMin(&result);
}

TW_DS_BUILTIN(ds_priority_find_min) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    // Peeks at the entry that ds_priority_delete_min would act on, but leaves it in the queue and
    // returns a copy.
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) SetCopy(result, p->FindMin());
}

TW_DS_BUILTIN(ds_priority_delete_max) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    CDS_Priority* p = Lookup(g_DsPriorities, args, 0);
    if (p == nullptr) return;
    RValue_Destroy(&result);
    // Mirrors ds_priority_delete_min. The return is not examined here, so what the script sees for
    // an empty queue is up to DeleteMax.
    p->DeleteMax(&result);
}

TW_DS_BUILTIN(ds_priority_find_max) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) SetCopy(result, p->FindMax());
}

TW_DS_BUILTIN(ds_priority_write) {
    (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) SetText(result, p->WriteToString());
}

TW_DS_BUILTIN(ds_priority_read) {
    (void)result, (void)self, (void)other;
    if (!Builtin_HasArgs(argc, 2)) return;
    CDS_Priority* p = Lookup(g_DsPriorities, args, 0);
    if (p == nullptr) return;
    // This reader takes its legacy flag as a boolean.
    p->ReadFromString(ZVGS(args, 1), argc > 2 && ZVGB(args, 2));
}
