// What the shell gives the remote debugger link, and its start from the
// command line ("-debugger <port>": a server on 127.0.0.1; without it
// nothing listens).
#pragma once

// Resets the breakpoint table and, when the command line asks for it, opens
// the debugger server with the shell's hooks filled in.
void Debug_InitRemoteInterface();
