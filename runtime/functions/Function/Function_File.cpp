/*
 * Implements the scripts' file access: text and binary files, folders, attributes, wildcard
 * search, file names, and the command line and environment. Open files live in two slot tables. An
 * open call answers the slot's index as the id, later calls look the id up and raise an error when
 * it does not fit, and closing frees the slot. Script names are mapped to real paths first, and
 * opening for reading looks in the save area before the game folder. The find builtins share one
 * search. InitFileFunctions empties the tables and registers the names; File_ShutdownFiles closes
 * what is still open.
 */
#include "functions/Function/Function_File.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "data/CsvGrid.h"
#include "data/buffer/IBuffer.h"
#include "data/io/Function_Zip.h"
#include "data/io/IniFile.h"
#include "data/io/LoadSaveFile.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/CommandLine.h"

class CInstance;

// Pastes F_ before the name, so TW_FILE_BUILTIN(file_exists) defines F_file_exists, the form used
// in the table of InitFileFunctions.
#define TW_FILE_BUILTIN(name) \
    static void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// The handlers do not test argc. The count registered for a builtin must therefore cover the
// highest args index its handler reads.
#define UNUSED_ARGS (void)self, (void)other, (void)argc

namespace {

// Slot 0 is not handed out, so an id of 0 is refused. The limit of 31 open files holds for text
// and binary files separately.
constexpr int kMaxFiles = 32;  // ids 1..31

// One open text file. While state is not 0, file is set and belongs to the slot. The state is what
// FreeTextSlot tests, so it must return to 0 on closing.
struct TextSlot {
    std::string path;
    LoadSaveFile* file = nullptr;
    int state = 0;  // 0 free, 1 reading, 2 writing or appending
};
// One open binary file. The path is kept because file_bin_rewrite opens it again. A separate inUse
// flag is needed, since mode 0 already means reading and cannot mark a free slot.
struct BinSlot {
    std::string path;
    int mode = 0;  // 0 read, 1 write, 2 read and write
    LoadSaveFile* file = nullptr;
    bool inUse = false;
};
// The two tables number their files independently: text id 1 and binary id 1 can be open together
// and are different files.
TextSlot g_text[kMaxFiles];
BinSlot g_bin[kMaxFiles];

// The old value is released before the new one is written over it. Just a C pointer is passed on,
// so the text ends at its first zero byte; SetStringBytes is for text that may contain one.
void SetString(RValue& result, const std::string& text) {
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_InitString(&result, text.c_str());
}

// Sets a string of exactly n bytes, zero bytes included. The length is stored as int32_t, so n
// must fit in one.
void SetStringBytes(RValue& result, const char* bytes, size_t n) {
    char* copy = static_cast<char*>(MemAllocNoClear(n + 1));
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    RValue_Destroy(&result);
    result.flags = 0;
    // The string object takes over the copy, which is why it is not freed here.
    result.str = RefString::Adopt(copy, static_cast<int32_t>(n));
    result.kind = VALUE_STRING;
}

const char kTooMany[] = "Cannot open another file (maximum exceeded).";

// Finds the lowest free id but does not reserve it. The slot stays free until the caller sets its
// state, so an open that fails later has nothing to undo.
int FreeTextSlot() {
    for (int i = 1; i < kMaxFiles; ++i)
        if (g_text[i].state == 0) {
            g_text[i].path.clear();
            return i;
        }
    Error_Raise("%s", kTooMany);
    // Callers test for a negative id, which covers the case where raising the error returns here.
    return -1;
}

// Follows the same rule as FreeTextSlot: the caller claims the slot by setting inUse once the file
// is open.
int FreeBinSlot() {
    for (int i = 1; i < kMaxFiles; ++i)
        if (!g_bin[i].inUse) return i;
    Error_Raise("%s", kTooMany);
    return -1;
}

// The folder part of a path (up to its last separator), or empty.
std::string FolderPart(const std::string& path) {
    // Either kind of slash counts. "saves/a.txt" gives "saves", while "/a.txt" gives an empty
    // string because its separator is at position 0.
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The path a script name is opened at: save area when the file is there,
// else the game folder when it is there, else (for writing) the save area.
std::string PathForOpen(const char* name, bool writeFallback) {
    if (File_ExistsInSaveArea(name)) return File_MapWrite(name);
    if (File_ExistsInBundle(name)) return File_MapRead(name);
    // An empty answer means the file was not found, and callers test for it before opening.
    return writeFallback ? File_MapWrite(name) : std::string();
}

// Turns args[0] into an open slot in exactly the wanted state, or raises message and answers null.
// A file opened for appending has state 2, so the reading builtins refuse it.
TextSlot* TextFor(RValue* args, int state, const char* message) {
    int id = ZVGI32(args, 0);
    // The range tests must stay in front, since the later ones index the table with id.
    if (id < 1 || id >= kMaxFiles || g_text[id].state != state || g_text[id].file == nullptr) {
        Error_Raise("%s", message);
        return nullptr;
    }
    return &g_text[id];
}

// Checks that the file is open but not its mode; reading and writing a byte test the mode
// themselves.
BinSlot* BinFor(RValue* args, const char* message) {
    int id = ZVGI32(args, 0);
    if (id < 1 || id >= kMaxFiles || !g_bin[id].inUse || g_bin[id].file == nullptr) {
        Error_Raise("%s", message);
        return nullptr;
    }
    return &g_bin[id];
}

// Closes the file if there is one and makes the slot free again. The pointer is cleared so that a
// later InitFileFunctions does not delete a closed file.
void CloseText(TextSlot& slot) {
    if (slot.file != nullptr) LoadSave_FClose(slot.file);
    slot.file = nullptr;
    slot.path.clear();
    slot.state = 0;
}

// The mode is left as it was, because opening a file in this slot sets it again.
void CloseBin(BinSlot& slot) {
    if (slot.file != nullptr) LoadSave_FClose(slot.file);
    slot.file = nullptr;
    slot.path.clear();
    slot.inUse = false;
}

const char kNotForReading[] = "File is not opened for reading.";
const char kNotForWriting[] = "File not opened for writing.";
const char kBinNotOpen[] = "File is not opened.";

}  // namespace

// ---- text files ----

namespace {
// Opens the path for writing (mode "w" or "a+") into a free text slot.
void OpenTextForWriting(RValue& result, const char* name, const char* mode, bool copyFromGame) {
    // The failure answer is set first, so each early return below reports -1 without further work.
    Builtin_SetNumber(result, -1);
    int id = FreeTextSlot();
    if (id < 0) return;
    std::string path = File_MapWrite(name);
    if (path.empty()) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The copy is made just when the save area lacks the file, as it would otherwise overwrite
    // what was appended earlier. If loading the game's file fails, the open still goes ahead.
    if (copyFromGame && !File_ExistsInSaveArea(name) && File_ExistsInBundle(name)) {
        // Appending to a game-folder file starts from a save-area copy of it.
        size_t size = 0;
        uint8_t* data = File_LoadFromBundle(name, &size);
        if (data != nullptr) {
            File_SaveToSaveArea(name, data, size);
            MemFree(data);
        }
    }
    std::string folder = FolderPart(path);
    // The folders are made before the open, since a new file may lie in a folder that does not
    // exist yet.
    if (!folder.empty()) Directory_CreateAll(folder.c_str());
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), mode);
    if (file == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // The slot is filled after the open has succeeded, so the error returns above leave it free.
    g_text[id].path = path;
    g_text[id].file = file;
    g_text[id].state = 2;
    Builtin_SetNumber(result, id);
}
}  // namespace

TW_FILE_BUILTIN(file_text_open_read) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    int id = FreeTextSlot();
    if (id < 0) return;
    const char* name = ZVGS(args, 0);
    // With no write fallback a missing file gives an empty path. That is logged and answered with
    // -1, not raised as a script error.
    std::string path = PathForOpen(name, false);
    LoadSaveFile* file = path.empty() ? nullptr : LoadSave_FOpen(path.c_str(), "rt");
    if (file == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    g_text[id].path = path;
    g_text[id].file = file;
    g_text[id].state = 1;
    Builtin_SetNumber(result, id);
}

TW_FILE_BUILTIN(file_text_open_write) {
    UNUSED_ARGS;
    // No game file is copied here, because "w" discards the old contents anyway.
    OpenTextForWriting(result, ZVGS(args, 0), "w", false);
}

TW_FILE_BUILTIN(file_text_open_append) {
    UNUSED_ARGS;
    OpenTextForWriting(result, ZVGS(args, 0), "a+", true);
}

// Builds a readable file in memory from the string itself, so the text reading builtins work on it
// like on one from disk.
TW_FILE_BUILTIN(file_text_open_from_string) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    int id = FreeTextSlot();
    if (id < 0) return;
    if (args[0].Kind() != VALUE_STRING) {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = ZVGS(args, 0);
    auto* file = new LoadSaveFile();
    file->buffer = new Buffer_Standard();
    file->textMode = true;
    size_t n = std::strlen(text);
    // The length is capped before it is narrowed to int32_t for the write; longer text is cut off.
    if (n > static_cast<size_t>(BUFFER_MAX_SIZE)) n = static_cast<size_t>(BUFFER_MAX_SIZE);
    file->buffer->WriteBytes(text, 1, static_cast<int32_t>(n));
    // Writing leaves the position at the end. Without this step the first read would find nothing
    // left.
    file->buffer->Seek(eBuffer_SeekStart, 0);
    // The path is a mere label, as no file on disk stands behind this slot.
    g_text[id].path = "FileFromString";
    g_text[id].file = file;
    g_text[id].state = 1;
    Builtin_SetNumber(result, id);
}

TW_FILE_BUILTIN(file_text_close) {
    UNUSED_ARGS;
    (void)result;
    int id = ZVGI32(args, 0);
    // An id out of range raises an error, but a free slot within range is passed over quietly, so
    // closing a file twice does nothing the second time.
    if (id < 1 || id >= kMaxFiles) {
        Error_Raise("Trying to close text file that has not been opened.");
        return;
    }
    if (g_text[id].state != 0) CloseText(g_text[id]);
}

// Reads up to the line end and leaves it unread. With "ab\ncd" the first call gives "ab", and
// further calls give an empty string until file_text_readln steps over the break.
TW_FILE_BUILTIN(file_text_read_string) {
    UNUSED_ARGS;
    SetString(result, "");
    TextSlot* slot = TextFor(args, 1, kNotForReading);
    if (slot == nullptr) return;
    IBuffer* b = slot->file->buffer;
    std::string text;
    for (;;) {
        // The position is noted before each byte, so that a line end can be put back by seeking to
        // it.
        int32_t at = b->Tell();
        if (at >= b->Size()) break;
        int c = LoadSave_ReadByte(slot->file);
        if (c == '\n' || c == '\r') {
            b->Seek(eBuffer_SeekStart, at);  // the line end stays for readln
            break;
        }
        // Bytes of value 0xFF are consumed but not added to the text.
        if (c != 0xFF) text += static_cast<char>(c);
    }
    SetStringBytes(result, text.data(), text.size());
}

// Reads the rest of the line including its '\n'. After file_text_read_string took "ab" from
// "ab\ncd", this answers "\n" and the next read starts at "c". A last line without a break ends
// with the data.
TW_FILE_BUILTIN(file_text_readln) {
    UNUSED_ARGS;
    SetString(result, "");
    TextSlot* slot = TextFor(args, 1, kNotForReading);
    if (slot == nullptr) return;
    IBuffer* b = slot->file->buffer;
    std::string text;
    while (b->Tell() < b->Size()) {
        int c = LoadSave_ReadByte(slot->file);
        text += static_cast<char>(c);
        if (c == '\n') break;
    }
    SetStringBytes(result, text.data(), text.size());
}

TW_FILE_BUILTIN(file_text_read_real) {
    UNUSED_ARGS;
    // The answer is 0 when the id is not open for reading, besides the error raised by TextFor.
    Builtin_SetNumber(result, 0);
    TextSlot* slot = TextFor(args, 1, kNotForReading);
    if (slot != nullptr) Builtin_SetNumber(result, LoadSave_ReadReal(slot->file));
}

TW_FILE_BUILTIN(file_text_eof) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    TextSlot* slot = TextFor(args, 1, kNotForReading);
    if (slot != nullptr) Builtin_SetNumber(result, LoadSave_Eof(slot->file) ? 1 : 0);
}

TW_FILE_BUILTIN(file_text_eoln) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    TextSlot* slot = TextFor(args, 1, kNotForReading);
    if (slot != nullptr) Builtin_SetNumber(result, LoadSave_Eoln(slot->file) ? 1 : 0);
}

TW_FILE_BUILTIN(file_text_write_string) {
    UNUSED_ARGS;
    (void)result;
    TextSlot* slot = TextFor(args, 2, kNotForWriting);
    if (slot == nullptr) return;
    char* text = nullptr;
    if (args[1].Kind() == VALUE_STRING) {
        // A string value is written straight from its own text, without a copy; a string with no
        // text writes nothing visible.
        LoadSave_WriteText(slot->file, args[1].str && args[1].str->text ? args[1].str->text : "");
        return;
    }
    // Other kinds are turned into text first. That copy belongs to this handler, so it is freed
    // after the write.
    text = RValue_TextDup(&args[1]);
    if (text != nullptr) LoadSave_WriteText(slot->file, text);
    MemFree(text);
}

TW_FILE_BUILTIN(file_text_write_real) {
    UNUSED_ARGS;
    (void)result;
    TextSlot* slot = TextFor(args, 2, kNotForWriting);
    if (slot == nullptr) return;
    // The %g format keeps six significant digits, so 3.14159265 is written as "3.14159 ". The
    // trailing space separates the number from the next one.
    LoadSave_WriteText(slot->file, Format_NumberC("%g ", ZVGR(args, 1)).c_str());
}

TW_FILE_BUILTIN(file_text_writeln) {
    UNUSED_ARGS;
    (void)result;
    TextSlot* slot = TextFor(args, 2, kNotForWriting);
    if (slot != nullptr) LoadSave_WriteText(slot->file, "\n");
}

// ---- binary files ----

TW_FILE_BUILTIN(file_bin_open) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    int id = FreeBinSlot();
    if (id < 0) return;
    const char* name = ZVGS(args, 0);
    int mode = ZVGI32(args, 1);
    // For a file found in neither place this gives the save-area path, so a new file can be
    // created there.
    std::string path = PathForOpen(name, true);
    const char* letters = mode == 0 ? "rb" : mode == 1 ? "wb" : "rw";
    if (mode != 0 && !path.empty()) {
        std::string folder = FolderPart(path);
        // Folders are created just for paths inside the save folder; a path in the game folder
        // does not cause any to be made.
        if (!folder.empty() && File_IsInsideFolder(path.c_str(), File_GetSavePrePend()))
            Directory_CreateAll(folder.c_str());
    }
    LoadSaveFile* file = path.empty() ? nullptr : LoadSave_FOpen(path.c_str(), letters);
    if (file == nullptr) {
        DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    g_bin[id].path = path;
    g_bin[id].file = file;
    // The mode is brought to 0, 1 or 2 here, with 7, for example, stored as 2. Later checks can
    // then compare against these values alone.
    g_bin[id].mode = mode == 0 ? 0 : mode == 1 ? 1 : 2;
    g_bin[id].inUse = true;
    Builtin_SetNumber(result, id);
}

// Empties the file while keeping its id: it is closed and opened again with truncation under the
// remembered path.
TW_FILE_BUILTIN(file_bin_rewrite) {
    UNUSED_ARGS;
    (void)result;
    BinSlot* slot = BinFor(args, "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    LoadSave_FClose(slot->file);
    slot->file = LoadSave_FOpen(slot->path.c_str(), "wb+");
    // The old file is already closed at this point, so a failed reopen has to free the slot by
    // hand.
    if (slot->file == nullptr) {
        slot->inUse = false;
        slot->path.clear();
        return;
    }
    // From here on the file counts as write-only, and file_bin_read_byte raises an error on it.
    slot->mode = 1;
}

TW_FILE_BUILTIN(file_bin_close) {
    UNUSED_ARGS;
    (void)result;
    // Unlike file_text_close, an id within range that is not open raises an error too.
    BinSlot* slot = BinFor(args, "Trying to close unopened file.");
    if (slot != nullptr) CloseBin(*slot);
}

TW_FILE_BUILTIN(file_bin_position) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    BinSlot* slot = BinFor(args, kBinNotOpen);
    if (slot != nullptr) Builtin_SetNumber(result, LoadSave_Tell(slot->file));
}

TW_FILE_BUILTIN(file_bin_size) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    BinSlot* slot = BinFor(args, kBinNotOpen);
    if (slot == nullptr) return;
    // The size comes from seeking to the end (2) and taking the position answered, so the old
    // position is saved and then restored. At position 3 of a 10-byte file this gives 10 and
    // returns to 3.
    int32_t at = LoadSave_Tell(slot->file);
    int32_t size = LoadSave_FSeek(slot->file, 0, 2);
    LoadSave_FSeek(slot->file, at, 0);
    Builtin_SetNumber(result, size);
}

TW_FILE_BUILTIN(file_bin_seek) {
    UNUSED_ARGS;
    (void)result;
    BinSlot* slot = BinFor(args, kBinNotOpen);
    // The 0 makes the offset count from the start of the file, not from the current position.
    if (slot != nullptr) LoadSave_FSeek(slot->file, ZVGI32(args, 1), 0);
}

TW_FILE_BUILTIN(file_bin_read_byte) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    BinSlot* slot = BinFor(args, kBinNotOpen);
    if (slot == nullptr) return;
    uint8_t byte = 0;
    // The mode is tested first, so a write-only file is not read at all. Reading at the end of the
    // file raises the same error, and result stays 0.
    if (slot->mode == 1 || LoadSave_Read(slot->file, &byte, 1, 1) != 1) {
        Error_Raise("Error reading byte.");
        return;
    }
    Builtin_SetNumber(result, byte);
}

TW_FILE_BUILTIN(file_bin_write_byte) {
    UNUSED_ARGS;
    (void)result;
    BinSlot* slot = BinFor(args, kBinNotOpen);
    // Writing to a file opened for reading is dropped without an error, while reading from a
    // write-only one raises.
    if (slot == nullptr || slot->mode == 0) return;
    // Just the low eight bits are written: 256 becomes 0 and -1 becomes 255.
    uint8_t byte = static_cast<uint8_t>(ZVGI32(args, 1));
    LoadSave_Write(slot->file, &byte, 1, 1);
}

// ---- folders and attributes ----

bool Directory_Exists(const char* path) { return path && *path && File_IsFolder(path); }

// Makes the folder and its missing parents, and answers true when it is there already. For
// "/data/a/b" with just "/data" present, the calls go down to "/data", which ends the recursion,
// and then make "a" and "b" on the way back.
bool Directory_CreateAll(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string p = File_NormaliseSeparators(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    // Paths of one or two characters, such as "/", are taken as present, which also stops the
    // recursion at the root.
    if (p.size() <= 2 || File_IsFolder(p.c_str())) return true;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string parent = p.substr(0, slash);
        if (parent != p && !Directory_CreateAll(parent.c_str())) return false;
    }
    // EEXIST is accepted when a folder has appeared since the test above; a plain file of that
    // name still counts as failure.
    return mkdir(p.c_str(), 0755) == 0 || (errno == EEXIST && File_IsFolder(p.c_str()));
}

// Deletes depth first, because rmdir removes only empty folders. It stops at the first failure,
// and what was deleted before that stays deleted. Each level keeps its folder open while its
// children are handled.
bool Directory_DeleteTree(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string p = File_NormaliseSeparators(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return false;
    // A link is removed as a link; its target is never entered.
    if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0;
    DIR* dir = opendir(p.c_str());
    if (dir == nullptr) return false;
    bool ok = true;
    while (struct dirent* entry = readdir(dir)) {
        // These two entries must be skipped, as they name the folder itself and its parent and the
        // recursion would leave the tree.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::string child = p + "/" + entry->d_name;
        struct stat cs;
        if (lstat(child.c_str(), &cs) != 0) {
            ok = false;
            // Leaving the loop by break, not by return, lets closedir run on failure as well.
            break;
        }
        if (S_ISDIR(cs.st_mode)) {
            if (!Directory_DeleteTree(child.c_str())) {
                ok = false;
                break;
            }
        } else if (unlink(child.c_str()) != 0) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    if (!ok) return false;
    return rmdir(p.c_str()) == 0;
}

// Builds the attribute bits: 16 folder, 32 anything else, 1 not writable, 2 name starting with a
// dot. A writable ".cfg" file gives 32 + 2 = 34, and 35 when it is read-only. An existing path has
// 16 or 32 set, so 0 means it could not be examined.
int32_t File_AttributesOf(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is reported as 32, not 16.
    if (lstat(path, &st) != 0) return 0;
    int32_t attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= 16;
    else
        attrs |= 32;
    if (access(path, W_OK) != 0) attrs |= 1;
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    size_t slash = name.rfind('/');
    // For "/" the base is empty, hence the test for that before its first character is read.
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!base.empty() && base[0] == '.' && base != "." && base != "..") attrs |= 2;
    return attrs & 0x37;
}

namespace {
// Folds A to Z only; other bytes, such as those of accented letters, are compared as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to letter case; '?' stands for one character and '*' for any run, also
// an empty one. For "a*c" and "abcc" the star takes "b", the "c" matches too early with one "c"
// left over, so the star takes "bc" and the last "c" fits.
bool Match(const char* p, const char* n) {
    // Iterative "*" matching with one backtrack point.
    const char* star = nullptr;
    // The first character of the name that the latest star has not swallowed yet.
    const char* afterStar = nullptr;
    while (*n) {
        // The star is tested before plain characters, or a '*' within the name would match it
        // literally.
        if (*p == '*') {
            star = p++;
            afterStar = n;
        } else if (*p == '?' || (*p && Lower(*p) == Lower(*n))) {
            ++p;
            ++n;
        } else if (star) {
            // On a mismatch the latest star swallows one more character and the rest of the
            // pattern is tried again. Earlier stars need no retry, as the latest one can absorb
            // whatever they would have.
            p = star + 1;
            n = ++afterStar;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // The name is used up, so it matches if nothing but stars was left in the pattern.
    return *p == '\0';
}
}  // namespace

bool File_WildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    if (Match(pattern, name)) return true;
    // "x.*" also matches names without a dot, as "*.*" matches every name.
    size_t n = std::strlen(pattern);
    if (n >= 2 && pattern[n - 1] == '*' && pattern[n - 2] == '.' && std::strchr(name, '.') == nullptr) {
        // Drops the final ".*" and tries again: "save.*" becomes "save", which matches the name
        // "save".
        std::string shorter(pattern, n - 2);
        return Match(shorter.c_str(), name);
    }
    return false;
}

// ---- file-system builtins ----

namespace {
// The one search in progress. The names are collected up front, so files created or deleted later
// do not change the list. The cursor points at the name answered last.
struct Search {
    std::vector<std::string> names;
    size_t cursor = 0;
    bool active = false;
} g_search;

// Appends the matching names of one folder to the search. An empty mask or a folder that cannot be
// opened adds nothing, so the caller can run it for both places without checks.
void SearchFolder(const std::string& mappedMask, int32_t attributes) {
    if (mappedMask.empty()) return;
    size_t slash = mappedMask.rfind('/');
    if (slash == std::string::npos) return;
    // The slash stays on the folder so that a name can be joined to it directly.
    std::string folder = mappedMask.substr(0, slash + 1);
    std::string pattern = mappedMask.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!File_WildcardMatch(pattern.c_str(), name.c_str())) continue;
        int32_t attrs = File_AttributesOf((folder + name).c_str());
        // A folder is taken when 16 is asked for. A file is taken when no other bit is asked for,
        // or when it has at least one of the bits asked for. So 0 lists files, 16 lists files and
        // folders, and 2 lists hidden files alone.
        bool taken;
        if (attrs & 16)
            taken = (attributes & 16) != 0;
        else
            taken = (attributes & ~16) == 0 || (attributes & attrs & 0x37) != 0;
        if (!taken) continue;
        // A name present in both the save area and the game folder is listed once.
        if (std::find(g_search.names.begin(), g_search.names.end(), name) != g_search.names.end()) continue;
        g_search.names.push_back(name);
    }
    closedir(dir);
}

// The write-mapped path when the name exists in the save area, else the
// read-mapped one when it exists in the game folder, else empty.
std::string Existing(const char* name) {
    if (File_ExistsInSaveArea(name)) return File_MapWrite(name);
    if (File_ExistsInBundle(name)) return File_MapRead(name);
    return std::string();
}

// lstat makes a link count as existing even when its target is gone.
bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}
}  // namespace

TW_FILE_BUILTIN(file_exists) {
    UNUSED_ARGS;
    const char* name = ZVGS(args, 0);
    Builtin_SetNumber(result, (File_ExistsInBundle(name) || File_ExistsInSaveArea(name)) ? 1 : 0);
}

TW_FILE_BUILTIN(file_delete) {
    UNUSED_ARGS;
    const char* name = ZVGS(args, 0);
    Builtin_SetNumber(result, 0);
    // A file found only in the game folder is not deleted, and the answer is 0.
    if (!File_ExistsInSaveArea(name)) return;
    Builtin_SetNumber(result, File_DeleteInSaveArea(name) ? 1 : 0);
}

TW_FILE_BUILTIN(file_rename) {
    UNUSED_ARGS;
    const char* from = ZVGS(args, 0);
    const char* to = ZVGS(args, 1);
    if (!File_ExistsInSaveArea(from)) return;
    // Both names are mapped for writing, so the source must be in the save area. The destination
    // is tested before its parent folder is made, so a refused rename leaves no new folders
    // behind. The test is needed because rename replaces an existing file without asking.
    std::string a = File_MapWrite(from), b = File_MapWrite(to);
    // As on the original platform, an existing destination is not replaced.
    bool ok = !a.empty() && !b.empty() && !PathExists(b) && File_CreateParentDirectory(b.c_str()) &&
              std::rename(a.c_str(), b.c_str()) == 0;
    Builtin_SetNumber(result, ok ? 1 : 0);
}

// Copies through memory into the save area. The answer is 0 on success and -1 on failure, unlike
// the 1 and 0 of file_delete and file_rename.
TW_FILE_BUILTIN(file_copy) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    const char* from = ZVGS(args, 0);
    const char* to = ZVGS(args, 1);
    size_t size = 0;
    uint8_t* data = File_LoadForReading(from, &size);
    if (data == nullptr) {
        DebugConsole->Output("Unable to open source file %s\n", from);
        return;
    }
    bool ok = File_SaveToSaveArea(to, data, size);
    // Freed before the outcome is examined, so both ways out release it.
    MemFree(data);
    if (!ok) {
        DebugConsole->Output("Unable to open destination file %s\n", to);
        return;
    }
    Builtin_SetNumber(result, 0);
}

TW_FILE_BUILTIN(file_attributes) {
    UNUSED_ARGS;
    const char* name = ZVGS(args, 0);
    int32_t mask = ZVGI32(args, 1);
    std::string path = File_MapWrite(name);
    // The save-area path is used when anything is there, a folder included; otherwise the game
    // folder is asked.
    if (!PathExists(path)) path = File_MapRead(name);
    Builtin_SetNumber(result, mask & File_AttributesOf(path.c_str()));
}

TW_FILE_BUILTIN(file_find_first) {
    UNUSED_ARGS;
    // Starting a search drops the previous one, even if it was not finished or closed.
    g_search = Search();
    SetString(result, "");
    const char* mask = ZVGS(args, 0);
    int32_t attributes = ZVGI32(args, 1);
    std::string root;
    // The save area is searched first, so its names come first. Within a folder the order is that
    // of readdir, which is not sorted.
    SearchFolder(File_MapWrite(mask), attributes);
    SearchFolder(File_MapRead(mask), attributes);
    if (!g_search.names.empty()) {
        g_search.active = true;
        SetString(result, g_search.names[0]);
    }
}

TW_FILE_BUILTIN(file_find_next) {
    UNUSED_ARGS;
    (void)args;
    SetString(result, "");
    if (!g_search.active) return;
    // The cursor is on the name already answered, so it moves before reading. With two names,
    // file_find_first gives the first, this gives the second, and further calls give an empty
    // string because the cursor stops at the end.
    if (g_search.cursor < g_search.names.size()) ++g_search.cursor;
    if (g_search.cursor < g_search.names.size()) SetString(result, g_search.names[g_search.cursor]);
}

TW_FILE_BUILTIN(file_find_close) {
    UNUSED_ARGS;
    (void)args;
    (void)result;
    if (g_search.active) g_search = Search();
}

TW_FILE_BUILTIN(directory_exists) {
    UNUSED_ARGS;
    const char* name = ZVGS(args, 0);
    std::string w = File_MapWrite(name);
    bool exists = Directory_Exists(w.c_str());
    if (!exists) {
        std::string r = File_MapRead(name);
        exists = Directory_Exists(r.c_str());
    }
    Builtin_SetNumber(result, exists ? 1 : 0);
}

TW_FILE_BUILTIN(directory_create) {
    UNUSED_ARGS;
    std::string path = File_MapWrite(ZVGS(args, 0));
    // A folder that exists already also answers 1, as Directory_CreateAll counts that as success.
    Builtin_SetNumber(result, (!path.empty() && Directory_CreateAll(path.c_str())) ? 1 : 0);
}

TW_FILE_BUILTIN(directory_destroy) {
    UNUSED_ARGS;
    (void)result;
    // The name is mapped for writing alone, so the game folder is not looked up. Everything inside
    // the folder goes with it.
    std::string path = File_MapWrite(ZVGS(args, 0));
    if (!path.empty()) Directory_DeleteTree(path.c_str());
}

namespace {
size_t LastSeparator(const std::string& s) { return s.find_last_of("/\\"); }

// A string argument without text raises the builtin's error.
bool NullStringArg(const RValue* args, const char* builtin) {
    // Values that are not strings pass this test and are left to ZVGS.
    if (args[0].Kind() != VALUE_STRING || (args[0].str != nullptr && args[0].str->text != nullptr)) return false;
    Error_Raise("null string passed to %s", builtin);
    return true;
}

// The folder of a name without a separator: that of the file it maps to, with
// no trailing separator ("" when the mapped name has no folder either).
std::string MappedFolder(const std::string& n) {
    std::string mapped = Existing(n.c_str());
    size_t m = LastSeparator(mapped);
    return m != std::string::npos ? mapped.substr(0, m) : std::string();
}
}  // namespace

TW_FILE_BUILTIN(filename_name) {
    UNUSED_ARGS;
    std::string n = ZVGS(args, 0);
    size_t s = LastSeparator(n);
    // Without a separator the whole text is the name; "a/b.txt" gives "b.txt" and "a/" gives an
    // empty string.
    SetString(result, s == std::string::npos ? n : n.substr(s + 1));
}

// Answers the folder with its trailing separator: "a/b.txt" gives "a/". A bare name is looked up
// among the existing files, and it gives an empty string when no folder is found.
TW_FILE_BUILTIN(filename_path) {
    UNUSED_ARGS;
    if (NullStringArg(args, "filename_path")) return;
    std::string n = ZVGS(args, 0);
    std::string out;
    if (!n.empty()) {
        size_t s = LastSeparator(n);
        if (s != std::string::npos) {
            out = n.substr(0, s + 1);
        } else {
            out = MappedFolder(n);
        }
        if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    }
    SetString(result, out);
}

// Like filename_path but without the trailing separator, so "a/b.txt" gives "a".
TW_FILE_BUILTIN(filename_dir) {
    UNUSED_ARGS;
    if (NullStringArg(args, "filename_dir")) return;
    std::string n = ZVGS(args, 0);
    std::string out;
    size_t s = LastSeparator(n);
    if (s != std::string::npos) {
        out = n.substr(0, s);
    } else if (!n.empty()) {
        out = MappedFolder(n);
    }
    // Removes one leftover separator, so "a//b" gives "a". The size test keeps a lone "/" from
    // being emptied.
    if (out.size() > 1 && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    SetString(result, out);
}

TW_FILE_BUILTIN(filename_drive) {
    UNUSED_ARGS;
    std::string n = ZVGS(args, 0);
    // The second character must be a colon: "C:/x" gives "C:".
    SetString(result, n.size() >= 2 && n[1] == ':' ? n.substr(0, 2) : std::string());
}

TW_FILE_BUILTIN(filename_ext) {
    UNUSED_ARGS;
    std::string n = ZVGS(args, 0);
    size_t dot = n.rfind('.');
    // The dot is part of the answer, and the last one counts: "a.tar.gz" gives ".gz".
    SetString(result, dot == std::string::npos ? std::string() : n.substr(dot));
}

TW_FILE_BUILTIN(filename_change_ext) {
    UNUSED_ARGS;
    std::string n = ZVGS(args, 0);
    std::string ext = ZVGS(args, 1);
    // With a dot in the name, ext is joined as given to what stands before the last one. Without a
    // dot, one is added unless ext is empty or brings its own, so "save" and "txt" give
    // "save.txt".
    size_t dot = n.rfind('.');
    if (dot != std::string::npos)
        SetString(result, n.substr(0, dot) + ext);
    else if (ext.empty() || ext[0] == '.')
        SetString(result, n + ext);
    else
        SetString(result, n + "." + ext);
}

int Param_GetCount() { return CommandLine_GetParameterCount(); }

// Answers a copy that the caller owns and must release with MemFree, or null when there is no such
// parameter.
char* Param_GetString(int index) {
    const char* p = CommandLine_GetParameter(index);
    if (p == nullptr) return nullptr;
    size_t n = std::strlen(p);
    char* copy = static_cast<char*>(MemAllocNoClear(n + 1));
    std::memcpy(copy, p, n + 1);
    return copy;
}

TW_FILE_BUILTIN(parameter_count) {
    UNUSED_ARGS;
    (void)args;
    Builtin_SetNumber(result, Param_GetCount());
}

TW_FILE_BUILTIN(parameter_string) {
    UNUSED_ARGS;
    const char* p = CommandLine_GetParameter(ZVGI32(args, 0));
    SetString(result, p ? p : "");
}

TW_FILE_BUILTIN(environment_get_variable) {
    UNUSED_ARGS;
    const char* v = std::getenv(ZVGS(args, 0));
    // An unset variable and an empty one both give an empty string.
    SetString(result, v ? v : "");
}

TW_FILE_BUILTIN(load_csv) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    if (args[0].Kind() != VALUE_STRING) {
        Error_Raise("load_csv - parameter should be a filename");
        return;
    }
    Builtin_SetNumber(result, CSV_LoadToGrid(ZVGS(args, 0)));
}

// Cross-origin settings of HTTP requests belong to browser front ends: the
// get answers the empty string and the set takes its argument and does nothing.
TW_FILE_BUILTIN(http_get_request_crossorigin) {
    UNUSED_ARGS;
    (void)args;
    Builtin_SetString(result, "");
}

TW_FILE_BUILTIN(http_set_request_crossorigin) {
    UNUSED_ARGS;
    (void)result;
    (void)args;
}

// ---- registration and shutdown ----

void File_ShutdownFiles() {
    for (int i = 1; i < kMaxFiles; ++i) {
        if (g_bin[i].inUse) CloseBin(g_bin[i]);
        // Text files open for writing are saved too, so nothing written is lost.
        if (g_text[i].state == 2) CloseText(g_text[i]);
        // Files open for reading have nothing to save, so they are deleted directly. The buffer
        // goes first because it is reached through the file.
        if (g_text[i].state == 1) {
            delete g_text[i].file->buffer;
            delete g_text[i].file;
            g_text[i] = TextSlot();
        }
    }
    g_search = Search();
    Ini_Shutdown();
}

// Prepares the tables and registers the builtins. Unsaved text is lost if this runs while files
// are open for writing, so on a restart File_ShutdownFiles has to come first to keep it.
void InitFileFunctions() {
    for (int i = 0; i < kMaxFiles; ++i) {
        // Tables are emptied without saving: a restart begins afresh.
        if (g_text[i].file) {
            delete g_text[i].file->buffer;
            delete g_text[i].file;
        }
        if (g_bin[i].file) {
            delete g_bin[i].file->buffer;
            delete g_bin[i].file;
        }
        g_text[i] = TextSlot();
        g_bin[i] = BinSlot();
    }
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // Script name, handler and argument count. A new builtin needs a row here to be reachable from
    // scripts.
    static const Entry kTable[] = {
        {"file_bin_open", F_file_bin_open, 2},
        {"file_bin_rewrite", F_file_bin_rewrite, 1},
        {"file_bin_close", F_file_bin_close, 1},
        {"file_bin_position", F_file_bin_position, 1},
        {"file_bin_size", F_file_bin_size, 1},
        {"file_bin_seek", F_file_bin_seek, 2},
        {"file_bin_read_byte", F_file_bin_read_byte, 1},
        {"file_bin_write_byte", F_file_bin_write_byte, 2},
        {"file_text_open_from_string", F_file_text_open_from_string, 1},
        {"file_text_open_read", F_file_text_open_read, 1},
        {"file_text_open_write", F_file_text_open_write, 1},
        {"file_text_open_append", F_file_text_open_append, 1},
        {"file_text_close", F_file_text_close, 1},
        {"file_text_read_string", F_file_text_read_string, 1},
        {"file_text_read_real", F_file_text_read_real, 1},
        {"file_text_readln", F_file_text_readln, 1},
        {"file_text_eof", F_file_text_eof, 1},
        {"file_text_eoln", F_file_text_eoln, 1},
        {"file_text_write_string", F_file_text_write_string, 2},
        {"file_text_write_real", F_file_text_write_real, 2},
        {"file_text_writeln", F_file_text_writeln, 1},
        {"file_exists", F_file_exists, 1},
        {"file_delete", F_file_delete, 1},
        {"file_rename", F_file_rename, 2},
        {"file_copy", F_file_copy, 2},
        {"file_attributes", F_file_attributes, 2},
        {"file_find_first", F_file_find_first, 2},
        {"file_find_next", F_file_find_next, 0},
        {"file_find_close", F_file_find_close, 0},
        {"directory_exists", F_directory_exists, 1},
        {"directory_create", F_directory_create, 1},
        {"directory_destroy", F_directory_destroy, 1},
        {"filename_name", F_filename_name, 1},
        {"filename_path", F_filename_path, 1},
        {"filename_dir", F_filename_dir, 1},
        {"filename_drive", F_filename_drive, 1},
        {"filename_ext", F_filename_ext, 1},
        {"filename_change_ext", F_filename_change_ext, 2},
        {"parameter_count", F_parameter_count, 0},
        {"parameter_string", F_parameter_string, 1},
        {"environment_get_variable", F_environment_get_variable, 1},
        {"zip_unzip", F_zip_unzip, 2},
        {"http_get_request_crossorigin", F_http_get_request_crossorigin, 0},
        {"http_set_request_crossorigin", F_http_set_request_crossorigin, 1},
        {"load_csv", F_load_csv, 1},
    };
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
    // The INI builtins are registered from here too, matching the Ini_Shutdown call in
    // File_ShutdownFiles.
    InitIniFunctions();
}
