// Where the running bytecode is, as error reports read it (the interpreter
// sets it while it runs).
#pragma once

// Where the running bytecode is, already mapped through its debug line table.
struct VMErrorSource {
    const char* codeName = nullptr;  // the running code object's name
    bool hasLineTable = false;       // debug information present
    bool hasLineEntry = false;       // a line entry covers the current position
    int line = -1;                   // mapped source line, -1 when the mapping finds none
    const char* fileName = nullptr;  // mapped file name, or null
    const char* lineText = nullptr;  // text of the source line
};

// The current bytecode run, or null while none is active.
extern const VMErrorSource* g_pVMErrorSource;
