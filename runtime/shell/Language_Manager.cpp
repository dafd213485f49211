/*
 * Builds the table of localised texts from a chunk of the data image, keeping pointers and not
 * copies. Language_LoadChunk empties the held table first, fills a local one and moves it in at
 * the very end, so the held table is either empty or complete. Failures go through Broken, which
 * records the reason and resets.
 */
#include "shell/Language_Manager.h"

#include <utility>

#include "shell/GameData.h"

namespace {

LanguageTable g_table;

bool Broken(const char* why) {
    GameData_Fail("LANG", "%s", why);
    Language_Reset();
    return false;
}

}  // namespace

void Language_Reset() { g_table = LanguageTable(); }

const LanguageTable& Language_GetTable() { return g_table; }

bool Language_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    Language_Reset();
    if (image == nullptr || chunkOffset > imageSize || length > imageSize - chunkOffset)
        return Broken("the chunk lies outside the file");
    int32_t languages = 0, entries = 0;
    if (length < 12 || !GameData_ReadI32(image, imageSize, chunkOffset + 4, &languages) ||
        !GameData_ReadI32(image, imageSize, chunkOffset + 8, &entries))
        return Broken("the chunk has no counts");
    if (languages <= 0 || entries <= 0) return true;
    // Entry names, then (2 + E) words per language, all inside the payload.
    const uint64_t words = uint64_t(entries) + uint64_t(languages) * (2 + uint64_t(entries));
    // With 3 entries and 2 languages this is 3 + 2 * 5 = 13 words, or 52 bytes after the 12 of the
    // counts. Passing here also bounds the resizes below by the chunk's size.
    if (words > (length - 12) / 4) return Broken("the language tables run past the chunk");
    size_t at = chunkOffset + 12;
    // Takes the next offset word and looks up its text. Each call moves on by one word, so the
    // calls must follow the chunk's order.
    auto text = [&](const char** out) {
        uint32_t offset = 0;
        const bool ok = GameData_ReadU32(image, imageSize, at, &offset) && GameData_ReadText(image, imageSize, offset, out);
        at += 4;
        return ok;
    };
    LanguageTable table;
    table.entryNames.resize(size_t(entries));
    for (const char*& name : table.entryNames)
        if (!text(&name)) return Broken("an entry name lies outside the file");
    table.languages.resize(size_t(languages));
    for (LanguageRecord& language : table.languages) {
        if (!text(&language.name) || !text(&language.region)) return Broken("a language name lies outside the file");
        language.texts.resize(size_t(entries));
        for (const char*& t : language.texts)
            if (!text(&t)) return Broken("a localised text lies outside the file");
    }
    table.languageCount = languages;
    table.entryCount = entries;
    table.state = 0;
    g_table = std::move(table);
    return true;
}
