#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/MemoryManager.h"

namespace {
std::string g_gameFolder;
std::string g_gameName;
std::string g_saveArea;  // cached; empty = not computed yet
bool g_roaming = false;
std::string g_tempFolder;

std::string WithSlash(std::string folder) {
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
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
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
    size_t slash = rel.find('/');
    while (slash != std::string::npos) {
        std::string folder = base + rel.substr(0, slash);
        struct stat st;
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
            data = static_cast<uint8_t*>(MemAllocNoClear(length + 1));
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

bool File_CreateParentDirectory(const char* path) {
    if (!path) return false;
    std::string p(path);
    size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    for (size_t i = 1; i <= last; ++i) {
        if (i == last || p[i] == '/') {
            std::string folder = p.substr(0, i);
            if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return File_IsFolder(p.substr(0, last).c_str());
}

std::string File_GetFullPath(const char* path) {
    if (!path || !*path) return std::string();
    std::string p = File_NormaliseSeparators(path);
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
    g_saveArea.clear();
}

const char* File_GetGameName() { return g_gameName.c_str(); }

void File_SetRoaming(bool roaming) {
    g_roaming = roaming;
    g_saveArea.clear();
}

const char* File_GetSavePrePend() {
    if (g_saveArea.empty()) {
        const char* env = std::getenv(g_roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
        std::string base;
        // The XDG base-directory rules accept absolute paths only.
        if (env && env[0] == '/') {
            base = env;
        } else {
            const char* home = std::getenv("HOME");
            base = std::string(home && *home ? home : "/tmp") + (g_roaming ? "/.config" : "/.local/share");
        }
        std::string name = g_gameName;
        // A game name must stay one folder below the base.
        for (char& c : name)
            if (c == '/' || c == '\\') c = '_';
        if (name.empty() || name == "." || name == "..") name = BaseName(File_GetExecutablePath());
        if (name.empty()) name = "zandorin";
        g_saveArea = WithSlash(base) + name + "/";
    }
    return g_saveArea.c_str();
}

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
    if (f == "/") return p[0] == '/';
    if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p[f.size()] == '/';
}

int File_MapToBundle(char* out, size_t size, const char* name) {
    if (!name) {
        Store(out, size, std::string());
        return -1;
    }
    std::string n = File_NormaliseSeparators(name);
    if (!n.empty() && n[0] == '/') return Store(out, size, n);
    return Store(out, size, g_gameFolder + n);
}

int File_MapToSaveArea(char* out, size_t size, const char* name) {
    if (!name) {
        Store(out, size, std::string());
        return -1;
    }
    std::string n = File_NormaliseSeparators(name);
    std::string save = File_GetSavePrePend();
    if (n.empty() || n[0] != '/') return Store(out, size, save + n);
    if (File_IsInsideFolder(n.c_str(), save.c_str())) return Store(out, size, Lexical(n));
    if (!g_gameFolder.empty() && File_IsInsideFolder(n.c_str(), g_gameFolder.c_str())) {
        std::string rel = Lexical(n).substr(Lexical(g_gameFolder).size());
        while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
        return Store(out, size, save + rel);
    }
    Store(out, size, std::string());
    return -1;
}

bool File_ExistsInBundle(const char* name) {
    char path[PATH_MAX + 1];
    return File_MapToBundle(path, sizeof path, name) == 0 && path[0] && File_CanRead(path);
}

bool File_ExistsInSaveArea(const char* name) {
    char path[PATH_MAX + 1];
    return File_MapToSaveArea(path, sizeof path, name) == 0 && path[0] && File_CanRead(path);
}

uint8_t* File_LoadFromBundle(const char* name, size_t* size) {
    if (size) *size = 0;
    char path[PATH_MAX + 1];
    if (File_MapToBundle(path, sizeof path, name) != 0 || !path[0]) return nullptr;
    return File_ReadWhole(path, size);
}

uint8_t* File_LoadFromSaveArea(const char* name, size_t* size) {
    if (size) *size = 0;
    char path[PATH_MAX + 1];
    if (File_MapToSaveArea(path, sizeof path, name) != 0 || !path[0]) return nullptr;
    return File_ReadWhole(path, size);
}

std::string File_ResolveNativeLibrary(const char* name) {
    if (!name || !*name) return std::string();
    std::string n = File_NormaliseSeparators(name);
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
        if (IsFlattenable(st, entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(dir);
    int moved = 0;
    for (const std::string& name : names) {
        std::string rel = File_UnflattenedPath(name.c_str());
        if (rel.empty()) continue;
        std::string target = base + rel;
        if (!MakeRealFolders(base, rel)) continue;
        struct stat st;
        if (lstat(target.c_str(), &st) == 0) continue;  // never replace an existing file
        if (std::rename((base + name).c_str(), target.c_str()) == 0) ++moved;
    }
    return moved;
}
