// Operator instructions: conversions between the typed forms, the typed
// arithmetic with its wrapping, string and division rules, the value forms,
// and the comparisons with their epsilon. Suffixes name data type 1 (the
// top, right operand) first, then data type 2 (the left one).
#include <gtest/gtest.h>

#include "vm/VMFixture.h"

namespace VMOperators_test {

namespace {

class VMOperatorTest : public VMTest {};

TEST_F(VMOperatorTest, ArithmeticOnTypedPairs) {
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

TEST_F(VMOperatorTest, ValueFormsAndConversions) {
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

TEST_F(VMOperatorTest, ComparisonsWithEpsilonNaNAndUndefined) {
    const char* nan = "push.d 0\npush.d 0\ndiv.d.d\n";
    auto set = [](const char* left, const char* right, const char* op) {
        return std::string(left) + std::string(right) + op + "\nconv.b.i\nconv.i.v\nret.v";
    };
    static std::vector<std::string> sources;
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

}  // namespace

}  // namespace VMOperators_test
