// The string builtins that work on single texts: value to text with numbered
// placeholders, fixed-point formatting, character and byte access, searching,
// copying and editing, case mapping and character filters, plus the shared
// UTF-8 comparison and search functions and the placeholder and replace
// routines. Character positions are 1-based; out-of-range positions and
// counts clamp and never raise.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>
#include <vector>

#include <locale.h>
#include <wctype.h>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/ValueText.h"
#include "script/BuiltinResult.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/StringUtf8.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"

namespace {

// Longest text a string value can hold (its length is a 32-bit count).
constexpr size_t kMaxText = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;

// Passes a C string, so the result ends at the first zero byte: a text holding "ab", a zero byte
// and "c" arrives as "ab". F_string_set_byte_at relies on this.
void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

// Position argument minus one, clamped at 0 (the characters to step over).
int64_t StepsBefore(int32_t position) {
    // Widened to 64 bits before the subtraction, so the smallest int32_t cannot overflow. Position
    // 4 gives 3 steps; 1, 0 and -5 all give 0.
    const int64_t k = static_cast<int64_t>(position) - 1;
    return k < 0 ? 0 : k;
}

// True when the m bytes of sub stand at offset of a text of byte length L.
bool MatchAt(const char* text, size_t L, size_t offset, const char* sub, size_t m) {
    // The length test comes first and keeps memcmp inside the text. An empty sub matches at each
    // offset up to and including L, which the search builtins must allow for.
    return offset + m <= L && std::memcmp(text + offset, sub, m) == 0;
}

// The characters of text from p on, up to count of them.
std::string TakeChars(const char* p, int64_t count) {
    // A count beyond the end takes what is left, since the advance stops at the terminator.
    const char* end = UTF8_Advance(p, count);
    return std::string(p, static_cast<size_t>(end - p));
}

// Index at the start of text for the placeholder "{i}" with i below count:
// the digits must be written as the decimal index is (no sign, no leading
// zero) and followed by a closing brace. Returns the index and sets length.
bool MatchPlaceholder(const char* p, size_t count, size_t& index, size_t& length) {
    // Reading ahead is bounded by the terminator, which is neither a digit nor a brace and so ends
    // the scan.
    if (p[0] != '{') return false;
    size_t i = 1;
    uint64_t value = 0;
    while (p[i] >= '0' && p[i] <= '9') {
        // At most 19 digits get through, and the largest such number, 9999999999999999999, still
        // fits in 64 bits, so value cannot wrap round to a small valid index.
        if (i > 19) return false;  // longer than any index that can be passed
        value = value * 10 + static_cast<uint64_t>(p[i] - '0');
        ++i;
    }
    const size_t digits = i - 1;
    if (digits == 0 || p[i] != '}') return false;
    // A lone zero is allowed, so "{0}" matches while "{00}" and "{01}" stay ordinary text.
    if (digits > 1 && p[1] == '0') return false;
    // With two values passed, "{2}" is refused here and remains in the output as written.
    if (value >= count) return false;
    index = static_cast<size_t>(value);
    // i stands on the closing brace, so the length takes in both braces: "{12}" leaves i at 3 and
    // gives 4.
    length = i + 1;
    return true;
}

// The user's default character-type locale as a locale object, so that the
// process locale stays "C". Opening a locale maps its files, so the object is
// kept and made again only when the variables that choose it change.
class UserCtypeLocale {
public:
    ~UserCtypeLocale() {
        if (locale_ != kNone) freelocale(locale_);
    }
    // The locale returned still belongs to this object. It stays valid until a later Get finds
    // changed variables or the thread ends, so callers must neither free nor store it.
    locale_t Get() {
        std::string key;
        // These are the variables newlocale consults for the character type. The newline after
        // each value keeps the places apart: the same name in LC_CTYPE and in LANG gives two
        // different keys. Unset and empty count as equal.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(name);
            key += v != nullptr ? v : "";
            key += '\n';
        }
        // The first call has no locale yet and must make one even if the key happens to equal the
        // stored one. Later calls with an unchanged environment skip straight to the return.
        if (locale_ == kNone || key != key_) {
            if (locale_ != kNone) freelocale(locale_);
            locale_ = newlocale(LC_CTYPE_MASK, "", kNone);
            // An unknown user locale maps as "C" does.
            if (locale_ == kNone) locale_ = newlocale(LC_CTYPE_MASK, "C", kNone);
            // Stored after the "C" fallback as well, so an unknown locale name is not looked up
            // again on every call but only once the variables change.
            key_ = key;
        }
        return locale_;
    }

private:
    static inline const locale_t kNone = static_cast<locale_t>(nullptr);
    locale_t locale_ = kNone;
    std::string key_;
};

// Case mapping in the user's locale: toLower maps upper-case code points up
// to U+FFFF to lower case, else lower case to upper case.
std::string MapCase(const char* text, bool toLower) {
    // One locale per thread, so no lock is needed and a change noticed by one thread cannot free
    // the locale another is mapping with.
    static thread_local UserCtypeLocale userLocale;
    const locale_t loc = userLocale.Get();
    std::string out;
    out.reserve(std::strlen(text));
    const char* p = text;
    while (*p != 0) {
        // The decode moves p on to the next character, which is why the loop has no step of its
        // own.
        uint32_t cp = UTF8_Decode(p);
        // Code points above U+FFFF are copied unchanged, as is everything when not even the "C"
        // locale could be made.
        if (cp <= 0xFFFF && loc != static_cast<locale_t>(nullptr)) {
            const auto wc = static_cast<wint_t>(cp);
            if (toLower) {
                // One code point is replaced by one code point, so the number of characters stays
                // the same, though the byte length may differ from the input's.
                if (iswupper_l(wc, loc)) cp = static_cast<uint32_t>(towlower_l(wc, loc));
            } else {
                if (iswlower_l(wc, loc)) cp = static_cast<uint32_t>(towupper_l(wc, loc));
            }
        }
        UTF8_Append(out, cp);
    }
    return out;
}

// Bytes of multi-byte UTF-8 characters are all 0x80 or above, so accented letters fail this test
// and the filters drop them.
bool IsAsciiLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool IsAsciiDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Keeps each whole character whose first byte passes keep.
template <typename Keep>
std::string Filter(const char* text, Keep keep) {
    // Testing the first byte is enough because a whole character is kept or dropped together. The
    // output can only be as long as the input or shorter, so one reservation suffices.
    std::string out;
    out.reserve(std::strlen(text));
    const char* p = text;
    while (*p != 0) {
        const char* next = UTF8_Next(p);
        if (keep(static_cast<unsigned char>(*p))) out.append(p, static_cast<size_t>(next - p));
        p = next;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared UTF-8 functions

int UTF8_CompareNoCase(const char* a, const char* b) {
    // Characters are compared in lower case, but the value returned is the difference of the
    // original code points: "a" against "B" gives 97 - 66 = 31. Two texts that differ only in case
    // run on to their common terminator and give 0. Plain towlower follows the process locale, not
    // the user locale that MapCase uses.
    for (;;) {
        const uint32_t ca = UTF8_Decode(a);
        const uint32_t cb = UTF8_Decode(b);
        const uint32_t la = ca <= 0xFFFF ? static_cast<uint32_t>(towlower(static_cast<wint_t>(ca))) : ca;
        const uint32_t lb = cb <= 0xFFFF ? static_cast<uint32_t>(towlower(static_cast<wint_t>(cb))) : cb;
        if (la != lb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// n counts characters, not bytes. The limit is tested after a pair has been compared, so an n of 0
// or less acts like 1.
int UTF8_CompareN(const char* a, const char* b, int32_t n) {
    int32_t compared = 0;
    for (;;) {
        const uint32_t ca = UTF8_Decode(a);
        const uint32_t cb = UTF8_Decode(b);
        ++compared;
        if (ca != cb || ca == 0 || compared >= n) return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// Walks backwards from the terminator, which is itself the first candidate, so searching for a
// zero character returns the end of the text.
const char* UTF8_FindLastOf(const char* text, char c1, char c2) {
    // Widened as signed values: a byte of 0x80 or above becomes negative and equals no code point,
    // so only ASCII characters can be found.
    const int want1 = static_cast<signed char>(c1);
    const int want2 = static_cast<signed char>(c2);
    const char* p = text + std::strlen(text);
    for (;;) {
        const auto cp = static_cast<int64_t>(UTF8_Peek(p));
        if (cp == want1 || cp == want2) return p;
        // Tested after the comparison, so the first character is examined too before the search
        // gives up.
        if (p == text) return nullptr;
        // Back to the first byte of the previous character.
        --p;
        while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
    }
}

// One pass from left to right, with pending marking the start of the text not yet copied. Inserted
// values are not scanned again, so a value that reads "{1}" stays as it is. With the single value
// "x", "a{0}b{5}" becomes "axb{5}".
std::string String_FormatPlaceholders(const char* format, const std::string* values, size_t count) {
    if (count == 0) return format;
    std::string out;
    const char* pending = format;
    const char* p = format;
    for (;;) {
        size_t index = 0;
        size_t length = 0;
        if (MatchPlaceholder(p, count, index, length)) {
            out.append(pending, static_cast<size_t>(p - pending));
            out += values[index];
            p += length;
            pending = p;
        } else {
            // An opening brace that starts no placeholder is stepped over alone and copied later
            // with the pending text. The next brace gets its own try, so "{{0}" with the value "x"
            // gives "{x".
            p = UTF8_Next(p);
        }
        while (*p != 0 && *p != '{') p = UTF8_Next(p);
        if (*p == 0) break;
    }
    out.append(pending);
    return out;
}

// Works in two passes that must find the same matches: the first counts them, the second builds
// the text. Both step by whole characters and jump over each match.
std::string String_Replace(const char* text, const char* search, const char* replacement, bool all) {
    const size_t m = std::strlen(search);
    // An empty search would match everywhere and move the scan by 0 bytes, so the loops below
    // would not end.
    if (m == 0) return text;
    const size_t L = std::strlen(text);
    const size_t r = std::strlen(replacement);
    // The matches are counted first, so the result is allocated once at its size.
    size_t matches = 0;
    // Only characters that begin with the first byte of search are compared in full. Because a
    // match is skipped as a whole, matches do not overlap: "aa" is counted once in "aaa".
    for (const char* q = text;;) {
        while (*q != 0 && *q != search[0]) q = UTF8_Next(q);
        if (*q == 0) break;
        if (MatchAt(text, L, static_cast<size_t>(q - text), search, m)) {
            ++matches;
            q += m;
            if (!all) break;
        } else {
            q = UTF8_Next(q);
        }
    }
    // Leaving here also means that the second pass starts with a text that is not empty.
    if (matches == 0) return text;
    std::string out;
    // Replacing "-" by "::" in "a-b-c" gives 5 - 2 * 1 + 2 * 2 = 7 bytes. The subtraction cannot
    // go below 0, since separate matches fit into L.
    out.reserve(L - matches * m + matches * r);
    const char* pending = text;
    const char* p = text;
    for (;;) {
        const auto offset = static_cast<size_t>(p - text);
        // The search looks at the source text and not at out, so a replacement that contains the
        // search text, such as "aa" for "a", is not replaced again.
        if (MatchAt(text, L, offset, search, m)) {
            out.append(pending, static_cast<size_t>(p - pending));
            out.append(replacement, r);
            p += m;
            pending = p;
            // Stopping after the first match leaves pending just behind it, and the final append
            // adds the untouched rest.
            if (!all) break;
        } else {
            p = UTF8_Next(p);
        }
        while (*p != 0 && *p != search[0]) p = UTF8_Next(p);
        if (*p == 0) break;
    }
    out.append(pending);
    return out;
}

// ---------------------------------------------------------------------------
// Value to text

void F_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        // Nothing to convert: the empty text.
        RValue_SetString(&result, "");
        return;
    }
    // Placeholders apply only when the first argument is a string; after a value of another kind,
    // further arguments are ignored. Numbering starts at the second argument, so args[1] fills
    // "{0}".
    if (argc > 1 && args[0].kind == VALUE_STRING) {
        std::vector<std::string> values;
        values.reserve(static_cast<size_t>(argc - 1));
        for (int i = 1; i < argc; ++i) values.emplace_back(ZVGS(args, i));
        const std::string format = args[0].AsString();
        SetText(result, String_FormatPlaceholders(format.c_str(), values.data(), values.size()));
        return;
    }
    // Only reached without placeholder filling. The error is raised with no text set as the
    // result.
    if (args[0].Kind() == VALUE_UNSET) {
        Error_Raise("STRING argument is unset");
        return;
    }
    if (args[0].Kind() == VALUE_NUMBER) {
        // The usual case, without a builder: the number's text as a value's text shows it.
        char number[VALUE_TEXT_NUMBER_BUFFER];
        RValue_SetString(&result, ValueText_Number(number, args[0].real));
        return;
    }
    // Takes the remaining kinds, including a single string argument, which is not searched for
    // placeholders.
    TextBuilder text;
    text.AppendValue(&args[0]);
    RValue_SetString(&result, text.Text());
}

void F_string_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    // Unlike F_string, the format is not converted: a number here is an error.
    if (args[0].Kind() != VALUE_STRING) {
        Error_Raise("string_ext :: argument 0 is not a string");
        return;
    }
    // The null test protects the reads of length and items below.
    if (args[1].Kind() != VALUE_ARRAY || args[1].arr == nullptr) {
        Error_Raise("string_ext :: argument 1 is not an array");
        return;
    }
    // Keep the array alive while element texts (toString calls) are made.
    RValue arrayRef;
    arrayRef.InitCopy(args[1]);
    RefDynamicArrayOfRValue* array = arrayRef.arr;
    std::vector<std::string> values;
    // length and items are read afresh on each round, so the loop follows the array if a toString
    // call changes it. An empty array gives no values, and the format is then returned unchanged.
    for (int32_t i = 0; i < array->length; ++i) values.emplace_back(ZVGS(array->items, i));
    const std::string format = args[0].AsString();
    SetText(result, String_FormatPlaceholders(format.c_str(), values.data(), values.size()));
}

void F_string_format(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // A string passes through as it is and needs no further arguments, which is why the test for
    // three comes after this one.
    if (args[0].kind == VALUE_STRING) {
        RValue_SetString(&result, args[0].AsString());
        return;
    }
    if (!Builtin_HasArgs(argc, 3)) return;
    const double x = ZVGR(args, 0);
    // Held in 64 bits so that the sum for width cannot overflow, even with both arguments at the
    // int32_t maximum.
    int64_t total = ZVGI32(args, 1);
    int64_t decimals = ZVGI32(args, 2);
    if (total < 0) total = 0;
    if (decimals < 0) decimals = 0;
    // total is the room for the part before the point, so the field also needs the decimals and
    // the point itself. For 3.14159 with 5 and 2 the width is 8, giving four spaces and "3.14". It
    // is a minimum: 12345.5 with 2 and 1 has width 4 and still gives "12345.5".
    const int64_t width = total + decimals + (decimals > 0 ? 1 : 0);
    // The whole conversion is kept, however long; only a text beyond what a
    // string can hold is refused.
    const int needed = width <= std::numeric_limits<int>::max()
                           ? std::snprintf(nullptr, 0, "%*.*f", static_cast<int>(width), static_cast<int>(decimals), x)
                           : -1;
    // A negative value stands both for a width that does not fit an int and for a failed
    // measurement by snprintf.
    if (needed < 0 || static_cast<size_t>(needed) > kMaxText) {
        Error_Raise("string_format :: result too long");
        RValue_SetString(&result, "");
        return;
    }
    // snprintf also writes a terminator, hence the extra byte, which the resize afterwards
    // removes.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// The buffer was sized by the measuring call above.
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
    // Must use the same format and arguments as the measuring call, or the buffer size no longer
    // fits the text.
    std::snprintf(text.data(), text.size(), "%*.*f", static_cast<int>(width), static_cast<int>(decimals), x);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    text.resize(static_cast<size_t>(needed));
    SetText(result, text);
}

// ---------------------------------------------------------------------------
// Character and byte access

void F_string_length(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, static_cast<double>(UTF8_Length(ZVGS(args, 0))));
}

// Counts bytes where F_string_length counts characters: "é" has length 1 there and 2 here.
void F_string_byte_length(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, static_cast<double>(std::strlen(ZVGS(args, 0))));
}

void F_string_char_at(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const char* text = ZVGS(args, 0);
    const int64_t k = StepsBefore(ZVGI32(args, 1));
    int64_t stepped = 0;
    const char* p = UTF8_Advance(text, k, &stepped);
    // Fewer steps than asked means the position lies beyond the terminator, and the result is
    // empty. Positions below 1 read the first character.
    SetText(result, stepped < k ? std::string() : std::string(p, static_cast<size_t>(UTF8_CharBytes(p))));
}

void F_string_ord_at(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const char* text = ZVGS(args, 0);
    const int64_t k = StepsBefore(ZVGI32(args, 1));
    int64_t stepped = 0;
    const char* p = UTF8_Advance(text, k, &stepped);
    // The position just after the last character still reaches the terminator: for "abc", 4 gives
    // 0 and 5 gives -1.
    Builtin_SetNumber(result, stepped < k ? -1.0 : static_cast<double>(UTF8_Peek(p)));
}

void F_string_byte_at(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const char* text = ZVGS(args, 0);
    const int64_t L = static_cast<int64_t>(std::strlen(text));
    int64_t i = StepsBefore(ZVGI32(args, 1));
    // Positions past the end are clamped to the last byte, so position 9 of "abc" gives 99, the
    // byte of "c".
    if (i >= L) i = L - 1;
    // An empty text has no byte to give: its terminator, 0.
    Builtin_SetNumber(result, i < 0 ? 0.0 : static_cast<double>(static_cast<unsigned char>(text[i])));
}

void F_string_set_byte_at(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    std::string copy = ZVGS(args, 0);
    // Does not use StepsBefore, which would turn 0 and negative positions into the first byte;
    // here they must be refused.
    const int64_t i = static_cast<int64_t>(ZVGI32(args, 1)) - 1;
    if (i < 0 || i >= static_cast<int64_t>(copy.size())) {
        // The unchanged text is set before the error is raised, so the result already holds it by
        // then.
        SetText(result, copy);
        Error_Raise("string_set_byte_at : index beyond end of string");
        return;
    }
    // No UTF-8 check; a zero byte ends the text there.
    copy[static_cast<size_t>(i)] = static_cast<char>(ZVGI32(args, 2) & 0xFF);
    SetText(result, copy);
}

// ---------------------------------------------------------------------------
// Searching

void F_string_pos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const std::string sub = ZVGS(args, 0);
    const char* text = ZVGS(args, 1);
    const size_t m = sub.size();
    const size_t L = std::strlen(text);
    double found = 0;
    // Guards the unsigned L - m in the loop, which would wrap to a huge value for a sub longer
    // than the text.
    if (L >= m) {
        const char* p = text;
        // p moves by bytes while pos counts characters: "b" in "ééb" stands at byte offset 4 and
        // is reported as 3. An empty sub matches at once and gives 1.
        for (int64_t pos = 1; static_cast<size_t>(p - text) <= L - m; ++pos) {
            if (MatchAt(text, L, static_cast<size_t>(p - text), sub.c_str(), m)) {
                found = static_cast<double>(pos);
                break;
            }
            if (*p == 0) break;
            p = UTF8_Next(p);
        }
    }
    Builtin_SetNumber(result, found);
}

void F_string_pos_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const std::string sub = ZVGS(args, 0);
    const char* text = ZVGS(args, 1);
    const int32_t start = ZVGI32(args, 2);
    const size_t m = sub.size();
    const size_t L = std::strlen(text);
    double found = 0;
    // A negative start finds nothing, whereas 0 is treated like 1.
    if (start >= 0 && L >= m) {
        int64_t stepped = 0;
        const char* p = UTF8_Advance(text, StepsBefore(start), &stepped);
        // Counting starts from the steps really taken. With start 10 in "abc" the scan begins at
        // the terminator as position 4, where only an empty sub can match.
        for (int64_t pos = stepped + 1; static_cast<size_t>(p - text) <= L - m; ++pos) {
            if (MatchAt(text, L, static_cast<size_t>(p - text), sub.c_str(), m)) {
                found = static_cast<double>(pos);
                break;
            }
            if (*p == 0) break;
            p = UTF8_Next(p);
        }
    }
    Builtin_SetNumber(result, found);
}

namespace {
// Position of the last match among the character starts with 0-based index
// up to last (the terminator counts as a start), 0 when none matches.
int64_t LastMatch(const char* text, const std::string& sub, int64_t last) {
    // Scans forwards and remembers the latest match, so overlapping ones count: "aa" in "aaa"
    // gives 2. A negative last runs no round and gives 0.
    const size_t L = std::strlen(text);
    const size_t m = sub.size();
    int64_t found = 0;
    const char* p = text;
    for (int64_t index = 0; index <= last; ++index) {
        if (MatchAt(text, L, static_cast<size_t>(p - text), sub.c_str(), m)) found = index + 1;
        if (*p == 0) break;
        p = UTF8_Next(p);
    }
    return found;
}
}  // namespace

void F_string_last_pos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const std::string sub = ZVGS(args, 0);
    const char* text = ZVGS(args, 1);
    const size_t L = std::strlen(text);
    double found = 0;
    // An empty text gives 0 even for an empty sub, where F_string_pos gives 1. In "abc" an empty
    // sub gives 3, the last character.
    if (L >= sub.size() && L > 0) {
        // Candidates are the characters, the terminator excluded.
        found = static_cast<double>(LastMatch(text, sub, UTF8_Length(text) - 1));
    }
    Builtin_SetNumber(result, found);
}

void F_string_last_pos_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const std::string sub = ZVGS(args, 0);
    const char* text = ZVGS(args, 1);
    const int32_t start = ZVGI32(args, 2);
    double found = 0;
    // Start 0 numbers the first character 0, so no match can be reported.
    if (start > 0 && std::strlen(text) >= sub.size()) {
        int64_t stepped = 0;
        // Only the number of steps is wanted: it clamps start to the end of the text. The limit
        // applies to where a match begins, so for "bc" in "abcabc" start 5 gives 5 and start 4
        // gives 2.
        UTF8_Advance(text, static_cast<int64_t>(start) - 1, &stepped);
        found = static_cast<double>(LastMatch(text, sub, stepped));
    }
    Builtin_SetNumber(result, found);
}

void F_string_count(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const std::string sub = ZVGS(args, 0);
    const char* text = ZVGS(args, 1);
    const size_t L = std::strlen(text);
    int64_t count = 0;
    // Moves on by one character even after a match, so overlaps count: "aa" occurs twice in "aaa",
    // though F_string_replace_all replaces it once. An empty sub is counted once per character.
    for (const char* p = text; *p != 0; p = UTF8_Next(p))
        if (MatchAt(text, L, static_cast<size_t>(p - text), sub.c_str(), sub.size())) ++count;
    Builtin_SetNumber(result, static_cast<double>(count));
}

void F_string_starts_with(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const std::string text = ZVGS(args, 0);
    const std::string prefix = ZVGS(args, 1);
    Builtin_SetBool(result, text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0);
}

void F_string_ends_with(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const std::string text = ZVGS(args, 0);
    const std::string suffix = ZVGS(args, 1);
    // The size test must come first, since a longer suffix would make the subtraction wrap and
    // compare would throw.
    Builtin_SetBool(result, text.size() >= suffix.size() &&
                                text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// ---------------------------------------------------------------------------
// Copying and editing

void F_string_copy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const char* text = ZVGS(args, 0);
    const int64_t k = StepsBefore(ZVGI32(args, 1));
    const int32_t count = ZVGI32(args, 2);
    int64_t stepped = 0;
    const char* p = UTF8_Advance(text, k, &stepped);
    // A negative count copies nothing. A position below 1 acts as 1 without shortening the count:
    // "hello" with 0 and 2 gives "he".
    SetText(result, stepped < k ? std::string() : TakeChars(p, count < 0 ? 0 : count));
}

void F_string_delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const char* text = ZVGS(args, 0);
    const int32_t pos = ZVGI32(args, 1);
    const int32_t count = ZVGI32(args, 2);
    // A position below 1 leaves the text alone here, while F_string_copy would clamp it to the
    // first character.
    if (pos < 1 || count <= 0) {
        RValue_SetString(&result, text);
        return;
    }
    int64_t stepped = 0;
    const char* from = UTF8_Advance(text, static_cast<int64_t>(pos) - 1, &stepped);
    if (stepped < pos - 1) {
        RValue_SetString(&result, text);
        return;
    }
    // Everything between from and to is dropped: "hello" with position 2 and count 3 keeps "h" and
    // "o". A count past the end removes the rest.
    const char* to = UTF8_Advance(from, count);
    std::string out(text, static_cast<size_t>(from - text));
    out.append(to);
    SetText(result, out);
}

void F_string_insert(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const std::string sub = ZVGS(args, 0);
    const char* text = ZVGS(args, 1);
    // The position clamps at both ends: below 1 inserts in front and past the end appends. "X"
    // into "abc" at 2 gives "aXbc".
    const char* at = UTF8_Advance(text, StepsBefore(ZVGI32(args, 2)));
    std::string out;
    out.reserve(std::strlen(text) + sub.size());
    out.append(text, static_cast<size_t>(at - text));
    out += sub;
    out.append(at);
    SetText(result, out);
}

void F_string_repeat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const std::string text = ZVGS(args, 0);
    const int32_t count = ZVGI32(args, 1);
    if (count <= 0 || text.empty()) {
        RValue_SetString(&result, "");
        return;
    }
    // Dividing the limit avoids the overflow a product could have, and the early return above
    // rules out a count of 0.
    if (text.size() > kMaxText / static_cast<size_t>(count)) {
        Error_Raise("string_repeat :: result too long");
        RValue_SetString(&result, "");
        return;
    }
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out += text;
    SetText(result, out);
}

void F_string_replace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    // Argument texts stay valid for the whole call (strings or frame memory).
    const char* text = ZVGS(args, 0);
    const char* search = ZVGS(args, 1);
    const char* replacement = ZVGS(args, 2);
    SetText(result, String_Replace(text, search, replacement, false));
}

void F_string_replace_all(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const char* text = ZVGS(args, 0);
    const char* search = ZVGS(args, 1);
    const char* replacement = ZVGS(args, 2);
    SetText(result, String_Replace(text, search, replacement, true));
}

// ---------------------------------------------------------------------------
// Case mapping and filters

void F_string_lower(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, MapCase(ZVGS(args, 0), true));
}

void F_string_upper(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, MapCase(ZVGS(args, 0), false));
}

// Spaces, punctuation and non-ASCII letters go as well: "a1 é-B" becomes "aB".
void F_string_letters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, Filter(ZVGS(args, 0), IsAsciiLetter));
}

void F_string_digits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, Filter(ZVGS(args, 0), IsAsciiDigit));
}

void F_string_lettersdigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, Filter(ZVGS(args, 0), [](unsigned char b) { return IsAsciiLetter(b) || IsAsciiDigit(b); }));
}

// Turns each "#" into a carriage return and line feed, except after a backslash: "a#b" is split
// into two lines, while "a\#b" becomes "a#b".
void F_string_hash_to_newline(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* text = ZVGS(args, 0);
    std::string out;
    out.reserve(std::strlen(text));
    bool afterBackslash = false;
    for (const char* p = text; *p != 0;) {
        const char* next = UTF8_Next(p);
        if (*p == '#') {
            if (afterBackslash) {
                // The previous round appended the backslash as the last byte of out, so this
                // removes exactly that one. Of two backslashes before a hash, the first therefore
                // remains.
                out.pop_back();  // the backslash escapes the hash
                out += '#';
            } else {
                out += "\r\n";
            }
        } else {
            out.append(p, static_cast<size_t>(next - p));
        }
        // Must be set before p moves on, because it describes the character just handled.
        afterBackslash = *p == '\\';
        p = next;
    }
    SetText(result, out);
}
