// The physics builtins of the world, fixture descriptions, bodies and joints,
// and the phy_ instance variables. The runtime library registers the table
// (Physics_GetBuiltins) with its builtin registry and routes the variables'
// handlers here. Main thread only.
#pragma once
#include <cstdint>

#include "core/ObjectBase.h"

struct PhysicsBuiltin {
    const char* name;
    BuiltinHandler handler;
    int argc;
};
// The table and its length.
const PhysicsBuiltin* Physics_GetBuiltins(int* count);

enum PhysicsVariable {
    PHY_POSITION_X, PHY_POSITION_Y, PHY_POSITION_XPREVIOUS, PHY_POSITION_YPREVIOUS, PHY_ROTATION,
    PHY_ANGULAR_VELOCITY, PHY_LINEAR_VELOCITY_X, PHY_LINEAR_VELOCITY_Y, PHY_SPEED_X, PHY_SPEED_Y, PHY_SPEED,
    PHY_ANGULAR_DAMPING, PHY_LINEAR_DAMPING, PHY_BULLET, PHY_FIXED_ROTATION, PHY_ACTIVE, PHY_MASS, PHY_INERTIA,
    PHY_COM_X, PHY_COM_Y, PHY_DYNAMIC, PHY_KINEMATIC, PHY_SLEEPING, PHY_COLLISION_POINTS, PHY_COLLISION_X,
    PHY_COLLISION_Y, PHY_COL_NORMAL_X, PHY_COL_NORMAL_Y, PHY_VARIABLE_COUNT
};
enum PhysicsRead { PHY_READ_VALUE, PHY_READ_UNDEFINED, PHY_READ_NOTHING };
// Reads the variable of the instance (index: the array index, 0 for none).
PhysicsRead Physics_GetVariable(const CInstance* instance, PhysicsVariable which, int index, double* out);
// Writes it, raising the variable errors; false when nothing was written
// (read-only ones included).
bool Physics_SetVariable(CInstance* instance, PhysicsVariable which, double value);
