/*
 * Splits a command line into tokens, turns the known options into fields of g_CommandLine and
 * settings of other modules, then fills in more from the options ini. Parsing drives the
 * tokeniser, which leaves its result in one shared buffer and also appends every token to the
 * parameter list, so option names and their values are both readable there later. Parsing has to
 * come before the ini pass: it sets the "Given" marks that make the ini pass leave a vertex
 * buffer, sync or sleep margin choice from the command line alone. Everything here is unguarded
 * global state.
 */
#include "script/Debug_Overlay.h"
#include "shell/extensions/Support_DLLM.h"
#include "shell/CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Timing.h"
#include "data/io/IniFile.h"
#include "platform/Files.h"
#include "script/Code_Class.h"
#include "shell/Runner.h"

CommandLineOptions g_CommandLine;

namespace {
// A token holds at most this many bytes; longer tokens are cut.
constexpr size_t kMaxToken = 4095;
char g_token[kMaxToken + 1];
// Every token in line order, options and values alike: "-output log.txt" adds two entries.
std::vector<std::string> g_parameters;

// The number rule of options.ini: atoi of the text.
int Number(const IniFile::Key* key) { return key ? std::atoi(key->value.c_str()) : 0; }

// "True" -> 1, "False" -> 0, else number != 0.
int Flag(const IniFile::Key* key) {
    // The words match in this exact case only; other text goes through atoi, so "2" gives 1 and
    // "yes" gives 0. The key must not be null here, unlike in Number.
    if (key->value == "True") return 1;
    if (key->value == "False") return 0;
    return Number(key) != 0;
}
}  // namespace

// Reads one token and returns the position behind it, to be passed in again for the next one.
// Quotes switch blank-splitting off and on and may stand inside a token: a"b c"d is the single
// token ab cd. A null position only clears the buffer.
const char* CommandLine_NextToken(const char* pos) {
    g_token[0] = '\0';
    if (!pos) return pos;
    while (*pos && static_cast<unsigned char>(*pos) <= 0x20) ++pos;
    size_t n = 0;
    bool quoted = false;
    bool any = false;
    while (*pos) {
        unsigned char c = static_cast<unsigned char>(*pos);
        // The blank stays unread; the next call skips it as leading space.
        if (c <= 0x20 && !quoted) break;
        ++pos;
        any = true;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Bytes over the limit are still consumed, so the tail of a long token does not turn up as
        // a token of its own.
        if (n < kMaxToken) g_token[n++] = static_cast<char>(c);
    }
    g_token[n] = '\0';
    // Only the end of the line gives no token; "" in quotes is an empty token.
    if (any) g_parameters.emplace_back(g_token);
    return pos;
}

// Points at the shared buffer, which the next token overwrites; copy the text to keep it.
const char* CommandLine_LastToken() { return g_token; }

int CommandLine_GetParameterCount() { return static_cast<int>(g_parameters.size()); }

// The pointer holds only until the next token is added or a new parse clears the list.
const char* CommandLine_GetParameter(int index) {
    if (index < 0 || index >= CommandLine_GetParameterCount()) return nullptr;
    return g_parameters[static_cast<size_t>(index)].c_str();
}

// Builds a line that the tokeniser splits back into the same arguments: run, my file and an empty
// argument become run "my file" "". The loop starts at argv[0], so the program name is the first
// token.
std::string CommandLine_Join(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        if (i) line += ' ';
        // An empty argument counts as blank, because without quotes it would vanish between two
        // separators.
        bool blank = argv[i][0] == '\0';
        for (const char* p = argv[i]; *p && !blank; ++p) blank = static_cast<unsigned char>(*p) <= 0x20;
        // A double quote inside an argument cannot be written in this syntax;
        // it is dropped, as the tokeniser would drop it.
        if (blank) line += '"';
        for (const char* p = argv[i]; *p; ++p)
            if (*p != '"') line += *p;
        if (blank) line += '"';
    }
    return line;
}

void CommandLine_SetDebug(bool on) {
    // Switching on assigns the overlay flags, replacing bits set before; switching off leaves them
    // as they are.
    g_CommandLine.debugMode = on;
    if (on) DebugOverlay_Flags = DEBUG_OVERLAY_FRAME_TIME;
}

// Resets the fields below even for a null line; fields not listed, such as trace or the "Given"
// marks, keep their values from an earlier parse.
void CommandLine_Parse(const char* line) {
    CommandLineOptions& o = g_CommandLine;
    o.execEnabled = true;
    DebugOverlay_Flags = 0;
    o.debugMode = false;
    o.extCallsOff = false;
    o.record = false;
    o.playback = false;
    o.noAudio = false;
    o.inAWindow = false;
    o.debuggerPort = -1;
    g_parameters.clear();
    Code_SetExecEnabled(true);
    if (!line) return;

    const char* pos = line;
    // Reads the value token of an option (empty at the end of the line).
    auto value = [&pos]() -> std::string {
        // Takes whatever token follows, even one that looks like an option: "-exit -trace" stores
        // -trace as the value and does not turn tracing on.
        pos = CommandLine_NextToken(pos);
        return CommandLine_LastToken();
    };
    while (*pos) {
        pos = CommandLine_NextToken(pos);
        // Copied because reading the option's value overwrites the token buffer.
        std::string t = CommandLine_LastToken();
        if (t == "-game") {
            std::string v = value();
            Runner_SetDataFilePath(v.c_str());
        } else if (t == "-exit") {
            o.exitGame = value();
        } else if (t == "-debug") {
            const char* path = Runner_GetDataFilePath();
            if (!path) CommandLine_SetDebug(true);
        } else if (t == "-trace") {
            o.trace = true;
        } else if (t == "-vmtrace") {
            o.vmTrace = true;
        } else if (t == "-ext") {
            o.extCallsOff = true;
        } else if (t == "-noerrors") {
            o.showErrors = false;
            Error_SetDisplayErrors(false);
        } else if (t == "-oldexec") {
            o.execEnabled = false;
            Code_SetExecEnabled(false);
        } else if (t == "-noaudio") {
            o.noAudio = true;
        } else if (t == "-inawindow") {
            o.inAWindow = true;
        } else if (t == "-minidump") {
            o.minidump = true;
        } else if (t == "-fullminidump") {
            o.fullMinidump = true;
        } else if (t == "-minidumpdir") {
            o.minidumpDir = value();
        } else if (t == "-outputdebugstring") {
            o.outputDebugString = true;
            Console_SetOutputDebugString(true);
        } else if (t == "-dir") {
            o.dir = value();
        } else if (t == "-zvdebugpath") {
            o.zvdebugPath = value();
        } else if (t == "-record") {
            o.record = true;
            o.recordFile = value();
        } else if (t == "-playback") {
            o.playback = true;
            o.recordFile = value();
        } else if (t == "-steam") {
            o.steam = true;
        } else if (t == "-software") {
            o.software = true;
        } else if (t == "-intel") {
            o.intel = true;
        } else if (t == "-vanillaGFX") {
            o.vanillaGFX = true;
        } else if (t == "-compresstextures") {
            o.compressTextures = true;
        } else if (t == "-runTest") {
            o.runTest = true;
        } else if (t == "-audiodebug") {
            DebugOverlay_Flags |= DEBUG_OVERLAY_AUDIO;
        } else if (t == "-networkdebug") {
            o.networkDebug = true;
        } else if (t == "-output") {
            o.outputFile = value();
            Console_SetOutputFile(o.outputFile.c_str());
        } else if (t == "-debugoutput") {
            o.debugOutputFile = value();
            Console_SetDebugOutputFile(o.debugOutputFile.c_str());
        } else if (t == "-headless") {
            o.headless = true;
            GC_SetHeadless(true);
            Error_SetHeadless(true);
        } else if (t == "-debugger") {
            // A port outside 0..65535 opens no server.
            const std::string v = value();
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            // The whole token must be a number: "6502" is accepted, while "6502x", "-5", "70000"
            // and a missing value all give -1.
            o.debuggerPort = (!v.empty() && end != nullptr && *end == '\0' && port >= 0 && port <= 65535)
                                 ? static_cast<int>(port)
                                 : -1;
        } else if (t == "-profiledump") {
            o.profileDumpFile = value();
            // Takes two values, file then interval; a missing interval reads as 0.
            o.profileDumpInterval = std::atoi(value().c_str());
        } else if (t == "-sleepmargin") {
            Timing_SetSleepMargin(std::atoi(value().c_str()));
            o.sleepMarginGiven = true;
        } else if (t == "-multivb") {
            o.vertexBufferMethod = 1;
            o.vertexBufferMethodGiven = true;
        } else if (t == "-novb") {
            o.vertexBufferMethod = 2;
            o.vertexBufferMethodGiven = true;
        } else if (t == "-manualvsync") {
            o.alternateSync = true;
            o.alternateSyncGiven = true;
        } else if (t == "-nodirectinput") {
            o.noDirectInput = true;
        } else if (t == "-wallpaper") {
            o.wallpaper = true;
        } else if (t == "-monitor") {
            o.monitor = value();
        }
        // Anything else is kept as a parameter and otherwise ignored.
    }
}

// Walks all sections in file order, recording and initialising one library for each that names a
// PreGraphicsInitFile, then applies the Windows settings the command line left open.
void Options_PreGraphicsInit(const IniFile& ini) {
    CommandLineOptions& o = g_CommandLine;
    o.preGraphicsInitCount = 0;
    for (const IniFile::Section& section : ini.Sections()) {
        const IniFile::Key* file = ini.FindKey(section.name.c_str(), "PreGraphicsInitFile");
        if (!file) continue;
        const IniFile::Key* arg = ini.FindKey(section.name.c_str(), "PreGraphicsInitArg");
        // Checked before the count is raised, so a full table ends the walk and later libraries
        // are neither recorded nor initialised.
        if (o.preGraphicsInitCount >= static_cast<int>(sizeof o.preGraphicsInit / sizeof o.preGraphicsInit[0])) break;
        // Native code comes from the game folder only, never the save area.
        CommandLineOptions::PreGraphicsInit& entry = o.preGraphicsInit[o.preGraphicsInitCount++];
        entry.library = File_ResolveNativeLibrary(file->value.c_str());
        entry.argument = arg ? arg->value : std::string();
        DLL_InitFromList(file->value.c_str(), "PreGraphicsInitialisation", entry.argument.c_str());
    }
    if (!o.vertexBufferMethodGiven) {
        if (const IniFile::Key* k = ini.FindKey("Windows", "VertexBufferMethod")) {
            int n = Number(k);
            // A number outside 0 to 2 leaves the present method in place.
            if (n >= 0 && n <= 2) o.vertexBufferMethod = n;
        }
    }
    if (!o.alternateSyncGiven) {
        // The key can only switch the method on; 0 changes nothing.
        if (const IniFile::Key* k = ini.FindKey("Windows", "AlternateSyncMethod"))
            if (Number(k) != 0) o.alternateSync = true;
    }
    if (!o.sleepMarginGiven) {
        if (const IniFile::Key* k = ini.FindKey("Windows", "SleepMargin")) {
            int n = Number(k);
            Timing_SetSleepMargin(n < 0 ? 0 : n);
        }
    }
}

// A missing key leaves its field unchanged. The library and Windows settings are handled first.
void Options_LoadIni(const IniFile& ini) {
    CommandLineOptions& o = g_CommandLine;
    Options_PreGraphicsInit(ini);
    if (const IniFile::Key* k = ini.FindKey("DEFAULT", "OrientLandscape")) o.orientLandscape = Flag(k);
    if (const IniFile::Key* k = ini.FindKey("DEFAULT", "OrientLandscapeFlipped")) o.orientLandscapeFlipped = Flag(k);
    if (const IniFile::Key* k = ini.FindKey("DEFAULT", "OrientPortrait")) o.orientPortrait = Flag(k);
    if (const IniFile::Key* k = ini.FindKey("DEFAULT", "OrientPortraitFlipped")) o.orientPortraitFlipped = Flag(k);
    if (const IniFile::Key* k = ini.FindKey("DEFAULT", "Debug")) {
        bool on = Number(k) != 0;
        // No "Given" mark guards this, so a Debug key that is present replaces the command line's
        // choice; Trace below does the same.
        o.debugMode = on;
        if (on) DebugOverlay_Flags = DEBUG_OVERLAY_FRAME_TIME;
    }
    if (const IniFile::Key* k = ini.FindKey("DEFAULT", "Trace")) o.trace = Number(k) != 0;
}

// Always gives null, so a caller must handle having no chosen file.
char* Game_ChooseFile() { return nullptr; }
