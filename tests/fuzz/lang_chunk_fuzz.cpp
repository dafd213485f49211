// The "LANG" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. A loaded table must agree with its counts and every text
// is read whole; a refused chunk must leave no tables and a reason. Seeds:
// writer-made chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "shell/Language_Manager.h"
#include "shell/GameData.h"

namespace {

volatile size_t g_sink = 0;

[[noreturn]] void Fail(const char* why) { fuzz::Fail("language chunk", why); }

void Read(const char* text) {
    if (text != nullptr) g_sink = g_sink + std::strlen(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    GameData_ClearLoadError();
    const bool loaded = Language_LoadChunk(in.image.data(), in.image.size(), in.offset, in.length);
    const LanguageTable& t = Language_GetTable();
    if (!loaded) {
        if (!GameData_HasFailed()) Fail("refused without a reason");
        if (t.state != -1 || !t.languages.empty() || !t.entryNames.empty()) Fail("a refused chunk left tables");
        return 0;
    }
    const bool any = t.languageCount > 0 && t.entryCount > 0;
    if (t.state != (any ? 0 : -1)) Fail("the state does not follow the counts");
    if (t.entryNames.size() != size_t(any ? t.entryCount : 0) || t.languages.size() != size_t(any ? t.languageCount : 0))
        Fail("the tables do not follow the counts");
    for (const char* name : t.entryNames) Read(name);
    for (const LanguageRecord& l : t.languages) {
        if (l.texts.size() != t.entryNames.size()) Fail("a language has another entry count");
        Read(l.name);
        Read(l.region);
        for (const char* text : l.texts) Read(text);
    }
    Language_Reset();
    return 0;
}
