// Stand-in for the ini-file service: reads sections, keys and values of a text file ("options.ini"); the full ini service replaces it.
#pragma once
#include <string>
#include <vector>

class IniFile {
public:
    struct Key {
        std::string name;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };

    // Reads the file now when parseNow is set; a missing file leaves it empty.
    explicit IniFile(const char* path, bool parseNow = true);
    // Parses text in the ini syntax ("[Section]", "key=value", ";" or "#"
    // comment lines; blanks around names and values are dropped).
    void ParseText(const char* text);
    bool Loaded() const { return m_loaded; }

    // The key's record, or null. Names are case-sensitive.
    const Key* FindKey(const char* section, const char* key) const;
    // Sections in file order.
    const std::vector<Section>& Sections() const { return m_sections; }

private:
    std::string m_path;
    std::vector<Section> m_sections;
    bool m_loaded = false;
};
