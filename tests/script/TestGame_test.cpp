// A small game, written the way the game's compiled code is written, linked
// into the runtime through a linkage record and resolved by name: builtins of
// a test family called by id, scripts calling scripts with optional
// arguments, bound method values, statics, `with` over instances and structs,
// runtime errors caught by a `try` further up with their stack trace, the
// uncaught-exception exit code, unresolved builtins and runaway recursion.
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
#include "script/TwlHelpers.h"
#include "script/Variable_BuiltIn.h"
#include "support/Linkage.h"
#include "support/Values.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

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
// The game's name records, as its compiled half declares them.

// Variables: every id -1 until the loader resolves it.
CompiledNameRecord v_hp{"hp", -1};
CompiledNameRecord v_hits{"hits", -1};
CompiledNameRecord v_name{"name", -1};
CompiledNameRecord v_on_hit{"on_hit", -1};
CompiledNameRecord v_take_hit{"take_hit", -1};
CompiledNameRecord v_counter{"counter", -1};
CompiledNameRecord v_issued{"issued", -1};
CompiledNameRecord v_score{"score", -1};
CompiledNameRecord v_config{"config", -1};
CompiledNameRecord v_level{"level", -1};
CompiledNameRecord v_visits{"visits", -1};
CompiledNameRecord v_greet{"greet", -1};
CompiledNameRecord v_last_error{"last_error", -1};
CompiledNameRecord v_last_trace{"last_trace", -1};
CompiledNameRecord v_after{"after", -1};
CompiledNameRecord v_message{"message", -1};
CompiledNameRecord v_stacktrace{"stacktrace", -1};
CompiledNameRecord v_script{"script", -1};
CompiledNameRecord v_line{"line", -1};
CompiledNameRecord v_longMessage{"longMessage", -1};
CompiledNameRecord* g_variables[] = {&v_hp,     &v_hits,   &v_name,   &v_on_hit,     &v_take_hit,   &v_counter,
                                     &v_issued, &v_score,  &v_config, &v_level,      &v_visits,     &v_greet,
                                     &v_last_error, &v_last_trace, &v_after, &v_message, &v_stacktrace, &v_script,
                                     &v_line, &v_longMessage, nullptr};

// Functions called through Function_CallBuiltin: every id 0 until resolved.
CompiledNameRecord f_tg_sum{"tg_sum", 0};
CompiledNameRecord f_tg_add{"tg_add", 0};
CompiledNameRecord f_tg_join{"tg_join", 0};
CompiledNameRecord f_tg_log{"tg_log", 0};
CompiledNameRecord f_tg_fail{"tg_fail", 0};
CompiledNameRecord f_tg_probe{"tg_probe", 0};
CompiledNameRecord f_tg_first{"tg_first", 0};
CompiledNameRecord f_tg_not_there{"tg_not_there", 0};
CompiledNameRecord f_new_object{"@@NewObject@@", 0};
CompiledNameRecord f_new_array{"@@NewTWLArray@@", 0};
CompiledNameRecord f_new_twl_object{"@@NewTWLObject@@", 0};
CompiledNameRecord f_unhandled{"exception_unhandled_handler", 0};
CompiledNameRecord* g_functions[] = {&f_tg_sum,   &f_tg_add,       &f_tg_join,    &f_tg_log,         &f_tg_fail,
                                     &f_tg_probe, &f_tg_first,     &f_tg_not_there, &f_new_object,   &f_new_array,
                                     &f_new_twl_object, &f_unhandled, nullptr};

// The entries' own records: 100000 + the entry index as the compiled half
// writes them; the loader turns script records into script ids.
CompiledNameRecord r_game_init{"twl_GlobalScript_game_init", 100000};
CompiledNameRecord r_greet{"twl_Script_greet", 100001};
CompiledNameRecord r_welcome{"twl_Script_welcome", 100002};
CompiledNameRecord r_next_ticket{"twl_Script_next_ticket", 100003};
CompiledNameRecord r_take_damage{"twl_Script_take_damage", 100004};
CompiledNameRecord r_Enemy{"twl_Script_Enemy", 100005};
CompiledNameRecord r_run_turn{"twl_Script_run_turn", 100006};
CompiledNameRecord r_resolve_attack{"twl_Script_resolve_attack", 100007};
CompiledNameRecord r_apply_damage{"twl_Script_apply_damage", 100008};
CompiledNameRecord r_countdown{"twl_Script_countdown", 100009};
CompiledNameRecord r_on_crash{"twl_Script_on_crash", 100010};
CompiledNameRecord r_poke_all{"twl_Script_poke_all", 100011};
CompiledNameRecord r_add_numbers{"twl_Script_add_numbers", 100012};
CompiledNameRecord r_strike{"twl_Script_strike", 100013};
CompiledNameRecord r_safe_countdown{"twl_Script_safe_countdown", 100014};
CompiledNameRecord r_call_missing{"twl_Script_call_missing", 100015};
CompiledNameRecord r_install_crash_handler{"twl_Script_install_crash_handler", 100016};
CompiledNameRecord r_player_create{"twl_Object_o_player_Create_0", 100017};
CompiledNameRecord r_spawner_step{"twl_Object_o_spawner_Step_0", 100018};
CompiledNameRecord r_game_step{"twl_Object_o_game_Step_0", 100019};
CompiledNameRecord r_game_step_crash{"twl_Object_o_game_Step_1", 100020};

// Object indices of the game.
constexpr double o_player = 0;
constexpr double o_enemy = 1;
constexpr double o_spawner = 2;
constexpr double o_game = 3;

// ===========================================================================
// The game's code.

RValue& twl_Script_greet(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& twl_Script_take_damage(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& twl_Script_apply_damage(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& twl_Script_countdown(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& twl_Script_on_crash(CInstance*, CInstance*, RValue&, int, RValue**);

ZVObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<ZVObjectBase*>(instance); }

// global.config = { level: 1 }; global.score = 0; global.greet = greet
RValue& twl_GlobalScript_game_init(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_GlobalScript_game_init", self, result);
    frame.Line(1);
    RValue levelName = twl::Str("level"), one(1.0), config;
    twl::Call(self, other, config, f_new_object, {&levelName, &one});
    twl::SetGlobal(v_config, config);
    frame.Line(2);
    twl::SetGlobal(v_score, RValue(0.0));
    frame.Line(3);
    twl::SetGlobal(v_greet, twl::MakeMethod(twl_Script_greet, g_pGlobal));
    return result;
}

// function greet(name, greeting = "Hello") { return greeting + ", " + name; }
RValue& twl_Script_greet(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_greet", self, result, &r_greet);
    const RValue& name = twl::Arg(argc, args, 0);
    RValue greeting = twl::Arg(argc, args, 1);
    frame.Line(2);
    if (greeting.Kind() == VALUE_UNDEFINED) greeting = twl::Str("Hello");
    frame.Line(3);
    RValue comma = twl::Str(", "), head;
    twl::Call(self, other, head, f_tg_join, {&greeting, &comma});
    return twl::Call(self, other, result, f_tg_join, {&head, &name});
}

// function welcome() { tg_log(greet("Ada")); tg_log(greet("Bob", "Hi")); return global.greet("Cy"); }
RValue& twl_Script_welcome(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_welcome", self, result, &r_welcome);
    RValue scratch, line;
    frame.Line(1);
    RValue ada = twl::Str("Ada");
    twl::CallScript(twl_Script_greet, self, other, line, {&ada});
    twl::Call(self, other, scratch, f_tg_log, {&line});
    frame.Line(2);
    RValue bob = twl::Str("Bob"), hi = twl::Str("Hi");
    twl::CallScript(twl_Script_greet, self, other, line, {&bob, &hi});
    twl::Call(self, other, scratch, f_tg_log, {&line});
    frame.Line(3);
    RValue method, cy = twl::Str("Cy");
    twl::GetGlobal(v_greet, method);
    return twl::CallMethod(self, other, result, method, {&cy});
}

// function next_ticket() { static counter = 100; static issued = []; counter += 1;
//                          issued[counter - 101] = "T" + string(counter); return counter; }
RValue& twl_Script_next_ticket(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_next_ticket", self, result, &r_next_ticket);
    ZVObjectBase* statics = Script_GetFunctionObject(r_next_ticket.id);
    RValue counter, issued;
    frame.Line(1);
    if (!Variable_GetValue(statics, v_counter.id, WHOLE, &counter)) {
        counter = RValue(100.0);
        Variable_SetValue(statics, v_counter.id, WHOLE, &counter);
    }
    frame.Line(2);
    if (!Variable_GetValue(statics, v_issued.id, WHOLE, &issued)) {
        twl::Call(self, other, issued, f_new_array);
        Variable_SetValue(statics, v_issued.id, WHOLE, &issued);
    }
    frame.Line(3);
    RValue_AddAssignReal(&counter, 1.0);
    Variable_SetValue(statics, v_counter.id, WHOLE, &counter);
    frame.Line(4);
    RValue prefix = twl::Str("T"), ticket;
    twl::Call(self, other, ticket, f_tg_join, {&prefix, &counter});
    Variable_SetValue(statics, v_issued.id, static_cast<int>(counter.real) - 101, &ticket);
    result = counter;
    return result;
}

// function take_damage(amount) { hp -= amount; hits += 1; return hp; }
RValue& twl_Script_take_damage(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_take_damage", self, result, &r_take_damage);
    RValue hp, hits;
    frame.Line(1);
    twl::Get(self, v_hp, hp);
    RValue_SubAssign(&hp, &twl::Arg(argc, args, 0));
    twl::Set(self, v_hp, hp);
    frame.Line(2);
    twl::Get(self, v_hits, hits);
    RValue_AddAssignReal(&hits, 1.0);
    twl::Set(self, v_hits, hits);
    result = hp;
    return result;
}

// function Enemy(name, hp) constructor { self.name = name; self.hp = hp;
//                                        take_hit = method(self, apply_damage); }
RValue& twl_Script_Enemy(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_Enemy", self, result, &r_Enemy);
    frame.Line(1);
    twl::Set(self, v_name, twl::Arg(argc, args, 0));
    frame.Line(2);
    twl::Set(self, v_hp, twl::Arg(argc, args, 1));
    frame.Line(3);
    twl::Set(self, v_take_hit, twl::MakeMethod(twl_Script_apply_damage, AsObject(self)));
    return result;
}

// function apply_damage(amount) { hp = tg_add(hp, amount); return hp; }   (line 7)
RValue& twl_Script_apply_damage(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_apply_damage", self, result, &r_apply_damage);
    RValue hp, sum;
    frame.Line(7);
    twl::Get(self, v_hp, hp);
    twl::Call(self, other, sum, f_tg_add, {&hp, &twl::Arg(argc, args, 0)});
    twl::Set(self, v_hp, sum);
    result = sum;
    return result;
}

// function resolve_attack(amount) { var e = new Enemy("orc", 12); return e.take_hit(amount); }
RValue& twl_Script_resolve_attack(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_resolve_attack", self, result, &r_resolve_attack);
    frame.Line(3);
    RValue constructor(static_cast<double>(r_Enemy.id)), orc = twl::Str("orc"), twelve(12.0), enemy;
    twl::Call(self, other, enemy, f_new_twl_object, {&constructor, &orc, &twelve});
    frame.Line(4);
    RValue takeHit;
    twl::GetOn(enemy, v_take_hit, takeHit);
    return twl::CallMethod(self, other, result, takeHit, {&twl::Arg(argc, args, 0)});
}

// function run_turn(amount) {
//     try { resolve_attack(amount); }                                          (line 3)
//     catch (e) { global.last_error = e.message; global.last_trace = e.stacktrace; tg_probe(); }
//     global.after = greet("again");                                           (line 8)
// }
RValue& twl_Script_run_turn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_run_turn", self, result, &r_run_turn);
    frame.Line(2);
    try {
        frame.Line(3);
        RValue scratch;
        twl::CallScript(twl_Script_resolve_attack, self, other, scratch, {&twl::Arg(argc, args, 0)});
    } catch (const ZVTWLException& thrown) {
        const RValue e(thrown.value);
        RValue text, trace, scratch;
        frame.Line(5);
        twl::SetGlobal(v_last_error, twl::GetOn(e, v_message, text));
        frame.Line(6);
        twl::SetGlobal(v_last_trace, twl::GetOn(e, v_stacktrace, trace));
        frame.Line(7);
        twl::Call(self, other, scratch, f_tg_probe);
    }
    frame.Line(8);
    RValue again = twl::Str("again"), greeting;
    twl::CallScript(twl_Script_greet, self, other, greeting, {&again});
    twl::SetGlobal(v_after, greeting);
    return result;
}

// function countdown(n) { if (n == -1e12) return 0; return countdown(n - 1); }
// (a game bug: called with a positive n it recurses far past any stack)
RValue& twl_Script_countdown(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_countdown", self, result, &r_countdown);
    frame.Line(1);
    if (twl::Arg(argc, args, 0).AsReal() == -1e12) {
        result.InitReal(0.0);
        return result;
    }
    frame.Line(2);
    RValue next = RValue_SubValueInt(twl::Arg(argc, args, 0), 1);
    return twl::CallScript(twl_Script_countdown, self, other, result, {&next});
}

// function safe_countdown() { try { countdown(10); } catch (e) { tg_log(e.message); } }
RValue& twl_Script_safe_countdown(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_safe_countdown", self, result, &r_safe_countdown);
    try {
        frame.Line(1);
        RValue ten(10.0), scratch;
        twl::CallScript(twl_Script_countdown, self, other, scratch, {&ten});
    } catch (const ZVTWLException& thrown) {
        frame.Line(2);
        RValue text, scratch;
        twl::Call(self, other, scratch, f_tg_log, {&twl::GetOn(thrown.value, v_message, text)});
    }
    return result;
}

// function call_missing() { tg_not_there(1); }
RValue& twl_Script_call_missing(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_call_missing", self, result, &r_call_missing);
    frame.Line(4);
    RValue one(1.0);
    return twl::Call(self, other, result, f_tg_not_there, {&one});
}

// function on_crash(e) { tg_log("crashed: " + e.message); return 42; }
RValue& twl_Script_on_crash(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_on_crash", self, result, &r_on_crash);
    frame.Line(1);
    RValue prefix = twl::Str("crashed: "), text, line, scratch;
    twl::GetOn(twl::Arg(argc, args, 0), v_message, text);
    twl::Call(self, other, line, f_tg_join, {&prefix, &text});
    twl::Call(self, other, scratch, f_tg_log, {&line});
    frame.Line(2);
    result.InitReal(42.0);
    return result;
}

// function install_crash_handler() { exception_unhandled_handler(on_crash); }
RValue& twl_Script_install_crash_handler(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_install_crash_handler", self, result, &r_install_crash_handler);
    frame.Line(1);
    RValue handler = twl::MakeMethod(twl_Script_on_crash, nullptr);
    return twl::Call(self, other, result, f_unhandled, {&handler});
}

// function poke_all() {
//     try { with (o_enemy) { if (hp <= 0) tg_fail("poked a dead enemy"); hp -= 1; } }
//     catch (e) { hits += 1; }
// }
RValue& twl_Script_poke_all(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_poke_all", self, result, &r_poke_all);
    try {
        frame.Line(1);
        TwlWith with(self, other, RValue(o_enemy));
        if (with.Count() > 0) do {
                RValue hp;
                frame.Line(2);
                twl::Get(self, v_hp, hp);
                if (hp.AsReal() <= 0) {
                    RValue text = twl::Str("poked a dead enemy"), scratch;
                    twl::Call(self, other, scratch, f_tg_fail, {&text});
                }
                frame.Line(3);
                RValue_AddAssignReal(&hp, -1.0);
                twl::Set(self, v_hp, hp);
            } while (with.Next());
    } catch (const ZVTWLException&) {
        frame.Line(5);
        RValue hits;
        twl::Get(self, v_hits, hits);
        RValue_AddAssignReal(&hits, 1.0);
        twl::Set(self, v_hits, hits);
    }
    return result;
}

// function add_numbers() { return [tg_sum(), tg_sum(1, 2, 3), tg_sum(1, ..., 8)]; } as three logs
RValue& twl_Script_add_numbers(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_add_numbers", self, result, &r_add_numbers);
    RValue n[8] = {RValue(1.0), RValue(2.0), RValue(3.0), RValue(4.0),
                   RValue(5.0), RValue(6.0), RValue(7.0), RValue(8.0)};
    RValue none, three, eight;
    frame.Line(1);
    twl::Call(self, other, none, f_tg_sum);
    frame.Line(2);
    twl::Call(self, other, three, f_tg_sum, {&n[0], &n[1], &n[2]});
    frame.Line(3);
    twl::Call(self, other, eight, f_tg_sum, {&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7]});
    result = RValue(none.real * 10000 + three.real * 100 + eight.real);
    return result;
}

// function strike(target) { return target.on_hit(4); }
RValue& twl_Script_strike(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_strike", self, result, &r_strike);
    frame.Line(1);
    RValue onHit, four(4.0);
    twl::GetOn(twl::Arg(argc, args, 0), v_on_hit, onHit);
    return twl::CallMethod(self, other, result, onHit, {&four});
}

// o_player Create: hp = 10; hits = 0; on_hit = method(self, take_damage);
void twl_Object_o_player_Create_0(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_o_player_Create_0", self);
    frame.Line(1);
    twl::Set(self, v_hp, RValue(10.0));
    frame.Line(2);
    twl::Set(self, v_hits, RValue(0.0));
    frame.Line(3);
    twl::Set(self, v_on_hit, twl::MakeMethod(twl_Script_take_damage, AsObject(self)));
}

// o_spawner Step:
//     with (o_enemy) { tg_log(name); with (other) hits += 1; }
//     with (all) visits += 1;
//     with (global.config) level += 1;
void twl_Object_o_spawner_Step_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_o_spawner_Step_0", self);
    frame.Line(1);
    {
        TwlWith with(self, other, RValue(o_enemy));
        if (with.Count() > 0) do {
                RValue name, scratch;
                frame.Line(2);
                twl::Call(self, other, scratch, f_tg_log, {&twl::Get(self, v_name, name)});
                frame.Line(3);
                TwlWith inner(self, other, RValue(-2.0));
                if (inner.Count() > 0) do {
                        RValue hits;
                        twl::Get(self, v_hits, hits);
                        RValue_AddAssignReal(&hits, 1.0);
                        twl::Set(self, v_hits, hits);
                    } while (inner.Next());
            } while (with.Next());
    }
    frame.Line(5);
    {
        TwlWith with(self, other, RValue(-3.0));
        if (with.Count() > 0) do {
                RValue visits;
                twl::Get(self, v_visits, visits);
                if (visits.Kind() == VALUE_UNSET) visits = RValue(0.0);
                RValue_AddAssignReal(&visits, 1.0);
                twl::Set(self, v_visits, visits);
            } while (with.Next());
    }
    frame.Line(6);
    {
        RValue config;
        TwlWith with(self, other, twl::GetGlobal(v_config, config));
        if (with.Count() > 0) do {
                RValue level;
                twl::Get(self, v_level, level);
                RValue_AddAssignReal(&level, 1.0);
                twl::Set(self, v_level, level);
            } while (with.Next());
    }
}

// o_game Step: run_turn("lots");   (a string where a number belongs, three calls down)
void twl_Object_o_game_Step_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_o_game_Step_0", self);
    frame.Line(1);
    RValue lots = twl::Str("lots"), scratch;
    twl::CallScript(twl_Script_run_turn, self, other, scratch, {&lots});
}

// o_game Step 1: tg_fail("the floor is lava");   (nothing catches it)
void twl_Object_o_game_Step_1(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_o_game_Step_1", self);
    frame.Line(9);
    RValue text = twl::Str("the floor is lava"), scratch;
    twl::Call(self, other, scratch, f_tg_fail, {&text});
}

// ===========================================================================
// The compiled-script table (in code-index order) and the linkage function.
// The same table is the manifest of the script chunk: each "twl_Script_"
// entry is a script, in table order; `statics` sets the statics bit.

struct ManifestEntry {
    CompiledScriptEntry entry;
    bool statics;
};
#define TG_ENTRY(fn, record, statics) \
    {{#fn, reinterpret_cast<void*>(&fn), &record}, statics}
const ManifestEntry kManifest[] = {
    TG_ENTRY(twl_GlobalScript_game_init, r_game_init, false),
    TG_ENTRY(twl_Script_greet, r_greet, false),
    TG_ENTRY(twl_Script_welcome, r_welcome, false),
    TG_ENTRY(twl_Script_next_ticket, r_next_ticket, true),
    TG_ENTRY(twl_Script_take_damage, r_take_damage, false),
    TG_ENTRY(twl_Script_Enemy, r_Enemy, true),
    TG_ENTRY(twl_Script_run_turn, r_run_turn, false),
    TG_ENTRY(twl_Script_resolve_attack, r_resolve_attack, false),
    TG_ENTRY(twl_Script_apply_damage, r_apply_damage, false),
    TG_ENTRY(twl_Script_countdown, r_countdown, false),
    TG_ENTRY(twl_Script_on_crash, r_on_crash, false),
    TG_ENTRY(twl_Script_poke_all, r_poke_all, false),
    TG_ENTRY(twl_Script_add_numbers, r_add_numbers, false),
    TG_ENTRY(twl_Script_strike, r_strike, false),
    TG_ENTRY(twl_Script_safe_countdown, r_safe_countdown, false),
    TG_ENTRY(twl_Script_call_missing, r_call_missing, false),
    TG_ENTRY(twl_Script_install_crash_handler, r_install_crash_handler, false),
    TG_ENTRY(twl_Object_o_player_Create_0, r_player_create, false),
    TG_ENTRY(twl_Object_o_spawner_Step_0, r_spawner_step, false),
    TG_ENTRY(twl_Object_o_game_Step_0, r_game_step, false),
    TG_ENTRY(twl_Object_o_game_Step_1, r_game_step_crash, false),
};
#undef TG_ENTRY
constexpr int kEntryCount = static_cast<int>(sizeof kManifest / sizeof kManifest[0]);
CompiledScriptEntry g_scriptTable[kEntryCount];

int TestGame_Link(CompiledCodeLinkage* linkage) {
    for (int i = 0; i < kEntryCount; ++i) g_scriptTable[i] = kManifest[i].entry;
    linkage->embeddedData = nullptr;
    linkage->embeddedSize = 0;
    linkage->globalCount = 20;
    linkage->instanceVariableCount = 32;
    linkage->scriptEntryCount = kEntryCount;
    linkage->variables = g_variables;
    linkage->functions = g_functions;
    linkage->scripts = g_scriptTable;
    linkage->traceHead = &g_pStackTraceHead;
    return 0;
}

// The ids the compiled half starts with, put back before each load.
void ResetRecords() {
    for (CompiledNameRecord** p = g_variables; *p != nullptr; ++p) (*p)->id = -1;
    for (CompiledNameRecord** p = g_functions; *p != nullptr; ++p) (*p)->id = 0;
    for (int i = 0; i < kEntryCount; ++i) kManifest[i].entry.record->id = 100000 + i;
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
const WithWorldAccess kWorld{ForEachRoomInstance, ObjectExists, ForEachObjectInstance, FindInstance, InstanceFlagsOf};

// ===========================================================================
// The fixture: start-up and loading in the loader's order, then a room.

class TestGame : public ::testing::Test {
protected:
    void SetUp() override {
        Run_SetRunning(false);
        Error_SetHeadless(true);
        Error_ClearAborting();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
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
        ResetRecords();
        global = LoadLinkageWithGlobal(TestGame_Link);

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
            twl::Set(room[i].instance, v_name, twl::Str(names[i]));
            twl::Set(room[i].instance, v_hp, RValue(3.0));
        }
        twl::Set(spawner, v_hits, RValue(0.0));
    }

    void TearDown() override {
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        EXPECT_EQ(g_CompiledDepth, 0);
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
    EXPECT_EQ(g_CompiledDepth, 0);
    EXPECT_EQ(g_pStackTraceHead, nullptr);

    // The game goes on normally afterwards.
    twl_Script_welcome(game, nullptr, result, 0, nullptr);
    EXPECT_EQ(Text(result), "Hello, Cy");
}

}  // namespace
