// Writes the table of white space and line-terminator code points used by the
// script language's number syntax, from the Unicode Character Database:
// White_Space of PropList.txt, every code point of general category Zs in
// UnicodeData.txt, the line and paragraph separators (U+2028, U+2029) and the
// zero-width no-break space (U+FEFF, the byte order mark), which the
// language counts as white space. Output: sorted, merged ranges.
//
// usage: unicode_tables PropList.txt UnicodeData.txt output.inc
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<uint32_t, uint32_t>;

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ParseHex(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 6) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    if (v > 0x10FFFF) return false;
    *out = v;
    return true;
}

bool Fail(const std::string& what) {
    std::cerr << "unicode_tables: " << what << "\n";
    return false;
}

// "XXXX..YYYY ; White_Space # ..." lines.
bool ReadPropList(const char* path, std::vector<Range>* ranges, std::string* version) {
    std::ifstream in(path);
    if (!in) return Fail(std::string("cannot open ") + path);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (lineNo == 1 && line.rfind("# PropList-", 0) == 0) {
            const size_t dot = line.find(".txt");
            *version = line.substr(11, dot == std::string::npos ? std::string::npos : dot - 11);
        }
        const std::string body = Trim(line.substr(0, line.find('#')));
        if (body.empty()) continue;
        const size_t semi = body.find(';');
        if (semi == std::string::npos) return Fail(std::string(path) + ": malformed line " + std::to_string(lineNo));
        if (Trim(body.substr(semi + 1)) != "White_Space") continue;
        const std::string cps = Trim(body.substr(0, semi));
        const size_t dots = cps.find("..");
        uint32_t first = 0, last = 0;
        if (!ParseHex(cps.substr(0, dots), &first) ||
            !ParseHex(dots == std::string::npos ? cps : cps.substr(dots + 2), &last) || last < first)
            return Fail(std::string(path) + ": bad code points on line " + std::to_string(lineNo));
        ranges->push_back({first, last});
    }
    if (ranges->empty()) return Fail(std::string(path) + ": no White_Space entries");
    return true;
}

// "XXXX;NAME;Gc;..." lines: every Zs, and the named separators.
bool ReadUnicodeData(const char* path, std::vector<Range>* ranges) {
    std::ifstream in(path);
    if (!in) return Fail(std::string("cannot open ") + path);
    struct Required {
        uint32_t cp;
        const char* category;
        bool seen;
    } required[] = {{0x2028, "Zl", false}, {0x2029, "Zp", false}, {0xFEFF, "Cf", false}};
    std::string line;
    int lineNo = 0;
    size_t zs = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
        if (fields.size() < 3) continue;
        uint32_t cp = 0;
        if (!ParseHex(fields[0], &cp)) return Fail(std::string(path) + ": bad code point on line " + std::to_string(lineNo));
        if (fields[2] == "Zs") {
            ranges->push_back({cp, cp});
            ++zs;
        }
        for (Required& r : required) {
            if (r.cp != cp) continue;
            if (fields[2] != r.category) return Fail(std::string(path) + ": unexpected category of " + fields[0]);
            r.seen = true;
            ranges->push_back({cp, cp});
        }
    }
    if (zs == 0) return Fail(std::string(path) + ": no Zs entries");
    for (const Required& r : required)
        if (!r.seen) return Fail(std::string(path) + ": a separator code point is missing");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: unicode_tables PropList.txt UnicodeData.txt output.inc\n";
        return 2;
    }
    std::vector<Range> ranges;
    std::string version = "unknown";
    if (!ReadPropList(argv[1], &ranges, &version) || !ReadUnicodeData(argv[2], &ranges)) return 1;

    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }

    const std::string tmp = std::string(argv[3]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (out == nullptr) {
        std::cerr << "unicode_tables: cannot write " << tmp << "\n";
        return 1;
    }
    std::fprintf(out,
                 "// Generated by tools/unicode_tables from the Unicode Character Database %s\n"
                 "// (PropList.txt, UnicodeData.txt). Do not edit.\n"
                 "struct UnicodeRange {\n    uint32_t first;\n    uint32_t last;\n};\n"
                 "constexpr UnicodeRange kUnicodeWhitespace[] = {\n",
                 version.c_str());
    for (const Range& r : merged) std::fprintf(out, "    {0x%04X, 0x%04X},\n", r.first, r.second);
    std::fprintf(out, "};\nconstexpr int kUnicodeWhitespaceCount = %zu;\n", merged.size());
    const bool ok = std::fclose(out) == 0;
    if (!ok || std::rename(tmp.c_str(), argv[3]) != 0) {
        std::cerr << "unicode_tables: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
