#include "script/Exception.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Accessor.h"
#include "core/Method.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/ValueText.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"

namespace {

bool g_tablesReady = false;
std::atomic<ExceptionUncaughtHook> g_uncaughtHook{nullptr};

// Both values live for the whole process and are never destroyed at exit,
// when the memory behind their contents may already be gone.
RValue& PendingValue() {
    static RValue* value = new RValue();  // unset until the first throw
    return *value;
}
bool g_pendingFlag = false;
bool g_dispatching = false;
ExceptionVMDispatch g_vmDispatch = nullptr;

RValue MakeUndefined() {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    return v;
}

RValue& HandlerValue() {
    static RValue* value = new RValue(MakeUndefined());  // undefined: none
    return *value;
}

const char* const kExceptionClass = "ZVTWLException";

void SetUndefined(RValue* v) {
    RValue_Destroy(v);
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

// The own member of an object by name, without creating it; null when absent
// or unset.
const RValue* OwnMember(ZVObjectBase* object, const char* name) {
    if (object == nullptr) return nullptr;
    const int id = Variable_LookupId(name);
    if (id < 0) return nullptr;
    const RValue* v = nullptr;
    if (object->slots != nullptr && static_cast<uint32_t>(id) < object->slotCount)
        v = &object->slots[id];
    else
        v = object->FindVariable(id);
    if (v == nullptr || v->Kind() == VALUE_UNSET) return nullptr;
    return v;
}

// "toString" of the exception prototype: the default struct text.
void ExceptionToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    Struct_DefaultToString(&result, reinterpret_cast<ZVObjectBase*>(self));
}

// The error reporter's throw hook: once the variable tables exist, the report
// becomes an exception struct and is thrown.
void ThrowReport(const ErrorThrowInfo& info) {
    if (!g_tablesReady) return;
    const int n = info.frameCount > 0 && info.frames != nullptr ? info.frameCount : 0;
    char** frames = nullptr;
    if (n > 0) {
        frames = static_cast<char**>(MemAlloc(sizeof(char*) * static_cast<size_t>(n)));
        for (int i = 0; i < n; ++i) frames[i] = MemStrDup(info.frames[i] ? info.frames[i] : "");
    }
    RValue value;
    Exception_CreateStruct(&value, info.message, info.longMessage, info.script, info.line, frames, n);
    MemFree(frames);
    throw ZVTWLException(value);
}

bool IsExceptionStruct(const RValue& v) {
    return v.Kind() == VALUE_STRUCT && v.obj != nullptr && v.obj->className != nullptr &&
           std::strcmp(v.obj->className, kExceptionClass) == 0;
}

// The text of an error struct that has no conversion to text (an error made
// without a prototype, as the reference errors are): "name: message", or the
// message alone. False for any other value.
bool ErrorText(const RValue& v, RValue* text) {
    if (v.Kind() != VALUE_STRUCT || v.obj == nullptr) return false;
    const RValue* message = OwnMember(v.obj, "message");
    if (message == nullptr || message->Kind() != VALUE_STRING) return false;
    const RValue* name = OwnMember(v.obj, "name");
    std::string joined;
    if (name != nullptr && name->Kind() == VALUE_STRING && name->AsString()[0] != '\0')
        joined = std::string(name->AsString()) + ": ";
    joined += message->AsString();
    RValue_Destroy(text);
    RValue_InitString(text, joined.c_str());
    text->flags = 0;
    text->kind = VALUE_STRING;
    return true;
}

bool IsFunctionObject(const RValue& v) {
    return v.Kind() == VALUE_STRUCT && v.obj != nullptr && v.obj->objectKind == OBJECT_KIND_METHOD;
}

}  // namespace

// ---------------------------------------------------------------------------
// The exception struct

RValue* Exception_CreateStruct(RValue* result, const char* message, const char* longMessage, const char* script,
                               int line, char** frames, int frameCount) {
    const uint32_t slotCount = static_cast<uint32_t>(CompiledLinkage_InstanceVariableCount());

    ZVObjectBase* object = ZVObjectBase::Alloc(slotCount, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(object);
    // The object is not reachable from anything yet: keep it while members are made.
    GC_PushProtected(object);

    ZVObjectBase* prototype = ZVObjectBase::Alloc(slotCount, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->prototype = nullptr;
    prototype->className = "[[ZVTWLException]]";
    prototype->flags |= OBJECT_FLAG_EXTENSIBLE;
    prototype->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    prototype->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    prototype->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    object->className = kExceptionClass;
    object->prototype = prototype;
    GC_WriteBarrier(object, prototype);
    prototype->AddObject("toString", JS_CreateNativeFunction(ExceptionToString, 0, false));

    if (frameCount < 0 || frames == nullptr) frameCount = 0;
    RefDynamicArrayOfRValue* trace = Array_Create(frameCount);
    for (int i = frameCount - 1; i >= 0; --i) {
        RValue* item = trace->GetItem(i);
        RValue_Destroy(item);
        item->flags = 0;
        RValue_InitString(item, frames[i] ? frames[i] : "");
        MemFree(frames[i]);
        frames[i] = nullptr;
    }
    RValue traceValue;
    traceValue.arr = trace;
    traceValue.flags = 0;
    traceValue.kind = VALUE_ARRAY;

    object->AddString("message", message ? message : "", 0);
    object->AddString("longMessage", longMessage ? longMessage : "", 0);
    object->AddString("script", script ? script : "", 0);
    object->AddReal("line", static_cast<double>(line), 0);
    object->AddRValue("stacktrace", &traceValue, 0);
    GC_PopProtected(1);

    RValue_Destroy(result);
    result->obj = object;
    result->flags = 0;
    result->kind = VALUE_STRUCT;
    return result;
}

// ---------------------------------------------------------------------------
// Runtime errors as exceptions

void Exception_Install() { g_pfnErrorThrow = ThrowReport; }

void Exception_SetTablesReady(bool ready) { g_tablesReady = ready; }
bool Exception_TablesReady() { return g_tablesReady; }

// ---------------------------------------------------------------------------
// Throwing a value

void JS_Throw(const RValue& value) {
    RValue copy(value);  // value may be the pending value itself
    PendingValue() = std::move(copy);
    g_pendingFlag = true;
    JS_DispatchException();
}

void JS_DispatchException() {
    if (g_vmDispatch != nullptr && g_vmDispatch()) return;
    g_dispatching = false;

    if (IsExceptionStruct(PendingValue())) throw ZVTWLException(PendingValue());

    RValue text;
    if ((JS_ToString(&text, &PendingValue()) != JS_STATUS_OK || text.Kind() != VALUE_STRING) &&
        !ErrorText(PendingValue(), &text))
        return;
    const RValue* callstack = PendingValue().Kind() == VALUE_STRUCT ? OwnMember(PendingValue().obj, "callstack") : nullptr;
    if (callstack != nullptr) {
        RValue stackText;
        JS_ToString(&stackText, callstack);
        Error_Raise("Unable to find a handler for exception %s\n%s\n", text.AsString(), stackText.AsString());
    } else {
        Error_Raise("Unable to find a handler for exception %s\n", text.AsString());
    }
}

const RValue* Exception_GetPending() { return &PendingValue(); }
bool Exception_IsPending() { return g_pendingFlag; }
void Exception_ClearPending() {
    g_pendingFlag = false;
    g_dispatching = false;
    RValue_Destroy(&PendingValue());
    PendingValue().bits = 0;
    PendingValue().flags = 0;
    PendingValue().kind = VALUE_UNSET;
}
bool Exception_IsDispatching() { return g_dispatching; }
void Exception_SetDispatching(bool on) { g_dispatching = on; }

void Exception_SetVMDispatch(ExceptionVMDispatch dispatch) { g_vmDispatch = dispatch; }

void GC_PopProtectedOnUnwind() {
    if (GC_ProtectedCount() > 0) GC_PopProtected(1);
}

// ---------------------------------------------------------------------------
// Uncaught exceptions

void Exception_SetUnhandledHandler(const RValue* handler, RValue* previous) {
    if (previous != nullptr) RValue_Assign(previous, &HandlerValue());
    if (HandlerValue().Kind() == VALUE_STRUCT && HandlerValue().obj != nullptr)
        GC_RemoveRoot(HandlerValue().obj);
    if (handler != nullptr) {
        HandlerValue() = *handler;
    } else {
        SetUndefined(&HandlerValue());
    }
    if (HandlerValue().Kind() == VALUE_STRUCT && HandlerValue().obj != nullptr)
        GC_AddRoot(HandlerValue().obj);
}

const RValue* Exception_GetUnhandledHandler() { return &HandlerValue(); }

char* Exception_ReportText(const RValue& exception) {
    // A plain value is reported as the no-handler error it becomes.
    if (!IsExceptionStruct(exception)) {
        try {
            JS_Throw(exception);
        } catch (const ZVTWLException& e) {
            if (IsExceptionStruct(e.value)) return Exception_ReportText(e.value);
        }
    }
    TErrStreamConsole report;
    if (IsExceptionStruct(exception)) {
        char rule[93];
        std::memset(rule, '#', 92);
        rule[92] = '\0';
        const RValue* longMessage = OwnMember(exception.obj, "longMessage");
        report.Append("%s\n", rule);
        report.Append("%s", longMessage != nullptr ? longMessage->AsString() : "");
        report.Append("%s\n", rule);
        const RValue* trace = OwnMember(exception.obj, "stacktrace");
        if (trace != nullptr && trace->Kind() == VALUE_ARRAY && trace->arr != nullptr) {
            for (int i = 0; i < trace->arr->GetLength(); ++i) {
                const RValue* item = trace->arr->GetItem(i);
                if (item->Kind() == VALUE_STRING) {
                    report.Append("%s\n", item->AsString());
                } else {
                    char* text = RValue_TextDup(item);
                    report.Append("%s\n", text ? text : "");
                    MemFree(text);
                }
            }
        }
    } else {
        char* text = RValue_TextDup(&exception);
        report.Append("%s\n", text ? text : "");
        MemFree(text);
    }
    const char* text = report.GetText() != nullptr ? report.GetText() : "";
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MemAllocNoClear(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

int Exception_ReportUncaught(const RValue& exception) {
    // A plain value thrown by compiled code travels as itself so that a
    // compiled catch receives it unchanged; when nothing caught it, it becomes
    // the same no-handler error that a throw outside any try raises.
    if (!IsExceptionStruct(exception)) {
        try {
            JS_Throw(exception);
        } catch (const ZVTWLException& e) {
            if (IsExceptionStruct(e.value)) return Exception_ReportUncaught(e.value);
        }
    }
    if (IsFunctionObject(HandlerValue())) {
        RValue handler(HandlerValue());
        RValue argument(exception);
        RValue* args[1] = {&argument};
        RValue result(1.0);
        auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
        try {
            Method_Call(global, global, &result, 1, &handler, args);
        } catch (const ZVTWLException&) {
            // The handler failed in turn: nothing is left to catch it.
            Error_SetSuppressed(true);
            return 1;
        }
        Error_SetSuppressed(true);
        return RValue_ToInt32(&result);
    }

    char* text = Exception_ReportText(exception);
    Error_Show(text != nullptr ? text : "", true);
    MemFree(text);
    return 1;
}

void Exception_SetUncaughtHook(ExceptionUncaughtHook hook) { g_uncaughtHook.store(hook); }

namespace {
// Open ExceptionEndScopes (main thread only).
int g_endScopes = 0;
}  // namespace

ExceptionEndScope::ExceptionEndScope() { ++g_endScopes; }
ExceptionEndScope::~ExceptionEndScope() { --g_endScopes; }

void Exception_ExitUncaught(const RValue& exception) {
    // A host that keeps running (a test harness) leaves from inside its hook.
    if (ExceptionUncaughtHook hook = g_uncaughtHook.load()) hook(exception);
    const int code = Exception_ReportUncaught(exception);
    // The runner ends the game through its shutdown, as any other end.
    if (g_endScopes > 0) throw ExceptionGameEnd{code};
    std::exit(code);
}
