// The registry behind the authoring layer's declarations, the linkage
// function made from it, and the struct and array literals.
#include "twl/Twl.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/GC.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "script/LanguageSupport.h"
#include "script/Variable_BuiltIn.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"

namespace twl {

namespace detail {

namespace {
// Empties the thread's literal table when the thread ends; from then on the
// thread's literals are made fresh at each use (a destructor running late
// must not fill the table again).
struct LiteralTableOwner {
    bool armed = false;
    ~LiteralTableOwner() {
        closed = true;
        ReleaseLiteralStrings();
    }
    static thread_local bool closed;
};
thread_local bool LiteralTableOwner::closed = false;
thread_local LiteralTableOwner t_literalOwner;
}  // namespace

RefString* LiteralStringMiss(const char* text, size_t size) {
    // The text runs to the first terminator, as every text taken by address
    // does, and never past the array.
    const size_t n = ::strnlen(text, size);
    RefString* record = RefString::MakeJoined(text, n, nullptr, 0);
    if (record == nullptr) return new RefString(nullptr);  // the memory manager has reported it
    // Only an array holding one terminated text that fills it is kept: its
    // bytes are compared whole at every use.
    if (n + 1 != size || LiteralTableOwner::closed) return record;
    t_literalOwner.armed = true;  // the first use registers the thread's clean-up
    LiteralSlot& slot = LiteralSlotOf(text);
    if (slot.record != nullptr) slot.record->Release();
    record->AddRef();
    slot.key = text;
    slot.record = record;
    return record;
}

void ReleaseLiteralStrings() {
    for (LiteralSlot& slot : t_literalSlots) {
        if (slot.record != nullptr) slot.record->Release();
        slot.key = nullptr;
        slot.record = nullptr;
    }
}

namespace {
// The bodies of the proxies' remainders, inline into each other here. A
// builtin id is tried first: it has no own slot, and an id that has one is
// no builtin, so the order changes nothing but the work.
inline RValue* OwnSlotIn(ZVObjectBase* obj, int id) {
    if (obj == nullptr || id < VARIABLE_ID_BASE) return nullptr;
    return Variable_OwnSlot(obj, id);
}
inline void ReadIn(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, const RValue* slot,
                   RValue& out) {
    if (slot == nullptr) {
        if (ReadBuiltin(obj, variable.id, index, out)) return;
        slot = OwnSlotIn(obj, variable.id);
    }
    if (slot != nullptr && Variable_GetPlainFromSlot(slot, index, &out)) return;
    ReadVariable(obj, variable, index, out);
}
inline void WriteIn(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue* slot,
                    const RValue& value) {
    if (slot == nullptr && WriteBuiltin(obj, variable.id, index, value)) return;
    if (!RValue_IsManagedKind(value.kind)) {
        if (slot == nullptr) slot = OwnSlotIn(obj, variable.id);
        if (slot != nullptr && Variable_SetPlainInSlot(slot, index, &value)) return;
    }
    WriteVariable(obj, variable, index, value);
}
}  // namespace

RValue* OwnSlotOf(ZVObjectBase* obj, int id) { return OwnSlotIn(obj, id); }

void ProxyRead(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, const RValue* slot, RValue& out) {
    ReadIn(obj, variable, index, slot, out);
}

bool ProxyReadNumber(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, double& out) {
    const RValue* slot = OwnSlotIn(obj, variable.id);
    if (slot == nullptr) return false;
    if (index != VARIABLE_ARRAY_INDEX_NONE) return ElementNumber(slot, index, out);
    if (RValue::TagKind(slot->Tag()) != VALUE_NUMBER) return false;
    out = slot->real;
    return true;
}

void ProxyWrite(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue* slot,
                const RValue& value) {
    WriteIn(obj, variable, index, slot, value);
}

void ProxyWriteNumber(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue* slot,
                      double number) {
    if (slot == nullptr) slot = OwnSlotIn(obj, variable.id);
    if (slot != nullptr && Variable_SetNumberInSlot(slot, index, number)) return;
    // The number value's write, past the plain one just tried.
    const RValue value(number);
    if (WriteBuiltin(obj, variable.id, index, value)) return;
    WriteVariable(obj, variable, index, value);
}

template <CompoundOp Op>
void ProxyModify(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue* slot, const RValue& r,
                 bool unary) {
    if ((unary || IsPlainOperand(r)) && index == VARIABLE_ARRAY_INDEX_NONE && !IsGlobalBuiltin(variable.id) &&
        !Rollback_SessionExists()) {
        // The own slot to update in place: a plain own variable, as
        // Variable_OwnSlotForUpdate finds it.
        RValue* own = nullptr;
        if (variable.id >= VARIABLE_ID_BASE) {
            own = slot != nullptr ? slot : OwnSlotIn(obj, variable.id);
            if (own != nullptr && !IsPlainOperand(*own)) own = nullptr;
        } else {
            own = Variable_OwnSlotForUpdate(obj, variable.id);
        }
        if (own != nullptr) {
            // Numbers, bools and strings come out: nothing the collector tracks.
            Op(*own, r);
            return;
        }
    }
    RValue v;
    v.kind = VALUE_UNDEFINED;
    ReadIn(obj, variable, index, slot, v);
    Op(v, r);
    // Found again: the operator may have run code that rearranged the object.
    WriteIn(obj, variable, index, nullptr, v);
}
template void ProxyModify<AddTo>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
template void ProxyModify<SubtractFrom>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
template void ProxyModify<MultiplyBy>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
template void ProxyModify<DivideBy>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
template void ProxyModify<ModBy>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
template void ProxyModify<Increment>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
template void ProxyModify<Decrement>(ZVObjectBase*, const CompiledNameRecord&, int, RValue*, const RValue&, bool);
}  // namespace detail

namespace {

struct Registry {
    std::vector<CompiledNameRecord*> variables;
    std::vector<CompiledNameRecord*> functions;
    std::vector<CodeEntry*> code;
    // What the last link handed over: null-terminated lists and the table.
    std::vector<CompiledNameRecord*> variableList;
    std::vector<CompiledNameRecord*> functionList;
    std::vector<CompiledScriptEntry> scripts;
    std::string problem;
};

// Constructed on first registration, which runs during static start-up.
Registry& R() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterVariable(CompiledNameRecord* record) { R().variables.push_back(record); }
void RegisterFunction(CompiledNameRecord* record) { R().functions.push_back(record); }

CodeEntry::CodeEntry(int index, const char* name, void* function)
    : record{name, -1}, entry{name, function, &record}, codeIndex(index) {
    R().code.push_back(this);
}

CodeEntry::~CodeEntry() {
    std::vector<CodeEntry*>& code = R().code;
    for (size_t i = 0; i < code.size(); ++i)
        if (code[i] == this) {
            code.erase(code.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

namespace {
// Two entries at one code index, or a negative one; "" when neither.
std::string EntryProblem(const std::vector<CodeEntry*>& code) {
    std::map<int, const CodeEntry*> at;
    for (const CodeEntry* e : code) {
        if (e->codeIndex < 0) return std::string(e->entry.name) + " has a negative code index";
        auto [it, first] = at.emplace(e->codeIndex, e);
        if (!first)
            return "code index " + std::to_string(e->codeIndex) + " is given to both " + it->second->entry.name +
                   " and " + e->entry.name;
    }
    return {};
}
}  // namespace

const char* LinkProblem() {
    Registry& r = R();
    r.problem = EntryProblem(r.code);
    return r.problem.empty() ? nullptr : r.problem.c_str();
}

const char* LinkProblem(const char* const* names, int count) {
    Registry& r = R();
    r.problem = EntryProblem(r.code);
    if (!r.problem.empty()) return r.problem.c_str();
    for (const CodeEntry* e : r.code) {
        if (e->codeIndex >= count) {
            r.problem = std::string(e->entry.name) + " is registered at code index " + std::to_string(e->codeIndex) +
                        ", past the table's " + std::to_string(count) + " entries";
            return r.problem.c_str();
        }
        const char* want = names[e->codeIndex];
        if (want == nullptr || std::strcmp(want, e->entry.name) != 0) {
            r.problem = std::string(e->entry.name) + " is registered at code index " + std::to_string(e->codeIndex) +
                        ", but the table holds " + (want != nullptr ? want : "nothing") + " there";
            return r.problem.c_str();
        }
    }
    return nullptr;
}

FastMath FastMathOf(const char* name) {
    static const struct {
        const char* name;
        FastMath fast;
    } kFast[] = {{"floor", FastMath::Floor}, {"ceil", FastMath::Ceil},   {"abs", FastMath::Abs},
                 {"sign", FastMath::Sign},   {"sqrt", FastMath::Sqrt},   {"clamp", FastMath::Clamp},
                 {"lerp", FastMath::Lerp}};
    if (name == nullptr) return FastMath::None;
    for (const auto& f : kFast)
        if (std::strcmp(name, f.name) == 0) return f.fast;
    return FastMath::None;
}

namespace detail {

Code* g_here = nullptr;

void EventInherited(CInstance* self, CInstance* other) {
    const CObjectDef* def = Object_Get(g_currentEventObject);
    if (def == nullptr || def->parentIndex < 0) return;
    PerformEvent(self, other, def->parentIndex, g_currentEventType, g_currentEventNumber);
}

void EventUser(CInstance* self, CInstance* other, int number) {
    if (self == nullptr || number < 0 || number > 15) return;
    Event_Perform(self, other, 7, 10 + number);
}

Code& HereOrRaise(const char* what) {
    if (g_here != nullptr) return *g_here;
    char message[256];
    std::snprintf(message, sizeof message, "%s was used outside any compiled function", what);
    Error_Raise("%s", message);
    // The report returned (errors suppressed, or no game loaded): there is
    // no self to use, so the helper cannot go on.
    RValue value;
    Exception_CreateStruct(&value, message, message, "", -1, nullptr, 0);
    throw ZVTWLException(value);
}

}  // namespace detail

int Link(CompiledCodeLinkage* linkage) {
    Registry& r = R();
    // The start values of the compiled half: variables -1, functions 0,
    // entries 100000 + their code index.
    std::set<std::string> names;
    r.variableList.clear();
    for (CompiledNameRecord* v : r.variables) {
        v->id = -1;
        r.variableList.push_back(v);
        if (BuiltinVar_Find(v->name) < 0) names.insert(v->name);
    }
    r.variableList.push_back(nullptr);
    r.functionList.clear();
    for (CompiledNameRecord* f : r.functions) {
        f->id = 0;
        r.functionList.push_back(f);
    }
    r.functionList.push_back(nullptr);

    // Code entries at their indices; a gap stays an empty entry (LinkProblem
    // names it) and of two at one index the first registered is kept.
    int count = 0;
    for (const CodeEntry* e : r.code) count = e->codeIndex >= count ? e->codeIndex + 1 : count;
    r.scripts.assign(static_cast<size_t>(count), CompiledScriptEntry{nullptr, nullptr, nullptr});
    for (CodeEntry* e : r.code) {
        if (e->codeIndex < 0) continue;
        CompiledScriptEntry& slot = r.scripts[static_cast<size_t>(e->codeIndex)];
        if (slot.function != nullptr) continue;
        e->record.id = 100000 + e->codeIndex;
        slot = e->entry;
    }

    const uint32_t nameCount = names.empty() ? 1u : static_cast<uint32_t>(names.size());
    linkage->embeddedData = nullptr;
    linkage->embeddedSize = 0;
    linkage->globalCount = nameCount;
    linkage->instanceVariableCount = nameCount;
    linkage->scriptEntryCount = static_cast<uint32_t>(count);
    linkage->variables = r.variableList.data();
    linkage->functions = r.functionList.data();
    linkage->scripts = r.scripts.empty() ? nullptr : r.scripts.data();
    linkage->traceHead = &g_pStackTraceHead;
    return 0;
}

namespace detail {

void CallDirect(Handler handler, CInstance* self, CInstance* other, Value& result, int argc, RValue** args) {
    // The handler reads the arguments in place; the values stay owned by the
    // caller, so the array is a bitwise copy (on the stack for the usual
    // argument counts).
    constexpr int kOnStack = 16;
    RValue local[kOnStack];
    std::vector<RValue> spill;
    RValue* copies = local;
    if (argc > kOnStack) {
        spill.resize(static_cast<size_t>(argc));
        copies = spill.data();
    }
    for (int i = 0; i < argc; ++i) RValue_CopyBits(&copies[i], args[i]);
    struct Forget {  // not ours to release, also when the handler throws
        RValue* items;
        int count;
        ~Forget() {
            for (int i = 0; i < count; ++i) items[i].kind = VALUE_UNSET;
        }
    } forget{copies, argc};
    RValue_Destroy(&result);
    result.bits = 0;
    result.kind = VALUE_UNDEFINED;
    handler(result, self, other, argc, copies);
}

Handler NewObjectHandler() { return F_JS_NewTWLObject; }

}  // namespace detail

Struct::Struct(std::initializer_list<Field> fields) {
    // What "@@NewObject@@" does with the name and value pairs, taking each
    // name as it stands (no string value made for it): a new object, each
    // field's value in its slot, enumerable, configurable and writable.
    ZVObjectBase* object = JS_CreateObject(this);
    GCProtectScope protect(object);
    for (const Field& f : fields) {
        RValue* slot = object->GetSlot(Variable_GetOrAddId(f.name != nullptr ? f.name : ""));
        if (slot != &f.value) RValue_Assign(slot, &f.value);
        slot->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    }
}

Array::Array(std::initializer_list<Value> items) {
    std::vector<RValue*> ptrs;
    for (const Value& v : items) ptrs.push_back(const_cast<Value*>(&v));
    detail::CallDirect(F_JS_NewTWLArray, nullptr, nullptr, *this, static_cast<int>(ptrs.size()), ptrs.data());
}

Array::Array(const double* numbers, int count) {
    std::vector<Value> items(numbers, numbers + count);
    std::vector<RValue*> ptrs;
    for (Value& v : items) ptrs.push_back(&v);
    detail::CallDirect(F_JS_NewTWLArray, nullptr, nullptr, *this, count, ptrs.data());
}

void BindMethod(const Variable& name, CompiledScriptFunction script, const char* scriptName) {
    Code& here = detail::HereOrRaise("BindMethods");
    if (script == nullptr) {
        Error_Raise("%s has no code", scriptName);
        return;
    }
    here.me[name] = Method(script, here.me);
}

}  // namespace twl

// The raw layer's shared undefined value and its throw (twl/TwlHelpers.h).
namespace twl {

const RValue& Undefined() {
    static const RValue undefined = [] {
        RValue v;
        v.flags = 0;
        v.kind = VALUE_UNDEFINED;
        return v;
    }();
    return undefined;
}

void Throw(const RValue& value) {
    // The value travels unchanged to the nearest catch: a compiled one takes
    // it as it is, the interpreter hands it to its own try search, and one
    // that nothing catches is reported as having no handler.
    throw ZVTWLException(value);
}

}  // namespace twl
