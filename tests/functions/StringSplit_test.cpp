// Joining, splitting, trimming and per-character iteration of script text,
// called by name through the builtin table the way compiled code calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "support/MathFamily.h"
#include "support/Values.h"

namespace StringSplit_test {

namespace {

using testvalues::Num;
using testvalues::Str;
using testvalues::Undef;

using Texts = std::vector<std::string>;

// A script array of strings.
RValue StrArray(const Texts& texts) {
    // Each slot is initialised in place from c_str(), so a text stops at its first null byte. An
    // empty list gives an array of length 0, which the cases for empty delimiter and trim lists
    // use.
    RValue v = testvalues::Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) RValue_InitString(&v.arr->items[i], texts[i].c_str());
    return v;
}

// The texts of an array of strings; a non-string element fails the test.
Texts TextsOf(const RValue& v) {
    // A value of another kind gives an empty list, which could equal an expected empty result; the
    // kind check is what makes such a test fail.
    Texts out;
    EXPECT_EQ(v.Kind(), uint32_t(VALUE_ARRAY));
    if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) return out;
    for (int i = 0; i < v.arr->length; ++i) {
        // The check doesn't stop the loop: a wrong element is reported by index and its text is
        // still collected, so the list keeps its length.
        EXPECT_EQ(v.arr->items[i].Kind(), uint32_t(VALUE_STRING)) << "element " << i;
        out.emplace_back(v.arr->items[i].AsString());
    }
    return out;
}

// The text of a string result; any other kind fails the test.
std::string TextOf(const RValue& v) {
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(v.Kind(), uint32_t(VALUE_STRING));
    return v.AsString();
}

// Argument lists of optional values: a case leaves out what it does not pass.
std::vector<RValue> Args(std::initializer_list<RValue> values) { return std::vector<RValue>(values); }

using StringSplitTest = MathFamilyTest;

// ---- string_split ----

TEST_F(StringSplitTest, SplitCasesGiveTheirSegments) {
    // The arguments run in this order: text, delimiter, flag that removes empty segments, maximum
    // number of splits.
    struct Case {
        const char* what;
        std::vector<RValue> args;
        Texts segments;
    };
    // A maximum counts splits, not segments: 1 on "a,b,c" gives two segments, "a" and "b,c". Three
    // delimiters in "a,,b," give four segments, two of them empty. After "aa" matches at the start
    // of "aaa", the scan goes on behind it, where a single "a" is left. 12.5 is split as its text
    // "12.50". The lead byte F0 announces four bytes but only three are there, so it takes the
    // comma and the "a" with it and nothing is split.
    const std::vector<Case> cases = {
        {"plain", Args({Str("a,b,c"), Str(",")}), {"a", "b", "c"}},
        {"empty text", Args({Str(""), Str(",")}), {""}},
        {"empty text, empties removed", Args({Str(""), Str(","), Num(1)}), {}},
        {"side by side and at the end", Args({Str("a,,b,"), Str(",")}), {"a", "", "b", ""}},
        {"empties removed", Args({Str(",a,,b,"), Str(","), Num(1)}), {"a", "b"}},
        {"maximum 1 keeps the rest whole", Args({Str("a,b,c"), Str(","), Num(0), Num(1)}), {"a", "b,c"}},
        {"maximum 2", Args({Str("a b c d"), Str(" "), Num(0), Num(2)}), {"a", "b", "c d"}},
        {"maximum beyond the splits", Args({Str("a b"), Str(" "), Num(0), Num(9)}), {"a", "b"}},
        {"multi-byte delimiter", Args({Str("\xC3\xA9::\xC3\xBC::"), Str("::")}), {"\xC3\xA9", "\xC3\xBC", ""}},
        {"delimiter longer than the text", Args({Str("ab"), Str("abc")}), {"ab"}},
        {"delimiter is the text", Args({Str("ab"), Str("ab")}), {"", ""}},
        {"matches do not overlap", Args({Str("aaa"), Str("aa")}), {"", "a"}},
        {"number text", Args({Num(12.5), Str(".")}), {"12", "50"}},
        // The scan steps by whole characters: a delimiter equal to the
        // middle byte of a character never matches inside it.
        {"no match inside a character", Args({Str("\xE2\x82\xAC" "x"), Str("\x82")}), {"\xE2\x82\xAC" "x"}},
        {"character cut short at the end", Args({Str("a,\xE2"), Str(",")}), {"a", "\xE2"}},
        {"character cut short before a delimiter", Args({Str("\xF0,a"), Str(",")}), {"\xF0,a"}},
    };
    for (const Case& c : cases) {
        RValue r = CallArgs("string_split", c.args);
        // The case name goes into the failure output, as the loop would otherwise not show which
        // row failed.
        EXPECT_EQ(TextsOf(r), c.segments) << c.what;
        EXPECT_EQ(RaisedError(), "") << c.what;
    }
}

// Argument zero is a number on purpose: a result holding the string "5.50" would show that it had
// been converted on the way.
TEST_F(StringSplitTest, SplitWithoutSplittingHoldsArgumentZeroAsPassed) {
    struct Case {
        const char* what;
        std::vector<RValue> args;
    };
    // In the last two rows the delimiter "5" does occur in "5.50" and would give "", "." and "0",
    // so it is the maximum of zero or less alone that prevents the split.
    const std::vector<Case> cases = {
        {"empty delimiter", Args({Num(5.5), Str("")})},
        {"maximum 0", Args({Num(5.5), Str("5"), Num(0), Num(0)})},
        {"negative maximum", Args({Num(5.5), Str("5"), Num(0), Num(-3)})},
    };
    for (const Case& c : cases) {
        RValue r = CallArgs("string_split", c.args);
        // These two checks must be fatal, since the lines below read r.arr and its first element.
        // A failure ends the whole test, not just this case.
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_ARRAY)) << c.what;
        ASSERT_EQ(r.arr->length, 1) << c.what;
        EXPECT_EQ(r.arr->items[0].Kind(), uint32_t(VALUE_NUMBER)) << c.what;
        EXPECT_EQ(r.arr->items[0].real, 5.5) << c.what;
    }
    // The same rule for a string argument, and for the variant with a delimiter array, where a
    // maximum of 0 also leaves the text in one piece.
    RValue r = Call("string_split", {Str("a,b"), Str("")});
    EXPECT_EQ(TextsOf(r), Texts{"a,b"});
    r = Call("string_split_ext", {Str("a,b"), StrArray({","}), Num(0), Num(0)});
    EXPECT_EQ(TextsOf(r), Texts{"a,b"});
}

TEST_F(StringSplitTest, SplitResultsAreNewArraysOfTheCurrentOwner) {
    ZVObjectBase* owner = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    // CurrentArrayOwner is global, so its old value is put back before the first ASSERT; a fatal
    // failure returns at once and would otherwise leave this test's owner set for later tests.
    ZVObjectBase* saved = CurrentArrayOwner;
    CurrentArrayOwner = owner;
    RValue a = Call("string_split", {Str("x y"), Str(" ")});
    RValue b = Call("string_split_ext", {Str("x y"), StrArray({" "})});
    // The empty delimiter takes the path that doesn't split, so that path's array is checked for
    // its owner too.
    RValue c = Call("string_split", {Str("x y"), Str("")});
    CurrentArrayOwner = saved;
    for (const RValue* v : {&a, &b, &c}) {
        ASSERT_EQ(v->Kind(), uint32_t(VALUE_ARRAY));
        EXPECT_EQ(v->arr->owner, owner);
    }
    // Both arrays are still alive here, so different addresses prove that they are different
    // arrays. The same holds for the two "x" strings compared next.
    EXPECT_NE(a.arr, b.arr);
    // Each segment is a string of its own.
    EXPECT_NE(a.arr->items[0].str, b.arr->items[0].str);
}

TEST_F(StringSplitTest, SplitWithoutADelimiterIsAnError) {
    RValue r = Call("string_split", {Str("a,b")});
    EXPECT_EQ(RaisedError(), "string_split :: function expects 2 to 4 arguments");
    // TextsOf also checks the kind, so this asks for an empty array after the error, not for
    // undefined.
    EXPECT_EQ(TextsOf(r), Texts{});
}

// ---- string_split_ext ----

TEST_F(StringSplitTest, SplitExtCasesGiveTheirSegments) {
    // Same argument order as string_split, with an array of delimiters in second place.
    struct Case {
        const char* what;
        std::vector<RValue> args;
        Texts segments;
    };
    // At each position the delimiters are tried in array order and the first match is taken. For
    // "a<>b" the list "<", "<>" matches "<" and leaves ">b", while the reverse order takes both
    // characters and leaves "b". In "a;;b;" the three-character delimiter can't fit at the final
    // ";", yet the shorter one behind it is still tried. ",a;,b;" has five segments, three of them
    // empty, so removing empties leaves "a" and "b".
    const std::vector<Case> cases = {
        {"two delimiters", Args({Str("a,b;c"), StrArray({",", ";"})}), {"a", "b", "c"}},
        {"the earliest in the array wins, not the longest", Args({Str("a<>b"), StrArray({"<", "<>"})}), {"a", ">b"}},
        {"the longer one first", Args({Str("a<>b"), StrArray({"<>", "<"})}), {"a", "b"}},
        {"empty array", Args({Str("a,b"), StrArray({})}), {"a,b"}},
        {"only empty delimiters", Args({Str("a,b"), StrArray({"", ""})}), {"a,b"}},
        {"empty delimiters are skipped", Args({Str("a,b"), StrArray({"", ","})}), {"a", "b"}},
        {"a delimiter too long for the rest is skipped", Args({Str("a;;b;"), StrArray({";;;", ";"})}), {"a", "", "b", ""}},
        {"empties removed", Args({Str(",a;,b;"), StrArray({",", ";"}), Num(1)}), {"a", "b"}},
        {"maximum 1", Args({Str("a,b;c"), StrArray({",", ";"}), Num(0), Num(1)}), {"a", "b;c"}},
        {"empty text", Args({Str(""), StrArray({","})}), {""}},
        {"empty text, empties removed", Args({Str(""), StrArray({","}), Num(1)}), {}},
        {"no match inside a character", Args({Str("\xE2\x82\xAC" "x"), StrArray({"\x82", "\xAC"})}), {"\xE2\x82\xAC" "x"}},
        {"character cut short at the end", Args({Str("a,\xE2"), StrArray({",", "\xE2\x82\xAC"})}), {"a", "\xE2"}},
    };
    for (const Case& c : cases) {
        RValue r = CallArgs("string_split_ext", c.args);
        EXPECT_EQ(TextsOf(r), c.segments) << c.what;
        EXPECT_EQ(RaisedError(), "") << c.what;
    }
    // Delimiters that are not strings count by their text.
    RValue numbers = ArrayValue({1, 2});
    // The numbers 1 and 2 act as the delimiters "1" and "2".
    RValue r = Call("string_split_ext", {Str("a1b2c"), numbers});
    EXPECT_EQ(TextsOf(r), (Texts{"a", "b", "c"}));
}

TEST_F(StringSplitTest, SplitExtWithoutAnArrayRaisesAndGivesAnEmptyArray) {
    // A second argument of the wrong kind and a missing one are told apart neither by the message
    // nor by the result.
    for (const std::vector<RValue>& args : {Args({Str("a,b"), Str(",")}), Args({Str("a,b")})}) {
        RValue r = CallArgs("string_split_ext", args);
        EXPECT_EQ(RaisedError(), "string_split_ext :: argument 1 is not an array");
        EXPECT_EQ(TextsOf(r), Texts{});
    }
}

// ---- joining and concatenation ----

TEST_F(StringSplitTest, JoinAndConcatOfArguments) {
    // For string_join the first argument is the separator and the rest are the items; for
    // string_concat every argument is an item.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* text;
    };
    // Separators stand between items even when the items are empty, so two empty strings joined
    // with "-" give "-". A separator that is a number counts by its text, hence "a0b". Whole
    // numbers appear without decimals, 2.5 as "2.50".
    const std::vector<Case> cases = {
        {"string_join", Args({}), ""},
        {"string_join", Args({Str(",")}), ""},
        {"string_join", Args({Str(","), Num(1)}), "1"},
        {"string_join", Args({Str(", "), Str("a"), Num(2.5), Str("c")}), "a, 2.50, c"},
        {"string_join", Args({Str(""), Str("a"), Str("b")}), "ab"},
        {"string_join", Args({Num(0), Str("a"), Str("b")}), "a0b"},
        {"string_join", Args({Str("-"), Str(""), Str("")}), "-"},
        {"string_concat", Args({Str("a")}), "a"},
        {"string_concat", Args({Str("a"), Num(1), Num(2.5), Str("\xC3\xA9")}), "a12.50\xC3\xA9"},
        {"string_concat", Args({Str(""), Str("")}), ""},
    };
    for (const Case& c : cases) {
        RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(TextOf(r), c.text) << c.name << " with " << c.args.size() << " arguments";
        EXPECT_EQ(RaisedError(), "") << c.name;
    }
    // Without arguments string_concat raises, whereas string_join, in the first row above, quietly
    // gives the empty string.
    RValue r = Call("string_concat");
    EXPECT_EQ(RaisedError(), "string_concat :: needs at least 1 argument to operate on");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(StringSplitTest, ConcatExtAndJoinExtVisitTheirRange) {
    struct Case {
        std::vector<RValue> range;  // offset and length as passed
        const char* concat;
        const char* joined;  // with "-"
    };
    // The offset counts from 0, and a negative one counts from the end: -2 of four elements is
    // index 2. A negative length walks backwards, so -1 with -2 visits "d", then "c". Fractions
    // are cut off, 1.9 and 2.9 acting as 1 and 2. A walk ends at the edge of the array: 2 with -10
    // gives only "c", "b", "a". An offset too far before the start becomes 0.
    const std::vector<Case> cases = {
        {Args({}), "abcd", "a-b-c-d"},
        {Args({Num(1)}), "bcd", "b-c-d"},
        {Args({Num(1), Num(2)}), "bc", "b-c"},
        {Args({Num(1.9), Num(2.9)}), "bc", "b-c"},
        {Args({Num(-1), Num(-2)}), "dc", "d-c"},
        {Args({Num(2), Num(-10)}), "cba", "c-b-a"},
        {Args({Num(-10)}), "abcd", "a-b-c-d"},
        {Args({Num(-2)}), "cd", "c-d"},
        {Args({Num(1), Num(0)}), "", ""},
        {Args({Num(4)}), "", ""},
        {Args({Num(10), Num(3)}), "", ""},
        // From the end position a backward walk starts at the last element
        // and takes one element fewer.
        {Args({Num(4), Num(-2)}), "d", "d"},
        {Args({Num(10), Num(-10)}), "dcba", "d-c-b-a"},
    };
    // One array serves all rows and both functions, so the expected texts also rely on the calls
    // leaving its elements as they are.
    const RValue array = StrArray({"a", "b", "c", "d"});
    for (const Case& c : cases) {
        // The range follows the array in both lists, but the separator comes first for
        // string_join_ext, which moves its array and range one place to the right.
        std::vector<RValue> concatArgs = {array};
        std::vector<RValue> joinArgs = {Str("-"), array};
        for (const RValue& v : c.range) {
            concatArgs.push_back(v);
            joinArgs.push_back(v);
        }
        // The number of range values is tested before they are read, because a row may hold none,
        // one or two.
        const std::string label = c.range.empty()   ? "defaults"
                                  : c.range.size() == 1 ? "offset " + std::to_string(c.range[0].real)
                                                        : "offset " + std::to_string(c.range[0].real) + " length " +
                                                              std::to_string(c.range[1].real);
        EXPECT_EQ(TextOf(CallArgs("string_concat_ext", concatArgs)), c.concat) << label;
        EXPECT_EQ(RaisedError(), "") << label;
        EXPECT_EQ(TextOf(CallArgs("string_join_ext", joinArgs)), c.joined) << label;
        EXPECT_EQ(RaisedError(), "") << label;
    }
    // Elements of any kind give their text.
    RValue mixed = ArrayValue({1, 2.5});
    // "12.50" is "1" followed by "2.50", not one number; the joined form below shows where the
    // elements meet.
    EXPECT_EQ(TextOf(Call("string_concat_ext", {mixed})), "12.50");
    EXPECT_EQ(TextOf(Call("string_join_ext", {Str(", "), mixed})), "1, 2.50");
    EXPECT_EQ(TextOf(Call("string_join_ext", {Str(", "), StrArray({})})), "");
}

TEST_F(StringSplitTest, ConcatExtAndJoinExtErrors) {
    // Both functions report under the name string_build_ext. The index in the message is the place
    // where each expects its array: 0 for string_concat_ext, 1 for string_join_ext.
    RValue r = Call("string_concat_ext", {Str("abc")});
    EXPECT_EQ(RaisedError(), "string_build_ext :: argument 0 is not an array");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
    r = Call("string_concat_ext");
    EXPECT_EQ(RaisedError(), "string_build_ext :: argument 0 is not an array");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
    r = Call("string_join_ext", {Str(","), Num(3)});
    EXPECT_EQ(RaisedError(), "string_build_ext :: argument 1 is not an array");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
    // Fewer than two arguments: the empty string, no error.
    r = Call("string_join_ext", {Str(",")});
    // The error of the call before must not show up here, so this also checks that a quiet call
    // reads as having no error.
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(TextOf(r), "");
}

// ---- trimming ----

TEST_F(StringSplitTest, TrimmingWhiteSpace) {
    // One text with the results of string_trim, string_trim_start and string_trim_end, in that
    // order.
    struct Case {
        const char* text;
        const char* both;
        const char* start;
        const char* end;
    };
    // U+2010 is a telling choice: its bytes E2 80 90 differ from those of the zero-width space, E2
    // 80 8B, only in the last, so a test of the leading bytes alone would trim it wrongly.
    const Case cases[] = {
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"", "", "", ""},
        {" \t\r\n ", "", "", ""},
        {"x", "x", "x", "x"},
        // No-break space, ideographic space, zero-width space, byte-order mark.
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x8B\xEF\xBB\xBF", "x", "x\xE2\x80\x8B\xEF\xBB\xBF", "\xC2\xA0\xE3\x80\x80x"},
        // U+00E9 and U+2010 are not white space.
        {"\xC3\xA9 \xE2\x80\x90", "\xC3\xA9 \xE2\x80\x90", "\xC3\xA9 \xE2\x80\x90", "\xC3\xA9 \xE2\x80\x90"},
        // A character cut short by the end is its first byte: not white space.
        {" a \xE2\x80", "a \xE2\x80", "a \xE2\x80", " a \xE2\x80"},
        {"\xE2\x80", "\xE2\x80", "\xE2\x80", "\xE2\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOf(Call("string_trim", {Str(c.text)})), c.both) << "[" << c.text << "]";
        EXPECT_EQ(TextOf(Call("string_trim_start", {Str(c.text)})), c.start) << "[" << c.text << "]";
        EXPECT_EQ(TextOf(Call("string_trim_end", {Str(c.text)})), c.end) << "[" << c.text << "]";
    }
    // A number is trimmed as its text and comes back as a string.
    EXPECT_EQ(TextOf(Call("string_trim", {Num(2.5)})), "2.50");
}

TEST_F(StringSplitTest, TrimmingGivenStrings) {
    struct Case {
        const char* text;
        Texts strings;
        const char* both;
        const char* start;
        const char* end;
    };
    // For "xyxzyx" the start loses x, y, x and the end loses x, then y, each stopping at "z". An
    // empty list removes nothing and does not fall back to white space, so " a " stays whole. For
    // "abcab" with "a" before "ab", the start loses only "a" and keeps "bcab", while at the end
    // "a" doesn't match and "ab" is removed, giving "abc".
    const std::vector<Case> cases = {
        {"abXab", {"ab"}, "X", "Xab", "abX"},
        {"xyxzyx", {"x", "y"}, "z", "zyx", "xyxz"},
        {" a ", {}, " a ", " a ", " a "},
        {"aaaa", {"a"}, "", "", ""},
        {"", {"a"}, "", "", ""},
        // The first string that matches is removed, then the trial restarts.
        {"abcab", {"a", "ab"}, "bc", "bcab", "abc"},
        {"abcab", {"ab", "a"}, "c", "cab", "abc"},
        // Strings longer than what is left never match.
        {"ab", {"abc"}, "ab", "ab", "ab"},
        // Empty strings are passed over: they would match for ever.
        {"aab", {"", "a"}, "b", "b", "aab"},
        {"\xC3\xA9x\xC3\xA9", {"\xC3\xA9"}, "x", "x\xC3\xA9", "\xC3\xA9x"},
    };
    for (const Case& c : cases) {
        // Each call gets a newly built array, so no call depends on what another did with its
        // list.
        EXPECT_EQ(TextOf(Call("string_trim", {Str(c.text), StrArray(c.strings)})), c.both) << c.text;
        EXPECT_EQ(TextOf(Call("string_trim_start", {Str(c.text), StrArray(c.strings)})), c.start) << c.text;
        EXPECT_EQ(TextOf(Call("string_trim_end", {Str(c.text), StrArray(c.strings)})), c.end) << c.text;
        EXPECT_EQ(RaisedError(), "") << c.text;
    }
}

TEST_F(StringSplitTest, TrimmingErrorsLeaveTheResultUndefined) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    RValue mixed = StrArray({" ", ""});
    // The first element stays a valid string that would match the text, so the cases show that one
    // wrong element is enough to refuse the whole list.
    mixed.arr->items[1].AssignInt(1);
    // An undefined value that is passed still counts as an argument: it gives the message about
    // the array, not the one about the number of arguments. Messages are compared exactly, spacing
    // included.
    const std::vector<Case> cases = {
        {"string_trim", Args({Str(" a "), mixed}), "string_trim :: argument1 should be an array of strings"},
        {"string_trim_start", Args({Str(" a "), mixed}), "string_trim_start :: argument1 should be an array of strings"},
        {"string_trim_end", Args({Str(" a "), mixed}), "string_trim_end :: argument1 should be an array of strings"},
        {"string_trim", Args({Str(" a "), Str(" ")}), "string_trim :: argument 1 is not an array"},
        {"string_trim_start", Args({Str(" a "), Num(1)}), "string_trim_start :: argument 1 is not an array"},
        {"string_trim_end", Args({Str(" a "), Undef()}), "string_trim_end :: argument 1 is not an array"},
        {"string_trim", Args({}), "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim", Args({Str("a"), StrArray({}), Str("b")}), "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim_end", Args({}), "string_trim_end :: function expects either 1 or 2 arguments"},
        {"string_trim_start", Args({Str("a"), StrArray({}), Num(0)}),
         "string_trim_start:: function expects either 1 or 2 arguments"},
    };
    for (const Case& c : cases) {
        RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.message) << c.name;
        // Even where argument zero is a usable string, an error gives undefined and not the
        // untrimmed text.
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << c.message;
    }
}

// ---- string_foreach ----

struct Visit {
    std::string character;
    double position;
    bool operator==(const Visit& o) const { return character == o.character && position == o.position; }
};
// Lets gtest print visits readably when two lists differ. It has to stay in the same namespace as
// Visit to be found.
std::ostream& operator<<(std::ostream& os, const Visit& v) { return os << "(" << v.character << " " << v.position << ")"; }

// The callback is a plain function with no place for test state, so what it sees goes through
// these globals.
std::vector<Visit> g_visits;
// -1 means that the callback has not run since SetUp.
int g_argcSeen = -1;
RValue* g_releaseOnCall = nullptr;  // a value the callee releases at its first call

// The native callee behind the recorder. It copies the character into a std::string, so a visit
// stays valid after the call, and it reads the position as a real without checking the kind.
void RecordVisit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_argcSeen = argc;
    if (argc >= 2) g_visits.push_back({args[0].AsString(), args[1].real});
    if (g_releaseOnCall != nullptr) {
        // Overwriting the value drops the string it held. The pointer is cleared next so that this
        // happens once, during the first visit, with the rest of the walk still to come.
        g_releaseOnCall->AssignInt(0);
        g_releaseOnCall = nullptr;
    }
    // Walk expects undefined from string_foreach, so this return value must not come through as
    // its result.
    result.InitReal(1.0);
}

class StringForeachTest : public StringSplitTest {
protected:
    // The globals outlive each test, so they are reset here; a test that wants a release must set
    // g_releaseOnCall after this has run.
    void SetUp() override {
        StringSplitTest::SetUp();
        g_visits.clear();
        g_argcSeen = -1;
        g_releaseOnCall = nullptr;
        Method_CreateEmpty(&recorder);
        // The method is created empty and becomes callable through this native function pointer.
        static_cast<CScriptRef*>(recorder.obj)->native = RecordVisit;
    }
    // Runs string_foreach over the text with an optional position and length and returns a copy of
    // the visits. Clearing first lets one test walk many times. g_argcSeen is not cleared, so it
    // keeps the count from the latest callback.
    std::vector<Visit> Walk(const char* text, std::vector<RValue> range) {
        g_visits.clear();
        std::vector<RValue> args = {Str(text), recorder};
        for (RValue& v : range) args.push_back(v);
        RValue r = CallArgs("string_foreach", args);
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
        EXPECT_EQ(RaisedError(), "");
        return g_visits;
    }
    RValue recorder;
};

TEST_F(StringForeachTest, VisitsTheSelectedCharactersInOrderWithTheirPositions) {
    // "h\u00e9llo": five characters, six bytes.
    const char* text = "h\xC3\xA9llo";
    const std::string e = "\xC3\xA9";
    // The range is a start position, counted from 1, and a length whose sign gives the direction.
    struct Case {
        const char* what;
        std::vector<RValue> range;
        std::vector<Visit> visits;
    };
    // Positions count characters, not bytes: the two-byte character is position 2 and the "l"
    // after it 3. 2.7 and 1.9 are cut to 2 and 1, which leaves a single visit. A start of 10 is
    // brought back to 6, one past the end; two steps backwards cover 6 and 5, and only 5 holds a
    // character, hence the one visit.
    const std::vector<Case> cases = {
        {"all", Args({}), {{"h", 1}, {e, 2}, {"l", 3}, {"l", 4}, {"o", 5}}},
        {"from 2", Args({Num(2)}), {{e, 2}, {"l", 3}, {"l", 4}, {"o", 5}}},
        {"position 0 is the first", Args({Num(0), Num(2)}), {{"h", 1}, {e, 2}}},
        {"from 2, two", Args({Num(2), Num(2)}), {{e, 2}, {"l", 3}}},
        {"fraction truncated", Args({Num(2.7), Num(1.9)}), {{e, 2}}},
        {"from -2", Args({Num(-2)}), {{"l", 4}, {"o", 5}}},
        {"last three backwards", Args({Num(-1), Num(-3)}), {{"o", 5}, {"l", 4}, {"l", 3}}},
        {"backwards from 3 to the start", Args({Num(3), Num(-10)}), {{"l", 3}, {e, 2}, {"h", 1}}},
        {"length 0", Args({Num(1), Num(0)}), {}},
        {"past the end", Args({Num(6)}), {}},
        {"far before the start", Args({Num(-10), Num(1)}), {{"h", 1}}},
        // From one past the end a backward walk starts at the last character.
        {"backwards from past the end", Args({Num(10), Num(-2)}), {{"o", 5}}},
        {"backwards from the end position", Args({Num(6), Num(-3)}), {{"o", 5}, {"l", 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(text, c.range), c.visits) << c.what;
    // The callback gets just the character and its position. The value comes from the last row
    // that made a call.
    EXPECT_EQ(g_argcSeen, 2);
    EXPECT_EQ(Walk("", {}), std::vector<Visit>{});
    // Counting back from the end of an empty text must not reach a position before its start.
    EXPECT_EQ(Walk("", {Num(-1), Num(-1)}), std::vector<Visit>{});
}

TEST_F(StringForeachTest, MalformedTextIsWalkedByFirstBytesWithinTheText) {
    // A lead byte whose character would run past the end ends at the end.
    EXPECT_EQ(Walk("a\xE2", {}), (std::vector<Visit>{{"a", 1}, {"\xE2", 2}}));
    // "\xE2ab" counts three characters but steps as one: every walk stays
    // inside the text.
    EXPECT_EQ(Walk("\xE2" "ab", {}), (std::vector<Visit>{{"\xE2" "ab", 1}}));
    // E2 announces three bytes, so a single step takes the whole text. The backward walk covers
    // positions 3, 2 and 1, but only 1 has text to give.
    EXPECT_EQ(Walk("\xE2" "ab", {Num(-1), Num(-3)}), (std::vector<Visit>{{"\xE2" "ab", 1}}));
    // Position 3 is within the counted length, yet stepping there has already used up the text, so
    // nothing is visited.
    EXPECT_EQ(Walk("\xE2" "ab", {Num(3)}), std::vector<Visit>{});
}

TEST_F(StringForeachTest, TheTextOutlivesACalleeThatReleasesItsVariable) {
    // The argument list stands for the caller's variables; the callee
    // overwrites the one that held the only reference to the text.
    std::vector<RValue> args = {Str("xyz"), recorder};
    // The builtin is called directly so that it works on these very elements; the callee then
    // releases the same value that the builtin was given. The vector must not grow from here on,
    // or the addresses would go stale.
    std::vector<RValue*> pointers = {&args[0], &args[1]};
    g_releaseOnCall = &args[0];
    int id = -1;
    // Fatal, because without a match there would be no valid id to call.
    ASSERT_TRUE(Function_Find("string_foreach", &id));
    RValue result;
    Function_CallBuiltin(nullptr, nullptr, &result, 2, id, pointers.data());
    // The release happens during the visit of "x", so "y" and "z" are read after the variable has
    // let go of the text.
    EXPECT_EQ(g_visits, (std::vector<Visit>{{"x", 1}, {"y", 2}, {"z", 3}}));
}

TEST_F(StringForeachTest, ANonCallableFunctionRaisesAndCallsNothing) {
    // A string in place of the function, a missing function and no arguments at all give the same
    // message.
    for (const std::vector<RValue>& args : {Args({Str("abc"), Str("f")}), Args({Str("abc")}), Args({})}) {
        // Cleared for each list so that the emptiness check below speaks for this call alone.
        g_visits.clear();
        RValue r = CallArgs("string_foreach", args);
        EXPECT_EQ(RaisedError(), "string_foreach :: argument 1 is neither a method or a function");
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
        EXPECT_TRUE(g_visits.empty());
    }
}

}  // namespace

}  // namespace StringSplit_test
