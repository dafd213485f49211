#include "script/StackTrace.h"

StackTraceFrame* g_pStackTraceHead = nullptr;
