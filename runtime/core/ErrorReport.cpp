/*
 * Turns an error message into a full report and decides what happens to the game. Error_Report
 * gathers the source position and script stack, builds the long message and offers it to the throw
 * hook; if that hook is absent, skipped or returns, Error_Show takes over. Error_Show optionally
 * asks through a dialog, records the text and flags, and ends the game when the error must abort.
 * The hooks and global flags are the shared state, and once aborting is set, further errors are
 * not shown until it is cleared.
 */
#include "core/ErrorReport.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/StackTrace.h"
#include "core/VMErrorSource.h"

// While this is null, reports go straight to Error_Show.
ErrorThrowHook g_pfnErrorThrow = nullptr;
ErrorReportHooks g_errorReportHooks;
// A true result means the debugger took the error: no dialog hook runs and the dialog step does
// not ask for an abort.
ErrorDebuggerHook g_pfnErrorDebugger = nullptr;
const VMErrorSource* g_pVMErrorSource = nullptr;

std::atomic<bool> g_ErrorHappened{false};

namespace {

constexpr int kHeaderSize = 32768;
constexpr char kDialogRule[] = "___________________________________________";  // 43 underscores

// Errors belong to the main thread, but raising is allowed anywhere (the
// out-of-memory handler), so the flags are atomic and the text is locked.
std::atomic<bool> g_occurred{false};
// Set before the game is ended and kept until Error_ClearAborting; meanwhile Error_Show returns at
// once.
std::atomic<bool> g_aborting{false};
std::atomic<bool> g_suppressed{false};
std::atomic<bool> g_displayErrors{true};
std::atomic<bool> g_abortOnAll{false};
std::atomic<bool> g_headless{false};
// When set, this takes precedence over the dialog in g_errorReportHooks.
std::atomic<ErrorDialogHook> g_dialogHook{nullptr};

std::mutex g_lastTextLock;
RefString* g_lastText = nullptr;

// The number formed by the digits that end name, or fallback when it ends
// with none.
int TrailingNumber(const char* name, int fallback) {
    size_t end = std::strlen(name);
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    // "twl_Object12" gives 12, while a name that does not end in a digit gives the fallback.
    if (start == end) return fallback;
    return std::atoi(name + start);
}

// A text buffer that cuts everything beyond its size.
struct CutBuffer {
    char* data;
    size_t size;
    size_t used = 0;

    void Put(const char* s, size_t n) {
        // One byte is kept for the terminator, so used never passes size - 1. With size 8 and 5
        // bytes used, a Put of 4 stores 2 and ends with the zero at data[7]. This test also keeps
        // the subtraction below from wrapping.
        if (used + 1 >= size) return;
        if (n > size - 1 - used) n = size - 1 - used;
        std::memcpy(data + used, s, n);
        used += n;
        data[used] = '\0';
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
};

}  // namespace

// ---- state ----

RefString* Error_GetLastText() {
    std::lock_guard<std::mutex> lock(g_lastTextLock);
    return g_lastText;
}

void Error_SetLastText(const char* text) {
    // Null clears the stored text. The new string is made before the lock is taken and the old one
    // is released after it, so the lock covers just the swap.
    RefString* fresh = text ? new RefString(text) : nullptr;
    RefString* old;
    {
        std::lock_guard<std::mutex> lock(g_lastTextLock);
        old = g_lastText;
        g_lastText = fresh;
    }
    if (old) old->Release();
}

bool Error_GetOccurred() { return g_occurred.load(); }
void Error_SetOccurred(bool on) { g_occurred.store(on); }
bool Error_IsAborting() { return g_aborting.load(); }
void Error_ClearAborting() { g_aborting.store(false); }
bool Error_IsSuppressed() { return g_suppressed.load(); }
void Error_SetSuppressed(bool on) { g_suppressed.store(on); }
// A lone flag: no other data is published through it, so relaxed order is enough.
bool Error_GetDisplayErrors() { return g_displayErrors.load(); }
void Error_SetDisplayErrors(bool on) { g_displayErrors.store(on); }
bool Error_GetAbortOnAllErrors() { return g_abortOnAll.load(); }
void Error_SetAbortOnAllErrors(bool on) { g_abortOnAll.store(on); }
bool Error_GetHeadless() { return g_headless.load(); }
void Error_SetHeadless(bool on) { g_headless.store(on); }
void Error_SetDialogHook(ErrorDialogHook hook) { g_dialogHook.store(hook); }

// ---- showing ----

void Error_Show(const char* text, bool abort) {
    if (g_aborting.load()) return;
    if (text == nullptr) text = "";
    if (g_abortOnAll.load()) abort = true;

    // Without a dialog nobody can choose, so abort keeps the value it came in with.
    if (!g_headless.load() && g_displayErrors.load()) {
        if (abort) {
            // The abort is already decided, so the answer is not used and the dialog is told that
            // the error cannot be ignored.
            Error_ShowDialog(text, false);
        } else {
            abort = Error_ShowDialog(text, true);
        }
    }
    // Keys held when the dialog appeared must not stay down.
    if (g_errorReportHooks.clearInput) g_errorReportHooks.clearInput();
    Error_SetLastText(text);
    if (!g_suppressed.load()) NormalConsole->Output("ERROR!!! :: %s\n", text);
    g_occurred.store(true);
    if (abort) {
        // Must precede endGame: an error shown from inside that hook then returns at the top
        // instead of ending the game again.
        g_aborting.store(true);
        if (g_errorReportHooks.endGame) g_errorReportHooks.endGame();
    }
}

// Returns true when the game must abort. Tabs become spaces and line breaks become "\r\n" before
// the text is handed to the hooks.
bool Error_ShowDialog(const char* text, bool ignorable) {
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    // Twice the length covers a text made up of single line breaks, and 256 covers the rule around
    // it. A tab grows to seven characters, so a text full of tabs can exceed this and is then cut
    // by CutBuffer.
    const size_t size = 2 * length + 256;
    char* display = static_cast<char*>(MemAllocNoClear(size));
    char* lineBuf = static_cast<char*>(MemAllocNoClear(size));
    if (display == nullptr || lineBuf == nullptr) {
        MemFree(display);
        MemFree(lineBuf);
        // With no memory for the dialog, the error counts as one that must abort.
        return true;
    }
    CutBuffer out{display, size};
    CutBuffer line{lineBuf, size};
    display[0] = '\0';
    lineBuf[0] = '\0';

    out.Put("\r\n");
    out.Put(kDialogRule);
    out.Put("\r\n");
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\t') {
            line.Put("       ");
        } else if (c == '\n' || c == '\r') {
            // "\r\n", "\n\r", "\n\n" and "\r\r" each make one line break.
            if (i + 1 < length && (text[i + 1] == '\n' || text[i + 1] == '\r')) ++i;
            out.Put(line.data, line.used);
            out.Put("\r\n");
            line.used = 0;
            lineBuf[0] = '\0';
        } else {
            line.Put(&c, 1);
        }
    }
    // The last line has no break after it and is still waiting in the line buffer.
    out.Put(line.data, line.used);

    bool mustAbort;
    if (g_pfnErrorDebugger != nullptr && g_pfnErrorDebugger(display)) {
        mustAbort = false;
    } else {
        ErrorDialogHook hook = g_dialogHook.load();
        if (hook == nullptr) hook = g_errorReportHooks.dialog;
        // With no dialog hook at all the result is 0, so the error does not abort by itself; only
        // a result of 1 does.
        int result = hook ? hook(display, ignorable) : 0;
        mustAbort = result == 1;
    }
    MemFree(display);
    MemFree(lineBuf);
    return mustAbort;
}

// ---- the full report ----

void Error_Report(const char* message, bool abort, bool noThrow) {
    if (message == nullptr) message = "";

    // 1. Source position of the running bytecode.
    const VMErrorSource* vm = g_pVMErrorSource;
    // Used unless the file name starts with "twl_Object" and ends in digits, which then give the
    // number.
    int actionNumber = 1;
    int line = 0;
    if (vm != nullptr && vm->hasLineTable) {
        line = vm->line;
        if (vm->fileName != nullptr && std::strncmp(vm->fileName, "twl_Object", 10) == 0)
            actionNumber = TrailingNumber(vm->fileName, actionNumber);
    }

    // 2. Script name and the compiled stack, innermost first. Each frame text
    // is appended with its terminating zero, so the texts sit one after the
    // other in the console and are addressed by offset once all are in.
    const char* scriptName = g_pStackTraceHead ? g_pStackTraceHead->name : nullptr;
    int frameCount = 0;
    for (StackTraceFrame* f = g_pStackTraceHead; f != nullptr; f = f->prev) ++frameCount;
    TErrStreamConsole* frameConsole = nullptr;
    uint32_t* frameOffsets = nullptr;
    const char** frameTexts = nullptr;
    if (frameCount > 0) {
        frameConsole = new TErrStreamConsole();
        frameOffsets = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * frameCount));
        frameTexts = static_cast<const char**>(MemAlloc(sizeof(const char*) * frameCount));
        int i = 0;
        for (StackTraceFrame* f = g_pStackTraceHead; f != nullptr && i < frameCount; f = f->prev, ++i) {
            const char* name = f->name ? f->name : "";
            // Noted before the append, so it is where this frame's text begins.
            frameOffsets[i] = frameConsole->Length();
            // A negative line means there is none to print, so the frame shows its name alone.
            if (f->line >= 0) {
                frameConsole->Append("%s (line %d)%c", name, f->line, '\0');
            } else {
                frameConsole->Append("%s%c", name, '\0');
            }
        }
        for (int j = 0; j < frameCount; ++j) frameTexts[j] = frameConsole->GetText() + frameOffsets[j];
    }

    // 3. Header, by the event being performed.
    char* header = static_cast<char*>(MemAllocNoClear(kHeaderSize));
    header[0] = '\0';
    if (g_errorReportHooks.header)
        g_errorReportHooks.header(header, kHeaderSize, message, actionNumber);
    else
        std::snprintf(header, kHeaderSize, "%s", message);

    // 4. Long message.
    TErrStreamConsole* longConsole = nullptr;
    // longMessage points into the header or into longConsole, so both must live until the report
    // has been thrown or shown.
    const char* longMessage = header;
    if (vm != nullptr) {
        const char* codeName = vm->codeName ? vm->codeName : "";
        longConsole = new TErrStreamConsole();
        longConsole->Append("%s\n", header);
        if (vm->hasLineTable) {
            // The innermost script name is preferred; the code name stands in when the stack is
            // empty.
            longConsole->Append(" at %s (line %d) - %s\n", scriptName ? scriptName : codeName, line,
                                vm->hasLineEntry && vm->lineText ? vm->lineText : "<unknown source line>");
        } else {
            longConsole->Append("at %s\n", codeName);
        }
        longMessage = longConsole->GetText();
    }

    // Runs on both ways out, after a throw or after showing. frameTexts points into frameConsole,
    // so neither may be used afterwards.
    auto release = [&] {
        delete longConsole;
        MemFree(header);
        MemFree(frameTexts);
        MemFree(frameOffsets);
        delete frameConsole;
    };

    // 5. Throw as a script exception; the hook does not return once the
    // variable tables exist.
    if (!noThrow && g_pfnErrorThrow != nullptr) {
        ErrorThrowInfo info;
        // The hook gets both the bare message and the one with its location. These pointers are
        // borrowed: release frees the frame texts and the long message while the exception is
        // leaving, so the hook must copy what its exception needs later.
        info.message = message;
        info.longMessage = longMessage;
        info.script = scriptName ? scriptName : (vm && vm->codeName ? vm->codeName : "unknown");
        info.line = line;
        info.frames = frameTexts;
        info.frameCount = frameCount;
        try {
            g_pfnErrorThrow(info);
        } catch (...) {
            // The exception is passed on to the caller after the cleanup, so a thrown error never
            // reaches Error_Show.
            release();
            throw;
        }
    }

    // 6. Show it.
    Error_Show(longMessage, abort);
    release();
}
