// Ini texts from outside: any bytes parse without harm, and every key whose
// section, name and value the writer's quoted form can carry (no line ends,
// quotes, "=", brackets or comment characters) reads back with its value
// from the text the writer makes (duplicates aside).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/MemoryManager.h"
#include "data/io/IniFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

namespace {
// A name or value the writer's quoted form carries unchanged.
bool Plain(const std::string& s, bool key) {
    if (s.empty() ? key : false) return false;
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '"' || c == '=' || c == '[' || c == ']' || c == ';' || c == '#' ||
            c == '\0')
            return false;
    if (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t')) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    IniFile first(nullptr, false);
    first.ParseText(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
    std::string text = first.ToText();
    IniFile second(nullptr, false);
    second.ParseText(text.c_str(), static_cast<int64_t>(text.size()));
    // Every plain key that a lookup finds reads back with the same value
    // from the written text.
    // Duplicates are left out: writing reverses their order, so a lookup
    // finds the other one afterwards.
    std::map<std::string, int> sectionCount;
    for (const IniFile::Section& s : first.Sections()) ++sectionCount[s.name];
    for (const IniFile::Section& s : first.Sections()) {
        if (!Plain(s.name, true) || sectionCount[s.name] != 1) continue;
        std::map<std::string, int> keyCount;
        for (const IniFile::Key& k : s.keys) ++keyCount[k.name];
        for (const IniFile::Key& k : s.keys) {
            if (!Plain(k.name, true) || keyCount[k.name] != 1) continue;
            const IniFile::Key* a = first.FindKey(s.name.c_str(), k.name.c_str());
            if (a == nullptr) std::abort();
            if (!Plain(a->value, false)) continue;
            const IniFile::Key* b = second.FindKey(s.name.c_str(), k.name.c_str());
            if (b == nullptr || b->value != a->value) {
                std::fprintf(stderr, "ini: [%s] %s does not read back from the written text\n", s.name.c_str(),
                             k.name.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
