/*
 * Answers questions about the machine and user from the environment, /proc, /etc and uname, and
 * passes clipboard and URL requests to SDL and the desktop. The queries keep no state and read
 * their source afresh on each call; the one shared variable is the replaceable URL opener.
 * Functions returning char* hand out blocks made by Dup, which the caller owns, while the others
 * return values.
 */
#include "platform/System.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/Console.h"
#include "core/MemoryManager.h"

extern char** environ;

namespace {

// Null selects the default opener when a URL is opened.
UrlOpener g_opener = nullptr;

// Copies the text with its terminator into a MemAlloc block, so the result must be released
// through the same memory manager.
char* Dup(const std::string& text) {
    char* out = static_cast<char*>(MemAlloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The locale name the user's environment gives for messages.
std::string UserLocaleName() {
    // The first variable that is set and not empty wins, in the POSIX order of precedence: LC_ALL
    // overrides LC_MESSAGES, which overrides LANG.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != 0) return v;
    }
    return "C";
}

}  // namespace

// ---- clipboard ----

bool System_ClipboardHasText() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_HasClipboardText() == SDL_TRUE;
}

std::string System_ClipboardGetText() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::string();
    char* text = SDL_GetClipboardText();
    std::string out = text != nullptr ? text : "";
    // SDL allocated this text, so SDL must free it, after the copy is made.
    SDL_free(text);
    return out;
}

void System_ClipboardSetText(const char* text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || text == nullptr) return;
    SDL_SetClipboardText(text);
}

// ---- URLs ----

void System_SetUrlOpener(UrlOpener opener) { g_opener = opener; }

bool System_DefaultUrlOpener(const char* url) {
    // The URL is one argument of the opener; no shell ever reads it.
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input, so it cannot take input meant for this process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // xdg-open hands the URL to the browser and returns; wait for it so no
    // zombie is left, and take its status.
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    // Success needs a normal exit with status 0; an opener ended by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string OS_NormaliseUrlSlashes(const char* url) {
    std::string s = url != nullptr ? url : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A slash directly after another one is dropped unless the run began
        // right after a colon (or at the start of the text).
        if (s[i] == '/' && !out.empty() && out.back() == '/') {
            // Finds where the run begins in the output written so far, since its start decides how
            // many slashes may stay.
            size_t runStart = out.size() - 1;
            while (runStart > 0 && out[runStart - 1] == '/') --runStart;
            const bool keep = runStart == 0 || out[runStart - 1] == ':';
            if (!keep || out.size() - runStart >= 2) continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

double OpenURL(const char* url) {
    if (url == nullptr) return 1.0;
    // Bytes are read as unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be
    // negative and pass for control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) {
            DebugConsole->Output("OpenURL: refused a URL holding control characters.\n");
            return 1.0;
        }
    }
    const std::string normalised = OS_NormaliseUrlSlashes(url);
    UrlOpener opener = g_opener != nullptr ? g_opener : System_DefaultUrlOpener;
    if (!opener(normalised.c_str())) {
        DebugConsole->Output("OpenURL: the URL opener failed.\n");
        return 1.0;
    }
    return 0.0;
}

// ---- machine and environment ----

char* OS_GetMachineGuid() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        // An unreadable file or an empty first line moves on to the next path.
        if (in && std::getline(in, id) && !id.empty()) {
            if (id.size() > 1024) id.resize(1024);
            return Dup(id);
        }
    }
    return Dup("NOT SUPPORTED");
}

char* OS_GetEnvironmentVariable(const char* name) {
    if (name == nullptr) return nullptr;
    const char* v = std::getenv(name);
    return v != nullptr ? Dup(v) : nullptr;
}

char* ExtractFilePath(const char* path, bool keepSeparator) {
    if (path == nullptr) return Dup("");
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* last = slash > back ? slash : back;
    if (last == nullptr) return Dup("");
    // For "a/b\c.txt" the last separator is at index 3, giving "a/b\" with it and "a/b" without.
    const size_t n = static_cast<size_t>(last - path) + (keepSeparator ? 1 : 0);
    return Dup(std::string(path, n));
}

std::string System_GetLanguage() {
    const std::string name = UserLocaleName();
    // The prefix test also catches names such as "C.UTF-8".
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return "en";
    // "de_DE.UTF-8" gives "de"; a name with none of these marks is taken whole.
    std::string lang = name.substr(0, name.find_first_of("_.@"));
    if (lang.size() > 15) lang.resize(15);
    return lang;
}

std::string System_GetRegion() {
    const std::string name = UserLocaleName();
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return "US";
    const size_t under = name.find('_');
    if (under == std::string::npos) return "";
    std::string region = name.substr(under + 1);
    // "de_DE.UTF-8" leaves "DE.UTF-8" after the underscore, cut here to "DE".
    region = region.substr(0, region.find_first_of(".@"));
    if (region.size() > 15) region.resize(15);
    return region;
}

double System_GetOsVersion() {
    utsname u{};
    if (uname(&u) != 0) return -1.0;
    int major = 0, minor = 0;
    // Only the two leading numbers are read, so a suffix after them does no harm.
    if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return -1.0;
    // Kernel 5.15 gives 5 * 65536 + 15 = 327695.
    return major * 65536.0 + minor;
}

int64_t System_GetPrivateBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("RssAnon:", 0) == 0) {
            // The label is 8 characters long; the number after it is in kB, so 120 becomes 122880
            // bytes.
            std::istringstream fields(line.substr(8));
            int64_t kb = -1;
            fields >> kb;
            return kb < 0 ? -1 : kb * 1024;
        }
    }
    return -1;
}

bool System_HasInternetRoute() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        fields >> iface >> destination;
        if (destination == "00000000" && iface != "lo") return true;
    }
    return false;
}
