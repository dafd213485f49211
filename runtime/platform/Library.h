// Native shared libraries (ELF objects): loading by path, symbol look-up and
// release, over dlopen/dlsym/dlclose.
#pragma once
#include <string>

// The loaded library, or null; *error then holds the loader's text.
void* Library_Open(const char* path, std::string* error);
// The address of the symbol in the library, or null.
void* Library_Symbol(void* module, const char* name);
void Library_Close(void* module);
// The ELF machine number of the running program (EM_X86_64 on x86-64).
int Library_OwnMachine();
