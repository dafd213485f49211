// Ini texts from outside: any bytes parse without harm, and the text the
// writer makes of a parsed ini parses back to an ini that writes the very
// same text again (the writer's form is a fixed point).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/MemoryManager.h"
#include "data/io/IniFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    IniFile first(nullptr, false);
    first.ParseText(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
    for (const IniFile::Section& s : first.Sections())
        for (const IniFile::Key& k : s.keys) (void)first.FindKey(s.name.c_str(), k.name.c_str());
    std::string once = first.ToText();
    IniFile second(nullptr, false);
    second.ParseText(once.c_str(), static_cast<int64_t>(once.size()));
    IniFile third(nullptr, false);
    std::string twice = second.ToText();
    third.ParseText(twice.c_str(), static_cast<int64_t>(twice.size()));
    if (third.ToText() != once) {
        std::fprintf(stderr, "ini: written text does not read back to itself\n");
        std::abort();
    }
    return 0;
}
