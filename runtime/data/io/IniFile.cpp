/*
 * Parses INI text into a list of sections, each with a list of keys, edits those lists and writes
 * them back as text. Lookups, changes and deletions search from the back, so the last of several
 * equal names is the one used. Changes stay in memory, marked by m_dirty, until Flush saves them
 * under the file's name. One ini at a time is open in g_ini; the script functions act on it, and
 * opening another or shutting down flushes and deletes it.
 */
#include "data/io/IniFile.h"

#include <cstring>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "data/io/LoadSaveFile.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"

class CInstance;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsComment(char c) { return c == ';' || c == '#'; }

// The parser's cursor over the text.
struct Parser {
    // Reads are bounded by len, not by a terminating zero, since the text may contain zero bytes.
    const char* t;
    int64_t len;
    int64_t pos = 0;
    int line = 1;

    // Passes white space and comments (a comment runs to its line end, which
    // is passed too). True when a line feed was passed.
    bool SkipBlank() {
        bool passedLine = false;
        while (pos < len && (IsBlank(t[pos]) || IsComment(t[pos]))) {
            if (IsComment(t[pos])) {
                while (pos < len && t[pos] != '\n') ++pos;
                // A comment that ends with the text has no line feed to pass, so it does not count
                // as a passed line.
                if (pos < len) {
                    ++pos;
                    ++line;
                    passedLine = true;
                }
                continue;
            }
            if (t[pos] == '\n') {
                ++line;
                passedLine = true;
            }
            ++pos;
        }
        return passedLine;
    }
    // Looks ahead from pos to the end of the text without moving the cursor; -1 when the character
    // is not there.
    int64_t Find(char c) const {
        for (int64_t i = pos; i < len; ++i)
            if (t[i] == c) return i;
        return -1;
    }
};

}  // namespace

IniFile::IniFile(const char* name, bool load) {
    // Without a name the ini has no file behind it, and Flush has nothing to save.
    if (name == nullptr) return;
    m_name = name;
    (void)load;  // the parse step reads the file whenever no text is present
    size_t size = 0;
    uint8_t* data = nullptr;
    // A copy in the save area takes precedence over the one shipped in the bundle.
    if (File_ExistsInSaveArea(name))
        data = File_LoadFromSaveArea(name, &size);
    else if (File_ExistsInBundle(name))
        data = File_LoadFromBundle(name, &size);
    // The name is already stored, so values set after a missing file can still be flushed to a new
    // one.
    if (data == nullptr) return;
    m_loaded = true;
    ParseText(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
    // The parsed names and values are strings of their own, so the file's bytes can go.
    MemFree(data);
}

IniFile* IniFile::FromString(const char* text) {
    auto* ini = new IniFile(nullptr, false);
    ini->ParseText(text ? text : "");
    return ini;
}

bool IniFile::ParseText(const char* text, int64_t length) {
    if (text == nullptr) return false;
    // A negative length asks for the text to be measured up to its NUL.
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    // A file's text is taken whole: a zero byte inside it is an ordinary byte
    // of its name or value, so a write-back keeps every line after it.
    if (length == 0) return false;
    Parser p{text, length};
    // These three bytes are the UTF-8 byte order mark.
    if (length > 2 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
        static_cast<uint8_t>(text[2]) == 0xBF)
        p.pos = 3;
    for (;;) {
        // Everything before the next "[" is ignored.
        int64_t open = p.Find('[');
        if (open < 0) return true;
        p.pos = open + 1;
        int64_t close = p.Find(']');
        if (close < 0) return true;
        // The name is taken exactly as it stands between the brackets, blanks included. A repeated
        // name adds another section instead of joining the earlier one.
        m_sections.push_back(Section{std::string(text + p.pos, static_cast<size_t>(close - p.pos)), {}});
        p.pos = close + 1;
        for (;;) {
            p.SkipBlank();
            // The cursor stays on the "[", where the outer loop's search finds it at once.
            if (p.pos >= p.len || text[p.pos] == '[') break;
            int64_t eq = p.Find('=');
            // With no further "=" there are no more keys; what was parsed so far is kept.
            if (eq < 0) return true;
            // Leading blanks were passed by SkipBlank; this drops trailing blanks and comment
            // marks, so "speed ; = 5" gives the key "speed".
            int64_t end = eq;
            while (end > p.pos && (IsBlank(text[end - 1]) || IsComment(text[end - 1]))) --end;
            std::string key(text + p.pos, static_cast<size_t>(end - p.pos));
            // For "a=" followed by a line "b=1", the skip below passes the line feed, so a is not
            // stored and parsing resumes at b. If the text ends right after "a=", no line feed is
            // passed and a is stored with an empty value.
            p.pos = eq + 1;
            // A value on a later line belongs to no key.
            if (p.SkipBlank()) continue;
            std::string value;
            if (p.pos < p.len && (text[p.pos] == '"' || text[p.pos] == '\'')) {
                // Only the same quote character closes the value, so a double-quoted value may
                // contain single quotes, and comment marks as well.
                char quote = text[p.pos++];
                int64_t start = p.pos;
                while (p.pos < p.len && text[p.pos] != quote && text[p.pos] != '\r' && text[p.pos] != '\n') ++p.pos;
                value.assign(text + start, static_cast<size_t>(p.pos - start));
                // After the closing quote the rest of the line is ignored. Without one, the value
                // ends at the line's end.
                if (p.pos < p.len && text[p.pos] == quote) {
                    ++p.pos;
                    while (p.pos < p.len && text[p.pos] != '\n') ++p.pos;
                }
            } else {
                // An unquoted value stops at a comment mark or the line's end and loses its
                // trailing blanks: "a = 5 ; note" stores "5".
                int64_t start = p.pos;
                while (p.pos < p.len && text[p.pos] != '\r' && text[p.pos] != '\n' && !IsComment(text[p.pos])) ++p.pos;
                int64_t e = p.pos;
                while (e > start && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
                value.assign(text + start, static_cast<size_t>(e - start));
            }
            m_sections.back().keys.push_back(Key{std::move(key), std::move(value)});
        }
    }
}

const IniFile::Section* IniFile::FindSection(const char* section) const {
    if (section == nullptr) return nullptr;
    // Searching from the back makes the last section of that name win. The pointer refers into
    // m_sections, so use it before sections are added or removed.
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        if (it->name == section) return &*it;
    return nullptr;
}

IniFile::Section* IniFile::FindSectionMut(const char* section) {
    return const_cast<Section*>(FindSection(section));
}

const IniFile::Key* IniFile::FindKey(const char* section, const char* key) const {
    // Only the last section of that name is searched; keys in an earlier section of the same name
    // are not seen.
    const Section* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (auto it = s->keys.rbegin(); it != s->keys.rend(); ++it)
        if (it->name == key) return &*it;
    return nullptr;
}

bool IniFile::SetValue(const char* section, const char* key, const char* value) {
    // Set before the command check because Flush returns early on a clean ini.
    m_dirty = true;
    // This section name is a command channel: nothing sent to it is stored, and only
    // INI_FILE_FLUSH with the value NOW has an effect.
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            Flush();
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    Section* s = FindSectionMut(section);
    if (s == nullptr) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    // The same back-to-front order as FindKey, so the entry changed here is the one a later read
    // finds.
    for (auto it = s->keys.rbegin(); it != s->keys.rend(); ++it)
        if (it->name == key) {
            it->value = value ? value : "";
            return true;
        }
    s->keys.push_back(Key{key, value ? value : ""});
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
    m_dirty = true;
    Section* s = FindSectionMut(section);
    if (s == nullptr || key == nullptr) return false;
    // Walks backwards with a forward iterator, since erase does not take a reverse one. Of keys a,
    // b, a the last a goes, and the first a is then the one FindKey returns. An empty list skips
    // the loop.
    for (auto it = s->keys.end(); it != s->keys.begin();) {
        --it;
        if (it->name == key) {
            s->keys.erase(it);
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section) {
    m_dirty = true;
    if (section == nullptr) return false;
    // Removes just the last section of that name, with all its keys; an earlier one of the same
    // name then becomes visible to FindSection.
    for (auto it = m_sections.end(); it != m_sections.begin();) {
        --it;
        if (it->name == section) {
            m_sections.erase(it);
            return true;
        }
    }
    return false;
}

std::string IniFile::Text() const {
    std::string out;
    // Sections, and the keys within each, are written last to first: keys a, b come out as b, a.
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        out += "[" + s->name + "]\r\n";
        // The quotes let a value with outer blanks or comment marks, such as "5;6", be read back
        // whole.
        for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k) out += k->name + "=\"" + k->value + "\"\r\n";
    }
    return out;
}

bool IniFile::Flush() {
    // Having nothing to save, or no file to save to, counts as success.
    if (!m_dirty || m_name.empty()) return true;
    std::string text = Text();
    if (!File_SaveToSaveArea(m_name.c_str(), text.data(), text.size())) {
        // The change is kept, so a later close tries again.
        DebugConsole->Output("Error! could not save ini file '%s'.\n", m_name.c_str());
        return false;
    }
    m_dirty = false;
    return true;
}

// Saves pending changes first, but returns the text whether or not the save worked. For an ini
// made from a string the flush does nothing.
std::string IniFile::ToText() {
    Flush();
    return Text();
}

// ---- the open ini ----

namespace {
// The open ini, owned here; null when none is open.
IniFile* g_ini = nullptr;

void CloseOpen() {
    if (g_ini == nullptr) return;
    g_ini->Flush();
    delete g_ini;
    g_ini = nullptr;
}

// Guards the calls that need an open ini: raises the message as a script error and returns false
// so the caller can leave before touching g_ini.
bool NeedIni(const char* message) {
    if (g_ini != nullptr) return true;
    Error_Raise("%s", message);
    return false;
}

const char kReadError[] = "Trying to read from undefined INI file";
const char kWriteError[] = "Trying to write to undefined INI file";
const char kChangeError[] = "Trying to change undefined INI file";

void SetString(RValue& result, const std::string& text) {
    // The old content must be released before the new string overwrites it.
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_InitString(&result, text.c_str());
}
}  // namespace

IniFile* Ini_Current() { return g_ini; }

void Ini_Open(const char* name) {
    // A null or empty name leaves the ini that is open now as it is.
    if (name == nullptr || name[0] == '\0') return;
    // Closing before loading matters when the same file is reopened: its pending changes are
    // flushed before it is read.
    CloseOpen();
    g_ini = new IniFile(name, true);
}

bool Ini_OpenFromString(const char* text) {
    CloseOpen();
    // An ini is opened even for null or empty text; the return value only tells whether there was
    // text.
    g_ini = IniFile::FromString(text);
    return text != nullptr && text[0] != '\0';
}

std::string Ini_Close() {
    if (g_ini == nullptr) return std::string();
    // The text has to be taken before the object is deleted; this call also flushes the changes.
    std::string text = g_ini->ToText();
    delete g_ini;
    g_ini = nullptr;
    return text;
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue) {
    if (!NeedIni(kReadError)) return defaultValue;
    const IniFile::Key* k = g_ini->FindKey(section, key);
    if (k == nullptr) return defaultValue;
    char* end = nullptr;
    double v = String_StrtodC(k->value.c_str(), &end);
    // When no number could be read the end pointer has not moved, and the result is 0, not the
    // default: "abc" gives 0. The default is only for a missing key or no open ini.
    return end == k->value.c_str() ? 0.0 : v;
}

void Ini_WriteReal(const char* section, const char* key, double value) {
    if (!NeedIni(kWriteError)) return;
    // By printf rules "%f" has six decimals, so 1.5 is stored as "1.500000".
    g_ini->SetValue(section, key, Format_NumberC("%f", value).c_str());
}

void Ini_Shutdown() { CloseOpen(); }

// Gives each script function the signature Function_Add takes, under the name F_ plus the script
// name.
#define TW_INI_BUILTIN(name) \
    static void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
#define UNUSED_ARGS (void)self, (void)other, (void)argc

TW_INI_BUILTIN(ini_open) {
    UNUSED_ARGS;
    (void)result;
    // An argument that is not a string becomes null, which Ini_Open ignores.
    Ini_Open(args[0].Kind() == VALUE_STRING ? ZVGS(args, 0) : nullptr);
}

TW_INI_BUILTIN(ini_open_from_string) {
    UNUSED_ARGS;
    (void)result;
    Ini_OpenFromString(ZVGS(args, 0));
}

TW_INI_BUILTIN(ini_close) {
    UNUSED_ARGS;
    (void)args;
    SetString(result, Ini_Close());
}

TW_INI_BUILTIN(ini_read_string) {
    UNUSED_ARGS;
    if (!NeedIni(kReadError)) return;
    const IniFile::Key* k = g_ini->FindKey(ZVGS(args, 0), ZVGS(args, 1));
    if (k != nullptr) {
        SetString(result, k->value);
        return;
    }
    // The default may be of another kind than string, so it is turned into text. The copy belongs
    // to this function, which frees it after SetString.
    char* text = RValue_TextDup(&args[2]);
    SetString(result, text ? text : "");
    MemFree(text);
}

TW_INI_BUILTIN(ini_read_real) {
    UNUSED_ARGS;
    if (!NeedIni(kReadError)) return;
    const char* section = ZVGS(args, 0);
    const char* key = ZVGS(args, 1);
    // Checking for the key first means the default argument is converted to a number only when it
    // is needed; the 0.0 passed below is then never the answer for a missing key.
    if (g_ini->FindKey(section, key) == nullptr) {
        Builtin_SetNumber(result, ZVGR(args, 2));
        return;
    }
    Builtin_SetNumber(result, Ini_ReadReal(section, key, 0.0));
}

TW_INI_BUILTIN(ini_write_string) {
    UNUSED_ARGS;
    (void)result;
    if (!NeedIni(kWriteError)) return;
    char* text = RValue_TextDup(&args[2]);
    g_ini->SetValue(ZVGS(args, 0), ZVGS(args, 1), text ? text : "");
    // SetValue has stored its own copy by now.
    MemFree(text);
}

TW_INI_BUILTIN(ini_write_real) {
    UNUSED_ARGS;
    (void)result;
    // Checked before the arguments are fetched; Ini_WriteReal repeats the check for its other
    // callers.
    if (!NeedIni(kWriteError)) return;
    Ini_WriteReal(ZVGS(args, 0), ZVGS(args, 1), ZVGR(args, 2));
}

TW_INI_BUILTIN(ini_key_exists) {
    UNUSED_ARGS;
    if (!NeedIni(kReadError)) return;
    Builtin_SetNumber(result, g_ini->FindKey(ZVGS(args, 0), ZVGS(args, 1)) ? 1 : 0);
}

TW_INI_BUILTIN(ini_section_exists) {
    UNUSED_ARGS;
    if (!NeedIni(kReadError)) return;
    Builtin_SetNumber(result, g_ini->FindSection(ZVGS(args, 0)) ? 1 : 0);
}

TW_INI_BUILTIN(ini_key_delete) {
    UNUSED_ARGS;
    (void)result;
    if (!NeedIni(kChangeError)) return;
    g_ini->DeleteKey(ZVGS(args, 0), ZVGS(args, 1));
}

TW_INI_BUILTIN(ini_section_delete) {
    UNUSED_ARGS;
    (void)result;
    if (!NeedIni(kChangeError)) return;
    g_ini->DeleteSection(ZVGS(args, 0));
}

// The first number is the argument count. The functions index args without looking at argc, so it
// must cover the highest index used: ini_read_string reads args[2] and is registered with 3.
void InitIniFunctions() {
    Function_Add("ini_open_from_string", F_ini_open_from_string, 1, 0);
    Function_Add("ini_open", F_ini_open, 1, 0);
    Function_Add("ini_close", F_ini_close, 0, 0);
    Function_Add("ini_read_string", F_ini_read_string, 3, 0);
    Function_Add("ini_read_real", F_ini_read_real, 3, 0);
    Function_Add("ini_write_string", F_ini_write_string, 3, 0);
    Function_Add("ini_write_real", F_ini_write_real, 3, 0);
    Function_Add("ini_key_exists", F_ini_key_exists, 2, 0);
    Function_Add("ini_section_exists", F_ini_section_exists, 1, 0);
    Function_Add("ini_key_delete", F_ini_key_delete, 2, 0);
    Function_Add("ini_section_delete", F_ini_section_delete, 1, 0);
}
