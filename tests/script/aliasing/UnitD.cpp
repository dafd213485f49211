// One translation unit's declarations of the names the aliasing test shares,
// in an order of its own; handed to the test in the canonical order.
#include "twl/Twl.h"
#include "script/aliasing/AliasUnits.h"

namespace {
TWL_VARIABLE(probe_width);
TWL_VARIABLE(probe_speed);
TWL_VARIABLE(yspd);
TWL_VARIABLE(x);
TWL_VARIABLE(y);
}  // namespace

std::vector<const twl::Variable*> AliasUnitD() { return {&x, &probe_width, &probe_speed, &yspd, &y}; }
