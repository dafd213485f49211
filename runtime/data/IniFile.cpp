/*
 * Turns ini text into a list of sections, each with its own list of keys, and looks values up in
 * it. The constructor reads the whole file and hands it to the line parser, which can also be
 * called directly and then adds to the sections already there. Lines that fit no form are passed
 * over. A lookup returns a pointer into the stored lists, which a further parse may make stale.
 */
#include "data/IniFile.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "platform/Files.h"

namespace {
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}
}  // namespace

IniFile::IniFile(const char* path, bool parseNow) : m_path(path ? path : "") {
    if (!parseNow || m_path.empty()) return;
    size_t size = 0;
    uint8_t* data = File_ReadWhole(m_path.c_str(), &size);
    if (!data) return;
    // ReadWhole leaves a zero byte after the data.
    ParseText(reinterpret_cast<const char*>(data));
    MemFree(data);
    m_loaded = true;
}

void IniFile::ParseText(const char* text) {
    if (!text) return;
    // Skip a UTF-8 byte-order mark.
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    // Points into m_sections, whose elements may move when it grows, so it is set anew right after
    // each push_back.
    Section* current = nullptr;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        std::string line = Trim(std::string(p, end ? static_cast<size_t>(end - p) : std::strlen(p)));
        p = end ? end + 1 : p + std::strlen(p);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) continue;
            m_sections.push_back(Section{Trim(line.substr(1, close - 1)), {}});
            current = &m_sections.back();
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || !current) continue;
        std::string name = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // Trimming came first, so blanks inside the quotes are kept. Only the outer pair is
        // removed.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (name.empty()) continue;
        bool replaced = false;
        // Within one section the last value of a repeated name wins, in the place of the first.
        for (Key& k : current->keys) {
            if (k.name == name) {
                k.value = value;
                replaced = true;
            }
        }
        if (!replaced) current->keys.push_back(Key{name, value});
    }
}

const IniFile::Key* IniFile::FindKey(const char* section, const char* key) const {
    if (!section || !key) return nullptr;
    for (const Section& s : m_sections) {
        // A name may head several sections; when the key is missing in one, the search goes on to
        // the next.
        if (s.name != section) continue;
        for (const Key& k : s.keys)
            if (k.name == key) return &k;
    }
    return nullptr;
}
