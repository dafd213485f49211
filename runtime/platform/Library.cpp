/*
 * Wraps the dynamic loader: a handle from opening serves symbol look-ups until it is closed.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <elf.h>

void* Library_Open(const char* path, std::string* error) {
    // Clears any older loader error, so the text read below belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : "";
    }
    return module;
}

void* Library_Symbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

void Library_Close(void* module) {
    if (module != nullptr) dlclose(module);
}

int Library_OwnMachine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__arm__)
    return EM_ARM;
#else
    return EM_NONE;
#endif
}
