// Operator instructions: conversions between the typed forms, the typed
// arithmetic with its wrapping, string and division rules, the value forms,
// and the comparisons with their epsilon. Suffixes name data type 1 (the
// top, right operand) first, then data type 2 (the left one).
#include <gtest/gtest.h>

#include "core/Method.h"
#include "vm/VMFixture.h"

namespace VMOperators_test {

namespace {

// Runs its rows with no arguments, so arg.argument9 reads as undefined here and every other
// operand comes from a literal pushed by the script. The class adds nothing of its own; the
// separate name keeps these broad checks apart from the table suite below, which passes ten
// prepared operands.
class VMOperatorTest : public VMTest {};

// Rows push the left operand first and the right one second, so "sub" of 10 and 4 gives 6. A typed
// result still has to become a value before ret.v, which is why most scripts end in a conv.
// Converting int32 gives a plain number, so an int32 result is expected as "n:", while int64 keeps
// its kind and is expected as "l:".
TEST_F(VMOperatorTest, ArithmeticOnTypedPairs) {
    // Integer results wrap to their width: 65536 * 65536 is 2 to the 32nd, whose low 32 bits are
    // 0, and the lowest int32 divided by -1 comes back as itself. A shift count of 33 acts as 1 on
    // an int32. Adding "2.7" to 1.5 gives 3.5 because the string is cut to 2. Rem cuts its divisor
    // 0.5 to 0 and reports a division by zero, while dividing doubles by zero gives infinity.
    // Error rows use "e:", so they pin just the start of the message.
    RunCases({
        {"add_wraps", "push.i 2147483647\npush.i 1\nadd.i.i\nconv.i.v\nret.v", "n:-2147483648"},
        {"add_double_string", "push.d 1.5\npush.s \"2.7\"\nadd.s.d\nconv.d.v\nret.v", "n:3.5"},
        {"add_int_binary_string", "push.i 1\npush.s \"0b11\"\nadd.s.i\nconv.i.v\nret.v", "n:4"},
        {"add_string_values", "push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\nret.v", "s:abcd"},
        {"add_long", "push.l 9223372036854775807\npush.i 1\nadd.i.l\nconv.l.v\nret.v", "l:0x8000000000000000"},
        {"sub_variable_kinds", "push.d 10\nconv.d.v\npush.i 4\nsub.i.v\nret.v", "n:6"},
        {"mul_repeats", "push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v\nret.v", "s:ababab"},
        {"mul_repeats_none", "push.i -1\npush.s \"ab\"\nmul.s.i\nconv.s.v\nret.v", "s:"},
        {"mul_wraps", "push.i 65536\npush.i 65536\nmul.i.i\nconv.i.v\nret.v", "n:0"},
        {"div_int", "push.i -7\npush.i 2\ndiv.i.i\nconv.i.v\nret.v", "n:-3"},
        {"div_int_min", "push.i -2147483648\npush.i -1\ndiv.i.i\nconv.i.v\nret.v", "n:-2147483648"},
        {"div_zero", "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v", "e:DoDiv :: Divide by zero"},
        {"div_double_zero", "push.d 1\npush.d 0\ndiv.d.d\nconv.d.v\nret.v", "n:inf"},
        {"rem_half", "push.d 7\npush.d 0.5\nrem.d.d\nconv.d.v\nret.v", "e:DoRem :: Divide by zero"},
        {"rem_double", "push.d 7.9\npush.d 2.5\nrem.d.d\nconv.d.v\nret.v", "n:1"},
        {"mod_tiny", "push.d 7\npush.d 1e-11\nmod.d.d\nconv.d.v\nret.v", "e:DoMod :: Divide by zero"},
        {"mod_int_zero", "push.i 7\npush.i 0\nmod.i.i\nconv.i.v\nret.v", "e:DoMod :: Divide by zero"},
        {"mod_double", "push.d 7.5\npush.d 2\nmod.d.d\nconv.d.v\nret.v", "n:1.5"},
        {"and_bools", "push.b 1\npush.b 0\nand.b.b\nconv.b.i\nconv.i.v\nret.v", "n:0"},
        {"or_double_bool", "push.d 4\npush.b 1\nor.b.d\nconv.d.v\nret.v", "n:5"},
        {"xor_ints", "push.i 12\npush.i 10\nxor.i.i\nconv.i.v\nret.v", "n:6"},
        {"shl_int", "push.i 1\npush.i 33\nshl.i.i\nconv.i.v\nret.v", "n:2"},
        {"shr_unsigned_bit", "push.l -8\npush.l 1\nshr.l.l 32768\nconv.l.v\nret.v", "l:0x7FFFFFFFFFFFFFFC"},
        {"shr_signed", "push.l -8\npush.l 1\nshr.l.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFC"},
        {"neg_int", "push.i 5\nneg.i.i\nconv.i.v\nret.v", "n:-5"},
        {"neg_string", "push.s \"2.5\"\nneg.s.s\nret.v", "n:-2.5"},
        {"not_bool", "push.b 0\nnot.b.b\nconv.b.i\nconv.i.v\nret.v", "n:1"},
        {"not_int", "push.i 0\nnot.i.i\nconv.i.v\nret.v", "n:-1"},
        {"add_pair_outside", "push.d 1\nconv.d.v\npush.f 1.5\nadd.f.v\nret.v", "e:DoAdd :: Execution Error"},
        {"sub_pair_outside", "push.d 1\nconv.d.v\npush.f 1.5\nsub.f.v\nret.v", "e:DoSub:: Execution Error"},
        {"sub_bad_string", "push.d 1\npush.s \"x\"\nsub.s.d\nconv.d.v\nret.v", "e:unable to convert string \"x\" to float"},
        {"array_operand", "push.i.i 1\npush.i.i 0\npop.v.i self.arr[]\npush.v self.arr\npush.i 1\nadd.i.v\nret.v",
         "e:DoAdd :2: illegal array use"},
    });
}

// The number after a value instruction picks another form of the operator: 256 joins 1 and "x" to
// "1x", and 512 adds 1 and true as numbers to 2. The conversion rows go through a second type
// before they return, so they check both steps.
TEST_F(VMOperatorTest, ValueFormsAndConversions) {
    // In the shift row 33024 is 256 plus 32768, the value form with the sign cleared: -8 becomes
    // the int32 0xFFFFFFF8, shifting by 1 gives 0xFFFFFFFC, and without the top bit that is
    // 0x7FFFFFFC, or 2147483644. The value mod takes the sign of the left operand, so -7 mod 3 is
    // -1. Undefined converts to false but is an error as a double.
    RunCases({
        {"add_primitive_strings", "push.d 1\nconv.d.v\npush.s \"x\"\nconv.s.v\nadd.v.v 256\nret.v", "s:1x"},
        {"add_numeric_form", "push.d 1\nconv.d.v\npush.b 1\nconv.b.v\nadd.v.v 512\nret.v", "n:2"},
        {"mod_value_form", "push.d -7\nconv.d.v\npush.d 3\nconv.d.v\nmod.v.v 256\nret.v", "n:-1"},
        {"shr_value_form", "push.d -8\nconv.d.v\npush.d 1\nconv.d.v\nshr.v.v 33024\nret.v", "n:2147483644"},
        {"conv_double_text", "push.d 0.5\nconv.d.s\nconv.s.v\nret.v", "s:0.5"},
        {"conv_binary_text", "push.s \"0b101\"\nconv.s.i\nconv.i.v\nret.v", "n:5"},
        {"conv_string_value_text", "push.s \"same\"\nconv.s.v\nconv.v.s\nconv.s.v\nret.v", "s:same"},
        {"conv_bool_text", "push.b 1\nconv.b.s\nconv.s.v\nret.v", "s:true"},
        {"conv_double_bool", "push.d 0.6\nconv.d.b\nconv.b.i\nconv.i.v\nret.v", "n:1"},
        {"conv_long_value", "push.l 5\nconv.l.v\nret.v", "l:5"},
        {"conv_undefined_bool", "push.v arg.argument9\nconv.v.b\nconv.b.i\nconv.i.v\nret.v", "n:0"},
        {"conv_undefined_double", "push.v arg.argument9\nconv.v.d\nconv.d.v\nret.v", "e:DoConv :1: illegal undefined/null use"},
    });
}

// Checks which comparisons hold when the operands are close, not a number, undefined or of
// different kinds. A difference of 0.000001 counts as equal and one of 0.001 does not, so the
// tolerance lies between them. NaN is unequal to itself, yet "greater" on two NaNs gives true,
// which plain C++ comparison would not.
TEST_F(VMOperatorTest, ComparisonsWithEpsilonNaNAndUndefined) {
    // Division of doubles has no zero test, so 0 / 0 leaves a NaN on the stack instead of raising
    // an error. The text is used for both operands, and the script then divides twice.
    const char* nan = "push.d 0\npush.d 0\ndiv.d.d\n";
    // A comparison leaves a typed bool. Going through int32 turns it into a plain number, so the
    // rows can expect "n:0" or "n:1" instead of the "b:" form. The left text has to come first,
    // since the operand pushed last is the right one.
    auto set = [](const char* left, const char* right, const char* op) {
        return std::string(left) + std::string(right) + op + "\nconv.b.i\nconv.i.v\nret.v";
    };
    // A Case holds bare char pointers, so the strings behind them must stay in place until
    // RunCases returns. The vector is filled completely before c_str is taken from an element;
    // adding to it afterwards could move the strings and leave the pointers dangling.
    static std::vector<std::string> sources;
    // The table below picks these by position, so a new script belongs at the end, or the later
    // indices must move with it. The last three give the comparison as a number: 8 is greater, 12
    // is equality that converts "1" to match 1, and 14 is strict equality, which keeps a string
    // and a number apart.
    sources = {
        set("push.d 1.0\n", "push.d 1.000001\n", "set.d.d eq"),
        set("push.d 1.0\n", "push.d 1.001\n", "set.d.d eq"),
        set(nan, nan, "set.d.d ne"),
        set(nan, nan, "set.d.d gt"),
        set(nan, nan, "set.d.d eq"),
        set("push.v arg.argument9\n", "push.d 1\nconv.d.v\n", "set.v.v ne"),
        set("push.v arg.argument9\n", "push.d 1\nconv.d.v\n", "set.v.v eq"),
        set("push.i 3\n", "push.s \"3\"\n", "set.s.i eq"),
        set("push.s \"abc\"\n", "push.s \"abd\"\n", "set.s.s lt"),
        set("push.d 2\nconv.d.v\n", "push.d 1\nconv.d.v\n", "set.v.v 8"),
        set("push.s \"1\"\nconv.s.v\n", "push.d 1\nconv.d.v\n", "set.v.v 12"),
        set("push.s \"1\"\nconv.s.v\n", "push.d 1\nconv.d.v\n", "set.v.v 14"),
    };
    // The two equality rows at the end take the same operands, "1" and 1, and differ just in the
    // operator, so they show that conversion happens in one and not in the other.
    RunCases({
        {"epsilon_equal", sources[0].c_str(), "n:1"},
        {"beyond_epsilon", sources[1].c_str(), "n:0"},
        {"nan_not_equal", sources[2].c_str(), "n:1"},
        {"nan_greater", sources[3].c_str(), "n:1"},
        {"nan_equal", sources[4].c_str(), "n:0"},
        {"undefined_ne", sources[5].c_str(), "n:1"},
        {"undefined_eq", sources[6].c_str(), "n:0"},
        {"int_string", sources[7].c_str(), "n:1"},
        {"strings_ordered", sources[8].c_str(), "n:1"},
        {"value_greater", sources[9].c_str(), "n:1"},
        {"abstract_equal", sources[10].c_str(), "n:1"},
        {"strict_equal", sources[11].c_str(), "n:0"},
    });
}

// ---- The handlers one by one: every typed pair, its result kind and the
// exact texts of its reports. The operands that a script cannot make come in
// as arguments: A(0) int32 7 (kind 7), A(1) int64 5 (kind 10), A(2) bool
// true (kind 13), A(3) a pointer, A(4) a vec3, A(5) a string value with no
// record, A(6) "12", A(7) "x", A(8) "-0b1", A(9) "true"; UNSET pushes an
// unset value, UNDEF reads an argument past the end (undefined) and ARR
// pushes an array. A value is pushed only where the stack is at an 8-byte
// boundary (over doubles and values, never over one 4-byte item): a value
// over an odd count of 4-byte items sits misaligned, which the interpreter
// does not handle yet.
#define A(n) "push.v arg.argument" #n "\n"
// Operands fills arguments 0 to 9, so index 11 is past the end. Index 9, which the suite above
// uses for undefined, holds the string "true" here. If the operand list grows to twelve entries,
// this index has to move.
#define UNDEF "push.v arg.argument11\n"
// Calls the builtin with no arguments and leaves its result on the stack. The name must match the
// one given to Function_Add in RegisterOpBuiltins.
#define UNSET "call.i vm_op_unset, 0\n"
// Stores an element first so that arr exists as an array, then pushes the whole variable. The
// table runs pass no self, so arr is created on the global object. Like the other operand macros
// it ends in a newline, because neighbouring string literals are joined into one script.
#define ARR "push.i.i 1\npush.i.i 0\npop.v.i self.arr[]\npush.v self.arr\n"
// Turns the argument into text, so DV(-7) gives "push.d -7" followed by the conversion. The result
// is a value of number kind, which reaches the value rows of an operator instead of its typed
// double rows.
#define DV(x) "push.d " #x "\nconv.d.v\n"

// Only its address is used. Static storage keeps that address the same from the building of the
// operands to the check of the int64 conversion, and it is not null, so the pointer converts to
// true.
int g_pointee = 0;

// A builtin whose result stays unset: the one way a script gets an unset
// value onto the stack.
void F_OpUnset(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Lets go of what the result held before its fields are overwritten; writing over a string or
    // struct first would lose the reference to it.
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    // Unset is not the same as undefined, and the operators tell them apart: the value forms
    // answer an unset operand with a pending ReferenceError that names the operator, while the
    // plain forms report an undefined one as "undefined value".
    result.kind = VALUE_UNSET;
}
// Handed to VM_AddTestBuiltin as a registrar, so it may run later, when a game fills the function
// table, or at once when the table is already filled.
void RegisterOpBuiltins() { Function_Add("vm_op_unset", F_OpUnset, 0, 0); }

// Runs its rows with the ten operands of Operands, which gives scripts kinds that no push
// instruction makes. The rows mostly use "E:" and so pin the whole message, down to spacing and
// operand number, where the suite above checks a prefix.
class VMOperatorTableTest : public VMTest {
protected:
    // This static method hides the one of VMTest, and the test framework calls just the most
    // derived, so the base setup has to be called by hand. Without it the runner's builtins and
    // builtin variables might not be set up when this suite runs alone.
    static void SetUpTestSuite() {
        VMTest::SetUpTestSuite();
        // Done once for the suite and before a test loads its file, since the scripts that use
        // UNSET refer to the builtin by name.
        VM_AddTestBuiltin(RegisterOpBuiltins, "vm_op_unset");
    }
    // The fields are written by hand because constructing from a double gives a plain number. The
    // position in the vector is the n of A(n), so reordering entries changes the meaning of the
    // rows; the macros do not check it.
    static std::vector<RValue> Operands() {
        std::vector<RValue> a(10);
        // The int32 covers just half of the payload, so the full 64 bits are cleared first.
        // Otherwise the upper half would keep whatever it held.
        a[0].i64 = 0;
        a[0].i32 = 7;
        a[0].flags = 0;
        a[0].kind = VALUE_INT32;
        a[1].i64 = 5;
        a[1].flags = 0;
        a[1].kind = VALUE_INT64;
        // A bool value keeps its truth as a double, so 1.0 is stored and then the kind is changed.
        // This is why negating it can give a bool of -1, and why the "b:" check reads the real
        // field.
        a[2] = RValue(1.0);
        a[2].kind = VALUE_BOOL;
        a[3].ptr = &g_pointee;
        a[3].flags = 0;
        a[3].kind = VALUE_PTR;
        // Serves the rows that expect the "Malformed variable" style of report: the operators
        // tested with it have no handling for this kind, so its zero payload does not matter
        // there.
        a[4].bits = 0;
        a[4].flags = 0;
        a[4].kind = VALUE_VEC3;
        // A string kind with a null record must act as empty text: joined with "ab" it gives "ab".
        a[5].str = nullptr;
        a[5].flags = 0;
        a[5].kind = VALUE_STRING;
        // The four strings cover the ways of parsing: "12" is a number, "x" has no digit and
        // fails, and "true" has a meaning just for a conversion to bool. In "-0b1" the sign hides
        // the binary prefix, so it is read as decimal up to the b and gives 0, where "0b11" gives
        // 3.
        a[6] = Str("12");
        a[7] = Str("x");
        a[8] = Str("-0b1");
        a[9] = Str("true");
        return a;
    }
    // The operands are built anew for each table, and RunCases passes a copy of the vector to each
    // run, so a row does not find an argument slot changed by the row before it.
    void Table(const std::vector<Case>& cases) { RunCases(cases, Operands()); }
};

// The parse failure of a string that the operator reads as a real: the
// conversion error first, then the handler's own report.
#define CANNOT(h) "S:" h " :: Execution Engine - Cannot operate on string type|unable to convert string \"x\" to float"

// The result kind follows the wider operand: int32 with int32 stays int32, int64 with int32 is
// int64, and a bool counts as a double, so true + 7 is the number 8. A string on the right of a
// number is read as an integer, but a string on the left of an int32 is outside the table and
// gives "Execution Error". With 256 a string operand makes it a join; with 512 "12" + 1 is 13. In
// the reports, 1 names the right operand and 2 the left.
TEST_F(VMOperatorTableTest, Add) {
    Table({
        {"ii_wraps", "push.i 2147483647\npush.i 1\nadd.i.i\nconv.i.v\nret.v", "n:-2147483648"},
        {"vv_int32_kind", A(0) A(0) "add.v.v\nret.v", "i:14"},
        {"vv_int64_kind", A(1) A(0) "add.v.v\nret.v", "l:12"},
        {"vv_bool_as_double", A(2) A(0) "add.v.v\nret.v", "n:8"},
        {"dl_as_double", "push.d 0.5\npush.l 2\nadd.l.d\nconv.d.v\nret.v", "n:2.5"},
        {"ds_truncated", "push.d 1.5\npush.s \"2.7\"\nadd.s.d\nconv.d.v\nret.v", "n:3.5"},
        {"is_int32_in_variable", A(0) A(6) "add.v.v\nret.v", "i:19"},
        {"is_binary", "push.i 1\npush.s \"0b11\"\nadd.s.i\nconv.i.v\nret.v", "n:4"},
        {"is_minus_binary_reads_decimal", "push.i 5\npush.s \"-0b1\"\nadd.s.i\nconv.i.v\nret.v", "n:5"},
        {"ls_int64", "push.l 1\npush.s \"0b11\"\nadd.s.l\nconv.l.v\nret.v", "l:4"},
        {"is_no_digit", "push.i 1\npush.s \"x\"\nadd.s.i\nconv.i.v\nret.v", "E:unable to convert string \"x\" to int64"},
        {"ds_no_number", "push.d 1\npush.s \"x\"\nadd.s.d\nconv.d.v\nret.v", "E:unable to convert string \"x\" to float"},
        {"ds_no_number_then", "push.d 1\npush.s \"x\"\nadd.s.d\nconv.d.v\nret.v", CANNOT("DoAdd")},
        {"ss_joined", "push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v\nret.v", "s:abcd"},
        {"vv_strings", "push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\nret.v", "s:abcd"},
        {"null_string_empty", A(5) "push.s \"ab\"\nconv.s.v\nadd.v.v\nret.v", "s:ab"},
        {"right_array", "push.d 1\n" ARR "add.v.d\nret.v", "E:DoAdd :1: illegal array use"},
        {"left_array", ARR "push.i 1\nadd.i.v\nret.v", "E:DoAdd :2: illegal array use"},
        {"right_pointer", "push.d 1\n" A(3) "add.v.d\nret.v", "E:DoAdd :1: illegal pointer use"},
        {"left_pointer", A(3) "push.i 1\nadd.i.v\nret.v", "E:DoAdd :2: illegal pointer use"},
        {"right_undefined", "push.d 1\n" UNDEF "add.v.d\nret.v", "E:DoAdd :1: undefined value"},
        {"left_vec3", A(4) "push.i 1\nadd.i.v\nret.v", "E:DoAdd :2: Malformed variable"},
        {"string_int_outside", "push.s \"a\"\nconv.s.v\npush.i 1\nadd.i.v\nret.v", "E:DoAdd :: Execution Error"},
        {"float_outside", DV(1) "push.f 1.5\nadd.f.v\nret.v", "E:DoAdd :: Execution Error"},
        {"mode1_string", DV(1) "push.s \"x\"\nconv.s.v\nadd.v.v 256\nret.v", "s:1x"},
        {"mode1_numbers", DV(1) A(2) "add.v.v 256\nret.v", "n:2"},
        {"mode1_unset_left", UNSET DV(1) "add.v.v 256\nret.v", "R:could not find variable before '+' operator"},
        {"mode1_unset_right", DV(1) UNSET "add.v.v 256\nret.v", "R:could not find variable after '+' operator"},
        {"mode2_numeric", A(6) DV(1) "add.v.v 512\nret.v", "n:13"},
        {"mode2_unset_left", UNSET DV(1) "add.v.v 512\nret.v", "R:could not find variable before '+'"},
    });
}

// Here a string is read as a real and keeps its fraction, so 10 - "2.5" is 7.5, where Add would
// cut the string to 2. The int64 row gives 5 - 7 = -2, written as its unsigned bits
// 0xFFFFFFFFFFFFFFFE. The execution error has no space before its colons, unlike that of Add, and
// the row compares the whole text.
TEST_F(VMOperatorTableTest, Sub) {
    Table({
        {"vv_int32_kind", A(0) A(0) "sub.v.v\nret.v", "i:0"},
        {"vv_int64_kind", A(1) A(0) "sub.v.v\nret.v", "l:0xFFFFFFFFFFFFFFFE"},
        {"ld_as_double", "push.l 3\npush.d 0.5\nsub.d.l\nconv.d.v\nret.v", "n:2.5"},
        {"ds_parsed", "push.d 10\npush.s \"2.5\"\nsub.s.d\nconv.d.v\nret.v", "n:7.5"},
        {"string_variable_parsed", "push.d 10\n" A(6) "sub.v.d\nret.v", "n:-2"},
        {"minus_binary_reads_decimal", "push.d 1\npush.s \"-0b1\"\nsub.s.d\nconv.d.v\nret.v", "n:1"},
        {"no_number", "push.d 1\npush.s \"x\"\nsub.s.d\nconv.d.v\nret.v", "E:unable to convert string \"x\" to float"},
        {"no_number_then", "push.d 1\npush.s \"x\"\nsub.s.d\nconv.d.v\nret.v", CANNOT("DoSub")},
        {"right_pointer", "push.d 1\n" A(3) "sub.v.d\nret.v", "E:DoSub :1: illegal pointer use"},
        {"float_outside", DV(1) "push.f 1.5\nsub.f.v\nret.v", "E:DoSub:: Execution Error"},
        {"mode1", A(6) DV(2) "sub.v.v 256\nret.v", "n:10"},
        {"mode1_unset_left", UNSET DV(1) "sub.v.v 256\nret.v", "R:could not find variable before '-'"},
        {"mode1_unset_right", DV(1) UNSET "sub.v.v 256\nret.v", "R:could not find variable after '-'"},
    });
}

// A string on the right is repeated by the number on the left, cut to an integer: 2.9 gives
// "abab", and -1 gives an empty string. With 256 strings are numbers instead, so "12" * 2 is 24.
// The operand reports carry neither the handler's name nor an operand number, unlike those of Add
// and Sub. In the wrapping row 2 to the 62nd times 4 is 2 to the 64th, which leaves 0.
TEST_F(VMOperatorTableTest, Mul) {
    Table({
        {"vv_int32_kind", A(0) A(0) "mul.v.v\nret.v", "i:49"},
        {"ll_wraps", "push.l 4611686018427387904\npush.l 4\nmul.l.l\nconv.l.v\nret.v", "l:0"},
        {"id_as_double", "push.i 3\npush.d 0.5\nmul.d.i\nconv.d.v\nret.v", "n:1.5"},
        {"ds_repeats_truncated", "push.d 2.9\npush.s \"ab\"\nmul.s.d\nconv.s.v\nret.v", "s:abab"},
        {"is_repeats", "push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v\nret.v", "s:ababab"},
        {"is_none", "push.i -1\npush.s \"ab\"\nmul.s.i\nconv.s.v\nret.v", "s:"},
        {"string_variable_kept", DV(3) A(7) "mul.v.v\nret.v", "s:xxx"},
        {"right_pointer", "push.d 1\n" A(3) "mul.v.d\nret.v", "E:illegal pointer use"},
        {"left_undefined", UNDEF "push.i 1\nmul.i.v\nret.v", "E:undefined value"},
        {"right_array", "push.d 1\n" ARR "mul.v.d\nret.v", "E:illegal array use"},
        {"right_vec3", "push.d 1\n" A(4) "mul.v.d\nret.v", "E:Variable is malformed"},
        {"string_int_outside", "push.s \"a\"\nconv.s.v\npush.i 2\nmul.i.v\nret.v", "E:DoMul :: Execution Error"},
        {"mode1", A(6) DV(2) "mul.v.v 256\nret.v", "n:24"},
        {"mode1_unset", UNSET DV(2) "mul.v.v 256\nret.v", "R:could not find lhs variable on multiply"},
    });
}

// Integers divide toward zero, so -9 / 2 is -4, or 0xFFFFFFFFFFFFFFFC as int64 bits, and a zero
// divisor is an error. Doubles and the 256 form give infinity instead. A string that is no number
// is reported without an operand number when it is a typed string, but with 1 or 2 when it comes
// from a value, so the three suppressed rows need separate texts.
TEST_F(VMOperatorTableTest, Div) {
    Table({
        {"vi_int32_kind", A(0) "push.i 2\ndiv.i.v\nret.v", "i:3"},
        {"ii_truncates", "push.i -7\npush.i 2\ndiv.i.i\nconv.i.v\nret.v", "n:-3"},
        {"li_int64", "push.l -9\npush.i 2\ndiv.i.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFC"},
        {"ii_zero", "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v", "E:DoDiv :: Divide by zero"},
        {"ll_zero", "push.l 1\npush.l 0\ndiv.l.l\nconv.l.v\nret.v", "E:DoDiv :: Divide by zero"},
        {"dd_zero_infinite", "push.d 1\npush.d 0\ndiv.d.d\nconv.d.v\nret.v", "n:inf"},
        {"string_variable_parsed", "push.d 6\n" A(6) "div.v.d\nret.v", "n:0.5"},
        {"typed_string_no_number", "push.d 1\npush.s \"x\"\ndiv.s.d\nconv.d.v\nret.v", CANNOT("DoDiv")},
        {"right_string_variable_no_number", "push.d 1\n" A(7) "div.v.d\nret.v",
         "S:DoDiv :1: Execution Engine - Cannot operate on string type|unable to convert string \"x\" to float"},
        {"left_string_variable_no_number", A(7) "push.d 1\ndiv.d.v\nret.v",
         "S:DoDiv :2: Execution Engine - Cannot operate on string type|unable to convert string \"x\" to float"},
        {"right_pointer", "push.d 1\n" A(3) "div.v.d\nret.v", "E:DoDiv :1: illegal pointer use"},
        {"mode1_no_zero_test", DV(1) DV(0) "div.v.v 256\nret.v", "n:inf"},
        {"mode1_unset", UNSET DV(2) "div.v.v 256\nret.v", "R:could not find lhs variable on div"},
    });
}

// Both operands are cut to integers before the remainder is taken: 7.9 and 2.5 become 7 and 2,
// which leaves 1. The zero test comes after the cut, so a divisor of 0.5 fails as 0. The sign
// follows the left operand, as in -7 rem 3 = -1. A double with an int64 gives an int64 when the
// int64 is on the right, but a number when it is on the left. The 256 changes nothing here.
TEST_F(VMOperatorTableTest, Rem) {
    Table({
        {"dd_truncated", "push.d 7.9\npush.d 2.5\nrem.d.d\nconv.d.v\nret.v", "n:1"},
        {"dd_divisor_below_one", "push.d 7\npush.d 0.5\nrem.d.d\nconv.d.v\nret.v", "E:DoRem :: Divide by zero"},
        {"di_number", "push.d 7.9\npush.i 3\nrem.i.d\nconv.d.v\nret.v", "n:1"},
        {"id_int32_remainder", "push.i -7\npush.d 2.5\nrem.d.i\nconv.d.v\nret.v", "n:-1"},
        {"ld_number", "push.l 9\npush.d 4\nrem.d.l\nconv.d.v\nret.v", "n:1"},
        {"dl_int64", "push.d 9.5\npush.l 4\nrem.l.d\nconv.l.v\nret.v", "l:1"},
        {"ii", "push.i -7\npush.i 3\nrem.i.i\nconv.i.v\nret.v", "n:-1"},
        {"vi_int32_kind", A(0) "push.i 4\nrem.i.v\nret.v", "i:3"},
        {"il_int64", "push.i 7\npush.l 4\nrem.l.i\nconv.l.v\nret.v", "l:3"},
        {"ii_zero", "push.i 1\npush.i 0\nrem.i.i\nconv.i.v\nret.v", "E:DoRem :: Divide by zero"},
        {"di_zero", "push.d 1\npush.i 0\nrem.i.d\nconv.d.v\nret.v", "E:DoRem :: Divide by zero"},
        {"mode_ignored", "push.i 7\npush.i 3\nrem.i.i 256\nconv.i.v\nret.v", "n:1"},
        {"string_parsed", "push.d 7\npush.s \"4\"\nrem.s.d\nconv.d.v\nret.v", "n:3"},
        {"right_pointer", "push.d 1\n" A(3) "rem.v.d\nret.v", "E:DoRem :1: illegal pointer use"},
    });
}

// Unlike Rem, this keeps fractions: 7.5 mod 2 is 1.5. A divisor as small as 1e-11 counts as zero
// and is an error in the plain form. With 256 a zero divisor gives NaN instead; that row compares
// bits, since a NaN is not equal to itself and an "n:" check could not pass. An infinite divisor
// gives back the left operand, 7.
TEST_F(VMOperatorTableTest, Mod) {
    Table({
        {"dd_fmod", "push.d 7.5\npush.d 2\nmod.d.d\nconv.d.v\nret.v", "n:1.5"},
        {"dd_tiny_divisor", "push.d 7\npush.d 1e-11\nmod.d.d\nconv.d.v\nret.v", "E:DoMod :: Divide by zero"},
        {"id_fmod", "push.i 7\npush.d 2.5\nmod.d.i\nconv.d.v\nret.v", "n:2"},
        {"di_fmod", "push.d 7.5\npush.i 2\nmod.i.d\nconv.d.v\nret.v", "n:1.5"},
        {"dl_zero", "push.d 7.5\npush.l 0\nmod.l.d\nconv.d.v\nret.v", "E:DoMod :: Divide by zero"},
        {"vi_int32_kind", A(0) "push.i 4\nmod.i.v\nret.v", "i:3"},
        {"ll", "push.l -7\npush.l 3\nmod.l.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFF"},
        {"ii_zero", "push.i 7\npush.i 0\nmod.i.i\nconv.i.v\nret.v", "E:DoMod :: Divide by zero"},
        {"right_undefined", "push.d 1\n" UNDEF "mod.v.d\nret.v", "E:DoMod :1: undefined value"},
        {"mode1", DV(-7) DV(3) "mod.v.v 256\nret.v", "n:-1"},
        {"mode1_right_zero_nan", DV(7) DV(0) "mod.v.v 256\nret.v", "x:0x7FFFFFFFFFFFFFFF"},
        {"mode1_right_infinite", DV(7) "push.d 1\npush.d 0\ndiv.d.d\nconv.d.v\nmod.v.v 256\nret.v", "n:7"},
        {"mode1_unset", UNSET DV(2) "mod.v.v 256\nret.v", "R:could not find lhs variable on mod"},
    });
}

// Numbers are cut to integers first, so 6.9 and 3.2 act as 6 and 3 and give 2. Two bools give a
// bool, but a bool with a double gives a number: 6 & 1 is 0 and 6 | 1 is 7. Xor of a number value
// and a typed bool is not in its table and ends in an execution error. The reference errors name
// the operator and the side that was unset.
TEST_F(VMOperatorTableTest, AndOrXor) {
    Table({
        {"and_dd", "push.d 6.9\npush.d 3.2\nand.d.d\nconv.d.v\nret.v", "n:2"},
        {"or_vi_int32_kind", A(0) "push.i 8\nor.i.v\nret.v", "i:15"},
        {"xor_ll", "push.l 12\npush.l 10\nxor.l.l\nconv.l.v\nret.v", "l:6"},
        {"and_bb_bool", "push.b 1\npush.b 1\nand.b.b\nconv.b.v\nret.v", "b:1"},
        {"or_bb_bool", "push.b 0\npush.b 1\nor.b.b\nconv.b.v\nret.v", "b:1"},
        {"xor_bb_bool", "push.b 1\npush.b 1\nxor.b.b\nconv.b.v\nret.v", "b:0"},
        {"and_db_number", "push.d 6\npush.b 1\nand.b.d\nconv.d.v\nret.v", "n:0"},
        {"or_bd_number", "push.b 1\npush.d 6\nor.d.b\nconv.d.v\nret.v", "n:7"},
        {"xor_db_outside", DV(1) "push.b 1\nxor.b.v\nret.v", "E:DoXor :: Execution Error"},
        {"and_string_parsed", "push.d 7\npush.s \"3\"\nand.s.d\nconv.d.v\nret.v", "n:3"},
        {"and_no_number", "push.d 7\npush.s \"x\"\nand.s.d\nconv.d.v\nret.v", CANNOT("DoAnd")},
        {"and_right_pointer", "push.d 1\n" A(3) "and.v.d\nret.v", "E:DoAnd :1: illegal pointer use"},
        {"or_left_undefined", UNDEF "push.i 1\nor.i.v\nret.v", "E:DoOr :2: undefined value"},
        {"xor_right_array", "push.d 1\n" ARR "xor.v.d\nret.v", "E:DoXor :1: illegal array use"},
        {"and_mode1", DV(6) DV(3) "and.v.v 256\nret.v", "n:2"},
        {"or_mode2", DV(6) DV(3) "or.v.v 512\nret.v", "n:7"},
        {"and_unset_left", UNSET DV(3) "and.v.v 256\nret.v", "R:could not find variable before '&'"},
        {"or_unset_right", DV(3) UNSET "or.v.v 256\nret.v", "R:could not find variable after '|'"},
        {"xor_unset_left", UNSET DV(3) "xor.v.v 256\nret.v", "R:could not find variable before '^'"},
    });
}

// The type of the left operand sets the width: an int32 takes the count modulo 32, so 33 shifts by
// 1, and two doubles work in 64 bits, so 1 << 40 keeps its value. An int64 shifted by an int32
// uses the low byte of the count, so 257 is 1. Shifting -8 right by a double reads the result as
// unsigned, 4294967292 for an int32. The 64-bit text 18446744073709551612 rounds to 2 to the 64th
// as a double, so that row cannot see the last few units.
TEST_F(VMOperatorTableTest, ShlShr) {
    Table({
        {"shl_ii_count_mod_32", "push.i 1\npush.i 33\nshl.i.i\nconv.i.v\nret.v", "n:2"},
        {"shl_dd_64_bits", "push.d 1.5\npush.d 40\nshl.d.d\nconv.d.v\nret.v", "n:1099511627776"},
        {"shl_id_32_bits", "push.i 1\npush.d 33\nshl.d.i\nconv.d.v\nret.v", "n:2"},
        {"shl_li_low_byte", "push.l 1\npush.i 257\nshl.i.l\nconv.l.v\nret.v", "l:2"},
        {"shl_il", "push.i 1\npush.l 40\nshl.l.i\nconv.l.v\nret.v", "l:1099511627776"},
        {"shl_ll_count_mod_64", "push.l 1\npush.l 65\nshl.l.l\nconv.l.v\nret.v", "l:2"},
        {"shl_vi_int32_kind", A(0) "push.i 1\nshl.i.v\nret.v", "i:14"},
        {"shl_right_pointer", "push.d 1\n" A(3) "shl.v.d\nret.v", "E:DoShl :: illegal pointer use"},
        {"shl_right_undefined", "push.d 1\n" UNDEF "shl.v.d\nret.v", "E:DoShl :: undefined value"},
        {"shl_right_array", "push.d 1\n" ARR "shl.v.d\nret.v", "E:DoShl :: illegal array use"},
        {"shl_right_vec3", "push.d 1\n" A(4) "shl.v.d\nret.v", "E:DoShl :: Malformed variable"},
        {"shl_left_pointer", A(3) "push.i 1\nshl.i.v\nret.v", "E:DoShl :2: illegal pointer use"},
        {"shl_mode1", DV(1) DV(33) "shl.v.v 256\nret.v", "n:2"},
        {"shl_unset_left", UNSET DV(1) "shl.v.v 256\nret.v", "R:could not find variable before '<<'"},
        {"shl_unset_right", DV(1) UNSET "shl.v.v 256\nret.v", "R:could not find variable after '<<'"},
        {"shr_dd_unsigned_64", "push.d -8\npush.d 1\nshr.d.d\nconv.d.v\nret.v", "n:18446744073709551612"},
        {"shr_id_unsigned_32", "push.i -8\npush.d 1\nshr.d.i\nconv.d.v\nret.v", "n:4294967292"},
        {"shr_id_sign_cleared", "push.i -8\npush.d 1\nshr.d.i 32768\nconv.d.v\nret.v", "n:2147483644"},
        {"shr_ii_arithmetic", "push.i -8\npush.i 1\nshr.i.i\nconv.i.v\nret.v", "n:-4"},
        {"shr_li_low_byte", "push.l -8\npush.i 257\nshr.i.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFC"},
        {"shr_ll_sign_cleared", "push.l -8\npush.l 1\nshr.l.l 32768\nconv.l.v\nret.v", "l:0x7FFFFFFFFFFFFFFC"},
        {"shr_right_pointer", "push.d 1\n" A(3) "shr.v.d\nret.v", "E:DoShr :1: illegal pointer use"},
        {"shr_mode1_signed", DV(-8) DV(1) "shr.v.v 256\nret.v", "n:-4"},
        {"shr_mode1_unsigned", DV(-8) DV(1) "shr.v.v 33024\nret.v", "n:2147483644"},
        {"shr_unset_right", DV(1) UNSET "shr.v.v 256\nret.v", "R:could not find variable after '>>'"},
    });
}

// The operand is replaced on the stack and keeps its kind, except that a string becomes a number;
// this is why the typed string rows return without a conv. A typed bool stays 1, but a bool value
// holds a double and becomes -1. With 256 a string that is no number gives NaN instead of an
// error, and 512 is unary plus, so "12" gives 12. The suppressed array row ends in a bare bar: it
// sets the interpreter's error text and raises nothing.
TEST_F(VMOperatorTableTest, NegInPlace) {
    Table({
        {"d", "push.d 2.5\nneg.d.d\nconv.d.v\nret.v", "n:-2.5"},
        {"f", "push.f 1.5\nneg.f.f\nconv.f.v\nret.v", "n:-1.5"},
        {"i", "push.i 5\nneg.i.i\nconv.i.v\nret.v", "n:-5"},
        {"l", "push.l 5\nneg.l.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFB"},
        {"b_stays_bool", "push.b 1\nneg.b.b\nconv.b.v\nret.v", "b:1"},
        {"number_variable", DV(3) "neg.v.v\nret.v", "n:-3"},
        {"bool_variable_stays_bool", A(2) "neg.v.v\nret.v", "b:-1"},
        {"int32_variable", A(0) "neg.v.v\nret.v", "i:-7"},
        {"int64_variable", A(1) "neg.v.v\nret.v", "l:0xFFFFFFFFFFFFFFFB"},
        {"string_variable", A(6) "neg.v.v\nret.v", "n:-12"},
        {"string_variable_minus_binary", A(8) "neg.v.v\nret.v", "n:0"},
        {"typed_string", "push.s \"2.5\"\nneg.s.s\nret.v", "n:-2.5"},
        {"string_no_number", A(7) "neg.v.v\nret.v", "E:unable to convert string \"x\" to float"},
        {"string_no_number_then", A(7) "neg.v.v\nret.v", CANNOT("DoNeg")},
        {"typed_string_no_number_then", "push.s \"x\"\nneg.s.s\nret.v", CANNOT("DoNeg")},
        {"array", ARR "neg.v.v\nret.v", "E:DoNeg :1: illegal array use"},
        {"array_suppressed", ARR "neg.v.v\nret.v", "S:DoNeg :1: illegal array use|"},
        {"pointer", A(3) "neg.v.v\nret.v", "E:DoNeg :1: illegal pointer use"},
        {"undefined", UNDEF "neg.v.v\nret.v", "E:DoNeg :1: undefined value"},
        {"vec3", A(4) "neg.v.v\nret.v", "E:DoNeg :1: Malformed variable"},
        {"mode1", A(6) "neg.v.v 256\nret.v", "n:-12"},
        {"mode1_nan", A(7) "neg.v.v 256\nret.v", "x:0x7FFFFFFFFFFFFFFF"},
        {"mode2_plus", A(6) "neg.v.v 512\nret.v", "n:12"},
        {"mode1_unset", UNSET "neg.v.v 256\nret.v", "R:could not find lhs variable in unary-"},
        {"mode2_unset", UNSET "neg.v.v 512\nret.v", "R:could not find lhs variable in unary - #2"},
    });
}

// Plain Not is bitwise: a number is cut to an integer and complemented, so 2.5 becomes 2 and then
// -3. A typed bool is flipped instead, while a bool value is complemented to -2 and still has bool
// kind. With 256 it is a logical not that leaves a typed bool, so those rows need conv.b.v, also
// after an unset operand; 512 is the bitwise form and leaves a value. A pointer and undefined
// share the "Malformed variable" text here, unlike in Neg.
TEST_F(VMOperatorTableTest, NotInPlace) {
    Table({
        {"d", "push.d 2.5\nnot.d.d\nconv.d.v\nret.v", "n:-3"},
        {"f", "push.f 2.5\nnot.f.f\nconv.f.v\nret.v", "n:-3"},
        {"i", "push.i 0\nnot.i.i\nconv.i.v\nret.v", "n:-1"},
        {"l", "push.l 0\nnot.l.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFF"},
        {"b_false", "push.b 0\nnot.b.b\nconv.b.v\nret.v", "b:1"},
        {"b_true", "push.b 1\nnot.b.b\nconv.b.v\nret.v", "b:0"},
        {"number_variable", DV(5) "not.v.v\nret.v", "n:-6"},
        {"bool_variable_stays_bool", A(2) "not.v.v\nret.v", "b:-2"},
        {"int32_variable", A(0) "not.v.v\nret.v", "i:-8"},
        {"int64_variable", A(1) "not.v.v\nret.v", "l:0xFFFFFFFFFFFFFFFA"},
        {"string_variable", A(6) "not.v.v\nret.v", "n:-13"},
        {"typed_string", "push.s \"12\"\nnot.s.s\nret.v", "n:-13"},
        {"string_parse_error_first", A(7) "not.v.v\nret.v", "E:unable to convert string \"x\" to float"},
        {"typed_string_parse_error_first", "push.s \"x\"\nnot.s.s\nret.v", "E:unable to convert string \"x\" to float"},
        {"string_no_number_then", A(7) "not.v.v\nret.v", CANNOT("DoNot")},
        {"typed_string_no_number_then", "push.s \"x\"\nnot.s.s\nret.v", CANNOT("DoNot")},
        {"array", ARR "not.v.v\nret.v", "E:DoNot :: illegal array use"},
        {"array_suppressed", ARR "not.v.v\nret.v", "S:DoNot :: illegal array use|"},
        {"pointer", A(3) "not.v.v\nret.v", "E:DoNot :: Malformed variable"},
        {"undefined", UNDEF "not.v.v\nret.v", "E:DoNot :: Malformed variable"},
        {"mode1_logical", DV(0) "not.v.v 256\nconv.b.v\nret.v", "b:1"},
        {"mode2_bitwise", DV(5) "not.v.v 512\nret.v", "n:-6"},
        {"mode1_unset", UNSET "not.v.v 256\nconv.b.v\nret.v", "R:could not find lhs variable in logical not"},
        {"mode2_unset", UNSET "not.v.v 512\nret.v", "R:could not find lhs variable in binary not"},
    });
}

// Row names give the source and target types. Doubles become integers by cutting, and 3e9 is too
// large for an int32 and gives the lowest one. A double is true above one half, so 0.5 is false,
// but an integer is true above zero, so -1 is false. A string becomes an int32 through the int64
// reader, which is why its failure names int64 and "4294967297" gives 1, its low 32 bits. Trailing
// text is ignored: "12abc" is 12. An unset value is an ordinary error in the plain form and a
// ReferenceError with 512.
TEST_F(VMOperatorTableTest, ConvEveryRow) {
    Table({
        // double
        {"d_f", "push.d 2.5\nconv.d.f\nconv.f.v\nret.v", "n:2.5"},
        {"d_i_truncated", "push.d -2.7\nconv.d.i\nconv.i.v\nret.v", "n:-2"},
        {"d_i_out_of_range", "push.d 3e9\nconv.d.i\nconv.i.v\nret.v", "n:-2147483648"},
        {"d_l_truncated", "push.d -2.7\nconv.d.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFE"},
        {"d_b_half", "push.d 0.5\nconv.d.b\nconv.b.v\nret.v", "b:0"},
        {"d_b_above_half", "push.d 0.6\nconv.d.b\nconv.b.v\nret.v", "b:1"},
        {"d_v", "push.d 0.5\nconv.d.v\nret.v", "n:0.5"},
        {"d_s", "push.d 0.5\nconv.d.s\nconv.s.v\nret.v", "s:0.5"},
        // float
        {"f_d_widened", "push.f 0.25\nconv.f.d\nconv.d.v\nret.v", "n:0.25"},
        {"f_i", "push.f -1.5\nconv.f.i\nconv.i.v\nret.v", "n:-1"},
        {"f_l", "push.f 2.5\nconv.f.l\nconv.l.v\nret.v", "l:2"},
        {"f_b", "push.f 0.75\nconv.f.b\nconv.b.v\nret.v", "b:1"},
        {"f_v", "push.f 1.5\nconv.f.v\nret.v", "n:1.5"},
        {"f_s", "push.f 1.5\nconv.f.s\nconv.s.v\nret.v", "s:1.5"},
        // int32
        {"i_d", "push.i -3\nconv.i.d\nconv.d.v\nret.v", "n:-3"},
        {"i_l_sign_extended", "push.i -1\nconv.i.l\nconv.l.v\nret.v", "l:0xFFFFFFFFFFFFFFFF"},
        {"i_b_above_zero", "push.i -1\nconv.i.b\nconv.b.v\nret.v", "b:0"},
        {"i_v_number", "push.i 4\nconv.i.v\nret.v", "n:4"},
        {"i_s", "push.i -42\nconv.i.s\nconv.s.v\nret.v", "s:-42"},
        // int64
        {"l_d", "push.l 5\nconv.l.d\nconv.d.v\nret.v", "n:5"},
        {"l_i_low_bits", "push.l 4294967297\nconv.l.i\nconv.i.v\nret.v", "n:1"},
        {"l_b", "push.l -5\nconv.l.b\nconv.b.v\nret.v", "b:0"},
        {"l_v_int64", "push.l 5\nconv.l.v\nret.v", "l:5"},
        {"l_s", "push.l -9000000000\nconv.l.s\nconv.s.v\nret.v", "s:-9000000000"},
        // bool
        {"b_d", "push.b 1\nconv.b.d\nconv.d.v\nret.v", "n:1"},
        {"b_i", "push.b 1\nconv.b.i\nconv.i.v\nret.v", "n:1"},
        {"b_l", "push.b 1\nconv.b.l\nconv.l.v\nret.v", "l:1"},
        {"b_v_bool", "push.b 1\nconv.b.v\nret.v", "b:1"},
        {"b_s", "push.b 0\nconv.b.s\nconv.s.v\nret.v", "s:false"},
        // string
        {"s_d", "push.s \"2.5\"\nconv.s.d\nconv.d.v\nret.v", "n:2.5"},
        {"s_d_binary", "push.s \"0b101\"\nconv.s.d\nconv.d.v\nret.v", "n:5"},
        {"s_d_minus_binary", "push.s \"-0b1\"\nconv.s.d\nconv.d.v\nret.v", "n:0"},
        {"s_d_no_number", "push.s \"x\"\nconv.s.d\nconv.d.v\nret.v", "E:unable to convert string \"x\" to float"},
        {"s_f_no_number", "push.s \"x\"\nconv.s.f\nconv.f.v\nret.v", "E:unable to convert string \"x\" to float"},
        {"s_i_binary", "push.s \"0b101\"\nconv.s.i\nconv.i.v\nret.v", "n:5"},
        {"s_i_minus_binary", "push.s \"-0b1\"\nconv.s.i\nconv.i.v\nret.v", "n:0"},
        {"s_i_low_bits", "push.s \"4294967297\"\nconv.s.i\nconv.i.v\nret.v", "n:1"},
        {"s_i_no_digit", "push.s \"x\"\nconv.s.i\nconv.i.v\nret.v", "E:unable to convert string \"x\" to int64"},
        {"s_l_trailing", "push.s \"12abc\"\nconv.s.l\nconv.l.v\nret.v", "l:12"},
        {"s_l_minus_binary", "push.s \"-0b1\"\nconv.s.l\nconv.l.v\nret.v", "l:0"},
        {"s_b_text", "push.s \"TRUE\"\nconv.s.b\nconv.b.v\nret.v", "b:1"},
        {"s_b_number", "push.s \"0.4\"\nconv.s.b\nconv.b.v\nret.v", "b:0"},
        {"s_b_no_bool", "push.s \"x\"\nconv.s.b\nconv.b.v\nret.v", "E:unable to convert string \"x\" to bool"},
        {"s_v_string", "push.s \"ab\"\nconv.s.v\nret.v", "s:ab"},
        {"null_string_to_variable_is_a_string", "push.ds 999\nconv.ds.v\nret.v", "s:"},
        // variable holding a string
        {"vs_d", A(6) "conv.v.d\nconv.d.v\nret.v", "n:12"},
        {"vs_i_minus_binary", A(8) "conv.v.i\nconv.i.v\nret.v", "n:0"},
        {"vs_l_no_digit", A(7) "conv.v.l\nconv.l.v\nret.v", "E:unable to convert string \"x\" to int64"},
        {"vs_b", A(9) "conv.v.b\nconv.b.v\nret.v", "b:1"},
        {"vs_s", A(6) "conv.v.s\nconv.s.v\nret.v", "s:12"},
        // variable of other kinds
        {"v_number_i", DV(2.5) "conv.v.i\nconv.i.v\nret.v", "n:2"},
        {"v_bool_d", A(2) "conv.v.d\nconv.d.v\nret.v", "n:1"},
        {"v_int32_l", A(0) "conv.v.l\nconv.l.v\nret.v", "l:7"},
        {"v_int64_d", A(1) "conv.v.d\nconv.d.v\nret.v", "n:5"},
        {"v_pointer_b", A(3) "conv.v.b\nconv.b.v\nret.v", "b:1"},
        {"v_int32_s_text", A(0) "conv.v.s\nconv.s.v\nret.v", "s:7"},
        {"v_undefined_b", UNDEF "conv.v.b\nconv.b.v\nret.v", "b:0"},
        {"v_undefined_d", UNDEF "conv.v.d\nconv.d.v\nret.v", "E:DoConv :1: illegal undefined/null use"},
        {"v_undefined_s", UNDEF "conv.v.s\nconv.s.v\nret.v", "E:DoConv :1: illegal undefined/null use"},
        {"v_array", ARR "conv.v.d\nconv.d.v\nret.v", "E:DoConv :1: illegal array use"},
        {"v_array_suppressed", ARR "conv.v.d\nconv.d.v\nret.v", "S:DoConv :1: illegal array use|"},
        {"v_vec3", A(4) "conv.v.d\nconv.d.v\nret.v", "E:DoConv :1: Malformed variable"},
        {"v_vec3_s", A(4) "conv.v.s\nconv.s.v\nret.v", "E:DoConv :1: Malformed variable"},
        {"v_unset", UNSET "conv.v.d\nconv.d.v\nret.v", "E:DoConv :1: Could not find variable"},
        // the mode forms
        {"mode_bool", DV(2) "conv.v.b 256\nconv.b.v\nret.v", "b:1"},
        {"mode_number", A(6) "conv.v.v 512\nret.v", "n:12"},
        {"mode_unset", UNSET "conv.v.v 512\nret.v", "R:could not find lhs variable on conv"},
    });
}

// The pointer's address is its int64 conversion.
TEST_F(VMOperatorTableTest, ConvOfAPointerIsItsAddress) {
    // Run by hand instead of as a table row, because the address is known just at run time and
    // cannot be written into an expected text.
    const int id = Script("pointer_address", A(3) "conv.v.l\nconv.l.v\nret.v", 2);
    Load();
    const RValue r = Run(id, Operands());
    EXPECT_EQ(r.Kind(), VALUE_INT64);
    EXPECT_EQ(r.i64, reinterpret_cast<int64_t>(&g_pointee));
}

// "in": a member of the struct or of its prototypes.
TEST_F(VMOperatorTableTest, InFindsOwnAndInheritedMembers) {
    // The name is pushed first and the object second, so the name is the left operand of operator
    // 11. A(0) is the struct passed to Run here, not the int32 of Operands, since these runs bring
    // their own argument list.
    auto in = [](const char* name) {
        return std::string("push.s \"") + name + "\"\nconv.s.v\n" A(0) "set.v.v 11\nconv.b.i\nconv.i.v\nret.v";
    };
    const int own = Script("own", in("own_member"), 1);
    const int inherited = Script("inherited", in("inherited_member"), 1);
    const int missing = Script("missing", in("missing_member"), 1);
    // The right operand is the number 1, so this run must end in an error. The struct it is given
    // as an argument is not read.
    const int notStruct = Script("not_struct", "push.s \"a\"\nconv.s.v\n" DV(1) "set.v.v 11\nconv.b.i\nconv.i.v\nret.v", 1);
    Load();
    // After the load, which starts the name tables afresh.
    RValue holder, protoHolder;
    // box and proto are bare pointers to the structs that the two RValues refer to, so the RValues
    // are kept for the whole test. The scripts receive box through holder.
    ZVObjectBase* box = JS_CreateObject(&holder);
    ZVObjectBase* proto = JS_CreateObject(&protoHolder);
    const RValue one(1.0);
    box->AddRValue("own_member", &one);
    proto->AddRValue("inherited_member", &one);
    // Puts proto one step up the chain in place of the prototype the new struct came with, so
    // inherited_member can be found through the chain and not on box itself.
    box->prototype = proto;
    // The chain ends at proto: the shared object prototype outlives the
    // games a test process loads, and its members' ids with it.
    proto->prototype = nullptr;
    EXPECT_EQ(Run(own, {holder}).real, 1.0);
    EXPECT_EQ(Run(inherited, {holder}).real, 1.0);
    EXPECT_EQ(Run(missing, {holder}).real, 0.0);
    EXPECT_EQ(RunError(notStruct, {holder}), "right-hand side of in operator must be an object");
    // A name that some other struct has is no member of this one.
    RValue otherHolder;
    ZVObjectBase* other = JS_CreateObject(&otherHolder);
    // With its chain cut, this struct has neither own nor inherited members, so a hit could come
    // just from the name being known elsewhere.
    other->prototype = nullptr;
    // By now both names have ids, because box and proto hold them. A test that asked whether the
    // name exists, and not whether this struct has it, would give 1 here.
    EXPECT_EQ(Run(own, {otherHolder}).real, 0.0);
    EXPECT_EQ(Run(inherited, {otherHolder}).real, 0.0);
    EXPECT_FALSE(other->HasOwnVariable("own_member")) << "asking makes no member";
    // protoHolder is declared after holder and is therefore destroyed first. Cutting the link
    // means box does not point at proto while the two go away.
    box->prototype = nullptr;
}

// A string compared with a number is read in the number's type: as a float beside a double or
// float, as an int64 beside an int32 or int64, and as a bool beside a bool. When that fails,
// equality is false and inequality true without an error, but an ordering raises the conversion
// error.
TEST_F(VMOperatorTableTest, SetConvertsStringsToTheNumbersType) {
    auto set = [](const std::string& left, const std::string& right, const char* op) {
        // Takes strings so that operand macros and plain push lines can be mixed. The result goes
        // from bool through int32 to a number, as the rows expect.
        return left + right + op + "\nconv.b.i\nconv.i.v\nret.v";
    };
    static std::vector<std::string> src;
    // The order matters, since the table below refers to these by index. They are put in place
    // together before c_str is taken, so the pointers in the rows stay good during the run.
    src = {
        set("push.d 1\n", "push.s \"x\"\n", "set.s.d lt"),
        set("push.f 1\n", "push.s \"x\"\n", "set.s.f lt"),
        set("push.i 1\n", "push.s \"x\"\n", "set.s.i gt"),
        set("push.l 1\n", "push.s \"x\"\n", "set.s.l le"),
        set("push.b 1\n", "push.s \"x\"\n", "set.s.b ge"),
        set("push.i 1\n", "push.s \"x\"\n", "set.s.i eq"),
        set("push.i 1\n", "push.s \"x\"\n", "set.s.i ne"),
        set("push.i 0\n", "push.s \"-0b1\"\n", "set.s.i eq"),
        set("push.i 3\n", "push.s \"0b11\"\n", "set.s.i eq"),
        set("push.f 1.5\n", "push.s \"1.5\"\n", "set.s.f eq"),
        set("push.f 1\n", "push.d 1\n", "set.d.f eq"),
        set("push.f 1\n", "push.d 1\n", "set.d.f ne"),
        set("push.b 1\n", "push.s \"true\"\n", "set.s.b eq"),
        set(A(0), A(1), "set.v.v gt"),
        set(A(3), A(3), "set.v.v eq"),
        set(UNDEF, UNDEF, "set.v.v eq"),
        set(UNDEF, UNDEF, "set.v.v ne"),
        set(ARR, DV(1), "set.v.v lt"),
        set(ARR, UNDEF, "set.v.v lt"),
        set(A(4), DV(1), "set.v.v eq"),
        set(DV(1), A(4), "set.v.v eq"),
        set("push.i 1\n", "push.s \"x\"\n", "set.s.i gt"),
        set(UNSET, A(0), "set.v.v 11"),
        set(A(0), UNSET, "set.v.v 11"),
        set(UNSET, A(0), "set.v.v 7"),
        set(A(0), UNSET, "set.v.v 12"),
        set(UNSET, A(0), "set.v.v 15"),
    };
    // A float and a double are a pair without a comparison, so 1 and 1 are not equal and "not
    // equal" gives true. Undefined is not equal to undefined either. An array ordered against a
    // number is an error, but against undefined it is false. The suppressed row checks just the
    // errors: the conversion error is raised and the interpreter's own text stays empty. The unset
    // rows each have their own wording, depending on the operator and the side.
    Table({
        {"double_string", src[0].c_str(), "E:unable to convert string \"x\" to float"},
        {"float_string", src[1].c_str(), "E:unable to convert string \"x\" to float"},
        {"int32_string", src[2].c_str(), "E:unable to convert string \"x\" to int64"},
        {"int64_string", src[3].c_str(), "E:unable to convert string \"x\" to int64"},
        {"bool_string", src[4].c_str(), "E:unable to convert string \"x\" to bool"},
        {"failed_equal_false", src[5].c_str(), "n:0"},
        {"failed_not_equal_true", src[6].c_str(), "n:1"},
        {"minus_binary_reads_decimal", src[7].c_str(), "n:1"},
        {"binary", src[8].c_str(), "n:1"},
        {"float_with_string", src[9].c_str(), "n:1"},
        {"float_with_double_equal_false", src[10].c_str(), "n:0"},
        {"float_with_double_not_equal_true", src[11].c_str(), "n:1"},
        {"bool_with_text", src[12].c_str(), "n:1"},
        {"int32_int64", src[13].c_str(), "n:1"},
        {"pointers_by_address", src[14].c_str(), "n:1"},
        {"undefined_equal_false", src[15].c_str(), "n:0"},
        {"undefined_not_equal_true", src[16].c_str(), "n:1"},
        {"array_ordering", src[17].c_str(), "E:illegal array use"},
        {"array_with_undefined", src[18].c_str(), "n:0"},
        {"left_vec3", src[19].c_str(), "E:DoSet :2: Malformed variable"},
        {"right_vec3", src[20].c_str(), "E:DoSet :1: Malformed variable"},
        {"failed_ordering_compares_with_zero", src[21].c_str(), "S:|unable to convert string \"x\" to int64"},
        {"in_unset_left", src[22].c_str(), "R:could not find variable before 'in'"},
        {"in_unset_right", src[23].c_str(), "R:could not find variable after 'in'"},
        {"less_unset", src[24].c_str(), "R:could not find lhs variable on assignment"},
        {"equals_unset_right", src[25].c_str(), "R:could not find variable after comparison"},
        {"strict_unset_left", src[26].c_str(), "R:could not find variable before '==='/'!=='"},
    });
}

}  // namespace

}  // namespace VMOperators_test
