// Ini files: sections of "key=value" lines, kept in memory while open and
// written back whole to the save area when something changed. Sections and
// keys are kept newest first: a lookup finds the last one in file order, and
// a file read and written back has its sections (and the keys of each) in
// reverse order. Names compare byte for byte.
#pragma once
#include <cstdint>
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
        std::vector<Key> keys;  // in insertion order; list order is the reverse
    };

    // Copies the name and, when load is set, reads the file (save area first,
    // then game folder) and parses it. A missing file gives an empty ini that
    // keeps its name. A null name gives an unnamed, empty ini.
    explicit IniFile(const char* name, bool load = true);
    // An unnamed ini parsed from a copy of text (never written back).
    static IniFile* FromString(const char* text);

    // Parses text (length bytes, zero bytes included, or up to its first zero
    // byte when length is negative) and adds what it finds. True when there
    // was text.
    bool ParseText(const char* text, int64_t length = -1);
    // True when the file was read.
    bool Loaded() const { return m_loaded; }

    const Key* FindKey(const char* section, const char* key) const;
    const Section* FindSection(const char* section) const;
    // Sets a key (making its section when needed) and marks the ini dirty.
    // Section "SYSTEM_COMMAND" with key "INI_FILE_FLUSH" and value "NOW"
    // writes the ini back at once and stores nothing. False for a null
    // section or key.
    bool SetValue(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The whole ini as text: for each section, newest first, "[name]" CR LF
    // and its keys, newest first, as key="value" CR LF. When dirty and named
    // the text is also written back (atomically) and the ini is clean again.
    std::string ToText();
    // Writes back when dirty and named; false when that write failed.
    bool Flush();

    // Sections in insertion order (file order for a parsed file).
    const std::vector<Section>& Sections() const { return m_sections; }
    const std::string& Name() const { return m_name; }
    bool Dirty() const { return m_dirty; }

private:
    Section* FindSectionMut(const char* section);
    std::string Text() const;

    std::string m_name;
    std::vector<Section> m_sections;
    bool m_dirty = false;
    bool m_loaded = false;
};

// ---- the open ini of the builtins ----

// Closes the open ini (written back when dirty) and opens the named one; an
// empty or null name does nothing.
void Ini_Open(const char* name);
// Closes the open ini and opens an unnamed one parsed from text; true when
// the text held anything.
bool Ini_OpenFromString(const char* text);
// The text of the open ini (written back when dirty); the ini is closed.
// Empty when none is open.
std::string Ini_Close();
// Number of the key, or the default when absent. Raises "Trying to read from
// undefined INI file" when none is open.
double Ini_ReadReal(const char* section, const char* key, double defaultValue);
// Stores the number formatted "%f" (C locale). Raises "Trying to write to
// undefined INI file" when none is open.
void Ini_WriteReal(const char* section, const char* key, double value);
// The open ini, or null.
IniFile* Ini_Current();
// Shutdown: a changed open ini is written back and freed.
void Ini_Shutdown();

// The "ini_" builtins.
void InitIniFunctions();
