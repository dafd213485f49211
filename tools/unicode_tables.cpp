// Writes the table of code points above U+00A0 that the script language's
// number syntax skips as white space: every code point whose general category
// in the Unicode Character Database (UnicodeData.txt) is Mc, Zs, Zl, Zp, Cc,
// Cf, Cs or Co. Code points up to U+00A0 are decided in the runtime itself.
// Output: sorted, merged ranges.
//
// usage: unicode_tables UnicodeData.txt output.inc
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

// The general categories whose code points above U+00A0 count as white
// space for the number syntax.
bool IsSpaceCategory(const std::string& gc) {
    static const char* const kCategories[] = {"Mc", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};
    for (const char* c : kCategories)
        if (gc == c) return true;
    return false;
}

// "XXXX;NAME;Gc;..." lines; a "<..., First>" line and the "<..., Last>" line
// after it stand for every code point between them.
bool ReadUnicodeData(const char* path, std::vector<Range>* ranges, size_t* entries) {
    std::ifstream in(path);
    if (!in) return Fail(std::string("cannot open ") + path);
    std::string line;
    int lineNo = 0;
    bool inRange = false;
    uint32_t rangeFirst = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
        if (fields.size() < 3) continue;
        uint32_t cp = 0;
        if (!ParseHex(fields[0], &cp)) return Fail(std::string(path) + ": bad code point on line " + std::to_string(lineNo));
        ++*entries;
        const std::string& name = fields[1];
        const bool first = name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0;
        const bool last = name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0;
        if (last) {
            if (!inRange || cp < rangeFirst) return Fail(std::string(path) + ": unpaired range end on line " + std::to_string(lineNo));
            inRange = false;
            if (IsSpaceCategory(fields[2])) ranges->push_back({std::max<uint32_t>(rangeFirst, 161), cp});
            continue;
        }
        if (inRange) return Fail(std::string(path) + ": unterminated range before line " + std::to_string(lineNo));
        if (first) {
            inRange = true;
            rangeFirst = cp;
            continue;
        }
        if (cp > 160 && IsSpaceCategory(fields[2])) ranges->push_back({cp, cp});
    }
    if (inRange) return Fail(std::string(path) + ": unterminated range at the end");
    if (ranges->empty()) return Fail(std::string(path) + ": no code point of the white-space categories");
    return true;
}

// The database's version from the ReadMe.txt beside it, when present; only
// written into the generated file's comment.
std::string ReadVersion(const std::string& folder) {
    std::ifstream in(folder + "/ReadMe.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("Version ");
        if (at != std::string::npos) {
            const std::string rest = line.substr(at + 8);
            return rest.substr(0, rest.find(' '));
        }
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: unicode_tables UnicodeData.txt output.inc\n";
        return 2;
    }
    std::vector<Range> ranges;
    size_t entries = 0;
    if (!ReadUnicodeData(argv[1], &ranges, &entries)) return 1;
    std::string folder = argv[1];
    folder = folder.substr(0, folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    const std::string version = ReadVersion(folder.empty() ? "." : folder);

    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }

    const std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (out == nullptr) {
        std::cerr << "unicode_tables: cannot write " << tmp << "\n";
        return 1;
    }
    std::fprintf(out,
                 "// Generated by tools/unicode_tables from the Unicode Character Database %s\n"
                 "// (UnicodeData.txt). Do not edit.\n"
                 "struct UnicodeRange {\n    uint32_t first;\n    uint32_t last;\n};\n"
                 "constexpr UnicodeRange kUnicodeWhitespace[] = {\n",
                 version.c_str());
    for (const Range& r : merged) std::fprintf(out, "    {0x%04X, 0x%04X},\n", r.first, r.second);
    std::fprintf(out, "};\nconstexpr int kUnicodeWhitespaceCount = %zu;\n", merged.size());
    const bool ok = std::fclose(out) == 0;
    if (!ok || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "unicode_tables: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
