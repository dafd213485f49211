/*
 * Builds the table of 99 entry points through which an extension library calls back into the
 * runner. Extension_FillRunnerInterface stores the addresses by position; many belong to the small
 * adapters here, which fix the argument types and order a library sees, deal with null or negative
 * input and pass the call on to a runner service. The larger adapters format console text, copy
 * buffer content in and out, build maps and arrays and list struct members. Shared state such as
 * maps and buffers is reached by index, and some adapters take the matching lock themselves.
 */
#include "shell/extensions/Extension_Interface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Digests.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Timing.h"
#include "core/VariableNames.h"
#include "data/DsMap.h"
#include "data/DsNative.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/sprites/SpriteTable.h"
#include "network/Async_Events.h"
#include "network/HTTP.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/extensions/Extension_Main.h"

int32_t g_extensionReservedWord = 0;

namespace {

// Libraries hold the address of this word (entry 55), so it must stay a static variable. It is
// refreshed only when Extension_FillRunnerInterface runs.
int32_t g_requestIdMirror = 0;

// Libraries pass signed sizes. A negative one is turned into 0 here, because the cast to size_t
// would make -1 the largest possible size.
void* MemAllocEntry(int32_t size) { return MemAllocNoClear(size > 0 ? static_cast<size_t>(size) : 0); }
void* MemReallocEntry(void* p, int32_t size) { return MemRealloc(p, size > 0 ? static_cast<size_t>(size) : 0); }
void MemFreeEntry(void* p) { MemFree(p); }
bool ToBool(const RValue* v) { return RValue_ToBool(v); }
double AsReal(const RValue* v) { return RValue_ToReal(v); }
void* ToPtr(const RValue* v) { return reinterpret_cast<void*>(RValue_ToPtr(v)); }
int64_t ToInt64(const RValue* v) { return RValue_ToInt64(v); }
int32_t ToInt32(const RValue* v) { return RValue_ToInt32(v); }
uint32_t Hash(const RValue* v) { return RValue_Hash(v); }
void ArraySet(RValue* target, const RValue* source, ZVObjectBase* owner, int index) {
    Array_SetValue(target, source, owner, index);
}
void ArrayGet(RValue* result, RValue* source, ZVObjectBase* owner, int index, bool reference, bool grow) {
    Array_GetElement(result, source, owner, index, reference, grow);
}
void Assign(RValue* dest, const RValue* src) { RValue_Assign(dest, src); }
int32_t Kind(const RValue* v) { return static_cast<int32_t>(v->Kind()); }
// The kind is reset after the destroy, so the value no longer claims to hold what was just
// released.
void FreeToUndefined(RValue* v) {
    RValue_Destroy(v);
    v->kind = VALUE_UNDEFINED;
}
void SetString(RValue* v, const char* text) {
    RValue_Destroy(v);
    RValue_InitString(v, text != nullptr ? text : "");
}
int32_t FindByShortName(const char* name) { return Script_FindByShortName(name); }
bool FunctionFind(const char* name, int32_t* id) { return Function_Find(name, id); }
// The unnamed second argument is ignored, but it has to stay in the signature: libraries pass it,
// and the arguments after it would shift without it.
void HttpGet(const char* url, int32_t, HttpProcessFn process, HttpCleanupFn cleanup, void* user) {
    HTTP_Get(url, process, cleanup, user);
}
void HttpPost(const char* url, const char* body, HttpProcessFn process, HttpCleanupFn cleanup, void* user) {
    HTTP_Post(url, body, process, cleanup, user);
}
// An extension's request keeps the session's cookies.
void HttpRequest(const char* url, const char* method, const char* headers, const void* body, HttpProcessFn process,
                 HttpCleanupFn cleanup, void* user, int32_t bodySize) {
    HTTP_Request(url, method, headers, static_cast<const uint8_t*>(body), process, cleanup, user, bodySize, false);
}
int64_t TimeNow() { return Timing_Time(); }
void Sleep(int64_t micros, bool precise) { Timing_Sleep(micros, precise); }
// The named constructor makes the lock itself (a default-made Mutex has none);
// the name is not kept.
Mutex* MutexCreate(const char* name) { return new (std::nothrow) Mutex(name); }
// Pairs with MutexCreate: the lock was made with the runner's new, so a library must hand it back
// here and not free it itself. Null is accepted.
void MutexDelete(Mutex* m) { delete m; }
// Returns true for a null mutex as well, so the result does not tell whether a lock was taken.
bool MutexLockEntry(Mutex* m) {
    if (m != nullptr) m->Lock();
    return true;
}
void MutexUnlockEntry(Mutex* m) {
    if (m != nullptr) m->Unlock();
}
HTTP_REQ_CONTEXT* PostMap(int32_t map, int32_t code) { return Async_PostMapEvent(map, code); }
// The table's order is map, code, buffer, while the runner function takes map, buffer, code.
// Swapping the two integers would still compile.
void PostMapBuffer(int32_t map, int32_t code, int32_t buffer) { Async_PostMapBufferEvent(map, buffer, code); }
bool AddReal(int32_t map, const char* key, double v) { return DsMap_AddRealLocked(map, key, v); }
bool AddString(int32_t map, const char* key, const char* v) { return DsMap_AddStringLocked(map, key, v); }
bool AddInt64(int32_t map, const char* key, int64_t v) { return DsMap_AddInt64Locked(map, key, v); }
int32_t BufferNew(int32_t size, int32_t type, int32_t alignment) { return Buffer_New(size, type, alignment); }
int32_t ListCreate() { return DsList_Create(); }
void MapAddList(int32_t map, const char* key, int32_t list) { DsMap_AddList(map, key, list); }
void ListAddMap(int32_t list, int32_t map) { DsList_AddMap(list, map); }
void MapClear(int32_t map) { DsMap_ClearLocked(map); }
void ListClear(int32_t list) { DsList_ClearLocked(list); }
bool ExistsInBundle(const char* name) { return File_ExistsInBundle(name); }
bool ExistsInSave(const char* name) { return File_ExistsInSaveArea(name); }
// The size is checked before the cast to size_t, and the runner's 0 for success becomes true.
bool MapToBundle(char* out, int32_t size, const char* name) {
    return size > 0 && File_MapToBundle(out, static_cast<size_t>(size), name) == 0;
}
bool MapToSave(char* out, int32_t size, const char* name) {
    return size > 0 && File_MapToSaveArea(out, static_cast<size_t>(size), name) == 0;
}
void ListAddInt64(int32_t list, int64_t v) { DsList_AddInt64(list, v); }
// True means that the path was allowed already. A null path and a path added just now both give
// false, unlike WhitelistAddRead, which returns true after adding.
bool WhitelistAdd(int list, const char* path, bool directory) {
    if (path == nullptr) return false;
    if (Whitelist_IsAllowed(list, path)) return true;
    Whitelist_Add(list, path, directory);
    return false;
}
bool AddReadDirectory(const char* p) { return WhitelistAdd(FILE_WHITELIST_READ, p, true); }
bool AddReadFile(const char* p) { return WhitelistAdd(FILE_WHITELIST_READ, p, false); }
bool AddWriteDirectory(const char* p) { return WhitelistAdd(FILE_WHITELIST_WRITE, p, true); }
bool AddWriteFile(const char* p) { return WhitelistAdd(FILE_WHITELIST_WRITE, p, false); }
const char* KindName(const RValue* v) { return RValue_KindName(v); }
void MapAddBool(int32_t map, const char* key, bool v) {
    if (key == nullptr) return;
    DsMutexLock lock;
    DsMap_AddBool(map, key, v);
}
// The lock covers both the lookup and the add, so MapDestroy on another thread cannot remove the
// map between them. An unknown map is left alone, and the temporary key is destroyed after use.
void MapAddValue(int32_t map, const char* key, const RValue* v) {
    if (key == nullptr || v == nullptr) return;
    DsMutexLock lock;
    if (DsMap_Get(map) == nullptr) return;
    RValue k;
    RValue_InitString(&k, key);
    DsMap_Add(map, k, *v);
    RValue_Destroy(&k);
}
void MapDestroy(int32_t map) {
    DsMutexLock lock;
    DsMap_Destroy(map);
}
// Gives the struct adapters below one common test: when it yields null, they add nothing or return
// null.
ZVObjectBase* StructOf(RValue* v) { return v != nullptr ? v->AsObject() : nullptr; }
// The new object is fully set up before the old content of v is released, and the kind is written
// last, once the pointer and flags are in place. v must not be null and must hold a valid value,
// since it is destroyed first.
void StructCreate(RValue* v) {
    ZVObjectBase* object = ZVObjectBase::Alloc(static_cast<uint32_t>(CompiledLinkage_InstanceVariableCount()),
                                               VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(object);
    RValue_Destroy(v);
    v->obj = object;
    v->flags = 0;
    v->kind = VALUE_STRUCT;
}
void StructAddBool(RValue* v, const char* name, bool b) {
    if (ZVObjectBase* o = StructOf(v)) o->AddBool(name, b ? 1 : 0);
}
void StructAddReal(RValue* v, const char* name, double d) {
    if (ZVObjectBase* o = StructOf(v)) o->AddReal(name, d);
}
// Stores the integer as a real, which is exact because a double holds each 32-bit integer. Entries
// 78 and 89 both point here; StructAddInt64 is the one that keeps an integer kind.
void StructAddInt(RValue* v, const char* name, int32_t i) {
    if (ZVObjectBase* o = StructOf(v)) o->AddReal(name, static_cast<double>(i));
}
void StructAddValue(RValue* v, const char* name, const RValue* value) {
    if (ZVObjectBase* o = StructOf(v)) o->AddRValue(name, value);
}
void StructAddString(RValue* v, const char* name, const char* text) {
    if (ZVObjectBase* o = StructOf(v)) o->AddString(name, text != nullptr ? text : "");
}
void StructAddInt64(RValue* v, const char* name, int64_t i) {
    if (ZVObjectBase* o = StructOf(v)) o->AddInt64(name, i);
}
RValue* StructGetMember(RValue* v, const char* name) {
    ZVObjectBase* o = StructOf(v);
    return o != nullptr && name != nullptr ? ZVObjectBase::FindSlotByName(o, name) : nullptr;
}
bool ReadDirectoryAllowed(const char* path) { return path != nullptr && Whitelist_IsAllowed(FILE_WHITELIST_READ, path); }
bool WriteFileAllowed(const char* path) { return path != nullptr && Whitelist_IsAllowed(FILE_WHITELIST_WRITE, path); }
// Adds without looking whether the path is allowed already; false only for a null path.
bool WhitelistAddRead(const char* path, bool directory) {
    if (path == nullptr) return false;
    Whitelist_Add(FILE_WHITELIST_READ, path, directory);
    return true;
}
bool DirectoryExists(const char* path) { return path != nullptr && File_IsFolder(path); }
IBuffer* BufferGet(int32_t index) { return Buffer_Get(index); }
// Accepts null, as does BufferAddress, so a library can pass on the result of BufferGet without
// testing it first.
int32_t BufferTell(IBuffer* b) { return b != nullptr ? b->Tell() : 0; }
void* BufferAddress(IBuffer* b) { return b != nullptr ? b->Data() : nullptr; }
const char* SavePrePend() { return File_GetSavePrePend(); }
void OptionByName(RValue* result, const char* extension, const char* option) {
    Extension_GetOptionByName(result, extension, option);
}
const char* OptionString(const char* extension, const char* option) {
    return Extension_GetOptionString(extension, option);
}
double OptionReal(const char* extension, const char* option) {
    RValue v;
    Extension_GetOptionByName(&v, extension, option);
    const double d = v.Kind() == VALUE_NUMBER || v.Kind() == VALUE_BOOL ? v.real : 0.0;
    RValue_Destroy(&v);
    return d;
}
// Tests bit 16 of the display flags (0x10000 is 1 << 16).
bool HeaderFlag() { return (GR_DisplayFlags & 0x10000u) != 0; }

}  // namespace

// Formats into a fixed buffer, so text beyond 1023 characters is cut off; Extension_ConsoleOutput
// has no such limit.
void Extension_DebugConsolePrintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    DebugConsole->Output("%s", text);
}

// Formats twice: the first pass measures, the second writes into a block of the right size. For
// "id %d" with 42 the length is 5 and the block takes 6 bytes with the terminator. If measuring
// fails, nothing is printed.
void Extension_ConsoleOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy, taken before the
    // first one starts. It is ended on both paths.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n >= 0) {
        char* text = static_cast<char*>(MemAllocNoClear(static_cast<size_t>(n) + 1));
        std::vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
        NormalConsole->Output("%s", text);
        MemFree(text);
    }
    va_end(again);
}

// Reads count triples of key, real and text, so a count of 2 takes six arguments. Nothing checks
// their types: a real must be passed as 0.0, since a plain 0 goes as an int and would be misread.
int32_t Extension_MapCreateFromPairs(int count, ...) {
    std::vector<DsMapPair> pairs;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        DsMapPair p{};
        p.key = va_arg(args, const char*);
        p.real = va_arg(args, double);
        p.text = va_arg(args, const char*);
        pairs.push_back(p);
    }
    va_end(args);
    return DsMap_CreateFromPairs(pairs.data(), static_cast<int>(pairs.size()));
}

// A negative count gives an empty array. The array is filled before the old value of result is
// released, and result then takes over the pointer.
void Extension_RealArray(RValue* result, int count, const double* reals) {
    RefDynamicArrayOfRValue* array = Array_Create(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i) array->items[i].real = reals[i];
    RValue_Destroy(result);
    result->arr = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}

// Hands out a copy, which the library frees through the table's MemFree entry. An unknown buffer
// returns false with both outputs untouched; an empty one returns true with null data and size 0.
bool Extension_BufferGetContent(int32_t index, void** data, int32_t* size) {
    // Held until the copy is done, so Extension_BufferSetContent cannot resize the buffer halfway
    // through.
    MutexLock lock(Buffer_FrameMutex());
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    const int32_t n = b->UsedSize();
    *data = nullptr;
    if (n > 0) {
        *data = MemAllocNoClear(static_cast<size_t>(n));
        std::memcpy(*data, b->Data(), static_cast<size_t>(n));
    }
    *size = n > 0 ? n : 0;
    return true;
}

// Returns the offset just past the written bytes, or -1 when nothing was written.
int32_t Extension_BufferSetContent(int32_t index, int32_t offset, const void* source, int32_t size, bool grow,
                                   bool wrap) {
    MutexLock lock(Buffer_FrameMutex());
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr || source == nullptr || size < 0 || offset < 0) return -1;
    // A grow buffer (type 1) may grow to take the bytes; wrap folds the
    // destination into the buffer; otherwise the bytes must fit.
    if (wrap && b->Size() > 0) offset %= b->Size();
    // Added in 64 bits, because two large 32-bit values could overflow: 2000000000 twice is
    // 4000000000, which the INT32_MAX test below then refuses.
    const int64_t end = static_cast<int64_t>(offset) + size;
    if (end > b->Size()) {
        if (!(grow && b->Type() == 1) || end > INT32_MAX) return -1;
        b->Resize(static_cast<int32_t>(end));
        // Checks the outcome of the resize before copying, so a buffer that did not grow far
        // enough is not written past its end.
        if (b->Size() < end) return -1;
    }
    // Data() is asked for after the resize, since growing may move the storage.
    std::memcpy(b->Data() + offset, source, static_cast<size_t>(size));
    b->RaiseUsedSize(static_cast<int32_t>(end));
    return static_cast<int32_t>(end);
}

bool Extension_Base64Encode(const void* source, int32_t length, char* out, int32_t size) {
    // Base64 turns each started group of 3 bytes into 4 characters, and one more group of 4 is
    // kept free for the terminator. For 10 bytes that is 4 groups, so size must be at least 20: 20
    // / 4 - 1 is 4, while 19 gives 3 and is refused with out untouched.
    if (size < 4 || length < 0 || size / 4 - 1 < (length + 2) / 3) return false;
    Base64_Encode(static_cast<const uint8_t*>(source), length, out, size);
    return true;
}

// count carries the room in names on entry and the number written on return, while the result is
// the full member count. With 5 members and room for 3, three names are written, count becomes 3
// and 5 is returned. A call with null names or no room thus asks for the total alone.
int32_t Extension_StructGetMemberNames(RValue* value, const char** names, int32_t* count) {
    ZVObjectBase* o = StructOf(value);
    const int32_t room = count != nullptr ? *count : 0;
    int32_t written = 0;
    int32_t total = 0;
    if (o != nullptr && o->vars != nullptr) {
        total = o->vars->Used();
        // Walks the slots of the hash table and skips the empty ones, so names come in slot order,
        // which need not be the order in which they were added.
        for (int i = 0; i < o->vars->Capacity(); ++i) {
            const auto* e = o->vars->Slot(i);
            if (e == nullptr) continue;
            if (written < room && names != nullptr) names[written++] = Variable_GetName(VARIABLE_SELECTOR_SELF, e->k);
        }
    }
    if (count != nullptr) *count = written;
    return total;
}

// The argument count is not known here, so the caller must make sure that index is within args.
// Messages count from 1: index 0 is reported as argument 1.
RValue* Extension_GetStructArg(RValue* args, int index) {
    if (args[index].Kind() == VALUE_STRUCT) return &args[index];
    Error_Raise("%s argument %d incorrect type (%s) expecting a struct (object)", Function_GetRunningName(), index + 1,
                RValue_KindName(&args[index]));
    return nullptr;
}

// -1 means "not an array", which keeps it apart from an empty array's 0.
int32_t Extension_ArrayLength(RValue* value) {
    if (value == nullptr || value->Kind() != VALUE_ARRAY || value->arr == nullptr) return -1;
    return value->arr->length;
}

void Extension_FillRunnerInterface(ZVRunnerInterface* table) {
    g_requestIdMirror = HTTP_PeekNextRequestId();
    // The position is the contract with the libraries: an entry inserted or moved shifts those
    // after it and sends calls to the wrong function. The numbers at the line ends give the index.
    // Too many entries fail to compile, but too few would silently leave null at the end. The cast
    // on Error_Raise selects its variadic form.
    void* const e[99] = {
        reinterpret_cast<void*>(&Extension_DebugConsolePrintf),
        reinterpret_cast<void*>(&Extension_ConsoleOutput),
        reinterpret_cast<void*>(&Window_MessageBox),
        reinterpret_cast<void*>(static_cast<void (*)(const char*, ...)>(&Error_Raise)),
        reinterpret_cast<void*>(&MemAllocEntry),
        reinterpret_cast<void*>(&MemReallocEntry),
        reinterpret_cast<void*>(&MemFreeEntry),
        reinterpret_cast<void*>(&String_Dup),
        reinterpret_cast<void*>(&ZVGB),
        reinterpret_cast<void*>(&ZVGF),
        reinterpret_cast<void*>(&ZVGR),  // 10
        reinterpret_cast<void*>(&ZVGI32),
        reinterpret_cast<void*>(&ZVGU32),
        reinterpret_cast<void*>(&ZVGI64),
        reinterpret_cast<void*>(&ZVGPtr),
        reinterpret_cast<void*>(&ZVGNumOrPtr),
        reinterpret_cast<void*>(&ZVGS),
        reinterpret_cast<void*>(&ToBool),
        reinterpret_cast<void*>(&AsReal),
        reinterpret_cast<void*>(&ToPtr),
        reinterpret_cast<void*>(&ToInt64),  // 20
        reinterpret_cast<void*>(&ToInt32),
        reinterpret_cast<void*>(&Hash),
        reinterpret_cast<void*>(&ArraySet),
        reinterpret_cast<void*>(&ArrayGet),
        reinterpret_cast<void*>(&Assign),
        reinterpret_cast<void*>(&Kind),
        reinterpret_cast<void*>(&FreeToUndefined),
        reinterpret_cast<void*>(&SetString),
        reinterpret_cast<void*>(&Extension_RealArray),
        reinterpret_cast<void*>(&FindByShortName),  // 30
        nullptr,
        reinterpret_cast<void*>(&FunctionFind),
        reinterpret_cast<void*>(&HttpGet),
        reinterpret_cast<void*>(&HttpPost),
        reinterpret_cast<void*>(&HttpRequest),
        reinterpret_cast<void*>(&Sprite_HttpLoaded),
        reinterpret_cast<void*>(&Sprite_FreeLoadRecord),
        reinterpret_cast<void*>(&Sprite_CreateForLoad),
        reinterpret_cast<void*>(&TimeNow),
        reinterpret_cast<void*>(&Sleep),  // 40
        reinterpret_cast<void*>(&MutexCreate),
        reinterpret_cast<void*>(&MutexDelete),
        reinterpret_cast<void*>(&MutexLockEntry),
        reinterpret_cast<void*>(&MutexUnlockEntry),
        reinterpret_cast<void*>(&PostMap),
        reinterpret_cast<void*>(&PostMapBuffer),
        reinterpret_cast<void*>(&Extension_MapCreateFromPairs),
        reinterpret_cast<void*>(&AddReal),
        reinterpret_cast<void*>(&AddString),
        reinterpret_cast<void*>(&AddInt64),  // 50
        reinterpret_cast<void*>(&Extension_BufferGetContent),
        reinterpret_cast<void*>(&Extension_BufferSetContent),
        reinterpret_cast<void*>(&BufferNew),
        static_cast<void*>(&g_extensionReservedWord),
        static_cast<void*>(&g_requestIdMirror),
        reinterpret_cast<void*>(&ListCreate),
        reinterpret_cast<void*>(&MapAddList),
        reinterpret_cast<void*>(&ListAddMap),
        reinterpret_cast<void*>(&MapClear),
        reinterpret_cast<void*>(&ListClear),  // 60
        reinterpret_cast<void*>(&ExistsInBundle),
        reinterpret_cast<void*>(&MapToBundle),
        reinterpret_cast<void*>(&ExistsInSave),
        reinterpret_cast<void*>(&MapToSave),
        reinterpret_cast<void*>(&Extension_Base64Encode),
        reinterpret_cast<void*>(&ListAddInt64),
        reinterpret_cast<void*>(&AddReadDirectory),
        reinterpret_cast<void*>(&AddReadFile),
        reinterpret_cast<void*>(&AddWriteDirectory),
        reinterpret_cast<void*>(&AddWriteFile),  // 70
        reinterpret_cast<void*>(&KindName),
        reinterpret_cast<void*>(&MapAddBool),
        reinterpret_cast<void*>(&MapAddValue),
        reinterpret_cast<void*>(&MapDestroy),
        reinterpret_cast<void*>(&StructCreate),
        reinterpret_cast<void*>(&StructAddBool),
        reinterpret_cast<void*>(&StructAddReal),
        reinterpret_cast<void*>(&StructAddInt),
        reinterpret_cast<void*>(&StructAddValue),
        reinterpret_cast<void*>(&StructAddString),  // 80
        reinterpret_cast<void*>(&ReadDirectoryAllowed),
        reinterpret_cast<void*>(&WriteFileAllowed),
        reinterpret_cast<void*>(&WhitelistAddRead),
        reinterpret_cast<void*>(&DirectoryExists),
        reinterpret_cast<void*>(&BufferGet),
        reinterpret_cast<void*>(&BufferTell),
        reinterpret_cast<void*>(&BufferAddress),
        reinterpret_cast<void*>(&SavePrePend),
        reinterpret_cast<void*>(&StructAddInt),
        reinterpret_cast<void*>(&StructAddInt64),  // 90
        reinterpret_cast<void*>(&StructGetMember),
        reinterpret_cast<void*>(&Extension_StructGetMemberNames),
        reinterpret_cast<void*>(&Extension_GetStructArg),
        reinterpret_cast<void*>(&OptionByName),
        reinterpret_cast<void*>(&OptionString),
        reinterpret_cast<void*>(&OptionReal),
        reinterpret_cast<void*>(&HeaderFlag),
        reinterpret_cast<void*>(&Extension_ArrayLength),
    };
    // Copies the 792 bytes into the caller's table, so the local array may go away on return.
    std::memcpy(table->entries, e, sizeof e);
}
