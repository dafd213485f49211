// A console that keeps everything written to it, for tests that check what
// the runtime logs.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/Console.h"

class CaptureConsole : public tagIConsole {
public:
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
        return n;
    }
    std::string text;
};
