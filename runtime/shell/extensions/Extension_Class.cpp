/*
 * Sizes, resets and searches the tree of extension records, in which packages own files and files
 * own functions. Setting a count creates default records, ready to be filled in place.
 */
#include "shell/extensions/Extension_Class.h"

#include <cstdio>
#include <cstring>

#include "core/Random.h"

namespace {

// Records are held by pointer, so those that remain keep their address when the list grows;
// shrinking destroys the tail.
template <class T>
void Resize(std::vector<std::unique_ptr<T>>& items, int count) {
    const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    items.resize(n);
    for (auto& item : items)
        if (!item) item = std::make_unique<T>();
}

}  // namespace

void CExtensionFile::SetFunctionCount(int count) { Resize(functions, count); }

void CExtensionPackage::Reset() {
    name.clear();
    version.clear();
    fourthText.clear();
    char text[32];
    std::snprintf(text, sizeof text, "temp%d", static_cast<int>(Random_Int(999)));
    internalName = text;
    files.clear();
}

void CExtensionPackage::SetFileCount(int count) { Resize(files, count); }
void CExtensionPackage::SetOptionCount(int count) { Resize(options, count); }

// Compares the script-side name, not externalName, and returns a pointer the package still owns.
CExtensionFunction* CExtensionPackage::FindFunction(const char* wanted) const {
    if (wanted == nullptr) return nullptr;
    for (const auto& file : files)
        for (const auto& function : file->functions)
            if (function->name == wanted) return function.get();
    return nullptr;
}
