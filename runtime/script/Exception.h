// Script exceptions: the exception value runtime errors become, the native
// exception that carries a thrown value through compiled code and runtime
// routines, the pending exception the interpreter's try search handles, and
// the report of an exception that nothing caught.
#pragma once

#include "core/Code_Main.h"

// Thrown by value; holds a counted copy of the thrown value.
class ZVTWLException {
public:
    explicit ZVTWLException(const RValue& thrown) : value(thrown) {}

    RValue value;
};
static_assert(sizeof(ZVTWLException) == 16, "a script exception is one value");

// Builds the exception struct into result: "message", "longMessage",
// "script", "line" and "stacktrace" (frames innermost first). Takes
// ownership of the frame texts (memory-manager blocks): each is freed and its
// entry cleared. Returns result.
RValue* Exception_CreateStruct(RValue* result, const char* message, const char* longMessage, const char* script,
                               int line, char** frames, int frameCount);

// ---- runtime errors as exceptions ----

// Installs the error reporter's throw hook (idempotent).
void Exception_Install();
// Whether the game data's variable tables exist: only then are runtime
// errors thrown; before that they are shown and end the game. The first
// resolution pass of the compiled linkage sets it.
void Exception_SetTablesReady(bool ready);
bool Exception_TablesReady();

// ---- throwing a value ----

// Makes the value the pending exception and dispatches it.
void JS_Throw(const RValue& value);
// Finds the nearest script handler for the pending exception; without one, a
// runtime-error exception is thrown on as ZVTWLException and any other value
// raises "Unable to find a handler for exception %s\n".
void JS_DispatchException();

// The pending exception value (undefined when none was thrown).
const RValue* Exception_GetPending();
bool Exception_IsPending();
// Clears the pending flag and releases the pending value (a catch finished).
void Exception_ClearPending();
// Set by the interpreter's try search while it hands the exception to a
// bytecode handler; cleared when no handler took it.
bool Exception_IsDispatching();
void Exception_SetDispatching(bool on);

// The interpreter's try search: true when a try handler in running bytecode
// took the pending exception (the interpreter resumes there). Installed by
// the interpreter; while null no bytecode handler exists.
using ExceptionVMDispatch = bool (*)();
void Exception_SetVMDispatch(ExceptionVMDispatch dispatch);

// Pops one entry of the GC protect stack, never below empty: the clean-up
// when an exception leaves a region that pushed one.
void GC_PopProtectedOnUnwind();

// ---- uncaught exceptions ----

// The handler called for uncaught exceptions (undefined at start). Setting
// it returns the previous one in previous (when given), stops rooting the
// previous struct and roots a new struct.
void Exception_SetUnhandledHandler(const RValue* handler, RValue* previous);
const RValue* Exception_GetUnhandledHandler();

// Reports an exception that nothing caught and gives the exit code: with a
// callable unhandled-exception handler, its int32 result (called with the
// global object as self and other and the exception as argument; errors are
// suppressed afterwards; a handler that throws in turn gives 1); otherwise
// the report is shown and the code is 1. A value that is not an exception
// struct is first turned into the "Unable to find a handler" error.
int Exception_ReportUncaught(const RValue& exception);

// Runs body, catching a script exception that escapes it. Returns true when
// body finished; false with *exitCode set by Exception_ReportUncaught when an
// exception escaped (the caller ends the process with it).
template <class Body>
bool Exception_RunTopLevel(Body&& body, int* exitCode) {
    try {
        body();
        return true;
    } catch (const ZVTWLException& e) {
        const int code = Exception_ReportUncaught(e.value);
        if (exitCode != nullptr) *exitCode = code;
        return false;
    }
}
// Reports the exception as uncaught and ends the game with the code. With an
// uncaught hook installed, the hook is called first. While an
// ExceptionEndScope is open (the runner's run of a game) the report is
// followed by throwing ExceptionGameEnd, which the runner catches to end the
// game through its normal shutdown; with none open the process ends.
[[noreturn]] void Exception_ExitUncaught(const RValue& exception);

// Thrown by Exception_ExitUncaught once the exception is reported, while an
// ExceptionEndScope is open; carries the exit code the report gave. It is no
// script exception: no script handler or runtime routine catches it.
struct ExceptionGameEnd {
    int exitCode;
};
// Open while a host can end a game itself (scopes nest).
class ExceptionEndScope {
public:
    ExceptionEndScope();
    ~ExceptionEndScope();
    ExceptionEndScope(const ExceptionEndScope&) = delete;
    ExceptionEndScope& operator=(const ExceptionEndScope&) = delete;
};

// The text an uncaught exception is reported with: the long message between
// two rules and the stack trace, one frame a line (a value that is not an
// exception struct: its text). A memory-manager block; MemFree it.
char* Exception_ReportText(const RValue& exception);

// Called with an exception that nothing caught before the process would end,
// by a host that keeps running (a test harness ends the game and fails the
// step). It must leave by throwing its own C++ exception, which passes out
// of the frame loop to the host; when it returns, the process ends as
// without it. Null (the default) removes it.
using ExceptionUncaughtHook = void (*)(const RValue& exception);
void Exception_SetUncaughtHook(ExceptionUncaughtHook hook);
