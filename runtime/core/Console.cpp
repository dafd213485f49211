#include "core/Console.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/MemoryManager.h"

namespace {

constexpr int kConsoleBuffer = 4096;

// Serialises the writes of whole messages, so that lines of two threads never
// mix on standard output, standard error or in a log file. A plain std::mutex:
// it never allocates, and nothing done while it is held reports through a
// console or allocates through the memory manager, so it cannot recurse.
std::mutex g_consoleLock;

// Log file names (memory-manager copies); read and replaced under g_consoleLock.
char* g_outputFile = nullptr;
char* g_debugOutputFile = nullptr;

std::atomic<bool> g_outputDebugString{false};
std::atomic<bool> g_gameSpeedMode{false};
std::atomic<ConsoleTextSink> g_debuggerSink{nullptr};

TConsole g_debugConsole(true);
TConsole g_normalConsole(false);
TConsole g_verboseDebugConsole(true);
DummyConsole g_verboseConsole;

void AppendToFile(const char* path, const char* text, size_t length) {
    FILE* f = std::fopen(path, "a+");
    if (f == nullptr) return;  // skipped for this message; the other sinks still get it
    std::fwrite(text, 1, length, f);
    std::fclose(f);
}

// Copies text with each "\r\n" and "\n\r" pair turned into one "\n".
size_t NormaliseLineEnds(const char* text, char* out) {
    size_t o = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        char c = text[i];
        if ((c == '\r' && text[i + 1] == '\n') || (c == '\n' && text[i + 1] == '\r')) {
            out[o++] = '\n';
            ++i;
        } else {
            out[o++] = c;
        }
    }
    out[o] = '\0';
    return o;
}

void ReplaceName(char** slot, const char* path) {
    char* copy = (path != nullptr && path[0] != '\0') ? MemStrDup(path) : nullptr;
    char* old;
    {
        std::lock_guard<std::mutex> lock(g_consoleLock);
        old = *slot;
        *slot = copy;
    }
    MemFree(old);
}

}  // namespace

tagIConsole* DebugConsole = &g_debugConsole;
tagIConsole* NormalConsole = &g_normalConsole;
tagIConsole* VerboseConsole = &g_verboseConsole;

// ---- TConsole ----

int TConsole::OutputV(const char* format, va_list args) {
    if (format == nullptr) return 0;

    // Formatted on the caller's stack; only the writes are serialised.
    char buffer[kConsoleBuffer];
    va_list again;
    va_copy(again, args);
    int full = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (full < 0) {
        va_end(again);
        return 0;
    }
    const size_t length = std::strlen(buffer);

    // The debugger keeps its own lock; calling it outside ours keeps the lock
    // order simple when its buffer allocates.
    if (ConsoleTextSink sink = g_debuggerSink.load(std::memory_order_acquire)) sink(buffer);

    const bool gameSpeed = g_gameSpeedMode.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(g_consoleLock);
        if (!gameSpeed) {
            // Standard output receives the whole message, however long.
            if (full < kConsoleBuffer) {
                std::fwrite(buffer, 1, length, stdout);
            } else {
                std::vfprintf(stdout, format, again);
            }
        }
        if (g_outputDebugString.load(std::memory_order_relaxed)) {
            std::fwrite(buffer, 1, length, stderr);
            std::fflush(stderr);
        }
        const char* logFile = isDebugConsole ? g_debugOutputFile : g_outputFile;
        if (logFile != nullptr) AppendToFile(logFile, buffer, length);
        if (gameSpeed) {
            char normalised[kConsoleBuffer];
            size_t n = NormaliseLineEnds(buffer, normalised);
            std::fwrite(normalised, 1, n, stdout);
        }
        std::fflush(stdout);
    }
    va_end(again);
    return full;
}

int TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = OutputV(format, args);
    va_end(args);
    return n;
}

void DebugConsole_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_debugConsole.OutputV(format, args);
    va_end(args);
}

// ---- TErrStreamConsole ----

TErrStreamConsole::TErrStreamConsole() : capacity(kInitialCapacity) {
    text = static_cast<char*>(MemAlloc(capacity));
    if (text == nullptr) capacity = 0;
}

TErrStreamConsole::~TErrStreamConsole() {
    MemFree(text);
    text = nullptr;
}

char* TErrStreamConsole::AppendV(const char* format, va_list args) {
    if (format == nullptr || text == nullptr) return nullptr;
    char buffer[kMaxAppend + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return nullptr;
    // Exactly the formatted bytes (a "%c" of 0 included), cut at kMaxAppend.
    const uint32_t add = static_cast<uint32_t>(n > kMaxAppend ? kMaxAppend : n);
    if (static_cast<uint64_t>(length) + add + 2 >= capacity) {
        const uint64_t grown = static_cast<uint64_t>(capacity) + add + 1024;
        if (grown > UINT32_MAX) return nullptr;
        char* bigger = static_cast<char*>(MemRealloc(text, grown));
        if (bigger == nullptr) return nullptr;
        text = bigger;
        capacity = static_cast<uint32_t>(grown);
    }
    char* start = text + length;
    std::memcpy(start, buffer, add);
    start[add] = '\0';
    length += add;
    return start;
}

char* TErrStreamConsole::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* start = AppendV(format, args);
    va_end(args);
    return start;
}

int TErrStreamConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t before = length;
    AppendV(format, args);
    va_end(args);
    return static_cast<int>(length - before);
}

// ---- options ----

void Console_SetOutputFile(const char* path) { ReplaceName(&g_outputFile, path); }

void Console_SetDebugOutputFile(const char* path) {
    ReplaceName(&g_debugOutputFile, path);
    const bool on = path != nullptr && path[0] != '\0';
    VerboseConsole = on ? static_cast<tagIConsole*>(&g_verboseDebugConsole) : &g_verboseConsole;
}

void Console_SetOutputDebugString(bool on) { g_outputDebugString.store(on, std::memory_order_relaxed); }

void Console_SetGameSpeedMode(bool on) { g_gameSpeedMode.store(on, std::memory_order_relaxed); }

bool Console_GetGameSpeedMode() { return g_gameSpeedMode.load(std::memory_order_relaxed); }

void Console_SetDebuggerTextSink(ConsoleTextSink sink) { g_debuggerSink.store(sink, std::memory_order_release); }
