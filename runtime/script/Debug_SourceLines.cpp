/*
 * Turns a bytecode offset into a source position, and that position into a line number, file name
 * or line text. The first line-number lookup in a text splits it into rows, which are cached and
 * binary searched from then on; the line text is found by walking the source directly. Positions
 * count code points, not bytes, so both paths step with the same length function.
 */
#include "script/Debug_SourceLines.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/MemoryManager.h"
#include "script/VMBuffer.h"

namespace {

struct LineRow {
    int32_t position;
    int32_t line;
    std::string file;  // empty: none
};
struct SourceLineMap {
    std::vector<LineRow> rows;
};

// Split once per source text and kept for the run.
std::unordered_map<const char*, SourceLineMap>& Cache() {
    // The key is the text's address, not its content, so a text must stay unchanged at its address
    // until Debug_ClearLineMaps.
    static std::unordered_map<const char*, SourceLineMap> cache;
    return cache;
}

// Decodes one UTF-8 code point at p (at most to end); returns its length
// (1 for a broken sequence).
int CodePointLength(const unsigned char* p, const unsigned char* end) {
    int n = 1;
    if (*p >= 0xF0) n = 4;
    else if (*p >= 0xE0) n = 3;
    else if (*p >= 0xC0) n = 2;
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // counts as one byte and nothing past the end is touched.
    if (end - p < n) return 1;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 1;
    return n;
}

SourceLineMap Build(const char* text) {
    SourceLineMap map;
    map.rows.push_back({0, 1, {}});
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + std::strlen(text);
    int32_t position = 0;
    int32_t line = 1;
    std::string file;
    while (p < end) {
        const int n = CodePointLength(p, end);
        const bool newline = *p == '\n';
        p += n;
        ++position;
        if (!newline) continue;
        static constexpr char kMarker[] = "#line ";
        if (end - p >= 6 && std::memcmp(p, kMarker, 6) == 0) {
            const auto* q = p + 6;
            const auto* nameStart = q;
            while (q < end && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') ++q;
            file.assign(reinterpret_cast<const char*>(nameStart), static_cast<size_t>(q - nameStart));
            while (q < end && (*q == ' ' || *q == '\t')) ++q;
            long number = 0;
            int digits = 0;
            // Nine digits at most keep the number below 1000000000, within int32_t.
            while (q < end && *q >= '0' && *q <= '9' && digits < 9) {
                number = number * 10 + (*q - '0');
                ++q;
                ++digits;
            }
            line = static_cast<int32_t>(number) - 1;
        }
        ++line;
        // The row starts right after the newline: a position maps to 1 + the newlines before it.
        map.rows.push_back({position, line, file});
    }
    // Closing row: its position is the text's length in code points and serves only as the upper
    // bound for lookups.
    map.rows.push_back({position, line, {}});
    return map;
}

}  // namespace

const LineTableEntry* Debug_FindLineEntry(const VMBuffer* table, int32_t offset) {
    if (table == nullptr || table->code == nullptr || table->size < 8) return nullptr;
    const auto* entries = reinterpret_cast<const LineTableEntry*>(table->code);
    const int32_t count = table->size / 8;
    const LineTableEntry* found = nullptr;
    // With offsets 0, 8 and 20, offset 10 finds the entry at 8. The scan stops at the first larger
    // offset, so the table must be sorted.
    for (int32_t i = 0; i < count && entries[i].offset <= offset; ++i) found = &entries[i];
    return found;
}

int32_t Debug_MapSourceLine(const LineTableEntry* entry, const char* text, char** fileName) {
    if (fileName != nullptr) *fileName = nullptr;
    if (entry == nullptr || text == nullptr) return -1;
    auto& cache = Cache();
    auto it = cache.find(text);
    if (it == cache.end()) it = cache.emplace(text, Build(text)).first;
    const std::vector<LineRow>& rows = it->second.rows;
    // The row r with r.position <= p < next row's position; none: unknown.
    const int32_t p = entry->position;
    if (rows.size() < 2 || p < rows.front().position || p >= rows.back().position) return -1;
    // Holds throughout: rows[lo].position <= p < rows[hi].position. The range check above
    // establishes it.
    size_t lo = 0, hi = rows.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (rows[mid].position <= p)
            lo = mid;
        else
            hi = mid;
    }
    // Rows of equal position (a text ending in a newline) give the later one.
    while (lo + 2 < rows.size() && rows[lo + 1].position <= p) ++lo;
    const LineRow& row = rows[lo];
    if (fileName != nullptr && !row.file.empty()) {
        auto* copy = static_cast<char*>(MemAlloc(row.file.size() + 1));
        std::memcpy(copy, row.file.c_str(), row.file.size() + 1);
        *fileName = copy;
    }
    return row.line;
}

const char* Debug_GetSourceLineText(const LineTableEntry* entry, const char* text) {
    static char buffer[256];
    if (entry == nullptr || text == nullptr) return "<unknown source line>";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + std::strlen(text);
    int32_t count = 0;
    for (const auto* q = p; q < end; q += CodePointLength(q, end)) ++count;
    // Stops at the last code point at the latest, so a position past the end of "a\n" still gives
    // "a". An empty text gives -1, no steps and an empty line.
    const int32_t walk = entry->position < count - 1 ? entry->position : count - 1;
    const auto* lineStart = p;
    const auto* q = p;
    for (int32_t i = 0; i < walk && q < end; ++i) {
        const bool newline = *q == '\n';
        q += CodePointLength(q, end);
        if (newline) lineStart = q;
    }
    size_t n = 0;
    for (const auto* c = lineStart; c < end && *c != '\n';) {
        const int len = CodePointLength(c, end);
        // Cuts a long line between code points, never inside one, and leaves the last byte for the
        // terminator.
        if (n + static_cast<size_t>(len) > 255) break;
        std::memcpy(buffer + n, c, static_cast<size_t>(len));
        n += static_cast<size_t>(len);
        c += len;
    }
    buffer[n] = '\0';
    return buffer;
}

void Debug_ClearLineMaps() { Cache().clear(); }
