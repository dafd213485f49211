// Error reporting: the error state, showing an error to the user and turning a
// runtime error into a full report that is thrown or shown.
#pragma once
#include <atomic>
#include <cstddef>

struct RefString;

// ---- error state (main thread) ----

// The most recent shown error (script-visible as error_last); null until the
// first one. The record stays owned by the error state: AddRef to keep it.
RefString* Error_GetLastText();
// Replaces the last error text with a new copy of text (null clears it).
void Error_SetLastText(const char* text);

// Set whenever an error is shown.
bool Error_GetOccurred();
void Error_SetOccurred(bool on);

// Set once an error decided to end the game; while set, errors are dropped.
bool Error_IsAborting();
// The restart loop clears it when the game starts over (tests too).
void Error_ClearAborting();

// While set, raised errors only set the error-happened flag and shown errors
// are not logged (try handling, debugger watch evaluation).
bool Error_IsSuppressed();
void Error_SetSuppressed(bool on);
// Set when an error is raised; cleared before each event's code runs. Inline:
// every event of a step clears it.
extern std::atomic<bool> g_ErrorHappened;
inline bool Error_GetHappened() { return g_ErrorHappened.load(std::memory_order_relaxed); }
inline void Error_SetHappened(bool on) { g_ErrorHappened.store(on, std::memory_order_relaxed); }

// "-noerrors" turns this off (on by default): no dialog is shown.
bool Error_GetDisplayErrors();
void Error_SetDisplayErrors(bool on);
// Game option: every shown error ends the game.
bool Error_GetAbortOnAllErrors();
void Error_SetAbortOnAllErrors(bool on);
// "-headless": no dialog is ever shown.
bool Error_GetHeadless();
void Error_SetHeadless(bool on);

// ---- reporting ----

// Shows an error text; abort true ends the game after it.
void Error_Show(const char* text, bool abort);

// Builds the full report of a runtime error (what ran, where, the compiled
// stack) and throws it as a script exception when possible, else shows it.
// The report's header names the event, room creation code, timeline moment
// or shader compilation that was running; outside all of them it is the
// message itself.
void Error_Report(const char* message, bool abort, bool noThrow);

// Reformats the text and shows it in the "Code Error" dialog, or hands it to
// a connected debugger. Returns true when the game must abort.
bool Error_ShowDialog(const char* text, bool ignorable);

// ---- hooks filled by later modules ----

// What a thrown report carries.
struct ErrorThrowInfo {
    const char* message;      // the message as raised
    const char* longMessage;  // the full report
    const char* script;       // innermost script, else running code, else "unknown"
    int line;                 // 0 without a line table, -1 when no line was found
    const char* const* frames;  // "%s (line %d)" texts, innermost first
    int frameCount;
};
// Set by the script-exception module. The texts live only for the call, so
// it copies what it keeps. It throws the report as a script
// exception once the game data's variable tables exist and returns without
// throwing before that; while it is null every report is shown.
using ErrorThrowHook = void (*)(const ErrorThrowInfo& info);
extern ErrorThrowHook g_pfnErrorThrow;

// Set by the remote debugger. While a debugger is connected it keeps the text
// as its pending error, holds the game paused until resumed and returns true;
// without a connection it returns false and the dialog is shown.
using ErrorDebuggerHook = bool (*)(const char* text);
extern ErrorDebuggerHook g_pfnErrorDebugger;

// Replaces the "Code Error" dialog (tests capture what would be shown).
// Returns 1 for "Abort", 0 for "Ignore". Null restores the dialog.
using ErrorDialogHook = int (*)(const char* text, bool ignorable);
void Error_SetDialogHook(ErrorDialogHook hook);

// The parts of a report that belong to the layers above, installed by them
// when they are linked in: the header that says where the error happened
// (the world: room creation code, a shader being compiled, a time line
// moment or an object's event), the "Code Error" dialog and clearing the
// held input (the shell), and ending the game after an error that aborts
// (the world's room change and the shell's quit). Unset: the header is the
// message alone, no dialog shows (the dialog hook above still does) and
// nothing is cleared or ended.
struct ErrorReportHooks {
    void (*header)(char* header, size_t size, const char* message, int actionNumber) = nullptr;
    ErrorDialogHook dialog = nullptr;
    void (*clearInput)() = nullptr;
    void (*endGame)() = nullptr;
};
extern ErrorReportHooks g_errorReportHooks;
