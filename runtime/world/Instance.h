// Stand-in until the world model is built: the instance class, reduced to what the script signatures need to name it.
#pragma once
#include "core/ObjectBase.h"

// An instance in a room (object kind 1).
class CInstance : public ZVObjectBase {
public:
    CInstance() : ZVObjectBase(0, VALUE_UNSET) { objectKind = OBJECT_KIND_INSTANCE; }
};
