// The "Misc.." family: variables, structs and events reached by name at run
// time (this file's builtins), registered by InitMiscFunctions; and the two
// direct entries compiled events call without the builtin table.
#pragma once
#include "core/ObjectBase.h"

class CInstance;

// Registers the family's builtins in their fixed order.
void InitMiscFunctions();

// event_inherited: the running event of the running object's parent, on self.
void Event_Inherited(CInstance* self, CInstance* other);
// event_user(n): Other event 10 + n of self's object.
void Event_User(CInstance* self, CInstance* other, int n);

// variable_clone's copy: value cloned depth levels down into result (which is
// released first). Structs and arrays met twice come out as one copy.
void Variable_CloneValue(RValue* result, const RValue* value, double depth);
