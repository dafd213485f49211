// The compiled stack trace lives in core (core/StackTrace.h), where error
// reports read it; this name stays for the code that includes it from here.
#pragma once
#include "core/StackTrace.h"
