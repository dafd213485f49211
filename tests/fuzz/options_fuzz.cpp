// "options.ini" and the command line: the input's text up to its first zero
// byte is the ini file, the rest the command line; both are applied as the
// start-up applies them.
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "data/io/IniFile.h"
#include "fuzz/FuzzSupport.h"
#include "shell/CommandLine.h"
#include "shell/Runner.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Runner_InitSubsystems();
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const size_t iniLength = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    const std::string ini(text, iniLength);
    const std::string line = iniLength < size ? std::string(text + iniLength + 1, size - iniLength - 1) : std::string();

    g_CommandLine = CommandLineOptions();
    // The line is read up to its first zero, as a process's arguments are.
    CommandLine_Parse(line.c_str());
    IniFile file("", false);
    file.ParseText(ini.c_str());
    Options_LoadIni(file);

    // The process's arguments reach the parser joined into one line: joining
    // the tokens of a line and parsing the result gives the same tokens.
    std::vector<std::string> tokens;
    for (int i = 0; i < CommandLine_GetParameterCount(); ++i) tokens.emplace_back(CommandLine_GetParameter(i));
    std::vector<char*> argv;
    for (std::string& t : tokens) argv.push_back(t.data());
    const std::string joined = CommandLine_Join(static_cast<int>(argv.size()), argv.data());
    g_CommandLine = CommandLineOptions();
    CommandLine_Parse(joined.c_str());
    bool same = CommandLine_GetParameterCount() == static_cast<int>(tokens.size());
    for (size_t i = 0; same && i < tokens.size(); ++i) same = tokens[i] == CommandLine_GetParameter(static_cast<int>(i));
    if (!same) {
        std::fprintf(stderr, "command line: joining %zu tokens and parsing them gives %d other tokens\n", tokens.size(),
                     CommandLine_GetParameterCount());
        std::abort();
    }
    Runner_SetDataFilePath(nullptr);
    return 0;
}
