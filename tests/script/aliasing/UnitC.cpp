// One translation unit's declarations of the names the aliasing test shares,
// in an order of its own; handed to the test in the canonical order.
#include "twl/Twl.h"
#include "script/aliasing/AliasUnits.h"

namespace {
TWL_VARIABLE(y);
TWL_VARIABLE(yspd);
TWL_VARIABLE(probe_width);
TWL_VARIABLE(probe_speed);
TWL_VARIABLE(x);
}  // namespace

// Declared at namespace scope in more than one file.
TWL_VARIABLE(alias_shared);

const twl::Variable* AliasSharedC() { return &alias_shared; }

std::vector<const twl::Variable*> AliasUnitC() { return {&x, &probe_width, &probe_speed, &yspd, &y}; }
