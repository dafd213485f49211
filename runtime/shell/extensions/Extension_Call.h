// The extension binding pass and the calls of native functions: each
// function of the EXTN chunk's library files is bound (Support_DLLM) under its
// id, each library's initialiser receives the runner-interface table, and
// scripts reach the bindings by extension id (500000 + id) or, through
// external_call, by binding index. Also the per-game initialisation and
// finalisation functions of the extension files. Main thread only.
#pragma once
#include "core/Code_Main.h"

class CInstance;

// The binding pass, right after the chunk is read.
void Extension_BindAll();
// Calls the function of that 0-based id; false for a bad id or no binding
// (the result is then left as it was).
bool Extension_Call(CInstance* self, CInstance* other, int id, int argc, RValue* args, RValue* result);
bool Extension_CallById(CInstance* self, CInstance* other, int scriptId, int argc, RValue* args, RValue* result);
// One binding's call with script values (also external_call's back end). The
// result is the real 0 whenever nothing is called.
void DLL_Call(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result);
// Runs every extension file's initialisation (finalisation) function; false,
// after raising the error, when one cannot be found or fails.
bool Extension_Initialize();
bool Extension_Finalize();
// The largest bound id (-1 before the pass); forgets the id tables.
int Extension_GetMaxId();
void Extension_ResetIds();
