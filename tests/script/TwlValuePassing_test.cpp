// Values through calls of game code on the layer: arguments are read in place
// from the caller, results come back without copies, and `+=` on a string
// grows its text in place when one value holds it. None of that may change
// what a script sees: every holder keeps its value and its count, a shared
// string or array is left as it was, and errors inside nested calls keep
// their exact text and trace.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Operators.h"
#include "datawriter/DataWriter.h"
#include "script/Error.h"
#include "twl/Twl.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

namespace TwlValuePassing_test {

using namespace twl;

namespace {

constexpr int OBJ_HOLDER = 0;
constexpr int HOLDER_ID = 100001;

TWL_VARIABLE(kept);
TWL_VARIABLE(hp);
TWL_VARIABLE(text);
TWL_VARIABLE(message);
TWL_VARIABLE(stacktrace);
TWL_VARIABLE(pre);
TWL_VARIABLE(mid);
TWL_VARIABLE(list);

// function identity(v) { return v; }
TWL_SCRIPT(twl_Script_identity, 1) { return Arg(0); }

// function add1(v) { return v + 1; }
TWL_SCRIPT(twl_Script_add1, 2) {
    Line(1);
    return Arg(0) + 1;
}

// function keep(v) { kept = v; return v; }
TWL_SCRIPT(twl_Script_keep, 3) {
    Line(1);
    me[kept] = Arg(0);
    return Arg(0);
}

// function overwrite(v) { hp = 99; return v; }: v was read from hp by the caller.
TWL_SCRIPT(twl_Script_overwrite, 4) {
    Line(1);
    me[hp] = 99;
    return Arg(0);
}

// function keep_and_write(a) { kept = a; kept[0] = 9; return kept; }
TWL_SCRIPT(twl_Script_keep_and_write, 5) {
    Line(1);
    me[kept] = Arg(0);
    Line(2);
    me[kept][0] = 9;
    return me[kept];
}

// function bad_add(v) { return v + [1]; }   (line 6): a number plus an array raises.
TWL_SCRIPT(twl_Script_bad_add, 6) {
    Line(6);
    return Arg(0) + Array{1};
}

// function pass_on(v) { return bad_add(v) + 1; }   (line 3)
TWL_SCRIPT(twl_Script_pass_on, 7) {
    Line(3);
    return Call(twl_Script_bad_add, Arg(0)) + 1;
}

// function count_down(n) { return n <= 0 ? 0 : count_down(n - 1) + 1; }
TWL_SCRIPT(twl_Script_count_down, 8) {
    Line(2);
    if (Arg(0) <= 0) return 0;
    return Call(twl_Script_count_down, Arg(0) - 1) + 1;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object holder;
    holder.name = "obj_holder";
    twdata::AddObjects(w, {holder});
    twdata::Room room;
    room.name = "rm_only";
    room.speed = 60;
    room.instances = {{.x = 0, .y = 0, .object = OBJ_HOLDER, .id = HOLDER_ID}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class TwlValuePassing : public WorldGameTest {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        self = Instance_FindById(HOLDER_ID);
        ASSERT_NE(self, nullptr);
    }
    void TearDown() override {
        CompiledLinkage_SetStackLimit(COMPILED_STACK_LIMIT_DEFAULT);
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        WorldGameTest::TearDown();
    }
    // Runs body as the body of a compiled function with self as its self,
    // so that Call and the variable proxies work as in game code.
    void InBody(const std::function<void(ScriptCode&)>& body) {
        RValue result;
        TwlScriptFrame frame("twl_test_body", self, result);
        ScriptCode code(frame, self, nullptr, kept.record, 0, nullptr);
        body(code);
    }
    CInstance* self = nullptr;
};

std::string TextOf(const Value& v) { return v.Kind() == VALUE_STRING ? v.AsString() : "<not a string>"; }

// Values of every kind sent through a call and assigned back, many times:
// the value, its record and its count are those of the value sent.
TEST_F(TwlValuePassing, ValuesSentThroughCallsComeBackWithTheirRecordsAndCounts) {
    struct Case {
        const char* name;
        std::function<Value()> make;
    };
    const Case cases[] = {
        {"number", [] { return Value(2.5); }},
        {"int64", [] { return Int64(1LL << 40); }},
        {"string", [] { return Value(std::string("words").c_str()); }},
        {"array", [] { return Value(Array{1, 2, 3}); }},
        {"struct", [] { return Value(Struct{{"a", 1}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t stringsBefore = RefString_LiveCount();
        InBody([&](ScriptCode& code) {
            Value x = c.make();
            const Value before = x;  // a second holder, read after the calls
            const int32_t count = x.Kind() == VALUE_STRING ? x.str->refCount.load()
                                  : x.Kind() == VALUE_ARRAY ? x.arr->refCount
                                                            : 0;
            for (int i = 0; i < 100; ++i) x = code.Call(twl_Script_identity, x);
            EXPECT_EQ(x.Kind(), before.Kind());
            EXPECT_EQ(x.bits, before.bits) << "the same number, record or object";
            EXPECT_TRUE(x == before);
            if (x.Kind() == VALUE_STRING) {
                EXPECT_EQ(x.str->refCount.load(), count) << "no call kept or dropped a count";
                EXPECT_EQ(count, 2) << "x and before";
                EXPECT_STREQ(before.AsString(), "words");
            }
            if (x.Kind() == VALUE_ARRAY) {
                EXPECT_EQ(x.arr->refCount, count) << "no call kept or dropped a count";
            }
        });
        EXPECT_EQ(RefString_LiveCount(), stringsBefore) << "no string record left behind";
    }
}

// Arithmetic results passed from call to call: a number grows by one per
// call; a string operand goes through the runtime's operator and the
// caller's own copy is untouched.
TEST_F(TwlValuePassing, ResultsOfOperatorsPassFromCallToCall) {
    InBody([&](ScriptCode& code) {
        Value x = 0;
        for (int i = 0; i < 1000; ++i) x = code.Call(twl_Script_add1, x);
        EXPECT_EQ(x.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(x.real, 1000.0);

        // Other kinds: the result the runtime's operator gives for the same operands.
        for (const Value& start : {Int64(5), Int32(-3), Value(true), Value("s")}) {
            Value got = start;
            Value expected = start;
            try {
                expected = Value(RValue_AddValueValue(start, Value(1)));
            } catch (const Exception&) {
                EXPECT_THROW(code.Call(twl_Script_add1, start), Exception);
                continue;
            }
            got = code.Call(twl_Script_add1, got);
            EXPECT_EQ(got.Kind(), expected.Kind());
            EXPECT_EQ(got.bits, expected.bits);
        }
    });
}

// An argument read from a variable is the value at the call: the callee
// changing the variable does not change what it reads as its argument.
TEST_F(TwlValuePassing, AnArgumentReadFromAVariableIsTheValueAtTheCall) {
    InBody([&](ScriptCode& code) {
        code.me[hp] = 5;
        const Value got = code.Call(twl_Script_overwrite, code.me[hp]);
        EXPECT_TRUE(got == 5);
        EXPECT_TRUE(code.me[hp] == 99);
        code.me[text] = "old";
        code.me[hp] = code.me[text];
        const Value text2 = code.Call(twl_Script_overwrite, code.me[hp]);
        EXPECT_EQ(TextOf(text2), "old");
    });
}

// A string held by two values is never grown in place: appending through
// one leaves the other as it was, whichever way the second holder was made;
// one held alone grows and reads right at every length.
TEST_F(TwlValuePassing, AppendingToASharedStringLeavesTheOtherHolderAlone) {
    struct Case {
        const char* name;
        // Makes a second holder of s; returns it as read afterwards.
        std::function<Value(ScriptCode&, Value& s)> share;
    };
    const Case cases[] = {
        {"copied into a local", [](ScriptCode&, Value& s) { return s; }},
        {"kept by a callee", [](ScriptCode& code, Value& s) {
             code.Call(twl_Script_keep, s);
             return Value(code.me[kept]);
         }},
        {"returned by a callee", [](ScriptCode& code, Value& s) { return code.Call(twl_Script_identity, s); }},
        {"stored in a variable", [](ScriptCode& code, Value& s) {
             code.me[text] = s;
             return Value(code.me[text]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InBody([&](ScriptCode& code) {
            Value s = "ab";
            s += "x";  // a record held by s alone
            const Value other = c.share(code, s);
            s += "c";
            EXPECT_EQ(TextOf(s), "abxc");
            EXPECT_EQ(TextOf(other), "abx") << "the other holder keeps its text";
            EXPECT_EQ(s.str->refCount.load(), 1);
        });
    }
    InBody([&](ScriptCode& code) {
        // Alone: grows where it is; every length reads back exactly.
        code.me[text] = "";
        std::string expected;
        for (int i = 0; i < 3000; ++i) {
            const char piece[2] = {static_cast<char>('a' + i % 26), 0};
            code.me[text] += piece;
            expected += piece;
            if (i % 97 == 0 || i == 2999) {
                const Value now = code.me[text];
                ASSERT_EQ(TextOf(now), expected) << "after " << i + 1 << " appends";
                ASSERT_EQ(now.str->Length(), static_cast<int32_t>(expected.size()));
            }
        }
        // Doubled onto itself, through its own text.
        Value s = code.me[text];
        code.me[text] = Value();
        s += s;
        EXPECT_EQ(TextOf(s), expected + expected);
        // A second holder released again: the one left may grow in place.
        Value t = "q";
        t += "r";
        { const Value held = t; }
        const RefString* record = t.str;
        t += "s";
        EXPECT_EQ(TextOf(t), "qrs");
        EXPECT_EQ(t.str, record) << "held alone again, the record itself grew";
    });
}

// An array passed to a callee that keeps it and writes an element: the
// writer's array holds the write, and whether the caller's array was copied
// or shared, each array is counted once for every value that holds it.
TEST_F(TwlValuePassing, AnArrayChangedByTheCalleeIsCountedByEveryHolder) {
    InBody([&](ScriptCode& code) {
        Value a = Array{1, 2, 3};
        const int32_t count = a.arr->refCount;  // what the caller's holders give it
        const Value written = code.Call(twl_Script_keep_and_write, a);
        const Value inVariable = code.me[kept];
        ASSERT_EQ(written.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        ASSERT_EQ(inVariable.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        EXPECT_EQ(inVariable.arr->GetItem(0)->real, 9.0);
        EXPECT_EQ(written.arr, inVariable.arr);
        if (a.arr == inVariable.arr) {
            EXPECT_EQ(a.arr->GetItem(0)->real, 9.0);
            EXPECT_EQ(a.arr->refCount, count + 3) << "and the variable, written and inVariable";
        } else {
            EXPECT_EQ(a.arr->GetItem(0)->real, 1.0) << "the caller's copy is untouched";
            EXPECT_EQ(a.arr->refCount, count);
            EXPECT_EQ(inVariable.arr->refCount, 3) << "the variable, written and inVariable";
        }
        EXPECT_EQ(a.arr->GetItem(1)->real, 2.0);
    });
}

std::vector<std::string> TraceLines(const Exception& e) {
    std::vector<std::string> lines;
    const Value trace = Member(e.value, stacktrace);
    if (trace.Kind() != VALUE_ARRAY) return lines;
    for (int i = 0; i < trace.arr->GetLength(); ++i) lines.emplace_back(trace.arr->GetItem(i)->AsString());
    return lines;
}

// An operator's error inside a nested call: the runtime's own message, and
// the trace of the calls still running, innermost first, at their lines.
TEST_F(TwlValuePassing, AnOperatorErrorInANestedCallKeepsItsTextAndTrace) {
    // The message the runtime's operator gives for the same operands.
    std::string expectedMessage;
    {
        RValue left(4.0);
        Array right{1};
        try {
            RValue sum = RValue_AddValueValue(left, right);
            FAIL() << "a number plus an array did not raise";
        } catch (const Exception& e) {
            expectedMessage = Value(Member(e.value, message)).AsString();
        }
    }
    ASSERT_FALSE(expectedMessage.empty());
    RValue result;
    RValue four(4.0);
    RValue* args[] = {&four};
    try {
        twl_Script_pass_on(self, nullptr, result, 1, args);
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_EQ(Value(Member(e.value, message)).AsString(), expectedMessage);
        EXPECT_EQ(TraceLines(e), (std::vector<std::string>{"twl_Script_bad_add (line 6)", "twl_Script_pass_on (line 3)"}));
    }
    EXPECT_EQ(four.real, 4.0) << "the caller's argument is untouched";
}

// Recursion passes values down and back through every level; past the
// native stack limit it stops with the stack-overflow error, and the chain is
// the caller's again.
TEST_F(TwlValuePassing, RecursionPassesValuesAndStopsAtTheDepthLimit) {
    RValue result;
    RValue n(200.0);
    RValue* args[] = {&n};
    twl_Script_count_down(self, nullptr, result, 1, args);
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(result.real, 200.0);

    CompiledLinkage_SetStackLimit(64 * 1024);
    RValue deep(1e9);
    args[0] = &deep;
    try {
        twl_Script_count_down(self, nullptr, result, 1, args);
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(Value(Member(e.value, message)).AsString(), "Stack overflow detected - twl_Script_count_down");
    }
    EXPECT_EQ(g_pStackTraceHead, nullptr);
}

// The value of one literal, made at one place of the code as a loop makes it.
Value GameLiteral() { return Value("a literal of game code"); }

// A literal's value is made once: every later use shares its record and makes
// no string. Growing or joining a value made from it makes a string of its
// own, and the literal reads the same ever after.
TEST_F(TwlValuePassing, ALiteralIsMadeOnceAndSharedByEveryUse) {
    InBody([&](ScriptCode& code) {
        const Value first = GameLiteral();
        const int64_t live = RefString_LiveCount();
        for (int i = 0; i < 100; ++i) {
            const Value again = GameLiteral();
            ASSERT_EQ(again.str, first.str) << "use " << i;
        }
        EXPECT_EQ(RefString_LiveCount(), live) << "no string made per use";

        Value grown = GameLiteral();
        grown += "!";
        const Value joined = GameLiteral() + "?";
        code.me[text] = GameLiteral();
        code.me[text] += "#";
        code.me[hp] = GameLiteral();
        code.me[hp] += code.me[hp];
        EXPECT_EQ(TextOf(grown), "a literal of game code!");
        EXPECT_EQ(TextOf(joined), "a literal of game code?");
        EXPECT_EQ(TextOf(code.me[text]), "a literal of game code#");
        EXPECT_EQ(TextOf(code.me[hp]), "a literal of game codea literal of game code");
        EXPECT_EQ(TextOf(GameLiteral()), "a literal of game code") << "the literal itself is never grown";
        EXPECT_EQ(TextOf(first), "a literal of game code");
        EXPECT_EQ(GameLiteral().str, first.str);
    });
}

// Strings joined as game code joins them: a temporary on the left is
// extended where it is when nothing else holds it, never when something
// does; a string made for the statement moves into its variable. The
// variables read back their own texts, and each holder keeps its own.
TEST_F(TwlValuePassing, JoinedStringsLeaveEveryOtherHolderAlone) {
    InBody([&](ScriptCode& code) {
        code.me[pre] = "spr_";
        code.me[mid] = "hero";
        for (int i = 0; i < 3; ++i) {
            code.me[text] = code.me[pre] + code.me[mid] + ".png";
            code.me[kept] = "STAGE " + code.me[mid] + "/" + code.me[pre];
        }
        EXPECT_EQ(TextOf(code.me[text]), "spr_hero.png");
        EXPECT_EQ(TextOf(code.me[kept]), "STAGE hero/spr_");
        EXPECT_EQ(TextOf(code.me[pre]), "spr_");
        EXPECT_EQ(TextOf(code.me[mid]), "hero");

        // A temporary that shares its record with a variable is not extended.
        const Value copy = code.me[pre] + "x";
        EXPECT_EQ(TextOf(copy), "spr_x");
        EXPECT_EQ(TextOf(code.me[pre]), "spr_");
        // A temporary held alone is extended in place.
        Value alone = code.me[pre] + code.me[mid];
        const RefString* record = alone.str;
        const Value longer = std::move(alone) + "!";
        EXPECT_EQ(longer.str, record);
        EXPECT_EQ(TextOf(longer), "spr_hero!");

        // The move into a variable: one that held a number, a string, an
        // array (which the full write replaces), and an element.
        code.me[hp] = 3;
        code.me[hp] = code.me[mid] + "!";
        EXPECT_EQ(TextOf(code.me[hp]), "hero!");
        const Value held = code.me[hp];
        code.me[hp] = code.me[pre] + "?";
        EXPECT_EQ(TextOf(held), "hero!") << "a reader of the old string keeps it";
        EXPECT_EQ(TextOf(code.me[hp]), "spr_?");
        code.me[list] = Array{1, 2};
        code.me[list] = code.me[mid] + "s";
        EXPECT_EQ(TextOf(code.me[list]), "heros");
        code.me[list] = Array{1, 2};
        code.me[list][1] = code.me[mid] + "t";
        const Value element = code.me[list][1];
        EXPECT_EQ(TextOf(element), "herot");
    });
}

// A statement run again and again takes its variable's slot without looking
// it up, and looks it up again whenever self is another object or self's
// variables were rearranged: every element lands in the one array, and a
// `with` block reads each target's own variable.
TEST_F(TwlValuePassing, ARepeatedStatementFollowsItsVariableWhereverItLies) {
    InBody([&](ScriptCode& code) {
        code.me[list] = Array{};
        for (int i = 0; i < 300; ++i) {
            code.me[list][i] = i;
            if (i % 16 == 0) {
                // A new variable of self now and then: its variables grow and move.
                RValue one(1.0);
                const std::string name = "spread_" + std::to_string(i);
                Variable_SetValue(code.me.Object(), Variable_GetOrAddId(name.c_str()), VARIABLE_ARRAY_INDEX_NONE,
                                  &one);
            }
        }
        Value sum = 0;
        for (int i = 0; i < 300; ++i) sum += code.me[list][i];
        EXPECT_EQ(sum.real, 299.0 * 300.0 / 2.0);
        const Value all = code.me[list];
        ASSERT_EQ(all.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        EXPECT_EQ(all.arr->length, 300);

        code.me[hp] = 100;
        const Value a = Struct{{"hp", 1}};
        const Value b = Struct{{"hp", 2}};
        Value seen = 0;
        for (int k = 0; k < 3; ++k) {
            for ([[maybe_unused]] CInstance* t : code.With(a)) seen += code.me[hp];
            for ([[maybe_unused]] CInstance* t : code.With(b)) seen += code.me[hp];
            seen += code.me[hp];
        }
        EXPECT_EQ(seen.real, 3.0 * (1 + 2 + 100));
    });
}

// `value += variable` reads a plain number where it lies; whatever else the
// variable or element holds, or when it cannot be read, the result (or the
// error) is the one reading it into a value first gives.
TEST_F(TwlValuePassing, AddingAVariableGivesWhatAddingItsValueGives) {
    struct Case {
        const char* name;
        std::function<void(ScriptCode&)> set;
        Value start;
        int index;  // -1: the whole variable
    };
    const Case cases[] = {
        {"number", [](ScriptCode& c) { c.me[kept] = 2.5; }, Value(1), -1},
        {"number element", [](ScriptCode& c) { c.me[kept] = Array{1, 2, 3}; }, Value(1), 2},
        {"string element", [](ScriptCode& c) { c.me[kept] = Array{1, "x"}; }, Value("a"), 1},
        {"string onto a number", [](ScriptCode& c) { c.me[kept] = "7"; }, Value(1), -1},
        {"int64", [](ScriptCode& c) { c.me[kept] = Int64(40); }, Value(2), -1},
        {"bool", [](ScriptCode& c) { c.me[kept] = true; }, Value(2), -1},
        {"onto a string", [](ScriptCode& c) { c.me[kept] = 3; }, Value("s"), -1},
        {"element past the end", [](ScriptCode& c) { c.me[kept] = Array{1}; }, Value(1), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InBody([&](ScriptCode& code) {
            c.set(code);
            Value direct = c.start;
            Value viaValue = c.start;
            bool directThrew = false;
            bool valueThrew = false;
            try {
                if (c.index < 0)
                    direct += code.me[kept];
                else
                    direct += code.me[kept][c.index];
            } catch (const Exception&) {
                directThrew = true;
            }
            try {
                const Value read = c.index < 0 ? Value(code.me[kept]) : Value(code.me[kept][c.index]);
                viaValue += read;
            } catch (const Exception&) {
                valueThrew = true;
            }
            EXPECT_EQ(directThrew, valueThrew);
            EXPECT_EQ(direct.Kind(), viaValue.Kind());
            if (direct.Kind() == VALUE_STRING) {
                EXPECT_EQ(TextOf(direct), TextOf(viaValue));
            } else {
                EXPECT_EQ(direct.bits, viaValue.bits);
            }
            Value less = c.start;
            Value lessViaValue = c.start;
            try {
                if (c.index < 0) less -= code.me[kept];
            } catch (const Exception&) {
            }
            try {
                if (c.index < 0) lessViaValue -= Value(code.me[kept]);
            } catch (const Exception&) {
            }
            EXPECT_EQ(less.Kind(), lessViaValue.Kind());
            if (less.Kind() != VALUE_STRING) {
                EXPECT_EQ(less.bits, lessViaValue.bits);
            }
        });
    }
}

}  // namespace

}  // namespace TwlValuePassing_test
