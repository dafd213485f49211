// Translation units that declare the same names in different orders, each
// with its own records: x, probe_width, probe_speed, yspd, y, in that order.
#pragma once
#include <vector>

#include "twl/Twl.h"

std::vector<const twl::Variable*> AliasUnitB();
std::vector<const twl::Variable*> AliasUnitC();
std::vector<const twl::Variable*> AliasUnitD();
// The record of alias_shared, declared at namespace scope in UnitB and UnitC.
const twl::Variable* AliasSharedB();
const twl::Variable* AliasSharedC();
