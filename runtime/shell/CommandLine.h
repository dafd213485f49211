// The command line and the start-up keys of "options.ini".
#pragma once
#include <cstdint>
#include <string>

class IniFile;

// Every option's switch and value. Switches marked "reset" return to their
// default at the start of each parse; the others keep an earlier pass's value
// unless the new command line sets them again.
struct CommandLineOptions {
    // reset at each parse
    bool execEnabled = true;    // "-oldexec" clears it
    bool debugMode = false;     // "-debug", "Debug" in options.ini
    bool extCallsOff = false;   // "-ext"
    bool record = false;        // "-record"
    bool playback = false;      // "-playback"
    bool noAudio = false;       // "-noaudio"
    bool inAWindow = false;     // "-inawindow"
    int debuggerPort = -1;      // "-debugger <port>": the debugger server on 127.0.0.1 (0: any free port)

    std::string exitGame;       // "-exit": the game to run when this one ends
    bool trace = false;         // "-trace", "Trace" in options.ini
    bool vmTrace = false;       // "-vmtrace"
    bool showErrors = true;     // "-noerrors" clears it
    bool minidump = false;      // "-minidump"
    bool fullMinidump = false;  // "-fullminidump"
    std::string minidumpDir;    // "-minidumpdir"
    bool outputDebugString = false;
    std::string dir;            // "-dir": kept, no further use
    std::string zvdebugPath;    // "-zvdebugpath": kept, no further use
    std::string recordFile;     // "-record" / "-playback" share the slot
    bool steam = false;         // "-steam": no native-call builtins
    bool software = false, intel = false, vanillaGFX = false, compressTextures = false, runTest = false;
    bool networkDebug = false;
    std::string outputFile;       // "-output"
    std::string debugOutputFile;  // "-debugoutput"
    bool headless = false;
    std::string profileDumpFile;  // "-profiledump" file, then interval
    int profileDumpInterval = 0;
    bool sleepMarginGiven = false;  // "-sleepmargin" was on the line
    int vertexBufferMethod = 0;     // 0 single, 1 multi, 2 none
    bool vertexBufferMethodGiven = false;
    bool alternateSync = false;
    bool alternateSyncGiven = false;  // "-manualvsync"
    bool noDirectInput = false;
    bool wallpaper = false;
    std::string monitor;  // "-monitor": "span", "main" or an index

    // "options.ini" orientation flags (no effect on this platform).
    int orientLandscape = -1, orientLandscapeFlipped = -1, orientPortrait = -1, orientPortraitFlipped = -1;
    // "PreGraphicsInitFile" entries, resolved into the game folder.
    struct PreGraphicsInit {
        std::string library;
        std::string argument;
    };
    PreGraphicsInit preGraphicsInit[8];
    int preGraphicsInitCount = 0;
};

extern CommandLineOptions g_CommandLine;

// Applies the options of a UTF-8 command line (token 0 is the program).
// A null line applies only the defaults.
void CommandLine_Parse(const char* line);

// Reads one token at pos into the token buffer and appends a copy to the
// parameter list; returns the position after it. Blanks and control bytes
// separate tokens; double quotes toggle quoting and are not copied.
const char* CommandLine_NextToken(const char* pos);
// The last token read.
const char* CommandLine_LastToken();

// parameter_count and parameter_string: the tokens of the last parse.
int CommandLine_GetParameterCount();
// Token i, or null outside [0, count).
const char* CommandLine_GetParameter(int index);

// Builds one command-line text from argv, quoting tokens that hold blanks.
std::string CommandLine_Join(int argc, char** argv);

// The start-up keys of "options.ini".
void Options_LoadIni(const IniFile& ini);
void Options_PreGraphicsInit(const IniFile& ini);

// The file chooser when no data file is known; null when none is chosen.
// No chooser exists without a display, so this gives null.
char* Game_ChooseFile();

// The "-debug" effect: debug mode on and the debug overlay flag.
void CommandLine_SetDebug(bool on);
