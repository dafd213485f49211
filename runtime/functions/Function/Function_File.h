// The file builtins: text files (file_text_*), binary files (file_bin_*), ini
// files (ini_*), the file-system builtins (file_exists, file_find_*,
// directory_*, filename_*), the command line and environment, zip_unzip and
// load_csv.
// Script files are never kept open: up to 31 text and 31 binary files are
// held in memory by id (1..31) and written back whole when closed.
#pragma once
#include <cstdint>
#include <string>

// Empties both file tables and registers the family's builtins.
void InitFileFunctions();
// Shutdown: open binary files and text files open for writing are saved and
// closed, and a changed open ini is written back.
void File_ShutdownFiles();

// Folder operations (no mapping). CreateAll makes every missing level; true
// when the folder exists afterwards. DeleteTree removes the folder and all it
// holds without following links (a link is removed as a link).
bool Directory_CreateAll(const char* path);
bool Directory_DeleteTree(const char* path);
bool Directory_Exists(const char* path);
// Attribute bits of a path (read-only 1, hidden 2, directory 16, archive 32);
// 0 when missing. Links are not followed.
int32_t File_AttributesOf(const char* path);
// Windows wildcard matching: "*" any run, "?" one character, letters in any
// case, and a pattern ending in ".*" also matches names without a dot.
bool File_WildcardMatch(const char* pattern, const char* name);

// Entry points for compiled scripts.
int Param_GetCount();
// A new memory-manager copy of parameter i, or null outside the range.
char* Param_GetString(int index);
