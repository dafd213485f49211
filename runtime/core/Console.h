// Console objects: printf-style sinks for the runtime's diagnostic text.
//
// Every TConsole message reaches standard output and, depending on the options
// set once at start-up, the debugger's text buffer, standard error and a log
// file that is opened with "a+" and closed again for every message.
#pragma once
#include <cstdarg>
#include <cstdint>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool IsReady() { return true; }
    virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole : public tagIConsole {
public:
    explicit TConsole(bool isDebugConsole) : isDebugConsole(isDebugConsole) {}
    // Returns the length of the formatted message; a null format writes nothing.
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int OutputV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    int64_t reserved = 0;  // unused
    bool isDebugConsole;
};

// Collects text in memory (error reports are built with it). Main thread only.
class TErrStreamConsole : public tagIConsole {
public:
    static constexpr uint32_t kInitialCapacity = 102400;
    // Longest text one call appends; longer output is cut.
    static constexpr int kMaxAppend = 16383;

    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    // Appends the formatted text; returns its length (see Append).
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Appends the formatted text and returns where it begins inside GetText(),
    // or null when nothing could be appended (null format, no memory). The
    // address stays valid until the next append (the text may move as it grows).
    char* Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    char* AppendV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // The accumulated text; the console keeps ownership.
    const char* GetText() const { return text ? text : ""; }
    uint32_t Capacity() const { return capacity; }
    uint32_t Length() const { return length; }

private:
    uint32_t capacity;
    uint32_t length = 0;  // bytes of text in use, without the terminating zero
    char* text;
};

// Discards everything.
class DummyConsole : public tagIConsole {
public:
    int Output(const char*, ...) override __attribute__((format(printf, 2, 3))) { return 0; }
};

extern tagIConsole* DebugConsole;
extern tagIConsole* NormalConsole;
extern tagIConsole* VerboseConsole;

// The debug console's output routine (also handed to extensions).
void DebugConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Options, set once at start-up from the command line. A null or empty name
// removes the log file.
// "-output": log file of the normal console.
void Console_SetOutputFile(const char* path);
// "-debugoutput": log file of the debug consoles; it also turns VerboseConsole
// into a debug console (removing the file makes it silent again).
void Console_SetDebugOutputFile(const char* path);
// "-outputdebugstring": every message is also written to standard error, the
// nearest Linux counterpart of the system debugger output.
void Console_SetOutputDebugString(bool on);
// Game-speed mode: standard output receives the message cut to the console
// buffer and with each CR LF and LF CR pair turned into a single LF.
void Console_SetGameSpeedMode(bool on);
bool Console_GetGameSpeedMode();
// The debugger's text buffer: when a sink is set, every message is also
// handed to it (cut to the console buffer). None by default.
using ConsoleTextSink = void (*)(const char* text);
void Console_SetDebuggerTextSink(ConsoleTextSink sink);
