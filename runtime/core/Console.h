// Console objects: printf-style sinks for the runtime's diagnostic text.
#pragma once
#include <cstdarg>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool IsReady() { return true; }
    virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes each message to standard output. The log files, the debugger feed and
// line-end normalisation are added with the full console module.
class TConsole : public tagIConsole {
public:
    explicit TConsole(bool isDebugConsole) : isDebugConsole(isDebugConsole) {}
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int OutputV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    long long reserved = 0;
    bool isDebugConsole;
};

// Discards everything.
class DummyConsole : public tagIConsole {
public:
    int Output(const char*, ...) override __attribute__((format(printf, 2, 3))) { return 0; }
};

extern tagIConsole* DebugConsole;
extern tagIConsole* NormalConsole;
extern tagIConsole* VerboseConsole;

void DebugConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
