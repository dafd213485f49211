// Argument fetchers: how every builtin reads its arguments, with uniform error
// messages that name the running builtin. On a value of the wrong kind a
// fetcher reports and returns its fallback. Texts and values they make live
// in the scratch arena until the end of the frame. Main thread only.
//
// Two message forms: "%s :: argument %d ..." prints the index as given
// (counting from 0); "%s argument %d incorrect type (%s) ..." prints the
// index + 1 and the typeof text of the argument.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

class ZVObjectBase;
class CInstance;

// The array of argument i (null on error). With forWriting, immutable arrays
// are refused.
RefDynamicArrayOfRValue* ZVGArray(RValue* args, int i, bool forWriting);
bool ZVGB(const RValue* args, int i);
float ZVGF(const RValue* args, int i);
int32_t ZVGI32(const RValue* args, int i);
int64_t ZVGI64(const RValue* args, int i);
uint32_t ZVGU32(const RValue* args, int i);
double ZVGR(const RValue* args, int i);
// Never null: "" on error.
const char* ZVGS(const RValue* args, int i);
void* ZVGPtr(const RValue* args, int i);
int64_t ZVGNumOrPtr(const RValue* args, int i);
ZVObjectBase* ZVGStruct(const RValue* args, int i);
// A callable value: the argument itself, or a method value made from a
// function id (number-like arguments) in the scratch arena. Null on error.
RValue* ZVGMethod(RValue* args, int i, CInstance* self, CInstance* other);
