// Stand-in for the bytecode interpreter's run state as error reports read it; the interpreter replaces it.
#pragma once
#include "core/VMErrorSource.h"
