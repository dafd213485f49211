// Data-structure texts from outside: the input, as text, goes to the reader
// of every container kind (with and without the legacy flag) on scratch
// containers. Any text reads without harm; a text that was read writes a
// text that reads back and writes the very same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Take(char* text) {
    if (text == nullptr) {
        std::fprintf(stderr, "ds text: a writer gave no text\n");
        std::abort();
    }
    std::string s = text;
    MemFree(text);
    return s;
}

template <class T>
bool Read(T& c, const char* text, bool legacy) {
    return c.ReadFromString(text, legacy);
}
// The map reader has no legacy flag.
bool Read(CDS_Map& c, const char* text, bool) { return c.ReadFromString(text); }

// A fresh, empty container.
template <class T>
std::unique_ptr<T> Fresh() {
    return std::make_unique<T>();
}
template <>
std::unique_ptr<CDS_Grid> Fresh<CDS_Grid>() {
    return std::make_unique<CDS_Grid>(0, 0);
}

// Whether writing and reading keeps the container's text: array keys hash by
// address, so a read map files them in other buckets.
template <class T>
bool KeepsOrder(const T&) {
    return true;
}
bool KeepsOrder(const CDS_Map& m) {
    bool keeps = true;
    m.ForEach([&keeps](const CDS_MapEntry& e) { keeps = keeps && e.key.Kind() != VALUE_ARRAY; });
    return keeps;
}

// Reads a written (version-3) text back, without the legacy flag, and writes it.
template <class T>
std::string ReadBack(const char* kind, const std::string& text) {
    std::unique_ptr<T> c = Fresh<T>();
    if (!Read(*c, text.c_str(), false)) {
        std::fprintf(stderr, "ds text: a %s's own text does not read back\n", kind);
        std::abort();
    }
    if (!KeepsOrder(*c)) return text;
    return Take(c->WriteToString());
}

// Reads the text into a fresh container; when it was read, its write must
// read back, and from the second write on, write, read, write must give the
// same text. (The first write may still change on reading: a version-1 text
// keeps the null kind, which the current form writes without a payload and
// reads as undefined, and a map read from the colon form may hold a key
// twice, which the binary reader keeps once.)
template <class T>
void Check(const char* kind, const std::string& text, bool legacy) {
    std::unique_ptr<T> first = Fresh<T>();
    if (!Read(*first, text.c_str(), legacy)) return;
    std::string once = Take(first->WriteToString());
    once = ReadBack<T>(kind, once);
    if (ReadBack<T>(kind, once) != once) {
        std::fprintf(stderr, "ds text: write, read, write of a %s differs\n", kind);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Runner_InitSubsystems();
    Error_SetSuppressed(true);
    // Unsupported kinds print a line per value; the run stays quiet.
    static DummyConsole quiet;
    DebugConsole = &quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool legacy : {false, true}) {
        Check<CDS_Stack>("stack", text, legacy);
        Check<CDS_Queue>("queue", text, legacy);
        Check<CDS_List>("list", text, legacy);
        Check<CDS_Priority>("priority queue", text, legacy);
        Check<CDS_Grid>("grid", text, legacy);
    }
    Check<CDS_Map>("map", text, false);
    // Arrays read are the collector's to free.
    GC_CollectAll();
    return 0;
}
