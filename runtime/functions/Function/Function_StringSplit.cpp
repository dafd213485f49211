// Joining, splitting, trimming and per-character iteration of script text:
// the string builtins that take or make arrays or call a function per
// character. Text is NUL-terminated UTF-8 stepped by first bytes
// (StringUtf8.h); array ranges follow the shared offset-and-length rule.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "functions/Function/ArrayRange.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/StringUtf8.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"

namespace {

constexpr double kNoSplitLimit = 2147483647.0;

void SetUndefinedResult(RValue& result) {
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
}

// result becomes a new string of the n bytes at text.
void SetStringBytes(RValue& result, const char* text, size_t n) {
    RValue_Destroy(&result);
    char* block = static_cast<char*>(MemAllocNoClear(n + 1));
    if (block == nullptr) {  // the memory manager has reported it
        result.kind = VALUE_UNDEFINED;
        return;
    }
    if (n > 0) std::memcpy(block, text, n);
    block[n] = '\0';
    result.str = RefString::Adopt(block, static_cast<int32_t>(n));
    result.flags = 0;
    result.kind = VALUE_STRING;
}

// Collects the text of a joined result; Append refuses (false) a total that
// a string cannot hold.
class Joined {
public:
    bool Append(const char* text) {
        const size_t n = std::strlen(text);
        if (n >= static_cast<size_t>(INT32_MAX) - static_cast<size_t>(m_text.length)) return false;
        m_text.Append(text, static_cast<int32_t>(n));
        return true;
    }
    // Drops the last n bytes appended.
    void Truncate(size_t n) {
        if (m_text.data == nullptr) return;
        m_text.length -= static_cast<int32_t>(n);
        m_text.data[m_text.length] = '\0';
    }
    // result takes the text over (the builder is left empty).
    void MoveTo(RValue& result) {
        if (m_text.data == nullptr) {
            SetStringBytes(result, "", 0);
            return;
        }
        RValue_Destroy(&result);
        result.str = RefString::Adopt(m_text.data, m_text.length);
        result.flags = 0;
        result.kind = VALUE_STRING;
        m_text.data = nullptr;
        m_text.capacity = 0;
        m_text.length = 0;
    }

private:
    TextBuilder m_text;
};

void RaiseTooLong(const char* name) { Error_Raise("%s :: the result is longer than a string can hold", name); }

// The array a value holds, or null when it holds none.
RefDynamicArrayOfRValue* ArrayOf(const RValue& v) {
    return v.Kind() == VALUE_ARRAY ? v.arr : nullptr;
}

// The range of an array argument: offset is args[offsetArg] and length
// args[offsetArg + 1], each only when passed; 0 and the element count else.
ArrayRange RangeFromArgs(int32_t count, int argc, const RValue* args, int offsetArg) {
    const double offset = argc > offsetArg ? ZVGR(args, offsetArg) : 0.0;
    const double length = argc > offsetArg + 1 ? ZVGR(args, offsetArg + 1) : static_cast<double>(count);
    return ArrayRange_Make(count, offset, length);
}

// Appends the texts of the range's elements, the delimiter (when given)
// between them. False when the text grew too long.
bool JoinRange(Joined& out, RefDynamicArrayOfRValue* array, const ArrayRange& range, const char* delimiter) {
    for (int32_t k = 0; k < range.count; ++k) {
        const int32_t index = range.Index(k);
        // A struct's text comes from its own "toString", which may shrink
        // the array: elements that are gone are skipped.
        if (index < 0 || index >= array->length) continue;
        if (k > 0 && delimiter != nullptr && !out.Append(delimiter)) return false;
        if (!out.Append(ZVGS(array->items, index))) return false;
    }
    return true;
}

// ---- splitting ----

struct Segment {
    size_t start;
    size_t length;
};

// Adds the segment unless it is empty and empty segments are removed.
void AddSegment(std::vector<Segment>& segments, size_t start, size_t length, bool removeEmpty) {
    if (length == 0 && removeEmpty) return;
    segments.push_back({start, length});
}

// Makes result (released first) a new array owned by CurrentArrayOwner with
// count elements holding the real 0.
RefDynamicArrayOfRValue* NewArrayResult(RValue& result, int32_t count) {
    RValue_Destroy(&result);
    RefDynamicArrayOfRValue* array = Array_Create(count);
    array->SetDefaultOwner();
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    return array;
}

// Stores the segments of text as new strings into a new result array, the
// last index first so that the array is sized once.
void StoreSegments(RValue& result, const char* text, const std::vector<Segment>& segments) {
    RefDynamicArrayOfRValue* array = NewArrayResult(result, static_cast<int32_t>(segments.size()));
    for (int32_t i = array->length - 1; i >= 0; --i) {
        const Segment& p = segments[static_cast<size_t>(i)];
        SetStringBytes(array->items[i], text + p.start, p.length);
    }
}

// The one-element result of a split that does not split: argument 0 as passed.
void StoreWhole(RValue& result, const RValue& value) {
    RefDynamicArrayOfRValue* array = NewArrayResult(result, 1);
    if (array->length == 1) RValue_Copy(&array->items[0], &value);
}

// ---- trimming ----

// The strings of a trimming array: their texts and byte lengths. False when
// an element is not a string. Empty strings are left out: they would match
// at every step and never let the trimming end.
bool TrimStrings(RefDynamicArrayOfRValue* array, std::vector<std::pair<const char*, size_t>>& out) {
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& v = array->items[i];
        if (v.Kind() != VALUE_STRING) return false;
        const char* s = v.AsString();
        const size_t n = std::strlen(s);
        if (n > 0) out.emplace_back(s, n);
    }
    return true;
}

// Byte offset where text remains after its leading run of the array's
// strings is removed; -1 when an element is not a string.
int64_t String_TrimStartOffset(const char* text, RefDynamicArrayOfRValue* array) {
    std::vector<std::pair<const char*, size_t>> strings;
    if (!TrimStrings(array, strings)) return -1;
    const size_t length = std::strlen(text);
    size_t offset = 0;
    for (bool matched = true; matched;) {
        matched = false;
        for (const auto& s : strings) {
            if (s.second <= length - offset && std::memcmp(text + offset, s.first, s.second) == 0) {
                offset += s.second;
                matched = true;
                break;
            }
        }
    }
    return static_cast<int64_t>(offset);
}

// Byte length of text once its trailing run of the array's strings is
// removed; -1 when an element is not a string.
int64_t String_TrimEndLength(const char* text, RefDynamicArrayOfRValue* array) {
    std::vector<std::pair<const char*, size_t>> strings;
    if (!TrimStrings(array, strings)) return -1;
    size_t end = std::strlen(text);
    for (bool matched = true; matched;) {
        matched = false;
        for (const auto& s : strings) {
            if (s.second <= end && std::memcmp(text + end - s.second, s.first, s.second) == 0) {
                end -= s.second;
                matched = true;
                break;
            }
        }
    }
    return static_cast<int64_t>(end);
}

// The first byte after the leading white space of text.
const char* SkipWhiteSpace(const char* p) {
    while (*p != 0 && UTF8_IsWhiteSpace(p)) p = UTF8_Next(p);
    return p;
}

// The end of text after its last character that is not white space (text
// itself when there is none).
const char* EndOfContent(const char* p) {
    const char* end = p;
    while (*p != 0) {
        const char* next = UTF8_Next(p);
        if (!UTF8_IsWhiteSpace(p)) end = next;
        p = next;
    }
    return end;
}

enum class TrimSide { Start, End, Both };

void Trim(RValue& result, int argc, RValue* args, TrimSide side, const char* name, const char* countMessage) {
    SetUndefinedResult(result);
    if (argc != 1 && argc != 2) {
        Error_RaiseText(countMessage);
        return;
    }
    const char* text = ZVGS(args, 0);
    if (argc == 1) {
        const char* start = side == TrimSide::End ? text : SkipWhiteSpace(text);
        const char* end = side == TrimSide::Start ? start + std::strlen(start) : EndOfContent(start);
        SetStringBytes(result, start, static_cast<size_t>(end - start));
        return;
    }
    RefDynamicArrayOfRValue* array = ZVGArray(args, 1, false);
    if (array == nullptr) return;
    int64_t offset = 0;
    if (side != TrimSide::End) {
        offset = String_TrimStartOffset(text, array);
        if (offset < 0) {
            Error_Raise("%s :: argument1 should be an array of strings", name);
            return;
        }
    }
    const char* start = text + offset;
    int64_t length = static_cast<int64_t>(std::strlen(start));
    if (side != TrimSide::Start) {
        length = String_TrimEndLength(start, array);
        if (length < 0) {
            Error_Raise("%s :: argument1 should be an array of strings", name);
            return;
        }
    }
    SetStringBytes(result, start, static_cast<size_t>(length));
}

}  // namespace

void F_string_trim_start(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    Trim(result, argc, args, TrimSide::Start, "string_trim_start",
         "string_trim_start:: function expects either 1 or 2 arguments");
}

void F_string_trim_end(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    Trim(result, argc, args, TrimSide::End, "string_trim_end",
         "string_trim_end :: function expects either 1 or 2 arguments");
}

void F_string_trim(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    Trim(result, argc, args, TrimSide::Both, "string_trim", "string_trim :: function expects either 1 or 2 arguments");
}

void F_string_split(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    NewArrayResult(result, 0);
    if (argc < 2) {
        // Without a delimiter there is nothing to split at.
        Error_Raise("string_split :: function expects 2 to 4 arguments");
        return;
    }
    const bool removeEmpty = argc > 2 && ZVGB(args, 2);
    const double maximum = argc > 3 ? ZVGR(args, 3) : kNoSplitLimit;
    const char* delimiter = ZVGS(args, 1);
    const size_t m = std::strlen(delimiter);
    if ((argc > 3 && maximum <= 0.0) || m == 0) {
        StoreWhole(result, args[0]);
        return;
    }
    const char* text = ZVGS(args, 0);
    const size_t end = std::strlen(text);
    std::vector<Segment> segments;
    size_t segmentStart = 0;
    size_t scan = 0;
    double splits = 0.0;
    while (end - scan >= m) {
        if (text[scan] == delimiter[0] && std::memcmp(text + scan, delimiter, m) == 0) {
            AddSegment(segments, segmentStart, scan - segmentStart, removeEmpty);
            scan += m;
            segmentStart = scan;
            splits += 1.0;
            if (splits >= maximum) break;
        } else {
            scan += static_cast<size_t>(UTF8_CharBytes(text + scan));
        }
    }
    AddSegment(segments, segmentStart, end - segmentStart, removeEmpty);
    StoreSegments(result, text, segments);
}

void F_string_split_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    NewArrayResult(result, 0);
    RefDynamicArrayOfRValue* delimiterArray = argc > 1 ? ArrayOf(args[1]) : nullptr;
    if (delimiterArray == nullptr) {
        Error_Raise("string_split_ext :: argument 1 is not an array");
        return;
    }
    const bool removeEmpty = argc > 2 && ZVGB(args, 2);
    const double maximum = argc > 3 ? ZVGR(args, 3) : kNoSplitLimit;
    if (argc > 3 && maximum <= 0.0) {
        StoreWhole(result, args[0]);
        return;
    }
    // Each delimiter is measured once; the earliest in the array wins.
    std::vector<std::pair<const char*, size_t>> delimiters;
    delimiters.reserve(static_cast<size_t>(delimiterArray->length));
    for (int32_t i = 0; i < delimiterArray->length; ++i) {
        const char* d = ZVGS(delimiterArray->items, i);
        delimiters.emplace_back(d, std::strlen(d));
    }
    const char* text = ZVGS(args, 0);
    const size_t end = std::strlen(text);
    std::vector<Segment> segments;
    size_t segmentStart = 0;
    size_t scan = 0;
    double splits = 0.0;
    while (splits < maximum) {
        const size_t left = end - scan;
        bool tried = false;
        bool matched = false;
        for (const auto& d : delimiters) {
            if (d.second == 0 || d.second > left) continue;
            tried = true;
            if (std::memcmp(text + scan, d.first, d.second) == 0) {
                AddSegment(segments, segmentStart, scan - segmentStart, removeEmpty);
                scan += d.second;
                segmentStart = scan;
                splits += 1.0;
                matched = true;
                break;
            }
        }
        if (!tried) break;
        if (!matched) scan += static_cast<size_t>(UTF8_CharBytes(text + scan));
    }
    AddSegment(segments, segmentStart, end - segmentStart, removeEmpty);
    StoreSegments(result, text, segments);
}

void F_string_join(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    if (argc < 2) {
        SetStringBytes(result, "", 0);
        return;
    }
    // The delimiter is kept apart: the texts of later arguments may reuse
    // the fetchers' scratch space.
    const std::string delimiter = ZVGS(args, 0);
    Joined out;
    for (int i = 1; i < argc; ++i) {
        if ((i > 1 && !out.Append(delimiter.c_str())) || !out.Append(ZVGS(args, i))) {
            RaiseTooLong("string_join");
            return;
        }
    }
    out.MoveTo(result);
}

void F_string_join_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    if (argc < 2) {
        SetStringBytes(result, "", 0);
        return;
    }
    RefDynamicArrayOfRValue* array = ArrayOf(args[1]);
    if (array == nullptr) {
        Error_Raise("string_build_ext :: argument 1 is not an array");
        return;
    }
    const std::string delimiter = ZVGS(args, 0);
    const ArrayRange range = RangeFromArgs(array->length, argc, args, 2);
    Joined out;
    if (!JoinRange(out, array, range, delimiter.c_str())) {
        RaiseTooLong("string_join_ext");
        return;
    }
    out.MoveTo(result);
}

void F_string_concat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    if (argc < 1) {
        Error_Raise("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    Joined out;
    for (int i = 0; i < argc; ++i) {
        if (!out.Append(ZVGS(args, i))) {
            RaiseTooLong("string_concat");
            return;
        }
    }
    out.MoveTo(result);
}

void F_string_concat_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = argc > 0 ? ArrayOf(args[0]) : nullptr;
    if (array == nullptr) {
        Error_Raise("string_build_ext :: argument 0 is not an array");
        return;
    }
    const ArrayRange range = RangeFromArgs(array->length, argc, args, 1);
    Joined out;
    if (!JoinRange(out, array, range, nullptr)) {
        RaiseTooLong("string_concat_ext");
        return;
    }
    out.MoveTo(result);
}

void F_string_foreach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetUndefinedResult(result);
    RValue* fetched = argc > 1 ? ZVGMethod(args, 1, self, other) : nullptr;
    if (fetched == nullptr) {
        if (argc <= 1) Error_Raise("string_foreach :: argument 1 is neither a method or a function");
        return;
    }
    // The callee may change the variables the arguments came from: the
    // function and the text are held here for the whole walk.
    RValue function(*fetched);
    const std::string text = ZVGS(args, 0);
    const int64_t characters = UTF8_CountChars(text.data(), text.size());
    const auto count = static_cast<int32_t>(characters);

    // A 1-based position: the first character is at 1; 0 counts as 1 and a
    // negative position counts back from the end (-1 is the last character).
    double position = argc > 2 ? ZVGR(args, 2) : 1.0;
    if (position > 0.0) position -= 1.0;
    const double length = argc > 3 ? ZVGR(args, 3) : static_cast<double>(count);
    const ArrayRange range = ArrayRange_Make(count, position, length);
    if (range.Empty()) return;

    auto call = [&](size_t byte, int32_t index) {
        RValue character;
        SetStringBytes(character, text.data() + byte, static_cast<size_t>(UTF8_CharBytes(text.data() + byte)));
        RValue number(static_cast<double>(index) + 1.0);
        number.flags = 0;
        RValue* callArgs[2] = {&character, &number};
        RValue callResult;
        callResult.kind = VALUE_UNDEFINED;
        Method_Call(self, other, &callResult, 2, &function, callArgs);
    };

    const char* p = text.c_str();
    if (range.step > 0) {
        p = UTF8_Advance(p, range.start);
        for (int32_t k = 0; k < range.count && *p != 0; ++k) {
            const size_t byte = static_cast<size_t>(p - text.c_str());
            p = UTF8_Next(p);
            call(byte, range.start + k);
        }
        return;
    }
    // Backwards: the byte offsets of the last count characters up to the
    // start are kept in a ring on the way forward, so nothing is decoded
    // backwards.
    std::vector<size_t> ring(static_cast<size_t>(range.count));
    int32_t reached = 0;
    for (; reached <= range.start && *p != 0; ++reached) {
        ring[static_cast<size_t>(reached % range.count)] = static_cast<size_t>(p - text.c_str());
        p = UTF8_Next(p);
    }
    // Malformed text can hold fewer characters than its count of lead bytes
    // says: the walk then starts at the last character there is.
    const int32_t start = range.start < reached ? range.start : reached - 1;
    const int32_t n = range.count < start + 1 ? range.count : start + 1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t index = start - k;
        call(ring[static_cast<size_t>(index % range.count)], index);
    }
}
