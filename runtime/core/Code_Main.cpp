// Script values: release, copy and assignment of values, string records and
// script argument lists.
#include "core/Code_Main.h"

#include <cstring>
#include <new>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"

ZVObjectBase* CurrentArrayOwner = nullptr;

namespace {
std::atomic<int64_t> g_liveStrings{0};

void SetUndefined(RValue* value) {
    value->bits = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}
}  // namespace

// ---- strings ----

RefString::RefString(const char* source) : text(nullptr), refCount(1), length(0), room(0), inlineText(0) {
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    if (source == nullptr) return;
    size_t n = std::strlen(source);
    char* copy = static_cast<char*>(MemAllocNoClear(n + 1));
    if (copy == nullptr) return;  // the memory manager has reported the failure
    std::memcpy(copy, source, n + 1);
    text = copy;
    length = static_cast<int32_t>(n);
}

RefString* RefString::MakeConstant(const char* source) {
    RefString* record = new RefString();
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    if (source != nullptr) {
        record->text = const_cast<char*>(source);
        record->length = static_cast<int32_t>(static_cast<uint32_t>(std::strlen(source)) | CONSTANT_BIT);
    }
    return record;
}

RefString* RefString::Adopt(char* source, int32_t n) {
    RefString* record = new RefString();
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    record->text = source;
    record->length = source != nullptr ? n : 0;
    return record;
}

RefString* RefString::MakeJoined(const char* a, size_t na, const char* b, size_t nb) {
    const size_t n = na + nb;
    void* block = MemAllocNoClear(sizeof(RefString) + n + 1);
    if (block == nullptr) return nullptr;
    RefString* record = new (block) RefString();
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    char* text = reinterpret_cast<char*>(record + 1);
    if (na > 0) std::memcpy(text, a, na);
    if (nb > 0) std::memcpy(text + na, b, nb);
    text[n] = '\0';
    record->text = text;
    record->length = static_cast<int32_t>(n);
    record->inlineText = 1;
    return record;
}

bool RefString::HasInlineText() const { return inlineText != 0; }

void* RefString::operator new(std::size_t size) { return ::operator new(size); }
void RefString::operator delete(void* p) noexcept { MemFree(p); }

bool RefString::Append(const char* more, size_t n) {
    // An empty text appended to no text gives an empty text.
    if (n == 0 && (text != nullptr || more == nullptr)) return true;
    const size_t used = static_cast<size_t>(length);
    const size_t needed = used + n + 1;
    const bool inBlock = text != nullptr && inlineText != 0;
    if (text != nullptr && room == 0) {
        // Asked once; kept until the text moves. Beyond 2^32 - 1 bytes it
        // stays unknown, which only costs the question again.
        const size_t size = inBlock ? MemoryManager::UsableSize(this) - sizeof(RefString) : MemoryManager::UsableSize(text);
        room = size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
    }
    const size_t capacity = text == nullptr ? 0 : room != 0 ? room : used + 1;
    if (needed > capacity) {
        // s += s: the appended bytes may lie in the block that is about to move.
        const auto base = reinterpret_cast<uintptr_t>(text);
        const auto from = reinterpret_cast<uintptr_t>(more);
        const bool inside = text != nullptr && from >= base && from < base + capacity;
        // Half as much again as the text holds, so that a run of appends
        // copies each byte a bounded number of times.
        size_t grown = used + used / 2 + 1;
        if (grown < needed) grown = needed;
        char* block;
        if (inBlock) {
            // Text in the record's block moves to a block of its own; the
            // record's block keeps its size (and the old bytes) until it goes.
            block = static_cast<char*>(MemAllocNoClear(grown));
            if (block != nullptr) std::memcpy(block, text, used);
        } else {
            block = static_cast<char*>(MemRealloc(text, grown));
        }
        if (block == nullptr) return false;  // the memory manager has reported the failure
        if (inside) more = block + (from - base);
        text = block;
        inlineText = 0;
        const size_t size = MemoryManager::UsableSize(block);
        room = size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
    }
    std::memmove(text + used, more, n);
    text[used + n] = '\0';
    length = static_cast<int32_t>(used + n);
    return true;
}

RefString::~RefString() {
    if (!IsConstant() && inlineText == 0) MemFree(text);
    text = nullptr;
    length = 0;
    room = 0;
    inlineText = 0;
    g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
}

// The count is atomic, so the collector's thread may drop references while the
// main thread copies and drops others: exactly one caller sees the count reach
// zero, and only that caller deletes the record (once; the destructor does not
// release again). The acquire-release order makes every earlier use of the
// record by other holders happen before the delete.
void RefString::Release() {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int64_t RefString_LiveCount() { return g_liveStrings.load(std::memory_order_relaxed); }

// ---- release, copy, assignment ----

void RValue_Free(RValue* value) {
    switch (value->kind & VALUE_KIND_MASK) {
    case VALUE_STRING:
        if (value->str != nullptr) value->str->Release();
        value->bits = 0;
        break;
    case VALUE_ARRAY:
        // Arrays are freed by the collector; the count only drives copy on write.
        if (value->arr != nullptr) {
            value->arr->DecRef();
            value->arr->SetDefaultOwner();
        }
        break;
    case VALUE_PTR:
        if ((value->flags & VALUE_FLAG_OWNED) != 0 && value->ptr != nullptr) {
            delete static_cast<OwnedValueObject*>(value->ptr);
            // A second release of the same storage must not delete again.
            value->ptr = nullptr;
        }
        break;
    default:
        break;  // structs belong to the collector; other kinds own nothing
    }
}

void RValue_CopyRefPayload(RValue* dest, const RValue* src) {
    dest->bits = src->bits;
    switch (src->kind & VALUE_KIND_MASK) {
    case VALUE_STRING:
        if (src->str != nullptr) src->str->AddRef();
        break;
    case VALUE_ARRAY:
        if (src->arr != nullptr) {
            src->arr->IncRef();
            src->arr->SetDefaultOwner();
            // The barrier has nothing to do without an object being filled:
            // a copy into a local (an argument, a read) skips the call.
            if (ZVObjectBase* holder = GC_TopProtectedFast()) GC_WriteBarrier(holder, src->arr);
        }
        break;
    case VALUE_STRUCT:
        if (src->obj != nullptr) {
            if (ZVObjectBase* holder = GC_TopProtectedFast()) GC_WriteBarrier(holder, src->obj);
        }
        break;
    default:
        break;
    }
}

void RValue::AssignManaged(const RValue& src) {
    if (this == &src) return;
    // Keep an assigned array counted while the destination lets go of it, so
    // that storage holding its only reference never takes the count to zero.
    RefDynamicArrayOfRValue* keep = src.Kind() == VALUE_ARRAY ? src.arr : nullptr;
    if (keep != nullptr) keep->IncRef();
    if (RValue_IsManagedKind(kind)) RValue_Free(this);
    InitCopy(src);
    if (keep != nullptr) keep->DecRef();
}

void RValue_InitString(RValue* value, const char* text) {
    // Record and text in one block; a null text keeps the record without text.
    RefString* record = text != nullptr ? RefString::MakeJoined(text, std::strlen(text), nullptr, 0) : nullptr;
    value->str = record != nullptr ? record : new RefString(nullptr);
    value->kind = VALUE_STRING;
}

void RValue_SetConstString(RValue* value, const char* text) {
    value->str = RefString::MakeConstant(text);
    value->kind = VALUE_STRING;
}

// ---- access helpers ----

double RValue::AsRealSlow() const { return RValue_ToReal(this); }

int32_t RValue::AsInt32() const { return RValue_ToInt32(this); }

bool RValue::AsBool() const { return RValue_ToBool(this); }

const char* RValue::AsString() const {
    if (Kind() == VALUE_STRING && str != nullptr && str->text != nullptr) return str->text;
    return "";
}

RValue* ZVObjectBase_CallGetVariableRef(ZVObjectBase* object, int id) { return object->GetVariableRef(id); }

RValue* ZVObjectBase_CallGetOwnVariableRef(ZVObjectBase* object, int id) { return object->GetOwnVariableRef(id); }

// ---- script argument lists ----

ScriptArgList::ScriptArgList(int argc, int minimum, RValue** args) : count(0), items(nullptr) {
    if (argc < 0) argc = 0;
    int n = argc > minimum ? argc : minimum;
    if (n <= 0) return;
    size_t bytes = static_cast<size_t>(n) * (sizeof(RValue*) + sizeof(RValue));
    void* block = MemAllocNoClear(bytes);
    if (block == nullptr) return;  // the memory manager has reported the failure
    items = static_cast<RValue**>(block);
    RValue* values = reinterpret_cast<RValue*>(items + n);
    for (int i = 0; i < n; ++i) {
        RValue* v = new (&values[i]) RValue();
        if (i < argc && args != nullptr && args[i] != nullptr)
            v->InitCopy(*args[i]);
        else
            SetUndefined(v);
        items[i] = v;
    }
    count = n;
}

ScriptArgList::~ScriptArgList() {
    for (int i = 0; i < count; ++i) {
        RValue* v = items[i];
        if (RValue_IsManagedKind(v->kind)) RValue_Free(v);
        SetUndefined(v);
    }
    MemFree(items);
    items = nullptr;
    count = 0;
}

// ---- memory helpers ----
// The module's own allocation entry points, used by compiled scripts too.

void* Mem_Alloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }

void Mem_Free(void* p) { MemoryManager::Free(p); }

void* Mem_Realloc(void* p, size_t size) { return MemoryManager::Realloc(p, size, __FILE__, __LINE__); }
