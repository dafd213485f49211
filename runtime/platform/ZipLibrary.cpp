/*
 * Resolves the libzip entry points at run time and hands them out as one table. The first
 * ZipLibrary_Get runs Load, which opens the library, looks up each name in TW_ZIP_FUNCTIONS and
 * fills g_api; later calls return the remembered pointer. ZipLibrary_UseForTesting resets that
 * memory.
 */
#include "platform/ZipLibrary.h"

#include <dlfcn.h>

#include <string>

#include "core/Console.h"

#ifndef TW_LIBZIP_SONAME
#define TW_LIBZIP_SONAME "libzip.so.4"
#endif

namespace {

std::string g_soname = TW_LIBZIP_SONAME;
bool g_tried = false;
ZipApi g_api;
const ZipApi* g_loaded = nullptr;

const ZipApi* Load() {
    // RTLD_LOCAL: its symbols serve this table only. The handle is kept for
    // the life of the process (the library is not unloaded).
    void* handle = dlopen(g_soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        DebugConsole->Output("zip: cannot load %s: %s\n", g_soname.c_str(), why != nullptr ? why : "");
        return nullptr;
    }
    // Filled as a local first, so g_api stays untouched when a symbol is missing.
    ZipApi api;
    bool complete = true;
    // Does not stop at the first missing symbol, so the console lists them all.
    auto find = [&](const char* name) -> void* {
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr) {
            DebugConsole->Output("zip: %s has no %s\n", g_soname.c_str(), name);
            complete = false;
        }
        return symbol;
    };
#define TW_ZIP_FIND(name) api.name = reinterpret_cast<decltype(api.name)>(find(#name));
    TW_ZIP_FUNCTIONS(TW_ZIP_FIND)
#undef TW_ZIP_FIND
    if (!complete) return nullptr;
    g_api = api;
    return &g_api;
}

}  // namespace

const ZipApi* ZipLibrary_Get() {
    if (!g_tried) {
        // Set before the load, so a failure is remembered too.
        g_tried = true;
        g_loaded = Load();
    }
    return g_loaded;
}

void ZipLibrary_UseForTesting(const char* soname) {
    g_soname = soname != nullptr ? soname : TW_LIBZIP_SONAME;
    g_tried = false;
    g_loaded = nullptr;
}
