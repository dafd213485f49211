#include "platform/X11Keyboard.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <type_traits>

// The X headers give the types and constants only; every call goes through
// the library loaded below. Kept out of unity batches: their macros (None,
// Bool, Status, ...) must not reach other files.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

struct X11Api {
    Display* (*openDisplay)(const char*) = nullptr;
    Bool (*queryExtension)(Display*, int*, int*, int*, int*, int*) = nullptr;
    unsigned int (*keysymToModifiers)(Display*, KeySym) = nullptr;
    Bool (*lockModifiers)(Display*, unsigned int, unsigned int, unsigned int) = nullptr;
    Status (*getState)(Display*, unsigned int, XkbStatePtr) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
};

bool g_tried = false;
X11Api g_api;
// One connection, to the server SDL's x11 driver uses (DISPLAY), kept for
// the life of the process; null when none could be made.
Display* g_display = nullptr;
unsigned int g_numLockMask = 0;

bool LoadApi() {
    // RTLD_LOCAL: the symbols serve this table only; the library stays loaded.
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    bool complete = true;
    auto find = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        complete = complete && slot != nullptr;
    };
    find(g_api.openDisplay, "XOpenDisplay");
    find(g_api.queryExtension, "XkbQueryExtension");
    find(g_api.keysymToModifiers, "XkbKeysymToModifiers");
    find(g_api.lockModifiers, "XkbLockModifiers");
    find(g_api.getState, "XkbGetState");
    find(g_api.sync, "XSync");
    return complete;
}

// The connection when SDL runs on an X server that has the keyboard
// extension and a Num Lock modifier; null otherwise.
Display* Connection() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return nullptr;
    if (!g_tried) {
        g_tried = true;
        if (!LoadApi()) return nullptr;
        Display* display = g_api.openDisplay(nullptr);
        if (display == nullptr) return nullptr;
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!g_api.queryExtension(display, &opcode, &event, &error, &major, &minor)) return nullptr;
        g_numLockMask = g_api.keysymToModifiers(display, XK_Num_Lock);
        if (g_numLockMask == 0) return nullptr;
        g_display = display;
    }
    return g_display;
}

}  // namespace

bool X11Keyboard_NumLockOn(bool* on) {
    Display* display = Connection();
    if (display == nullptr) return false;
    XkbStateRec state{};
    if (g_api.getState(display, XkbUseCoreKbd, &state) != Success) return false;
    if (on != nullptr) *on = (state.locked_mods & g_numLockMask) != 0;
    return true;
}

bool X11Keyboard_SetNumLock(bool on) {
    Display* display = Connection();
    if (display == nullptr) return false;
    if (!g_api.lockModifiers(display, XkbUseCoreKbd, g_numLockMask, on ? g_numLockMask : 0)) return false;
    // Made before the call returns, so the next read sees it.
    g_api.sync(display, False);
    return true;
}
