/*
 * Maps the names a game uses to real paths and does the file work on them. MapName sends a read to
 * the game folder and a write to the save area, with the whitelists and the sandbox switch as
 * exceptions for absolute names; StaysInside then checks that no link leads out of the chosen
 * root. The bundle and save-area functions build on these two steps. Saves go to a temporary copy
 * that is renamed over the target, and copies left by dead writers can be swept up later. The save
 * area is cached until the game name or the roaming flag changes.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"

namespace {
std::string g_gameFolder;
std::string g_gameName;
std::string g_saveArea;  // cached; empty = not computed yet
bool g_roaming = false;
std::string g_tempFolder;

std::string WithSlash(std::string folder) {
    // An empty folder stays empty; adding a slash would turn "not set" into the root folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes "." components and folds ".." so that prefix tests see the real place.
std::string Lexical(const std::string& path) {
    bool absolute = !path.empty() && path[0] == '/';
    std::string out;
    size_t i = 0;
    std::vector<std::string> stack;
    // The <= lets the last component through, whose end is the end of the text. Only the text is
    // looked at, not the disk: "/a/./b/../c" becomes "/a/c", and a trailing slash disappears.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // At the top of an absolute path ".." is dropped, so "/../x" is "/x". A relative path
            // keeps what it cannot fold: "a/../../b" becomes "../b".
            if (!stack.empty() && stack.back() != "..") stack.pop_back();
            else if (!absolute) stack.push_back(part);
        } else if (!part.empty() && part != ".") {
            stack.push_back(part);
        }
        i = j + 1;
    }
    if (absolute) out = "/";
    for (size_t k = 0; k < stack.size(); ++k) {
        if (k) out += '/';
        out += stack[k];
    }
    return out;
}

int Store(char* out, size_t size, const std::string& text) {
    if (!out || size == 0) return -1;
    // The text is stored whole or not at all: a buffer of 4 takes "abc" with its terminator, while
    // "abcd" leaves an empty string and gives -1.
    if (text.size() + 1 > size) {
        out[0] = '\0';
        return -1;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

bool IsFlattenable(const struct stat& st, const char* name) {
    if (!S_ISREG(st.st_mode)) return false;   // folders, links and devices stay
    if (name[0] == '.') return false;          // hidden
    if ((st.st_mode & S_IWUSR) == 0) return false;  // read-only
    return std::strchr(name, '@') != nullptr;
}
// Creates the folders of rel below base, refusing to pass through links, so
// that a moved file cannot leave base.
bool MakeRealFolders(const std::string& base, const std::string& rel) {
    // Each slash ends one folder, so for "a/b/c.txt" this makes "a" and "a/b" and leaves the last
    // component to the caller.
    size_t slash = rel.find('/');
    while (slash != std::string::npos) {
        std::string folder = base + rel.substr(0, slash);
        struct stat st;
        // lstat does not follow links, so a link to a folder fails the S_ISDIR test below and
        // stops the move.
        if (lstat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
        } else if (mkdir(folder.c_str(), 0755) != 0) {
            return false;
        }
        slash = rel.find('/', slash + 1);
    }
    return true;
}
}  // namespace

bool File_Exists(const char* path) {
    struct stat st;
    // stat follows links, so a link to a regular file counts as one.
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool File_IsFolder(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool File_CanRead(const char* path) {
    if (!path || !File_Exists(path)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string File_WhyNotReadable(const char* path) {
    // The result is the reason in words; an empty string means that the file could be opened.
    if (!path || !*path) return "no path given";
    struct stat st;
    if (stat(path, &st) != 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR: return "no such file";
        case EACCES: return "no permission to reach it";
        default: return std::strerror(errno);
        }
    }
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? "no permission to read it" : std::strerror(errno);
    close(fd);
    return std::string();
}

FILE* File_OpenUtf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(path, mode);
}

uint8_t* File_ReadWhole(const char* path, size_t* size) {
    if (size) *size = 0;
    if (!path || !File_Exists(path)) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    size_t length = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        if (end >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            length = static_cast<size_t>(end);
            // One byte more than the file, set to zero below, so that text can be used as a C
            // string; *size does not count it. The caller owns the buffer, which comes from the
            // memory manager.
            data = static_cast<uint8_t*>(MemAllocNoClear(length + 1));
            // A short read counts as failure: the buffer is freed and the caller gets null with a
            // size of 0.
            if (data && std::fread(data, 1, length, f) != length) {
                MemFree(data);
                data = nullptr;
            }
            if (data) data[length] = 0;
        }
    }
    std::fclose(f);
    if (data && size) *size = length;
    return data;
}

namespace {
// Replaces [from, to) of a mapping of the file with private pages holding the
// same bytes (to is page-aligned or the file's end; past the end they are
// zero, as the file mapping's last page is).
bool ReadIntoPrivatePages(int fd, uint8_t* image, size_t from, size_t to) {
    if (from >= to) return true;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_POPULATE;
    // MAP_FIXED puts the new pages over the file's own at the same address, so from must be
    // page-aligned; the caller passes 0 or a multiple of the page size.
    void* p = mmap(image + from, to - from, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return false;
    for (size_t at = from; at < to;) {
        // The image maps the file from its start, so an offset in memory is also the offset in the
        // file. A read of 0 means the file has become shorter, and that fails the call.
        const ssize_t n = pread(fd, image + at, to - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

uint8_t* File_MapPrivate(const char* path, size_t* size, size_t lazyFrom, size_t lazyTo) {
    if (size) *size = 0;
    if (!path || !size) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const long page = sysconf(_SC_PAGESIZE);
    uint8_t* image = nullptr;
    // Empty files and files that end exactly on a page boundary give null. With 4096-byte pages
    // 8192 bytes are refused and 8193 are mapped, with zero bytes from the file's end to the end
    // of the page.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && page > 0 && st.st_size % page != 0) {
        const size_t length = static_cast<size_t>(st.st_size);
        // MAP_PRIVATE keeps writes to the image in this process; the file itself does not change.
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) image = static_cast<uint8_t*>(p);
        // The lazy span in whole pages; what is left of it at its ends is read.
        const size_t unit = static_cast<size_t>(page);
        // The start is rounded up and the end down. With 4096-byte pages, a file of 20000 bytes
        // and a lazy span of 5000 to 15000, first is 8192 and last 12288: the bytes before and
        // after are read now, and the one page between is loaded when touched.
        const size_t first = (std::min(lazyFrom, length) + unit - 1) / unit * unit;
        const size_t last = std::min(lazyTo, length) / unit * unit;
        // When the span holds no whole page, nothing is copied and the whole image stays mapped
        // from the file.
        if (image && first < last &&
            !(ReadIntoPrivatePages(fd, image, 0, first) && ReadIntoPrivatePages(fd, image, last, length))) {
            munmap(image, length);
            image = nullptr;
        }
        if (image) *size = length;
    }
    ::close(fd);
    return image;
}

void File_Unmap(uint8_t* image, size_t size) {
    // The size must be the one File_MapPrivate gave. Null or 0, as after a failed mapping, does
    // nothing.
    if (image && size) munmap(image, size);
}

bool File_CreateParentDirectory(const char* path) {
    if (!path) return false;
    std::string p(path);
    size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    // Makes the folders from the top down: "/a/b/c.txt" gives "/a", then "/a/b". A folder that
    // exists is fine.
    for (size_t i = 1; i <= last; ++i) {
        if (i == last || p[i] == '/') {
            std::string folder = p.substr(0, i);
            if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also what mkdir gives when a file has that name, so the last folder is tested once
    // more.
    return File_IsFolder(p.substr(0, last).c_str());
}

std::string File_GetFullPath(const char* path) {
    if (!path || !*path) return std::string();
    std::string p = File_NormaliseSeparators(path);
    // Relative paths are taken from the current directory. The file need not exist, since "." and
    // ".." are folded in the text alone.
    if (p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::string();
        p = WithSlash(cwd) + p;
    }
    return Lexical(p);
}

const char* File_GetExecutablePath() {
    static std::string path = [] {
        char buf[PATH_MAX];
        // readlink adds no terminator, so the string is built from the returned length. The path
        // is read once; the pointer handed out stays valid because the static never changes.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string();
        return std::string(buf, static_cast<size_t>(n));
    }();
    return path.c_str();
}

std::string File_FolderOf(const char* path) {
    if (!path) return std::string();
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) slash = p.rfind('\\');
    // The slash is kept, so "a/b.txt" gives "a/" and a bare name gives an empty string. A
    // backslash counts only when the path has no forward slash.
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string File_NormaliseSeparators(const char* path) {
    std::string p(path ? path : "");
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

void File_SetGameFolder(const char* folder) {
    g_gameFolder = folder && *folder ? WithSlash(File_NormaliseSeparators(folder)) : std::string();
}

const char* File_GetGameFolder() { return g_gameFolder.c_str(); }

void File_SetGameName(const char* name) {
    g_gameName = name ? name : "";
    // The game name is part of the save area's path, so the cached path is dropped and built again
    // at the next use.
    g_saveArea.clear();
}

const char* File_GetGameName() { return g_gameName.c_str(); }

void File_SetRoaming(bool roaming) {
    g_roaming = roaming;
    g_saveArea.clear();
}

namespace {
// "<base>/<game name>/" for an XDG base folder ($variable, else ~/fallback).
std::string GameFolderUnder(const char* variable, const char* fallback) {
    const char* env = std::getenv(variable);
    std::string base;
    // The XDG base-directory rules accept absolute paths only.
    if (env && env[0] == '/') {
        base = env;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + fallback;
    }
    std::string name = g_gameName;
    // A game name must stay one folder below the base.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    // Separators are already underscores here, so "../x" has become ".._x". What is left to refuse
    // are names that would mean the base itself or its parent; the executable's name takes their
    // place.
    if (name.empty() || name == "." || name == "..") name = BaseName(File_GetExecutablePath());
    if (name.empty()) name = "zandorin";
    return WithSlash(base) + name + "/";
}
}  // namespace

const char* File_GetSavePrePend() {
    // Built at first use, and printed only then. The returned pointer holds until the game name,
    // the roaming flag or a reset clears the cache.
    if (g_saveArea.empty()) {
        g_saveArea = g_roaming ? GameFolderUnder("XDG_CONFIG_HOME", "/.config")
                               : GameFolderUnder("XDG_DATA_HOME", "/.local/share");
        NormalConsole->Output("SavePrePend = %s\n", g_saveArea.c_str());
    }
    return g_saveArea.c_str();
}

std::string File_GetCacheFolder() { return GameFolderUnder("XDG_CACHE_HOME", "/.cache"); }

void File_ResetSaveArea() {
    g_saveArea.clear();
    g_gameName.clear();
}

void File_InitTempFolder() {
    const char* env = std::getenv("TMPDIR");
    g_tempFolder = WithSlash(env && *env ? env : "/tmp");
}

const char* File_GetTempFolder() {
    if (g_tempFolder.empty()) File_InitTempFolder();
    return g_tempFolder.c_str();
}

bool File_IsInsideFolder(const char* path, const char* folder) {
    if (!path || !folder || !*folder) return false;
    std::string p = Lexical(File_NormaliseSeparators(path));
    std::string f = Lexical(File_NormaliseSeparators(folder));
    // The root folder is the one lexical form that ends in a slash, so the test below, which looks
    // for a slash after the folder, would not fit it.
    if (f == "/") return p[0] == '/';
    // The folder itself does not count as inside. The slash test keeps siblings out: "/a/bc"
    // starts with "/a/b", but the next character is "c".
    if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p[f.size()] == '/';
}

// ---- path rules ----

namespace {
bool g_sandboxOff = false;
struct WhitelistEntry {
    std::string path;
    bool directory;
};
std::vector<WhitelistEntry> g_readWhitelist, g_writeWhitelist;

std::vector<WhitelistEntry>& Whitelist(int list) { return list == FILE_WHITELIST_WRITE ? g_writeWhitelist : g_readWhitelist; }

// Lower-case of ASCII letters; other bytes (UTF-8 sequences) stay as they are.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A name the rules accept at all: not empty, no ".." component (which could
// climb out of either root) and no NUL-free tricks beyond that.
bool HasDotDot(const std::string& n) {
    size_t i = 0;
    while (i <= n.size()) {
        size_t j = n.find('/', i);
        if (j == std::string::npos) j = n.size();
        // Only a whole component counts: "a/../b" is refused, "a..b" is not. Backslashes must have
        // been turned into slashes before.
        if (j - i == 2 && n[i] == '.' && n[i + 1] == '.') return true;
        i = j + 1;
    }
    return false;
}

// The real (link-free) form of the folder, or empty when it does not exist.
std::string RealFolder(const std::string& folder) {
    char buf[PATH_MAX];
    if (folder.empty() || !realpath(folder.c_str(), buf)) return std::string();
    return buf;
}

// True when the path, with every link that exists along it resolved, stays
// inside root (or is root). A link that resolves nowhere (dangling) is
// refused, because opening it for writing would create its target.
bool StaysInside(const std::string& path, const std::string& root) {
    std::string realRoot = RealFolder(root);
    if (realRoot.empty()) return true;  // no root yet: nothing below it exists, so no link either
    std::string p = path;
    while (!p.empty()) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        struct stat st;
        // The nearest part of the path that exists decides. For a new "/s/a/b.txt" below root "/s"
        // the loop climbs to "/s" itself, which is why being equal to the root is accepted. lstat
        // also finds a dangling link, and realpath then fails on it.
        if (lstat(p.c_str(), &st) == 0) {
            char buf[PATH_MAX];
            if (!realpath(p.c_str(), buf)) return false;
            std::string real(buf);
            return real == realRoot || File_IsInsideFolder(real.c_str(), realRoot.c_str());
        }
        size_t slash = p.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        p.erase(slash);
    }
    return false;
}

bool Allowed(int list, const std::string& full) {
    for (const WhitelistEntry& e : Whitelist(list)) {
        // A folder entry covers the folder and what lies below it and compares case exactly; a
        // file entry matches one path and ignores the case of ASCII letters.
        if (e.directory) {
            if (full == Lexical(e.path) || File_IsInsideFolder(full.c_str(), e.path.c_str())) return true;
        } else if (AsciiLower(full) == AsciiLower(Lexical(e.path))) {
            return true;
        }
    }
    return false;
}

// The place a name reaches by the read rule (game folder) or the write rule
// (save area), before the link check; empty when the rule refuses it.
std::string MapName(const char* name, bool write, std::string* root) {
    // An empty root with a non-empty result means that the whitelist or the sandbox switch let the
    // path through; callers then skip the link check, as there is no root to stay in.
    root->clear();
    if (!name || !*name) return std::string();
    std::string n = File_NormaliseSeparators(name);
    // Tested before Lexical, which would fold the ".." away and hide it.
    if (HasDotDot(n)) return std::string();
    std::string save = write ? std::string(File_GetSavePrePend()) : std::string();
    if (n[0] != '/') {
        if (write) {
            if (save.empty()) return std::string();
            *root = save;
            return Lexical(save + n);
        }
        if (g_gameFolder.empty()) return std::string();
        *root = g_gameFolder;
        return Lexical(g_gameFolder + n);
    }
    std::string full = Lexical(n);
    if (write) {
        if (!save.empty() && File_IsInsideFolder(full.c_str(), save.c_str())) {
            *root = save;
            return full;
        }
        // A write aimed at the game folder is moved to the same place in the save area. With game
        // folder "/g/" and save area "/s/", "/g/a/b.txt" loses "/g/" and becomes "/s/a/b.txt".
        if (!g_gameFolder.empty() && File_IsInsideFolder(full.c_str(), g_gameFolder.c_str()) && !save.empty()) {
            *root = save;
            return Lexical(save + full.substr(Lexical(g_gameFolder).size() + 1));
        }
    } else if (!g_gameFolder.empty() && File_IsInsideFolder(full.c_str(), g_gameFolder.c_str())) {
        *root = g_gameFolder;
        return full;
    }
    // Only absolute names outside the roots get this far; relative names were settled above.
    if (g_sandboxOff || Allowed(write ? FILE_WHITELIST_WRITE : FILE_WHITELIST_READ, full)) return full;
    return std::string();
}

std::string Mapped(const char* name, bool write) {
    std::string root;
    std::string path = MapName(name, write, &root);
    // The link check needs the disk, so it comes after the text rules and only for paths tied to a
    // root. A refused write is reported below; a refused read is silent.
    if (!path.empty() && !root.empty() && !StaysInside(path, root)) path.clear();
    if (write && path.empty() && name && *name)
        DebugConsole_Printf("Error! not allowing file operation with filename '%s'.\n", name);
    return path;
}
}  // namespace

// Affects absolute names only: ".." stays refused, and relative names still go to their usual
// root.
void File_SetSandboxOff(bool off) { g_sandboxOff = off; }

void Whitelist_Add(int list, const char* path, bool directory) {
    if (!path || !*path) return;
    std::string p = Lexical(File_NormaliseSeparators(path));
    // Stored in lexical form. Adding a path twice stores it twice, which does not change the
    // answer, since a single match is enough.
    Whitelist(list).insert(Whitelist(list).begin(), WhitelistEntry{p, directory});
}

bool Whitelist_IsAllowed(int list, const char* path) {
    return path && *path && Allowed(list, Lexical(File_NormaliseSeparators(path)));
}

void Whitelist_Clear() {
    g_readWhitelist.clear();
    g_writeWhitelist.clear();
}

std::string File_MapRead(const char* name) { return Mapped(name, false); }
std::string File_MapWrite(const char* name) { return Mapped(name, true); }

int File_MapToBundle(char* out, size_t size, const char* name) {
    std::string path = Mapped(name, false);
    if (path.empty()) {
        // A refused name leaves an empty string in the buffer, so that the caller does not go on
        // with old contents.
        Store(out, size, std::string());
        return -1;
    }
    return Store(out, size, path);
}

int File_MapToSaveArea(char* out, size_t size, const char* name) {
    std::string path = Mapped(name, true);
    if (path.empty()) {
        Store(out, size, std::string());
        return -1;
    }
    return Store(out, size, path);
}

bool File_ExistsInBundle(const char* name) {
    std::string path = File_MapRead(name);
    return !path.empty() && File_CanRead(path.c_str());
}

bool File_ExistsInSaveArea(const char* name) {
    std::string root;
    // Existence tests print nothing for a refused name.
    std::string path = MapName(name, true, &root);
    if (path.empty() || (!root.empty() && !StaysInside(path, root))) return false;
    return File_CanRead(path.c_str());
}

uint8_t* File_LoadFromBundle(const char* name, size_t* size) {
    if (size) *size = 0;
    std::string path = File_MapRead(name);
    if (path.empty()) return nullptr;
    return File_ReadWhole(path.c_str(), size);
}

uint8_t* File_LoadFromSaveArea(const char* name, size_t* size) {
    if (size) *size = 0;
    std::string root;
    std::string path = MapName(name, true, &root);
    // The same checks as File_MapWrite, made here directly so that a refused load prints no
    // message.
    if (path.empty() || (!root.empty() && !StaysInside(path, root))) return nullptr;
    return File_ReadWhole(path.c_str(), size);
}

std::string File_FindForReading(const char* name) {
    // The save area comes first, so a file the game has written hides the one it was shipped with.
    // The link check was already done by the existence test, so the path can be mapped again
    // without it.
    if (File_ExistsInSaveArea(name)) {
        std::string root;
        return MapName(name, true, &root);
    }
    if (File_ExistsInBundle(name)) return File_MapRead(name);
    return std::string();
}

std::vector<std::string> File_ReadCandidates(const char* name) {
    std::vector<std::string> out;
    // Lists the save area's path before the game folder's, without testing that a file is there. A
    // refused name adds nothing, so the list may be empty.
    for (bool write : {true, false}) {
        std::string root;
        std::string path = MapName(name, write, &root);
        if (!path.empty() && (root.empty() || StaysInside(path, root))) out.push_back(path);
    }
    return out;
}

FILE* File_OpenForReading(const char* name) {
    std::string path = File_FindForReading(name);
    return path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
}

uint8_t* File_LoadForReading(const char* name, size_t* size) {
    if (size) *size = 0;
    std::string path = File_FindForReading(name);
    return path.empty() ? nullptr : File_ReadWhole(path.c_str(), size);
}

namespace {
// The process's file-creation mask, read once. Reading it with umask() means
// setting it for a moment, which would race with writes on other threads
// (asynchronous buffer saves run on the job workers), so it comes from
// /proc/self/status where the kernel gives it.
mode_t ProcessUmask() {
    // Computed once, so a later change of the mask is not seen. The kernel prints it in octal:
    // "0022" is read as 022.
    static const mode_t mask = [] {
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, f) != nullptr)
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(f);
            if (found) return static_cast<mode_t>(value);
        }
        const mode_t old = umask(0);
        umask(old);
        return old;
    }();
    return mask;
}
}  // namespace

bool File_WriteAtomic(const char* path, const void* bytes, size_t length) {
    // Null bytes are accepted with a length of 0, which writes an empty file.
    if (!path || !*path || (!bytes && length)) return false;
    std::string target(path);
    // The copy lies beside the target, so the rename stays on one file system, where it replaces
    // the target in a single step: a reader finds the old file or the new one, not a half-written
    // one.
    std::string tmpl = target + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    // The lock says the copy is being written: a copy whose lock is free was
    // left by a writer that died, and the next start removes it.
    flock(fd, LOCK_EX);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t left = length;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The new file gets the usual permissions (mkstemp makes it 0600).
    if (ok) ok = fchmod(fd, 0666 & ~ProcessUmask()) == 0;
    // The contents must be on disk before the rename; otherwise a power cut could leave the
    // target's name on an incomplete file.
    if (ok) ok = fsync(fd) == 0;
    if (ok) ok = std::rename(name.data(), target.c_str()) == 0;
    if (!ok) unlink(name.data());
    // Closing also frees the lock, so it waits until the copy has been renamed or removed and can
    // no longer be taken for a stale one.
    if (close(fd) != 0) ok = false;
    if (!ok) return false;
    // The rename itself reaches the disk with the folder.
    std::string folder = File_FolderOf(target.c_str());
    int dfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

namespace {
// "<name>.tmp" and six letters or digits: the copy File_WriteAtomic writes.
bool IsWriteCopyName(const char* name) {
    const size_t n = std::strlen(name);
    // The suffix is 10 characters, ".tmp" and six more, and at least one must come before it:
    // "a.tmpAb12Cd", with 11, is the shortest form.
    if (n < 11 || std::memcmp(name + n - 10, ".tmp", 4) != 0) return false;
    for (size_t i = n - 6; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}
}  // namespace

int File_RemoveStaleWriteCopies(const char* folder, int depth) {
    // Depth 0 cleans only the folder itself and 1 its direct subfolders too; the call one level
    // deeper arrives with -1 and ends here.
    if (!folder || !*folder || depth < 0) return 0;
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    int removed = 0;
    std::string base(folder);
    if (base.back() != '/') base += '/';
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string path = base + e->d_name;
        struct stat st;
        // lstat keeps the walk from entering folders through links.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            removed += File_RemoveStaleWriteCopies(path.c_str(), depth - 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !IsWriteCopyName(e->d_name)) continue;
        // O_NOFOLLOW refuses the name if a link has taken the file's place since lstat.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A copy still locked is being written by a live writer.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0) ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

bool File_SaveToSaveArea(const char* name, const void* bytes, size_t length) {
    std::string path = File_MapWrite(name);
    if (path.empty()) return false;
    if (!File_CreateParentDirectory(path.c_str())) return false;
    // The folders just made must not have let a link lead elsewhere.
    std::string root;
    // File_MapWrite does not hand out the root, so the name is mapped again to get it for the
    // second link check.
    MapName(name, true, &root);
    if (!root.empty() && !StaysInside(path, root)) return false;
    if (File_IsFolder(path.c_str())) return false;
    if (!File_WriteAtomic(path.c_str(), bytes, length)) {
        DebugConsole_Printf("Error! could not write file '%s'.\n", path.c_str());
        return false;
    }
    return true;
}

bool File_DeleteInSaveArea(const char* name) {
    std::string path = File_MapWrite(name);
    if (path.empty()) return false;
    struct stat st;
    // Folders and missing files give false. A link is not followed, so unlink below removes the
    // link and not its target.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

std::string File_ResolveNativeLibrary(const char* name) {
    if (!name || !*name) return std::string();
    std::string n = File_NormaliseSeparators(name);
    // A relative name is tried in the game folder first. If no file is there, the name goes back
    // with only its separators changed.
    if (n[0] != '/' && !g_gameFolder.empty()) {
        std::string inGame = g_gameFolder + n;
        if (File_Exists(inGame.c_str())) return inGame;
    }
    return n;
}

std::string File_UnflattenedPath(const char* name) {
    if (!name || !std::strchr(name, '@')) return std::string();
    std::string n(name);
    // Every component ("@"-separated) must be a plain name.
    size_t start = 0;
    while (true) {
        size_t at = n.find('@', start);
        std::string part = n.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
            part.find('\\') != std::string::npos)
            return std::string();
        if (at == std::string::npos) break;
        n[at] = '/';
        start = at + 1;
    }
    return n;
}

int File_UnflattenNames(const char* folder) {
    if (!folder || !*folder) return 0;
    std::string base = WithSlash(folder);
    DIR* dir = opendir(base.c_str());
    if (!dir) return 0;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string full = base + entry->d_name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        // Names are collected first and moved after the folder is closed: renaming while readdir
        // runs could make it skip entries or return them twice.
        if (IsFlattenable(st, entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(dir);
    int moved = 0;
    for (const std::string& name : names) {
        std::string rel = File_UnflattenedPath(name.c_str());
        // A name that does not unflatten, or whose folders cannot be made, stays where it is and
        // is not counted.
        if (rel.empty()) continue;
        std::string target = base + rel;
        if (!MakeRealFolders(base, rel)) continue;
        struct stat st;
        if (lstat(target.c_str(), &st) == 0) continue;  // never replace an existing file
        if (std::rename((base + name).c_str(), target.c_str()) == 0) ++moved;
    }
    return moved;
}
