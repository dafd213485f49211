// Raising runtime errors lives in core (core/Error.h); this name stays for
// the code that includes it from here.
#pragma once
#include "core/Error.h"
