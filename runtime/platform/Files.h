// File-system access of the runtime: the game folder, the save area, the
// temporary folder, path rules and whole-file reads. Nothing else in the
// runtime calls the file-system API directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- plain file helpers (no path mapping) ----

// The path names an existing regular file.
bool File_Exists(const char* path);
// The path names an existing folder.
bool File_IsFolder(const char* path);
// The UTF-8 path opens for reading.
bool File_CanRead(const char* path);
// Why the path does not open as a file for reading, in a few words ("no such
// file", "a folder, not a file", "no permission to read it"); empty when it
// opens.
std::string File_WhyNotReadable(const char* path);
// fopen with a UTF-8 path; null for a null path.
FILE* File_OpenUtf8(const char* path, const char* mode);
// The whole file as a new memory-manager block (one spare zero byte after the
// data), its size in *size; null when the file cannot be read.
uint8_t* File_ReadWhole(const char* path, size_t* size);
// The file mapped copy-on-write (writes go to private pages), its length in
// *size; null when it cannot be mapped or its length is a whole number of
// pages (a zero byte follows the last byte of a mapping otherwise). The bytes
// outside [lazyFrom, lazyTo) are read in at once, into private pages of their
// own; those inside stay on disk until touched. The page cache can hold a
// file in large folios, and the first touch of a mapped page maps its whole
// folio: a part read at start-up beside one that is not is read, not mapped,
// so the untouched part costs no memory. An empty span maps the whole file.
uint8_t* File_MapPrivate(const char* path, size_t* size, size_t lazyFrom, size_t lazyTo);
// Ends a mapping File_MapPrivate made (size as it returned).
void File_Unmap(uint8_t* image, size_t size);
// Creates every folder of the path up to its last "/" (the last component is
// taken as a file name). True when the folders exist afterwards.
bool File_CreateParentDirectory(const char* path);
// The absolute form of path (relative to the current folder); empty on failure.
std::string File_GetFullPath(const char* path);
// The running program's full path; computed once.
const char* File_GetExecutablePath();
// The folder of a path with its trailing "/" (empty without one). Backslashes
// count as separators too.
std::string File_FolderOf(const char* path);
// Turns every backslash into "/".
std::string File_NormaliseSeparators(const char* path);

// ---- folders ----

// The game folder (the data file's folder, with a trailing "/"). Set when the
// data file is known; empty until then.
void File_SetGameFolder(const char* folder);
const char* File_GetGameFolder();

// The game's name, which names the save-area folder; set from the data
// file's header. Empty means the program's own file name is used.
void File_SetGameName(const char* name);
const char* File_GetGameName();
// Roaming saves live under $XDG_CONFIG_HOME instead of $XDG_DATA_HOME.
void File_SetRoaming(bool roaming);
// The save-area folder with a trailing "/": $XDG_DATA_HOME/<game name>/
// (default ~/.local/share/<game name>/). Cached until File_ResetSaveArea.
const char* File_GetSavePrePend();
// The game's cache folder with a trailing "/": $XDG_CACHE_HOME/<game name>/
// (default ~/.cache/<game name>/), for what the program can make again.
std::string File_GetCacheFolder();
// Forgets the cached save area and the game name (restart with another game).
void File_ResetSaveArea();

// The temporary folder with a trailing "/": $TMPDIR, else /tmp.
void File_InitTempFolder();
const char* File_GetTempFolder();

// ---- path rules ----
//
// Every name a script gives passes one of two rules. Backslashes count as
// separators. Refused outright: a null or empty name and any name with a ".."
// component.
// Read rule (game folder): a relative name is placed in the game folder; a
//   full path is kept when it lies inside the game folder.
// Write rule (save area): a relative name is placed in the save area; a full
//   path inside the save area is kept, one inside the game folder is moved to
//   the same place below the save area.
// Any other full path is refused unless the sandbox is off or the matching
// whitelist allows it. Folders match only at a separator ("<save>-evil/" is
// not inside "<save>/"). After mapping, every link that exists along the path
// is resolved and the result must stay inside its root (game folder or save
// area); a dangling link is refused. A refused write prints
// "Error! not allowing file operation with filename '%s'." on the debug console.

// The mapped path, or empty when the rule refuses the name.
std::string File_MapRead(const char* name);
std::string File_MapWrite(const char* name);
// The same into a caller's array: 0, or -1 (empty result) when refused or
// when the path does not fit.
int File_MapToBundle(char* out, size_t size, const char* name);
int File_MapToSaveArea(char* out, size_t size, const char* name);
bool File_ExistsInBundle(const char* name);
bool File_ExistsInSaveArea(const char* name);
// The whole mapped file as a new block (see File_ReadWhole), or null.
uint8_t* File_LoadFromBundle(const char* name, size_t* size);
uint8_t* File_LoadFromSaveArea(const char* name, size_t* size);

// Opening a file for reading by a script-given name: the save area first,
// then the game folder. The path found (empty when neither has it), the
// file opened "rb" (null when neither has it), or its whole contents.
std::string File_FindForReading(const char* name);
FILE* File_OpenForReading(const char* name);
uint8_t* File_LoadForReading(const char* name, size_t* size);
// The paths File_FindForReading would look at for the name, in its order
// (save area, then game folder), whether or not they exist; refused ones are
// left out and nothing is printed. For reads done later on another thread.
std::vector<std::string> File_ReadCandidates(const char* name);

// Writes the bytes to the write-mapped name, creating its folders; the old
// file is replaced atomically (see File_WriteAtomic). False when refused or
// when the write fails (a console line says which).
bool File_SaveToSaveArea(const char* name, const void* bytes, size_t length);
// Deletes the write-mapped file (never a folder); true on success.
bool File_DeleteInSaveArea(const char* name);
// Writes a whole file so that a crash at any moment leaves either the old
// file or the new one: a temporary file in the same folder, fsync, rename,
// fsync of the folder. No mapping.
bool File_WriteAtomic(const char* path, const void* bytes, size_t length);
// Removes the copies that File_WriteAtomic left behind when its process died
// mid-write ("<name>.tmpXXXXXX", unlocked), in the folder and its sub-folders
// down to the depth given; returns how many it removed.
int File_RemoveStaleWriteCopies(const char* folder, int depth = 4);

// The file-sandbox switch of the game options: off lets any full path through.
void File_SetSandboxOff(bool off);
// Paths the user picked in file dialogs (and extensions) that the rules let
// through: directory entries match at a separator, file entries the whole
// path in any letter case.
constexpr int FILE_WHITELIST_READ = 0;
constexpr int FILE_WHITELIST_WRITE = 1;
void Whitelist_Add(int list, const char* path, bool directory);
bool Whitelist_IsAllowed(int list, const char* path);
void Whitelist_Clear();

// True when path lies inside folder (matched at a separator, so "/a/bc" is
// not inside "/a/b").
bool File_IsInsideFolder(const char* path, const char* folder);

// ---- native libraries ----

// The path a native library of the given name is loaded from: the game
// folder when it is there, else the name as given. The save area is never
// searched, because scripts and downloads can write into it.
std::string File_ResolveNativeLibrary(const char* name);

// ---- start-up file-name unflattening ----

// Moves every regular, writable, visible file of the folder whose name holds
// "@" to the path the "@"s spell ("a@b@c.png" becomes a/b/c.png, creating a
// and a/b). Names with an empty, "." or ".." component are left alone, so no
// file ever leaves the folder. Returns how many files were moved.
int File_UnflattenNames(const char* folder);
// The relative path a flattened name stands for, or empty when the name has
// no "@" or would not stay inside its folder.
std::string File_UnflattenedPath(const char* name);
