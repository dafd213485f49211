// A test of the "Math.." family of builtins: only the family is registered,
// raised errors are suppressed (the calls report them), and the comparison
// epsilon starts at its default.
#pragma once
#include <gtest/gtest.h>

#include "core/Compare.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"

class MathFamilyTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        InitMathFunctions();
        Error_SetSuppressed(true);
        MathEpsilon = 1e-05;
    }
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        MathEpsilon = 1e-05;
    }
};
