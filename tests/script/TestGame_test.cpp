// A small game, written on the layer the game's compiled code is written
// with, linked into the runtime through the linkage record its declarations
// make and resolved by name: builtins of a test family called by id, scripts
// calling scripts with optional arguments, bound method values, statics,
// `with` over instances and structs, runtime errors caught by a `try` further
// up with their stack trace, the uncaught-exception exit code, unresolved
// builtins and runaway recursion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "script/LanguageSupport.h"
#include "core/ObjectBase.h"
#include "core/Operators.h"
#include "core/ScriptRef.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "script/StackTrace.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "support/Linkage.h"
#include "support/Values.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

namespace TestGame_test {

using namespace twl;

namespace {

constexpr int WHOLE = VARIABLE_ARRAY_INDEX_NONE;

// ===========================================================================
// The test family of builtins ("tg_" names), and what they let tests see.

std::vector<std::string> g_log;  // lines written by tg_log
struct SumCall {
    int argc = -1;
    std::string running;
};
std::vector<SumCall> g_sumCalls;
// What tg_probe saw: the stack-trace chain innermost first, and the array owner.
struct Probe {
    std::vector<std::string> chain;
    ZVObjectBase* arrayOwner = nullptr;
    int protectedCount = -1;
};
std::vector<Probe> g_probes;

void F_TgSum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += ZVGR(args, i);
    g_sumCalls.push_back({argc, Function_GetRunningName()});
    result.InitReal(sum);
}
void F_TgAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.InitReal(ZVGR(args, 0) + ZVGR(args, 1)); }
void F_TgJoin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string joined = std::string(ZVGS(args, 0)) + ZVGS(args, 1);
    RValue_SetString(&result, joined.c_str());
}
void F_TgLog(RValue&, CInstance*, CInstance*, int, RValue* args) { g_log.emplace_back(ZVGS(args, 0)); }
void F_TgFail(RValue&, CInstance*, CInstance*, int, RValue* args) { Error_RaiseText(ZVGS(args, 0)); }
void F_TgProbe(RValue&, CInstance*, CInstance*, int, RValue*) {
    Probe p;
    for (StackTraceFrame* f = g_pStackTraceHead; f != nullptr; f = f->prev) p.chain.emplace_back(f->name);
    p.arrayOwner = CurrentArrayOwner;
    p.protectedCount = GC_ProtectedCount();
    g_probes.push_back(p);
}
void F_TgFirst(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(1.0); }

// Registered in the "Misc.." family.
void RegisterTestGameBuiltins() {
    Function_Add("tg_sum", F_TgSum, -1, 0);
    Function_Add("tg_add", F_TgAdd, 2, 0);
    Function_Add("tg_join", F_TgJoin, 2, 0);
    Function_Add("tg_log", F_TgLog, 1, 0);
    Function_Add("tg_fail", F_TgFail, 1, 0);
    Function_Add("tg_probe", F_TgProbe, 0, 0);
}
// Registered in the "Game.." family, which runs before "Misc..".
void RegisterTestGameFirstFamily() {
    Function_Add("tg_first", F_TgFirst, 0, 0);
    Function_Add("tg_second", F_TgFirst, 0, 0);
}

// ===========================================================================
// The game's names, each declared once where the game uses it.

TWL_VARIABLE(hp);
TWL_VARIABLE(hits);
TWL_VARIABLE(name);
TWL_VARIABLE(on_hit);
TWL_VARIABLE(take_hit);
TWL_VARIABLE(counter);
TWL_VARIABLE(issued);
TWL_VARIABLE(score);
TWL_VARIABLE(config);
TWL_VARIABLE(level);
TWL_VARIABLE(visits);
TWL_VARIABLE(greet);
TWL_VARIABLE(last_error);
TWL_VARIABLE(last_trace);
TWL_VARIABLE(after);
TWL_VARIABLE(message);
TWL_VARIABLE(stacktrace);
TWL_VARIABLE(script);
TWL_VARIABLE(line);
TWL_VARIABLE(longMessage);

TWL_FUNCTION(tg_sum);
TWL_FUNCTION(tg_add);
TWL_FUNCTION(tg_join);
TWL_FUNCTION(tg_log);
TWL_FUNCTION(tg_fail);
TWL_FUNCTION(tg_probe);
TWL_FUNCTION(tg_first);
TWL_FUNCTION(tg_not_there);  // nothing registers it
TWL_FUNCTION(exception_unhandled_handler);

// Object indices of the game.
constexpr double o_player = 0;
constexpr double o_enemy = 1;
constexpr double o_spawner = 2;
constexpr double o_game = 3;

// ===========================================================================
// The game's code, each function at the code index the data file gives it.

TWL_SCRIPT_DECLARE(twl_Script_greet);
TWL_SCRIPT_DECLARE(twl_Script_apply_damage);

ZVObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<ZVObjectBase*>(instance); }

// global.config = { level: 1 }; global.score = 0; global.greet = greet
TWL_GLOBAL_SCRIPT(twl_GlobalScript_game_init, 0) {
    Line(1);
    global[config] = Struct{{"level", 1}};
    Line(2);
    global[score] = 0;
    Line(3);
    global[greet] = Method(twl_Script_greet, g_pGlobal);
    return {};
}

// function greet(name, greeting = "Hello") { return greeting + ", " + name; }
TWL_SCRIPT(twl_Script_greet, 1) {
    Line(2);
    const Value greeting = Arg(1, "Hello");
    Line(3);
    return greeting + ", " + Arg(0);
}

// function welcome() { tg_log(greet("Ada")); tg_log(greet("Bob", "Hi")); return global.greet("Cy"); }
TWL_SCRIPT(twl_Script_welcome, 2) {
    Line(1);
    Builtin(tg_log, Call(twl_Script_greet, "Ada"));
    Line(2);
    Builtin(tg_log, Call(twl_Script_greet, "Bob", "Hi"));
    Line(3);
    return CallMethod(global[greet], "Cy");
}

// function next_ticket() { static counter = 100; static issued = []; counter += 1;
//                          issued[counter - 101] = tg_join("T", counter); return counter; }
TWL_SCRIPT(twl_Script_next_ticket, 3) {
    Line(1);
    statics()[counter].Init(100);
    Line(2);
    statics()[issued].Init(Array{});
    Line(3);
    statics()[counter] += 1;
    Line(4);
    statics()[issued][statics()[counter] - 101] = Builtin(tg_join, "T", statics()[counter]);
    return statics()[counter];
}

// function take_damage(amount) { hp -= amount; hits += 1; return hp; }
TWL_SCRIPT(twl_Script_take_damage, 4) {
    Line(1);
    me[hp] -= Arg(0);
    Line(2);
    me[hits] += 1;
    return me[hp];
}

// function Enemy(name, hp) constructor { self.name = name; self.hp = hp;
//                                        take_hit = method(self, apply_damage); }
TWL_SCRIPT(twl_Script_Enemy, 5) {
    Line(1);
    me[name] = Arg(0);
    Line(2);
    me[hp] = Arg(1);
    Line(3);
    me[take_hit] = Method(twl_Script_apply_damage, me);
    return {};
}

// function apply_damage(amount) { hp = tg_add(hp, amount); return hp; }   (line 7)
TWL_SCRIPT(twl_Script_apply_damage, 8) {
    Line(7);
    me[hp] = Builtin(tg_add, me[hp], Arg(0));
    return me[hp];
}

// function resolve_attack(amount) { var e = new Enemy("orc", 12); return e.take_hit(amount); }
TWL_SCRIPT(twl_Script_resolve_attack, 7) {
    Line(3);
    const Value e = New(TWL_ENTRY(twl_Script_Enemy), "orc", 12);
    Line(4);
    return CallMethod(e[take_hit], Arg(0));
}

// function run_turn(amount) {
//     try { resolve_attack(amount); }                                          (line 3)
//     catch (e) { global.last_error = e.message; global.last_trace = e.stacktrace; tg_probe(); }
//     global.after = greet("again");                                           (line 8)
// }
TWL_SCRIPT(twl_Script_run_turn, 6) {
    Line(2);
    try {
        Line(3);
        Call(twl_Script_resolve_attack, Arg(0));
    } catch (const Exception& e) {
        Line(5);
        global[last_error] = Member(e.value, message);
        Line(6);
        global[last_trace] = Member(e.value, stacktrace);
        Line(7);
        Builtin(tg_probe);
    }
    Line(8);
    global[after] = Call(twl_Script_greet, "again");
    return {};
}

// function countdown(n) { if (n == -1e12) return 0; return countdown(n - 1); }
// (a game bug: called with a positive n it recurses far past any stack)
TWL_SCRIPT(twl_Script_countdown, 9) {
    Line(1);
    if (Arg(0) == -1e12) return 0;
    Line(2);
    return Call(twl_Script_countdown, Arg(0) - 1);
}

// function safe_countdown() { try { countdown(10); } catch (e) { tg_log(e.message); } }
TWL_SCRIPT(twl_Script_safe_countdown, 14) {
    try {
        Line(1);
        Call(twl_Script_countdown, 10);
    } catch (const Exception& e) {
        Line(2);
        Builtin(tg_log, Member(e.value, message));
    }
    return {};
}

// function call_missing() { tg_not_there(1); }
TWL_SCRIPT(twl_Script_call_missing, 15) {
    Line(4);
    return Builtin(tg_not_there, 1);
}

// function on_crash(e) { tg_log("crashed: " + e.message); return 42; }
TWL_SCRIPT(twl_Script_on_crash, 10) {
    Line(1);
    Builtin(tg_log, "crashed: " + Arg(0)[message]);
    Line(2);
    return 42;
}

// function install_crash_handler() { exception_unhandled_handler(on_crash); }
TWL_SCRIPT(twl_Script_install_crash_handler, 16) {
    Line(1);
    return Builtin(exception_unhandled_handler, Method(twl_Script_on_crash));
}

// function poke_all() {
//     try { with (o_enemy) { if (hp <= 0) tg_fail("poked a dead enemy"); hp -= 1; } }
//     catch (e) { hits += 1; }
// }
TWL_SCRIPT(twl_Script_poke_all, 11) {
    try {
        Line(1);
        TWL_WITH(o_enemy) {
            Line(2);
            if (me[hp] <= 0) Builtin(tg_fail, "poked a dead enemy");
            Line(3);
            me[hp] -= 1;
        }
    } catch (const Exception&) {
        Line(5);
        me[hits] += 1;
    }
    return {};
}

// function add_numbers() { return tg_sum() * 10000 + tg_sum(1, 2, 3) * 100 + tg_sum(1, ..., 8); }
TWL_SCRIPT(twl_Script_add_numbers, 12) {
    Line(1);
    const Value none = Builtin(tg_sum);
    Line(2);
    const Value three = Builtin(tg_sum, 1, 2, 3);
    Line(3);
    const Value eight = Builtin(tg_sum, 1, 2, 3, 4, 5, 6, 7, 8);
    return none * 10000 + three * 100 + eight;
}

// function strike(target) { return target.on_hit(4); }
TWL_SCRIPT(twl_Script_strike, 13) {
    Line(1);
    return CallMethod(Arg(0)[on_hit], 4);
}

// o_player Create: hp = 10; hits = 0; on_hit = method(self, take_damage);
TWL_EVENT(twl_Object_o_player_Create_0, 17) {
    Line(1);
    me[hp] = 10;
    Line(2);
    me[hits] = 0;
    Line(3);
    me[on_hit] = Method(twl_Script_take_damage, me);
}

// o_spawner Step:
//     with (o_enemy) { tg_log(name); with (other) hits += 1; }
//     with (all) { if (!variable_instance_exists(self, "visits")) visits = 0; visits += 1; }
//     with (global.config) level += 1;
TWL_EVENT(twl_Object_o_spawner_Step_0, 18) {
    Line(1);
    TWL_WITH(o_enemy) {
        Line(2);
        Builtin(tg_log, me[name]);
        Line(3);
        TWL_WITH(other) me[hits] += 1;
    }
    Line(5);
    TWL_WITH(VARIABLE_SELECTOR_ALL) {
        me[visits].Init(0);
        me[visits] += 1;
    }
    Line(6);
    TWL_WITH(global[config]) me[level] += 1;
}

// o_game Step: run_turn("lots");   (a string where a number belongs, three calls down)
TWL_EVENT(twl_Object_o_game_Step_0, 19) {
    Line(1);
    Call(twl_Script_run_turn, "lots");
}

// o_game Step 1: tg_fail("the floor is lava");   (nothing catches it)
TWL_EVENT(twl_Object_o_game_Step_1, 20) {
    Line(9);
    Builtin(tg_fail, "the floor is lava");
}

// ===========================================================================
// The linkage function, and the data file's view of the code.

// The records behind the game's names, as the checks below read them.
const CompiledNameRecord& v_hp = hp.record;
const CompiledNameRecord& v_hits = hits.record;
const CompiledNameRecord& v_on_hit = on_hit.record;
const CompiledNameRecord& v_counter = counter.record;
const CompiledNameRecord& v_issued = issued.record;
const CompiledNameRecord& v_score = score.record;
const CompiledNameRecord& v_config = config.record;
const CompiledNameRecord& v_level = level.record;
const CompiledNameRecord& v_visits = visits.record;
const CompiledNameRecord& v_greet = greet.record;
const CompiledNameRecord& v_last_error = last_error.record;
const CompiledNameRecord& v_last_trace = last_trace.record;
const CompiledNameRecord& v_after = after.record;
const CompiledNameRecord& v_message = message.record;
const CompiledNameRecord& v_stacktrace = stacktrace.record;
const CompiledNameRecord& v_script = script.record;
const CompiledNameRecord& v_line = line.record;
const CompiledNameRecord& v_longMessage = longMessage.record;
const CompiledNameRecord& f_tg_sum = tg_sum.record;
const CompiledNameRecord& f_tg_add = tg_add.record;
const CompiledNameRecord& f_tg_probe = tg_probe.record;
const CompiledNameRecord& f_tg_first = tg_first.record;
const CompiledNameRecord& f_tg_not_there = tg_not_there.record;
const CompiledNameRecord& f_unhandled = exception_unhandled_handler.record;
const CompiledNameRecord& r_greet = TWL_ENTRY(twl_Script_greet).record;
const CompiledNameRecord& r_next_ticket = TWL_ENTRY(twl_Script_next_ticket).record;

// What the last link handed over: the variable list and the code table.
CompiledNameRecord** g_variables = nullptr;
const CompiledScriptEntry* g_scriptTable = nullptr;

// The game's code entries, and each as the data file describes it: the
// "twl_Script_" entries are its scripts, in code-index order; `statics` sets
// a script's statics bit. Filled from the code table at every link.
constexpr int kEntryCount = 21;
struct ManifestEntry {
    CompiledScriptEntry entry;
    bool statics;
};
ManifestEntry kManifest[kEntryCount];

// The scripts the data file marks as keeping statics.
bool KeepsStatics(const CompiledScriptEntry& entry) {
    return entry.record == &TWL_ENTRY(twl_Script_next_ticket).record ||
           entry.record == &TWL_ENTRY(twl_Script_Enemy).record;
}

int TestGame_Link(CompiledCodeLinkage* linkage) {
    const int status = twl::Link(linkage);
    g_variables = linkage->variables;
    g_scriptTable = linkage->scripts;
    for (int i = 0; i < kEntryCount && i < static_cast<int>(linkage->scriptEntryCount); ++i)
        kManifest[i] = {g_scriptTable[i], KeepsStatics(g_scriptTable[i])};
    return status;
}

// A data-file image holding the script chunk the manifest describes.
std::vector<uint8_t> ScriptChunkImage(size_t* chunkOffset, size_t* chunkSize, std::vector<int>* scriptOfEntry) {
    std::vector<uint8_t> file(16, 0);  // no record at offset 0
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::vector<std::pair<uint32_t, uint32_t>> records;  // name offset, code index
    scriptOfEntry->assign(kEntryCount, -1);
    for (int i = 0; i < kEntryCount; ++i) {
        const char* name = kManifest[i].entry.name;
        if (std::strncmp(name, "twl_Script_", 11) != 0) continue;
        (*scriptOfEntry)[i] = static_cast<int>(records.size());
        const auto at = static_cast<uint32_t>(file.size());
        file.insert(file.end(), name, name + std::strlen(name) + 1);
        records.emplace_back(at, static_cast<uint32_t>(i) | (kManifest[i].statics ? CODE_INDEX_STATICS_BIT : 0u));
    }
    while (file.size() % 4) file.push_back(0);
    const size_t recordsAt = file.size();
    file.resize(recordsAt + 8 * records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        put32(recordsAt + 8 * k, records[k].first);
        put32(recordsAt + 8 * k + 4, records[k].second);
    }
    *chunkOffset = file.size();
    *chunkSize = 4 + 4 * records.size();
    file.resize(*chunkOffset + *chunkSize);
    put32(*chunkOffset, static_cast<uint32_t>(records.size()));
    for (size_t k = 0; k < records.size(); ++k)
        put32(*chunkOffset + 4 + 4 * k, static_cast<uint32_t>(recordsAt + 8 * k));
    return file;
}

// ===========================================================================
// A room of instances: the stand-in world that `with` and instance ids reach.

struct RoomInstance {
    CInstance* instance;
    int object;
    int id;
    uint32_t flags;
};
std::vector<RoomInstance>* g_room = nullptr;

bool ForEachRoomInstance(void (*visit)(CInstance*, void*), void* context) {
    for (const RoomInstance& r : *g_room) visit(r.instance, context);
    return true;
}
bool ObjectExists(int index) { return index >= 0 && index <= static_cast<int>(o_game); }
void ForEachObjectInstance(int index, void (*visit)(CInstance*, void*), void* context) {
    for (const RoomInstance& r : *g_room)
        if (r.object == index) visit(r.instance, context);
}
const RoomInstance* FindRoomInstance(int id) {
    for (const RoomInstance& r : *g_room)
        if (r.id == id) return &r;
    return nullptr;
}
CInstance* FindInstance(int id) {
    const RoomInstance* r = FindRoomInstance(id);
    return r != nullptr ? r->instance : nullptr;
}
uint32_t InstanceFlagsOf(const CInstance* instance) {
    for (const RoomInstance& r : *g_room)
        if (r.instance == instance) return r.flags;
    return 0;
}
CInstance* LookupInstance(int id, bool* active) {
    const RoomInstance* r = FindRoomInstance(id);
    if (active != nullptr) *active = r != nullptr && (r->flags & 0x100001u) == 0;
    return r != nullptr ? r->instance : nullptr;
}
// The with-list as the world keeps it (world/Instance_Lists.cpp).
bool TakeForWith(CInstance* instance) { return instance->RelinkToWithList(); }
void ReleaseFromWith(CInstance* instance) { InstanceLink_Unlink(&instance->withLink); }
const WithWorldAccess kWorld{ForEachRoomInstance, ObjectExists, ForEachObjectInstance, FindInstance, InstanceFlagsOf,
                             TakeForWith, ReleaseFromWith};

// ===========================================================================
// The fixture: start-up and loading in the loader's order, then a room.

class TestGame : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorState();
        Error_SetLastText(nullptr);
        Variable_FreeTables();
        BuiltinVar_Reset();
        Function_FreeAll();
        Function_ClearRegistrars();
        g_log.clear();
        g_sumCalls.clear();
        g_probes.clear();

        // Start-up: every builtin is registered before any name is resolved.
        // The "Game.." family is added last but registers first.
        ASSERT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_MISC, 0, RegisterTestGameBuiltins));
        ASSERT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 0, InitLanguageSupportFunctions));
        ASSERT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_GAME, 0, RegisterTestGameFirstFamily));
        InitTWLFunctions();

        // Loading: the linkage record, the first pass, the global object, the
        // script chunk, the second pass; then the game is prepared.
        ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
        global = LoadLinkageWithGlobal(TestGame_Link);
        ASSERT_EQ(CompiledLinkage_Get()->scriptEntryCount, static_cast<uint32_t>(kEntryCount));

        size_t chunkOffset = 0, chunkSize = 0;
        image = ScriptChunkImage(&chunkOffset, &chunkSize, &scriptOfEntry);
        Script_Init();
        ASSERT_TRUE(Script_LoadChunk(image.data(), image.size(), chunkOffset, chunkSize)) << Script_GetLoadError();
        CompiledLinkage_ResolveNames(CompiledLinkage_Get());
        const int32_t globalInit[] = {0};
        Script_SetGlobalInitList(globalInit, 1);
        ASSERT_TRUE(Script_Prepare());

        // The room: a player, three enemies (the middle one destroy-pending),
        // a spawner and the game controller, in room-list order.
        room = {{new CInstance(), static_cast<int>(o_player), 100001, 0},
                {new CInstance(), static_cast<int>(o_enemy), 100002, 0},
                {new CInstance(), static_cast<int>(o_enemy), 100003, 0x100000u},
                {new CInstance(), static_cast<int>(o_enemy), 100004, 0},
                {new CInstance(), static_cast<int>(o_spawner), 100005, 0},
                {new CInstance(), static_cast<int>(o_game), 100006, 0}};
        for (RoomInstance& r : room) GC_AddRoot(r.instance);
        g_room = &room;
        WithIterator_SetWorld(&kWorld);
        Variable_SetInstanceLookup(LookupInstance);
        player = room[0].instance;
        spawner = room[4].instance;
        game = room[5].instance;
        const char* names[] = {"hero", "imp", "ghost", "troll"};
        for (int i = 0; i < 4; ++i) {
            twl::Set(room[i].instance, name, twl::Str(names[i]));
            twl::Set(room[i].instance, v_hp, RValue(3.0));
        }
        twl::Set(spawner, v_hits, RValue(0.0));
    }

    void TearDown() override {
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        Variable_SetInstanceLookup(nullptr);
        WithIterator_SetWorld(nullptr);
        g_room = nullptr;
        for (RoomInstance& r : room) {
            GC_RemoveRoot(r.instance);
            delete r.instance;
        }
        room.clear();
        Exception_SetUnhandledHandler(nullptr, nullptr);
        Exception_ClearPending();
        Script_Free();
        Script_SetGlobalInitList(nullptr, 0);
        CompiledLinkage_ResetCaches();
        CompiledLinkage_Free();
        Exception_SetTablesReady(false);
        Error_SetSuppressed(false);
        Error_ClearAborting();
        Error_SetLastText(nullptr);
        g_pGlobal = nullptr;
        GC_ReleaseRoots();
        GC_CollectAll();
        ZVObjectBase::DeletePooled();
        GC_Reset();
        Function_FreeAll();
        Function_ClearRegistrars();
        BuiltinVar_Reset();
        Variable_FreeTables();
        CompiledLinkage_SetStackLimit(COMPILED_STACK_LIMIT_DEFAULT);
    }

    static double Number(CInstance* self, const CompiledNameRecord& variable) {
        RValue v;
        twl::Get(self, variable, v);
        return v.Kind() == VALUE_UNSET ? -999.0 : v.AsReal();
    }
    static std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? v.AsString() : "<not a string>"; }
    static std::string GlobalText(const CompiledNameRecord& variable) {
        RValue v;
        return Text(twl::GetGlobal(variable, v));
    }
    static std::vector<std::string> Strings(const RValue& array) {
        std::vector<std::string> out;
        if (array.Kind() != VALUE_ARRAY) return {"<no array>"};
        for (int i = 0; i < array.arr->GetLength(); ++i) out.push_back(Text(*array.arr->GetItem(i)));
        return out;
    }
    // The message of the script exception body throws.
    template <class Body>
    static std::string ThrownMessage(Body&& body) {
        try {
            body();
        } catch (const ZVTWLException& e) {
            RValue message;
            return Text(twl::GetOn(e.value, v_message, message));
        }
        return "<nothing thrown>";
    }

    ZVObjectBase* global = nullptr;
    std::vector<uint8_t> image;
    std::vector<int> scriptOfEntry;
    std::vector<RoomInstance> room;
    CInstance* player = nullptr;
    CInstance* spawner = nullptr;
    CInstance* game = nullptr;
};

// ---------------------------------------------------------------------------
// Loading

TEST_F(TestGame, LoadingResolvesEveryRecordByName) {
    // Builtins take their table positions, families in their fixed order.
    int id = -1;
    ASSERT_TRUE(Function_Find("tg_first", &id));
    EXPECT_EQ(id, 0) << "the Game.. family registers before Misc.. whatever order the registrars were added in";
    EXPECT_EQ(f_tg_first.id, 0);
    EXPECT_EQ(f_tg_sum.id, 2);
    EXPECT_EQ(f_tg_add.id, 3);
    EXPECT_EQ(f_tg_probe.id, 7);
    EXPECT_GT(f_unhandled.id, f_tg_probe.id) << "the Osprel.. family comes after Misc..";
    EXPECT_LT(f_unhandled.id, Function_GetCount());
    EXPECT_EQ(f_tg_not_there.id, -1) << "a name nothing registers stays unresolved";

    // Variables are ids of the name tables, and globals have their slots.
    for (CompiledNameRecord** p = g_variables; *p != nullptr; ++p) {
        EXPECT_GE((*p)->id, VARIABLE_ID_BASE) << (*p)->name;
        EXPECT_STREQ(Variable_GetName(-1, (*p)->id), (*p)->name);
    }
    EXPECT_EQ(Variable_GlobalCount(), 20);

    // Script records become script ids; events and the global script keep theirs.
    for (int i = 0; i < kEntryCount; ++i) {
        const CompiledNameRecord* record = kManifest[i].entry.record;
        const int expected = scriptOfEntry[i] >= 0 ? SCRIPT_ID_BASE + scriptOfEntry[i] : 100000 + i;
        EXPECT_EQ(record->id, expected) << record->name;
        if (scriptOfEntry[i] >= 0) {
            EXPECT_EQ(Script_GetByIndex(scriptOfEntry[i])->compiledEntry, &g_scriptTable[i]) << record->name;
        }
    }
    EXPECT_NE(r_greet.id, 100001) << "greet is script 0 at code index 1";
}

TEST_F(TestGame, GlobalScriptRanAtPreparation) {
    RValue config, level, greet;
    ASSERT_EQ(twl::GetGlobal(v_config, config).Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_EQ(twl::GetOn(config, v_level, level).AsReal(), 1.0);
    EXPECT_EQ(Number(reinterpret_cast<CInstance*>(global), v_score), 0.0);
    ASSERT_EQ(twl::GetGlobal(v_greet, greet).Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    auto* method = static_cast<CScriptRef*>(greet.obj);
    EXPECT_EQ(method->compiled, &twl_Script_greet);
    EXPECT_EQ(method->boundSelf.obj, global);
}

// ---------------------------------------------------------------------------
// Builtins by id

TEST_F(TestGame, BuiltinOfATestFamilyIsCalledById) {
    RValue result;
    twl_Script_add_numbers(game, player, result, 0, nullptr);
    EXPECT_EQ(result.real, 0 * 10000 + 6 * 100 + 36);
    ASSERT_EQ(g_sumCalls.size(), 3u);
    EXPECT_EQ(g_sumCalls[0].argc, 0);
    EXPECT_EQ(g_sumCalls[1].argc, 3);
    EXPECT_EQ(g_sumCalls[2].argc, 8);
    for (const SumCall& c : g_sumCalls) EXPECT_EQ(c.running, "tg_sum");
    EXPECT_STREQ(Function_GetRunningName(), "<unknown>");

    // The same builtin as a function-id value.
    RValue id(static_cast<double>(f_tg_sum.id)), a(20.0), b(22.0);
    twl::CallMethod(game, player, result, id, {&a, &b});
    EXPECT_EQ(result.real, 42.0);
}

TEST_F(TestGame, UnresolvedBuiltinRaisesAnErrorNamingIt) {
    std::vector<std::string> trace;
    try {
        RValue result;
        twl_Script_call_missing(game, nullptr, result, 0, nullptr);
        FAIL() << "nothing thrown";
    } catch (const ZVTWLException& e) {
        RValue message, stack;
        EXPECT_EQ(Text(twl::GetOn(e.value, v_message, message)), "unable to call unknown function tg_not_there");
        trace = Strings(twl::GetOn(e.value, v_stacktrace, stack));
    }
    EXPECT_EQ(trace, (std::vector<std::string>{"twl_Script_call_missing (line 4)"}));
}

// ---------------------------------------------------------------------------
// Scripts, optional arguments, methods

TEST_F(TestGame, ScriptCallsScriptWithOptionalArguments) {
    RValue result;
    twl_Script_welcome(game, nullptr, result, 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"Hello, Ada", "Hi, Bob"}));
    EXPECT_EQ(Text(result), "Hello, Cy") << "through the method the global script bound";
    EXPECT_EQ(CurrentArrayOwner, nullptr);
}

TEST_F(TestGame, BoundMethodRunsOnItsOwnSelf) {
    twl_Object_o_player_Create_0(player, nullptr);
    EXPECT_EQ(Number(player, v_hp), 10.0);

    // strike(player id) from the game controller: on_hit is bound to the player.
    RValue target, result;
    target.flags = 0;
    target.InitRef(room[0].id);
    twl::Set(game, v_hits, RValue(0.0));
    twl::Set(game, v_hp, RValue(3.0));
    twl_Script_strike(game, nullptr, result, 1, std::vector<RValue*>{&target}.data());
    EXPECT_EQ(result.real, 6.0);
    EXPECT_EQ(Number(player, v_hp), 6.0);
    EXPECT_EQ(Number(player, v_hits), 1.0);
    EXPECT_EQ(Number(game, v_hits), 0.0) << "the caller's self is untouched";
    EXPECT_EQ(Number(game, v_hp), 3.0);

    // The same script unbound runs on whoever calls it.
    RValue unbound = twl::MakeMethod(twl_Script_take_damage, nullptr), two(2.0);
    twl::CallMethod(game, nullptr, result, unbound, {&two});
    EXPECT_EQ(Number(game, v_hp), 1.0);
    EXPECT_EQ(Number(player, v_hp), 6.0);

    // The bound method, held by the player, stays valid across a full collection.
    unbound = twl::Undef();
    GC_CollectAll();
    twl_Script_strike(game, nullptr, result, 1, std::vector<RValue*>{&target}.data());
    EXPECT_EQ(Number(player, v_hp), 2.0);
}

TEST_F(TestGame, StaticsKeepTheirValuesAcrossCallsMethodsAndCollections) {
    RValue result;
    for (double expected : {101.0, 102.0, 103.0}) {
        twl_Script_next_ticket(player, nullptr, result, 0, nullptr);
        EXPECT_EQ(result.real, expected);
    }
    // A method value over the script shares the same statics, whatever its self.
    RValue method = twl::MakeMethod(twl_Script_next_ticket, AsObject(game));
    twl::CallMethod(player, nullptr, result, method);
    EXPECT_EQ(result.real, 104.0);
    ZVObjectBase* statics = Script_GetFunctionObject(r_next_ticket.id);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(statics, static_cast<CScriptRef*>(method.obj)->instancePrototype);

    // Collections run between frames, when only what the game holds is kept:
    // the statics live in the script's function object, the method in a variable.
    twl::Set(game, v_on_hit, method);
    method = twl::Undef();
    GC_CollectAll();
    GC_CollectAll();
    twl_Script_next_ticket(spawner, nullptr, result, 0, nullptr);
    EXPECT_EQ(result.real, 105.0);
    twl::CallMethod(player, nullptr, result, twl::Get(game, v_on_hit, method));
    EXPECT_EQ(result.real, 106.0);
    EXPECT_EQ(Script_GetFunctionObject(r_next_ticket.id), statics);

    RValue issued;
    Variable_GetValue(statics, v_issued.id, WHOLE, &issued);
    EXPECT_EQ(Strings(issued), (std::vector<std::string>{"T101", "T102", "T103", "T104", "T105", "T106"}));
    RValue counter;
    EXPECT_FALSE(Variable_GetValue(AsObject(player), v_counter.id, WHOLE, &counter))
        << "statics do not leak into the caller";
}

// ---------------------------------------------------------------------------
// `with`

TEST_F(TestGame, WithVisitsItsTargets) {
    twl_Object_o_spawner_Step_0(spawner, game);

    // Enemies from the last collected to the first; the destroy-pending one is skipped.
    EXPECT_EQ(g_log, (std::vector<std::string>{"troll", "imp"}));
    EXPECT_EQ(Number(spawner, v_hits), 2.0) << "with (other) inside reached the spawner";
    EXPECT_EQ(Number(room[1].instance, v_hits), -999.0);

    const double visits[] = {1, 1, -999, 1, 1, 1};
    for (size_t i = 0; i < room.size(); ++i) EXPECT_EQ(Number(room[i].instance, v_visits), visits[i]) << i;

    RValue config, level;
    twl::GetGlobal(v_config, config);
    EXPECT_EQ(twl::GetOn(config, v_level, level).AsReal(), 2.0) << "a struct target";
    EXPECT_EQ(CurrentArrayOwner, nullptr);
}

// Fails: when an exception leaves a `with` body, TwlWith only frees the target
// list and leaves self and other at the last target, so a catch in the same
// function runs its body on that target (here it reads the imp's unset
// `hits` and raises again). The guard must put self and other back on both
// exits.
TEST_F(TestGame, CatchAroundAWithSeesItsOwnSelfAgain) {
    twl::Set(room[1].instance, v_hp, RValue(0.0));  // imp: visited last, raises
    twl::Set(player, v_hits, RValue(0.0));
    RValue result;
    twl_Script_poke_all(player, game, result, 0, nullptr);
    EXPECT_EQ(Number(room[3].instance, v_hp), 2.0) << "troll was poked before the error";
    EXPECT_EQ(Number(room[1].instance, v_hp), 0.0);
    EXPECT_EQ(Number(player, v_hits), 1.0) << "the catch body runs on the script's own self";
    EXPECT_EQ(Number(room[1].instance, v_hits), -999.0);
}

// The same fault without the game around it: an exception leaving a `with`
// body inside a try of the same function must not leave self at the last
// target.
TEST_F(TestGame, WithGuardPutsSelfBackWhenAnExceptionLeavesTheBody) {
    CInstance* self = player;
    CInstance* other = game;
    try {
        TwlWith with(self, other, RValue(o_enemy));
        ASSERT_EQ(with.Count(), 2);
        Error_Raise("inside with");
    } catch (const ZVTWLException&) {
    }
    EXPECT_EQ(self, player);
    EXPECT_EQ(other, game);
}

// ---------------------------------------------------------------------------
// Exceptions

TEST_F(TestGame, ErrorThreeCallsDeepIsCaughtTwoLevelsUp) {
    CurrentArrayOwner = global;
    const int protectedBefore = GC_ProtectedCount();
    twl_Object_o_game_Step_0(game, player);

    EXPECT_EQ(GlobalText(v_last_error), "tg_add argument 2 incorrect type (string) expecting a Number (ZVGR)");
    RValue trace;
    EXPECT_EQ(Strings(twl::GetGlobal(v_last_trace, trace)),
              (std::vector<std::string>{"twl_Script_apply_damage (line 7)", "twl_Script_resolve_attack (line 4)",
                                        "twl_Script_run_turn (line 3)", "twl_Object_o_game_Step_0 (line 1)"}));

    // Inside the catch: the chain and the array owner are those of run_turn.
    ASSERT_EQ(g_probes.size(), 1u);
    EXPECT_EQ(g_probes[0].chain, (std::vector<std::string>{"twl_Script_run_turn", "twl_Object_o_game_Step_0"}));
    EXPECT_EQ(g_probes[0].arrayOwner, AsObject(game));
    EXPECT_EQ(g_probes[0].protectedCount, protectedBefore);

    // run_turn went on after the catch, and everything is as before the call.
    EXPECT_EQ(GlobalText(v_after), "Hello, again");
    EXPECT_EQ(g_pStackTraceHead, nullptr);
    EXPECT_EQ(CurrentArrayOwner, global);
    EXPECT_EQ(GC_ProtectedCount(), protectedBefore);
    EXPECT_STREQ(Function_GetRunningName(), "<unknown>");
    EXPECT_FALSE(Error_IsAborting());
    CurrentArrayOwner = nullptr;
}

TEST_F(TestGame, ExceptionNamesTheInnermostScriptAndLine) {
    RValue lots = twl::Str("lots");
    RValue* args[] = {&lots};
    try {
        RValue result;
        twl_Script_resolve_attack(game, nullptr, result, 1, args);
        FAIL() << "nothing thrown";
    } catch (const ZVTWLException& e) {
        RValue script, line, longMessage;
        EXPECT_EQ(Text(twl::GetOn(e.value, v_script, script)), "twl_Script_apply_damage");
        // Compiled code has no line table: its lines are in the stack trace only.
        EXPECT_EQ(twl::GetOn(e.value, v_line, line).AsReal(), 0.0);
        const std::string text = Text(twl::GetOn(e.value, v_longMessage, longMessage));
        EXPECT_NE(text.find("tg_add argument 2 incorrect type (string)"), std::string::npos) << text;
    }
    EXPECT_EQ(g_pStackTraceHead, nullptr);
}

TEST_F(TestGame, UncaughtExceptionGivesExitCodeOne) {
    int exitCode = 0;
    EXPECT_FALSE(Exception_RunTopLevel([&] { twl_Object_o_game_Step_1(game, nullptr); }, &exitCode));
    EXPECT_EQ(exitCode, 1);
    ASSERT_NE(Error_GetLastText(), nullptr);
    const std::string shown = Error_GetLastText()->text;
    EXPECT_NE(shown.find("the floor is lava"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\ntwl_Object_o_game_Step_1 (line 9)\n"), std::string::npos) << shown;
    EXPECT_TRUE(Error_IsAborting());
    EXPECT_EQ(g_pStackTraceHead, nullptr);
}

TEST_F(TestGame, UnhandledHandlerSetByTheGameDecidesTheExitCode) {
    RValue result;
    twl_Script_install_crash_handler(game, nullptr, result, 0, nullptr);
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << "no handler before";

    int exitCode = 0;
    EXPECT_FALSE(Exception_RunTopLevel([&] { twl_Object_o_game_Step_1(game, nullptr); }, &exitCode));
    EXPECT_EQ(exitCode, 42);
    EXPECT_EQ(g_log, (std::vector<std::string>{"crashed: the floor is lava"}));
    EXPECT_FALSE(Error_IsAborting()) << "the handler replaces the report";
    EXPECT_EQ(Error_GetLastText(), nullptr);
}

TEST_F(TestGame, UncaughtExceptionEndsTheProcessWithTheHandlersCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RValue result;
            twl_Script_install_crash_handler(game, nullptr, result, 0, nullptr);
            int exitCode = 0;
            if (!Exception_RunTopLevel([&] { twl_Object_o_game_Step_1(game, nullptr); }, &exitCode))
                std::exit(exitCode);
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(TestGame, RunawayRecursionBecomesACatchableError) {
    RValue result;
    twl_Script_safe_countdown(game, nullptr, result, 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"Stack overflow detected - twl_Script_countdown"}));
    EXPECT_EQ(g_pStackTraceHead, nullptr);

    // The game goes on normally afterwards.
    twl_Script_welcome(game, nullptr, result, 0, nullptr);
    EXPECT_EQ(Text(result), "Hello, Cy");
}

}  // namespace

}  // namespace TestGame_test
