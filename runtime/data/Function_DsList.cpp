// The ds_list_ builtins and the list entries of the extension runner
// interface. Only create and clear take DsMutex themselves; CDS_List::Clear,
// which the destructor runs, takes it again inside.
#include <utility>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/DsBuiltinHelpers.h"
#include "data/DsList.h"
#include "data/DsNative.h"
#include "data/DsShared.h"
#include "data/Function_DS.h"
#include "script/BuiltinResult.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

// The list named by argument i; raises the index error and gives null when
// there is none (or the argument is missing).
CDS_List* ListArg(int argc, RValue* args, int i) {
    // The count is tested before the argument is read, because args holds nothing for the script
    // at positions from argc on.
    if (argc <= i) {
        Error_Raise("%s", kDsNoStructure);
        return nullptr;
    }
    return DsList_Get(ZVGI32(args, i));
}

int32_t CreateList() {
    // Held from the reservation until the slot is filled, so no other holder of DsMutex can run
    // between the two steps and meet an index without its list.
    DsMutexLock lock;
    const int32_t index = DsList_ReserveIndex();
    g_DsLists.items[index] = new CDS_List();
    return index;
}

// Sets a nesting mark on the item at pos; the result is a mark-free copy of
// the item, or real -1 when pos is outside the list.
void MarkItem(RValue& result, int argc, RValue* args, uint32_t mark) {
    // Set before any check, so a bad index, a missing position and a position outside the list all
    // leave -1.
    Builtin_SetNumber(result, -1.0);
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    RValue* item = list->GetItem(ZVGI32(args, 1));
    if (item == nullptr) return;
    // The mark is added to the kind word of the stored item itself, and marks set earlier stay.
    // Marking an item as a list and then as a map leaves both marks on it.
    item->kind |= mark;
    DS_SetMarkFreeResult(result, *item);
}

// Shared by ds_list_is_map and ds_list_is_list. The result is written only when the item exists;
// for a position outside the list it stays as the caller preset it.
void TestMark(RValue& result, int argc, RValue* args, uint32_t mark) {
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    const RValue* item = list->GetItem(ZVGI32(args, 1));
    if (item != nullptr) Builtin_SetBool(result, (item->kind & mark) != 0);
}

}  // namespace

TW_DS_BUILTIN(ds_list_create) {
    TW_UNUSED_CONTEXT;
    (void)argc;
    (void)args;
    Builtin_SetNumber(result, CreateList());
}

TW_DS_BUILTIN(ds_list_destroy) {
    TW_UNUSED_CONTEXT;
    (void)result;
    // A missing argument becomes -1, which the range check below refuses like any other bad index.
    const int32_t index = argc >= 1 ? ZVGI32(args, 0) : -1;
    // Checks the range itself instead of using ListArg, because an index in range whose list is
    // already gone must not raise. With a table length of 4, indices -1 and 4 raise, while 0 to 3
    // go on.
    if (index < 0 || index >= g_DsLists.length) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    DS_DestroyListAt(index);  // a slot freed before: nothing
}

TW_DS_BUILTIN(ds_list_clear) {
    TW_UNUSED_CONTEXT;
    (void)result;
    // Covers the lookup as well as the clearing. Since CDS_List::Clear locks again, DsMutex must
    // allow the same thread to take it twice.
    DsMutexLock lock;
    if (CDS_List* list = ListArg(argc, args, 0)) list->Clear();
}

TW_DS_BUILTIN(ds_list_copy) {
    TW_UNUSED_CONTEXT;
    (void)result;
    CDS_List* dest = ListArg(argc, args, 0);
    if (dest == nullptr) return;
    const CDS_List* src = ListArg(argc, args, 1);
    if (src == nullptr) return;
    dest->Copy(src);
}

TW_DS_BUILTIN(ds_list_size) {
    TW_UNUSED_CONTEXT;
    // A bad index therefore reads as size 0 if control returns from the raised error.
    // ds_list_empty has no such preset of its own.
    Builtin_SetNumber(result, 0.0);
    if (CDS_List* list = ListArg(argc, args, 0)) Builtin_SetNumber(result, list->Size());
}

TW_DS_BUILTIN(ds_list_empty) {
    TW_UNUSED_CONTEXT;
    if (CDS_List* list = ListArg(argc, args, 0)) Builtin_SetNumber(result, list->Empty() ? 1.0 : 0.0);
}

TW_DS_BUILTIN(ds_list_add) {
    TW_UNUSED_CONTEXT;
    (void)result;
    // A call without a value is refused as if the list did not exist.
    if (argc < 2) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr) return;
    // Values are appended from left to right, so adding 7, 8, 9 in one call stores them in that
    // order.
    for (int i = 1; i < argc; ++i) list->Add(args[i]);
}

TW_DS_BUILTIN(ds_list_insert) {
    TW_UNUSED_CONTEXT;
    (void)result;
    CDS_List* list = ListArg(argc, args, 0);
    // The list is looked up before the count is tested: a bad index raises even in a short call,
    // while a live list with too few arguments is silently left as it is.
    if (list == nullptr || argc < 3) return;
    list->Insert(ZVGI32(args, 1), args[2]);
}

TW_DS_BUILTIN(ds_list_replace) {
    TW_UNUSED_CONTEXT;
    (void)result;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 3) return;
    list->Replace(ZVGI32(args, 1), args[2]);
}

TW_DS_BUILTIN(ds_list_delete) {
    TW_UNUSED_CONTEXT;
    (void)result;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    list->Delete(ZVGI32(args, 1));
}

TW_DS_BUILTIN(ds_list_find_index) {
    TW_UNUSED_CONTEXT;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    Builtin_SetNumber(result, list->FindIndex(args[1]));
}

TW_DS_BUILTIN(ds_list_find_value) {
    TW_UNUSED_CONTEXT;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    // The copy drops the nesting mark, so a nested list or map reaches the script as a plain
    // index. The stored item keeps its mark, and the result is untouched when there is no such
    // position.
    if (const RValue* item = list->GetItem(ZVGI32(args, 1))) DS_SetMarkFreeResult(result, *item);
}

TW_DS_BUILTIN(ds_list_is_map) {
    TW_UNUSED_CONTEXT;
    TestMark(result, argc, args, DS_MARK_MAP);
}

TW_DS_BUILTIN(ds_list_is_list) {
    TW_UNUSED_CONTEXT;
    TestMark(result, argc, args, DS_MARK_LIST);
}

TW_DS_BUILTIN(ds_list_mark_as_list) {
    TW_UNUSED_CONTEXT;
    MarkItem(result, argc, args, DS_MARK_LIST);
}

TW_DS_BUILTIN(ds_list_mark_as_map) {
    TW_UNUSED_CONTEXT;
    MarkItem(result, argc, args, DS_MARK_MAP);
}

TW_DS_BUILTIN(ds_list_sort) {
    TW_UNUSED_CONTEXT;
    (void)result;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    list->Sort(ZVGB(args, 1));
}

TW_DS_BUILTIN(ds_list_shuffle) {
    TW_UNUSED_CONTEXT;
    (void)result;
    if (CDS_List* list = ListArg(argc, args, 0)) list->Shuffle();
}

TW_DS_BUILTIN(ds_list_write) {
    TW_UNUSED_CONTEXT;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr) return;
    // The buffer belongs to this function and is freed below, so the result must hold its own copy
    // of the text by then.
    char* text = list->WriteToString();
    RValue_Destroy(&result);
    result.flags = 0;
    result.kind = VALUE_STRING;
    RValue_InitString(&result, text != nullptr ? text : "");
    MemFree(text);
}

TW_DS_BUILTIN(ds_list_read) {
    TW_UNUSED_CONTEXT;
    (void)result;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 2) return;
    const bool legacy = argc > 2 && ZVGI32(args, 2) > 0;
    list->ReadFromString(ZVGS(args, 1), legacy);
}

TW_DS_BUILTIN(ds_list_set) {
    TW_UNUSED_CONTEXT;
    (void)result;
    if (argc < 1) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    const int32_t index = ZVGI32(args, 0);
    CDS_List* list = DsList_Get(index);
    if (list == nullptr || argc < 3) return;
    const int32_t pos = ZVGI32(args, 1);
    // A negative position is only reported on the console here and raises nothing. Position -1 on
    // list 3 prints "LIST 3 index is negative (-1)" and the list is not changed.
    if (pos < 0) {
        NormalConsole->Output("LIST %d index is negative (%d)\n", index, pos);
        return;
    }
    list->Set(pos, args[2], nullptr);
}

TW_DS_BUILTIN(ds_list_set_post) {
    TW_UNUSED_CONTEXT;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 3) return;
    // Receives the value that was stored before the write. It is handed over only after Set
    // succeeds, so a refused position leaves the result as it was.
    RValue old;
    if (list->Set(ZVGI32(args, 1), args[2], &old) == nullptr) return;  // negative: the list raised
    // Strips the marks, so a replaced nested index comes back as an ordinary value.
    old.kind &= VALUE_KIND_MASK;
    result = std::move(old);
}

TW_DS_BUILTIN(ds_list_set_pre) {
    TW_UNUSED_CONTEXT;
    CDS_List* list = ListArg(argc, args, 0);
    if (list == nullptr || argc < 3) return;
    const int32_t pos = ZVGI32(args, 1);
    list->Set(pos, args[2], nullptr);
    // The script gets the value it passed in, not the one it replaced as in ds_list_set_post. For
    // a negative position the result stays as preset.
    if (pos >= 0) DS_SetMarkFreeResult(result, args[2]);
}

// ---- runner-interface entries ----

int32_t DsList_Create() { return CreateList(); }

void DsList_AddInt64(int32_t list, int64_t value) {
    CDS_List* l = DsList_Get(list);
    if (l == nullptr) return;
    // Filled in by hand as a 64-bit integer, because a real holds whole numbers exactly only up to
    // 2^53: 9007199254740993 would come back as 9007199254740992.
    RValue v;
    v.i64 = value;
    v.flags = 0;
    v.kind = VALUE_INT64;
    l->Add(v);
}

void DsList_AddMap(int32_t list, int32_t map) {
    // Keeps the add and the marking together, so the last item is still the one just added when
    // its mark is set.
    DsMutexLock lock;
    CDS_List* l = DsList_Get(list);
    if (l == nullptr) return;
    // The index is stored as a real, as a script would add it: map 5 becomes 5.0, and only the
    // mark set next tells it from an ordinary number.
    l->Add(RValue(static_cast<double>(map)));
    if (l->count > 0) l->items[l->count - 1].kind |= DS_MARK_MAP;
}

void DsList_ClearLocked(int32_t list) {
    DsMutexLock lock;
    if (CDS_List* l = DsList_Get(list)) l->Clear();
}
