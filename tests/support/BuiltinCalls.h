// Builtins called by name from tests, the way compiled code calls them, with
// the error a call raised.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "support/Values.h"

struct BuiltinCalls {
    RValue Call(const char* name, std::initializer_list<RValue> argList = {}) {
        return CallArgs(name, std::vector<RValue>(argList));
    }
    // An unregistered name fails the test and returns an undefined value.
    RValue CallArgs(const char* name, std::vector<RValue> args) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name << " is not registered";
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result;
        errorsBefore = Error_RaisedCount();
        if (id >= 0)
            Function_CallBuiltin(nullptr, nullptr, &result, static_cast<int>(args.size()), id,
                                 pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // The message of the one error the last call raised, "" when it raised none.
    std::string RaisedError() const {
        const int n = Error_RaisedCount() - errorsBefore;
        if (n == 0) return "";
        EXPECT_EQ(n, 1) << "more than one error from one call";
        return Error_LastRaised();
    }

    int errorsBefore = 0;
};

// A script array of the given numbers.
inline RValue ArrayValue(const std::vector<double>& values) {
    RValue v = testvalues::Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) v.arr->items[i].real = values[i];
    return v;
}

// The numbers of an array result; empty when the value is not an array.
inline std::vector<double> Elements(const RValue& v) {
    std::vector<double> out;
    if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) return out;
    for (int i = 0; i < v.arr->length; ++i) out.push_back(v.arr->items[i].real);
    return out;
}
