/*
 * Gives scripts the runtime's own services: native library calls, window handles, debug output and
 * resource counts, the call stack, the garbage collector, the clipboard, the game speed and
 * extension queries. A handler typically checks its arguments, hands the work to another module
 * and writes the answer into the result value. Answers that are structs start in NewStruct, and
 * debug messages end in Debug_ShowMessage. Two registration functions add the handlers from
 * tables; the display flags and layer mode decide whether some of those tables are used.
 */
#include "functions/Function/Function_Runtime.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Timing.h"
#include "core/ValueText.h"
#include "data/DsTable.h"
#include "script/BuiltinResult.h"
#include "functions/Function/Function_Date.h"
#include "functions/Function/Function_Gif.h"
#include "functions/Function/StringUtf8.h"
#include "graphics/device/Surface.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "particles/Particle_Main.h"
#include "platform/System.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/StackTrace.h"
#include "script/Debug_Overlay.h"
#include "shell/CommandLine.h"
#include "shell/Dialog.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/extensions/Extension_Call.h"
#include "shell/extensions/Extension_Main.h"
#include "shell/extensions/Support_DLLM.h"
#include "world/MotionPlanning.h"
#include "world/Path.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/TimeSource.h"
#include "world/Timeline.h"

// Off at the start, switched by the VMBadRefs words of debug_event and read elsewhere through
// Debug_GetBadRefsIgnored.
bool g_badRefsIgnored = false;

namespace {


// The object gets room for the compiled program's instance variables, with the slots starting
// unset. It becomes the result before it is returned, so callers fill a struct the result already
// refers to and need not store it again.
ZVObjectBase* NewStruct(RValue& result) {
    ZVObjectBase* object = ZVObjectBase::Alloc(static_cast<uint32_t>(CompiledLinkage_InstanceVariableCount()),
                                               VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(object);
    RValue_Destroy(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = VALUE_STRUCT;
    return object;
}

// The text of a value as show_debug_message prints it.
std::string ValueText(const RValue* value) {
    // A string is returned as it stands, without the formatting that other kinds go through.
    if (value->Kind() == VALUE_STRING) return value->AsString();
    int32_t capacity = 256;
    char* start = static_cast<char*>(MemAlloc(static_cast<size_t>(capacity)));
    char* cursor = start;
    *cursor = 0;
    // The call moves the cursor past the text it writes, so the distance from start is the length.
    // The text is copied out before the buffer is freed.
    RValue_AppendText(cursor, start, capacity, value);
    std::string text(start, static_cast<size_t>(cursor - start));
    MemFree(start);
    return text;
}

#define BUILTIN(name) TW_BUILTIN(name)

// ---- native libraries ----

BUILTIN(F_external_define) {
    // Set first, so that an error return leaves the script with a negative index.
    Builtin_SetNumber(result, -1);
    // Four fixed values come first, then the count at index 4, then one type for each argument: a
    // function with 2 arguments needs argc to be exactly 7. The size test comes first so that
    // index 4 is read only when it is there.
    if (argc <= 4 || argc != ZVGI32(args, 4) + 5) {
        Error_Raise("Wrong number of arguments to external_define()");
        return;
    }
    const int n = ZVGI32(args, 4);
    if (n > 16) {
        Error_Raise("DLL functions can have at most 16 arguments");
        return;
    }
    // argc is above 4 and equals n + 5, so n is at least 0 here, and 0 gives an empty list.
    std::vector<int> types(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        // A type of 1 is kept and other values become 0, so DLL_Define sees only these two. Above
        // four arguments the raw value is tested, and it must be 0.
        types[static_cast<size_t>(i)] = ZVGI32(args, 5 + i) == 1 ? 1 : 0;
        if (n > 4 && ZVGI32(args, 5 + i) != 0) {
            Error_Raise("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
    }
    const char* library = ZVGS(args, 0);
    const char* function = ZVGS(args, 1);
    (void)ZVGI32(args, 2);  // the calling convention has no effect
    const int resultType = ZVGI32(args, 3) == 1 ? 1 : 0;
    const int index = DLL_Define(library, function, 0, n, types.data(), resultType);
    if (index == -1) {
        Error_Raise("Error defining an external function.");
        return;
    }
    Builtin_SetNumber(result, index);
}

BUILTIN(F_external_call) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int index = ZVGI32(args, 0);
    // A failed external_define gives -1. A script that calls through it anyway gets -1 back, and
    // no library is reached.
    if (index < 0) {
        Builtin_SetNumber(result, -1);
        return;
    }
    // The index is taken off the front: the native function sees the arguments from the second on,
    // and the count is one less.
    DLL_Call(self, other, index, argc - 1, args + 1, &result);
}

BUILTIN(F_external_free) {
    if (!Builtin_HasArgs(argc, 1)) return;
    DLL_Free(ZVGS(args, 0));
}

// ---- handles ----

BUILTIN(F_window_handle) {
    RValue_Destroy(&result);
    result.ptr = Window_Get();
    result.kind = VALUE_PTR;
}

BUILTIN(F_window_device) {
    // The graphics device has no handle of its own here: the window's GL
    // context stands for it, reached through the window.
    RValue_Destroy(&result);
    result.ptr = Window_Get();
    result.kind = VALUE_PTR;
}

// ---- debugging ----

BUILTIN(F_show_debug_message) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // Placeholders are filled only when the first value is a string and more values follow. A lone
    // string is printed unchanged, so placeholders in it stay as written, and a first value of
    // another kind is printed alone.
    if (args[0].Kind() == VALUE_STRING && argc >= 2) {
        std::vector<std::string> values;
        for (int i = 1; i < argc; ++i) values.emplace_back(ZVGS(args, i));
        const std::string text = String_FormatPlaceholders(args[0].AsString(), values.data(), values.size());
        RValue v;
        RValue_InitString(&v, text.c_str());
        Debug_ShowMessage(&v);
        return;
    }
    Debug_ShowMessage(&args[0]);
}

BUILTIN(F_show_debug_message_ext) {
    if (!Builtin_HasArgs(argc, 2)) return;
    if (args[0].Kind() != VALUE_STRING) {
        Error_Raise("string_build_ext :: argument 0 is not a string");
        return;
    }
    if (args[1].Kind() != VALUE_ARRAY) {
        Error_Raise("string_build_ext :: argument 1 is not an array");
        return;
    }
    std::vector<std::string> values;
    RefDynamicArrayOfRValue* arr = args[1].arr;
    // A null array, or one without items, counts as length 0, and the text is then formatted with
    // no values.
    const int n = arr != nullptr && arr->items != nullptr ? arr->length : 0;
    for (int i = 0; i < n; ++i) values.emplace_back(ZVGS(arr->items, i));
    const std::string text = String_FormatPlaceholders(args[0].AsString(), values.data(), values.size());
    RValue v;
    RValue_InitString(&v, text.c_str());
    Debug_ShowMessage(&v);
}

BUILTIN(F_show_debug_overlay) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // Only the frame-time bit changes, so the other overlay flags keep their state.
    if (ZVGB(args, 0))
        DebugOverlay_Flags |= DEBUG_OVERLAY_FRAME_TIME;
    else
        DebugOverlay_Flags &= ~DEBUG_OVERLAY_FRAME_TIME;
}

// Carries the struct to fill and the silent choice through the untyped user pointer of
// MemoryManager::DumpMemory to DumpLine. It lives on the stack of debug_event, so it is valid only
// while that call runs.
struct DumpTarget {
    ZVObjectBase* object;
    bool silent;
};

void DumpLine(void* user, const char* key, int64_t value) {
    auto* target = static_cast<DumpTarget*>(user);
    // A zero figure is left out of both the struct and the console, so a script has to test for
    // the key before it reads it.
    if (value == 0) return;
    target->object->AddInt64(key, value);
    if (target->silent) return;
    // Keys other than "totalUsed" and "free" take the peak wording. The one value is printed three
    // ways and therefore passed three times: 3145728 bytes also appear as 0x00300000 and 3.00MB.
    const char* format = std::strcmp(key, "totalUsed") == 0 ? "Total memory used = %lld (0x%08llx) bytes %.2fMB\n"
                         : std::strcmp(key, "free") == 0    ? "Free memory = %lld (0x%08llx) bytes %.2fMB\n"
                                                            : "Peak memory used = %lld (0x%08llx) bytes %.2fMB\n";
    NormalConsole->Output(format, static_cast<long long>(value), static_cast<unsigned long long>(value),
                          static_cast<double>(value) / 1048576.0);
}

// The counting function returns the live count and reports the highest index and the table length
// through its pointers. The prefix "list" thus gives listCount, listMaxIndex and
// listArrayAllocatedSize. The count also goes to out, for the caller's console lines.
void AddCounts(ZVObjectBase* object, const char* prefix, int32_t (*count)(int32_t*, int32_t*), int* out) {
    int32_t maxIndex = -1, length = 0;
    const int32_t n = count(&maxIndex, &length);
    const std::string p = prefix;
    object->AddReal((p + "Count").c_str(), n);
    object->AddReal((p + "MaxIndex").c_str(), maxIndex);
    object->AddReal((p + "ArrayAllocatedSize").c_str(), length);
    *out = n;
}

void ResourceCounts(ZVObjectBase* object, bool silent) {
    int lists, maps, queues, grids, priorities, stacks;
    AddCounts(object, "list", DsList_CountLive, &lists);
    AddCounts(object, "map", DsMap_CountLive, &maps);
    AddCounts(object, "queue", DsQueue_CountLive, &queues);
    AddCounts(object, "grid", DsGrid_CountLive, &grids);
    AddCounts(object, "priority", DsPriority_CountLive, &priorities);
    AddCounts(object, "stack", DsStack_CountLive, &stacks);
    int mpGrids = 0;
    AddCounts(object, "mpGrid", MPGrid_Count, &mpGrids);
    // Buffers and audio emitters have no tables in this runtime yet: they
    // count as empty.
    for (const char* prefix : {"buffer", "audioEmitter"}) {
        const std::string p = prefix;
        object->AddReal((p + "Count").c_str(), 0);
        object->AddReal((p + "MaxIndex").c_str(), -1);
        object->AddReal((p + "ArrayAllocatedSize").c_str(), 0);
    }
    int32_t systemMax = -1, systemSlots = 0, typeMax = -1, typeSlots = 0;
    const int32_t systems = Particles_CountSystems(&systemMax, &systemSlots);
    const int32_t types = Particles_CountTypes(&typeMax, &typeSlots);
    object->AddReal("partSystemCount", systems);
    object->AddReal("partSystemMaxIndex", systemMax);
    object->AddReal("partSystemArrayAllocatedSize", systemSlots);
    object->AddReal("partTypeCount", types);
    object->AddReal("partTypeMaxIndex", typeMax);
    object->AddReal("partTypeArrayAllocatedSize", typeSlots);
    object->AddReal("partEmitterCount", Particles_LiveEmitterCount());
    object->AddReal("surfaceCount", GR_Surface_Count());
    object->AddReal("timeSourceCount", TimeSource_CountAll());
    object->AddReal("spriteCount", Sprite_Count());
    object->AddReal("fontCount", Font_Count());
    object->AddReal("pathCount", Path_CountExisting());
    object->AddReal("roomCount", Room_CountExisting());
    object->AddReal("timelineCount", TimeLine_CountExisting());
    CRoom* room = Room_GetCurrent();
    // With no current room the instanceCount key is missing from the struct, and so is the last
    // console line.
    if (room != nullptr) object->AddReal("instanceCount", room->active.count);
    // The struct is complete by now; silent holds back only the console listing.
    if (silent) return;
    DebugConsole->Output("Resource Counts\n");
    DebugConsole->Output("DS Lists: %d\n", lists);
    DebugConsole->Output("DS Maps: %d\n", maps);
    DebugConsole->Output("DS Queues: %d\n", queues);
    DebugConsole->Output("DS Grids: %d\n", grids);
    DebugConsole->Output("DS Priority: %d\n", priorities);
    DebugConsole->Output("DS Stacks: %d\n", stacks);
    DebugConsole->Output("MP Grids: %d\n", 0);
    DebugConsole->Output("Buffers: %d\n", 0);
    DebugConsole->Output("Surfaces: %d\n", GR_Surface_Count());
    DebugConsole->Output("Audio Emitters: %d\n", 0);
    DebugConsole->Output("Particle Systems: %d\n", systems);
    DebugConsole->Output("Particle Emitters: %d\n", Particles_LiveEmitterCount());
    DebugConsole->Output("Particle Types: %d\n", types);
    DebugConsole->Output("Time Sources: %d\n", 0);
    DebugConsole->Output("Sprites: %d\n", Sprite_Count());
    DebugConsole->Output("Paths: %d\n", Path_CountExisting());
    DebugConsole->Output("Fonts: %d\n", Font_Count());
    DebugConsole->Output("Rooms: %d\n", Room_CountExisting());
    DebugConsole->Output("Timelines: %d\n", TimeLine_CountExisting());
    if (room != nullptr) DebugConsole->Output("Instances: %d\n", room->active.count);
}

BUILTIN(F_debug_event) {
    // Made before the arguments are checked, so the script gets a struct in any case. It stays
    // empty for an unknown word and for words that only flip a switch.
    ZVObjectBase* object = NewStruct(result);
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* command = ZVGS(args, 0);
    // The second argument counts only when exactly two are passed.
    const bool silent = argc == 2 && ZVGB(args, 1);
    MemoryManager::LogEvent("%s", command);
    struct Word {
        const char* word;
        size_t n;
        int action;
    };
    static const Word kWords[] = {
        {"DumpMemory", 6, 0},        {"CrashNow", 8, 1},         {"gg_callback", 11, 2},   {"VMTraceOn", 9, 3},
        {"VMTraceOff", 10, 4},       {"VMBadRefsIgnore", 15, 5}, {"VMBadRefsCrash", 14, 6}, {"MultithreadGCOn", 15, 7},
        {"MultithreadGCOff", 15, 8}, {"OutputDebugOn", 13, 9},   {"OutputDebugOff", 14, 10}, {"BreakOnError", 12, 11},
        {"ResourceCounts", 14, 12},  {"GetUsedMem", 10, 13},
    };
    for (const Word& w : kWords) {
        // Only the first n characters are compared, so a command matches when it begins with them:
        // for the first row "DumpMe" is enough. The lengths of the On and Off words reach past
        // their common part, which keeps "VMTraceOn" and "VMTraceOff" apart.
        if (std::strncmp(command, w.word, w.n) != 0) continue;
        switch (w.action) {
        case 0: {
            // Silent affects only what DumpLine prints; the figures reach the struct either way.
            DumpTarget target{object, silent};
            MemoryManager::DumpMemory(DumpLine, &target, true);
            break;
        }
        case 1: break;  // ending the process on request is not offered
        case 2: break;
        case 3: g_CommandLine.vmTrace = true; break;
        case 4: g_CommandLine.vmTrace = false; break;
        case 5: g_badRefsIgnored = true; break;
        case 6: g_badRefsIgnored = false; break;
        case 7: GC_SetUseThreadRequested(true); break;
        case 8: GC_SetUseThreadRequested(false); break;
        case 9: Console_SetOutputDebugString(true); break;
        case 10: Console_SetOutputDebugString(false); break;
        // Unlike the other switches, this one has no word that turns it off again.
        case 11: g_breakOnError = true; break;
        case 12: ResourceCounts(object, silent); break;
        case 13: {
            // A negative size stands for a figure that could not be had, and the script reads -1.
            // Otherwise the size is stored as a 64-bit integer, so a large one stays exact.
            const int64_t bytes = System_GetPrivateBytes();
            if (bytes < 0)
                object->AddReal("usedMem", -1.0);
            else
                object->AddInt64("usedMem", bytes);
            break;
        }
        }
        // The breaks above leave only the switch; this one ends the search after the first match.
        break;
    }
}

BUILTIN(F_debug_get_callstack) {
    // Without an argument at most 100 frames are listed.
    const int max = argc >= 1 ? ZVGI32(args, 0) : 100;
    std::vector<std::string> frames;
    // Follows the prev links from the head until the chain ends or max frames are taken; a max of
    // 0 or less takes none.
    for (StackTraceFrame* f = g_pStackTraceHead; f != nullptr && static_cast<int>(frames.size()) < max; f = f->prev) {
        std::string text = f->name != nullptr ? f->name : "";
        // Lines are stored counting from 0 and shown counting from 1, so a stored 11 gives ":12".
        // A negative line leaves the name bare.
        if (f->line >= 0) text += ":" + std::to_string(f->line + 1);
        frames.push_back(std::move(text));
    }
    // One slot more than there are frames, because a closing 0.0 follows the last text. The array
    // therefore has length 1 even when no frame was found.
    RefDynamicArrayOfRValue* arr = Array_Create(static_cast<int32_t>(frames.size() + 1));
    for (size_t i = 0; i < frames.size(); ++i) {
        RValue* item = arr->GetItem(static_cast<int>(i));
        item->flags = 0;
        RValue_InitString(item, frames[i].c_str());
    }
    arr->GetItem(static_cast<int>(frames.size()))->InitReal(0.0);
    RValue_Destroy(&result);
    result.arr = arr;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// ---- the collector ----

BUILTIN(F_gc_collect) { GC_RequestCollect(); }
BUILTIN(F_gc_enable) {
    if (!Builtin_HasArgs(argc, 1)) return;
    GC_Enable(ZVGB(args, 0));
}
BUILTIN(F_gc_is_enabled) { Builtin_SetNumber(result, GC_IsEnabled() ? 1 : 0); }
BUILTIN(F_gc_target_frame_time) {
    if (!Builtin_HasArgs(argc, 1)) return;
    GC_SetTargetFrameTime(ZVGI64(args, 0));
}
BUILTIN(F_gc_get_target_frame_time) {
    RValue_Destroy(&result);
    result.i64 = GC_GetTargetFrameTime();
    result.kind = VALUE_INT64;
}
BUILTIN(F_gc_get_stats) {
    // A copy taken before the answer is built, so the struct and array allocated below cannot
    // alter the figures being reported.
    const GCStats stats = GC_GetStats();
    ZVObjectBase* object = NewStruct(result);
    // The struct is held against collection while its members and the array are allocated. The pop
    // at the end must match this push, so an early return between the two would leave the object
    // protected.
    GC_PushProtected(object);
    object->AddReal("objects_touched", static_cast<double>(stats.objectsTouched));
    object->AddReal("objects_collected", static_cast<double>(stats.objectsCollected));
    object->AddReal("traversal_time", static_cast<double>(stats.traversalTime));
    object->AddReal("collection_time", static_cast<double>(stats.collectionTime));
    object->AddReal("gc_frame", stats.gcFrame);
    object->AddReal("generation_collected", stats.generationCollected);
    object->AddReal("num_generations", stats.numGenerations);
    double counts[GC_GENERATION_COUNT];
    for (int i = 0; i < GC_GENERATION_COUNT; ++i) counts[i] = stats.numObjectsInGeneration[i];
    RefDynamicArrayOfRValue* arr = Array_Create(GC_GENERATION_COUNT);
    for (int i = 0; i < GC_GENERATION_COUNT; ++i) arr->GetItem(i)->InitReal(counts[i]);
    RValue v;
    v.arr = arr;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    // The generation counts go in as an array with one number for each generation, in index order.
    object->AddRValue("num_objects_in_generation", &v);
    GC_PopProtected(1);
}

// ---- clipboard ----

BUILTIN(F_clipboard_has_text) { Builtin_SetNumber(result, System_ClipboardHasText() ? 1 : 0); }
BUILTIN(F_clipboard_get_text) { Builtin_SetString(result, System_ClipboardGetText().c_str()); }
BUILTIN(F_clipboard_set_text) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* text = ZVGS(args, 0);
    // An empty text leaves the clipboard emptied.
    System_ClipboardSetText(text != nullptr ? text : "");
}

// ---- game speed ----

BUILTIN(F_game_get_speed) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int unit = ZVGI32(args, 0);
    // Read once into a local, so that the test and the division use the same value even if the
    // clock changes in between.
    const double fps = g_GameSpeedClock.fps.load();
    // A speed of zero has no frame time to divide out, so 0 is the answer in both units.
    if (fps <= 0.0) {
        Builtin_SetNumber(result, 0.0);
        return;
    }
    // Unit 0 gives frames per second. Other units give microseconds per frame, so 60 frames per
    // second reads as about 16666.67.
    Builtin_SetNumber(result, unit == 0 ? fps : 1000000.0 / fps);
}

BUILTIN(F_game_set_speed) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const double value = ZVGR(args, 0);
    const int unit = ZVGI32(args, 1);
    if (value < 0.0) {
        Error_Raise("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is taken apart first because the division below cannot handle it; it sets 0 frames per
    // second in either unit. In unit 1 a value of 20000 microseconds gives 50 frames per second. A
    // positive value with a unit other than 0 or 1 changes nothing.
    if (value == 0.0)
        g_GameSpeedClock.SetFPS(0.0);
    else if (unit == 0)
        g_GameSpeedClock.SetFPS(value);
    else if (unit == 1)
        g_GameSpeedClock.SetFPS(1000000.0 / value);
}

// ---- extensions ----

bool ExtensionArgs(int argc, int needed, const char* message) {
    // The count must match exactly, and the caller has to return on false. The message goes
    // through "%s", so a percent sign in it would not be read as a format.
    if (argc != needed) {
        Error_Raise("%s", message);
        return false;
    }
    return true;
}

BUILTIN(F_extension_exists) {
    if (!ExtensionArgs(argc, 1, "extension_exists() - requires one argument to be passed in")) return;
    // Extension_Find gives an index, and a negative one means that no extension has the name.
    Builtin_SetBool(result, Extension_Find(ZVGS(args, 0)) >= 0);
}
BUILTIN(F_extension_get_version) {
    if (!ExtensionArgs(argc, 1, "extension_get_version() - requires one argument to be passed in")) return;
    // The index is passed on as found, also when it is negative, so the answer for an unknown name
    // is decided by Extension_GetVersion. The options, count and names queries below work the same
    // way.
    Extension_GetVersion(Extension_Find(ZVGS(args, 0)), &result);
}
BUILTIN(F_extension_get_options) {
    if (!ExtensionArgs(argc, 1, "extension_get_options() - requires one argument to be passed in")) return;
    Extension_GetOptions(Extension_Find(ZVGS(args, 0)), &result);
}
BUILTIN(F_extension_get_option_count) {
    if (!ExtensionArgs(argc, 1, "extension_get_option_count() - requires one argument to be passed in")) return;
    Extension_GetOptionCount(Extension_Find(ZVGS(args, 0)), &result);
}
BUILTIN(F_extension_get_option_names) {
    if (!ExtensionArgs(argc, 1, "extension_get_option_names() - requires one argument to be passed in")) return;
    Extension_GetOptionNames(Extension_Find(ZVGS(args, 0)), &result);
}
BUILTIN(F_extension_get_option_value) {
    if (!ExtensionArgs(argc, 2, "extension_get_option_value() - requires two arguments to be passed in")) return;
    // Takes the names themselves, so both the extension and the option are looked up inside this
    // call and not through Extension_Find here.
    Extension_GetOptionByName(&result, ZVGS(args, 0), ZVGS(args, 1));
}

#undef BUILTIN

// One row of a registration table. Rows with an argc of -1 belong to builtins that take a varying
// number of arguments and check the count themselves.
struct Entry {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

// Rows are added in table order, with 0 as the last value for each of them.
void AddAll(const Entry* entries, size_t n) {
    for (size_t i = 0; i < n; ++i) Function_Add(entries[i].name, entries[i].handler, entries[i].argc, 0);
}

}  // namespace

bool Debug_GetBadRefsIgnored() { return g_badRefsIgnored; }
bool Debug_GetBreakOnError() { return g_breakOnError; }

void Debug_ShowMessage(const RValue* value) {
    const std::string text = ValueText(value);
    const size_t length = text.size();
    // Up to 1024 bytes go out in one call. A longer text is cut into pieces of 1023 bytes with the
    // line end only after the last, so it still prints as one line.
    if (length <= 1024) {
        NormalConsole->Output("%s\n", text.c_str());
    } else {
        // Counts the pieces before the last one. The minus one keeps the last from being empty:
        // 2046 bytes give 1 piece and a last one of 1023 bytes, while 2047 give 2 pieces and a
        // last one of 1 byte.
        const size_t pieces = (length - 1) / 1023;
        for (size_t i = 0; i < pieces; ++i) {
            const std::string piece = text.substr(i * 1023, 1023);
            NormalConsole->Output("%s", piece.c_str());
        }
        NormalConsole->Output("%s\n", text.substr(pieces * 1023).c_str());
    }
}

void Misc_RegisterDebugFunctions() {
    // Native functions are allowed unless the data file's header turns them off.
    if ((GR_DisplayFlags & 0x1000u) == 0) {
        static const Entry kExternal[] = {
            {"external_define", F_external_define, -1},
            {"external_call", F_external_call, -1},
            {"external_free", F_external_free, 1},
        };
        AddAll(kExternal, std::size(kExternal));
    }
    static const Entry kDebug[] = {
        {"window_handle", F_window_handle, 0},
        {"window_device", F_window_device, 0},
        {"show_debug_message", F_show_debug_message, -1},
        {"show_debug_message_ext", F_show_debug_message_ext, 2},
        {"show_debug_overlay", F_show_debug_overlay, 1},
        {"debug_event", F_debug_event, -1},
        {"debug_get_callstack", F_debug_get_callstack, 0},
    };
    AddAll(kDebug, std::size(kDebug));
    // Outside layer mode the functions that Gif_RegisterFunctions adds do not exist for the
    // script.
    if (GameData_IsLayerMode()) Gif_RegisterFunctions();
}

void Misc_RegisterRuntimeFunctions() {
    // Layer mode must be settled before this runs, because the test is made once and decides
    // whether the collector builtins exist at all.
    if (GameData_IsLayerMode()) {
        static const Entry kGC[] = {
            {"gc_collect", F_gc_collect, 0},
            {"gc_enable", F_gc_enable, 1},
            {"gc_is_enabled", F_gc_is_enabled, 0},
            {"gc_get_stats", F_gc_get_stats, 0},
            {"gc_target_frame_time", F_gc_target_frame_time, 1},
            {"gc_get_target_frame_time", F_gc_get_target_frame_time, 1},
        };
        AddAll(kGC, std::size(kGC));
    }
    static const Entry kClipboard[] = {
        {"clipboard_has_text", F_clipboard_has_text, 0},
        {"clipboard_set_text", F_clipboard_set_text, 1},
        {"clipboard_get_text", F_clipboard_get_text, 0},
    };
    AddAll(kClipboard, std::size(kClipboard));
    Date_RegisterFunctions();
    static const Entry kRest[] = {
        {"game_set_speed", F_game_set_speed, 2},
        {"game_get_speed", F_game_get_speed, 2},
        {"extension_exists", F_extension_exists, 1},
        {"extension_get_version", F_extension_get_version, 1},
        {"extension_get_options", F_extension_get_options, 1},
        {"extension_get_option_count", F_extension_get_option_count, 1},
        {"extension_get_option_names", F_extension_get_option_names, 1},
        {"extension_get_option_value", F_extension_get_option_value, 2},
    };
    AddAll(kRest, std::size(kRest));
}
