// The language-support builtins that compiled code and bytecode call for new,
// typeof, instanceof, throw, try/catch and literals.
#pragma once

#include "core/Code_Main.h"

// Gives language constructs the common builtin signature: result receives the answer, self and
// other are the calling scope, and args holds argc values. The try handlers work as a group:
// F_JS_TryHook records the handler positions, F_JS_Throw starts the search, F_JS_FinishCatch
// clears the pending exception and F_JS_FinishFinally dispatches one that is still pending.
// InitLanguageSupportFunctions makes the handlers known by name, so it has to run before code
// looks them up.
class CInstance;

// Registers "@@NewTWLObject@@" ... "testFailed" with Function_Add, in their
// fixed order.
void InitLanguageSupportFunctions();

void F_JS_NewTWLObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewTWLArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_This(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Other(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Global(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_GlobalScope(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Null(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NullObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_CopyStatic(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Throw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Typeof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Calls the construct routine of a function object. F_JS_NewTWLObject also accepts a script index
// and runs the constructor on an object it has made.
void F_JS_New(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the right-hand operand in args[0] and the left-hand one in args[1].
void F_JS_Instanceof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Print(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Fail(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
