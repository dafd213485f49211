#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace NumberText_test {

namespace {

double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t BitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

std::string Text(double v, int ndigits = 0, int size = 256) {
    std::vector<char> buf(static_cast<size_t>(size) + 1, '\x7f');
    char* end = Number_ToShortestText(buf.data(), &v, ndigits, size);
    if (end == nullptr) return "<null>";
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(buf[static_cast<size_t>(size)], '\x7f') << "wrote past the buffer";
    return std::string(buf.data(), end);
}

struct Case {
    double value;
    const char* text;
};

TEST(NumberTextTest, LayoutOfKnownValues) {
    const Case cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {1.0, "1"},
        {123.456, "123.456"},
        {1e20, "100000000000000000000"},   // n = 21 = k + 20
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},  // n = 22 = k + 20
        {1.5e22, "1.5e+22"},
        {1.25e22, "12500000000000000000000"},  // n = 23 = k + 20
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {-1.25e-7, "-1.25e-7"},
        {0.001, "0.001"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {9007199254740993.0, "9007199254740992"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e100, "1e+100"},
        {-0.0, "-0"},
        {0.0, "0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {FromBits(0xFFF0000000000001ull), "NaN"},  // a negative signalling NaN has no sign
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.value), c.text) << std::hexfloat << c.value;
}

TEST(NumberTextTest, FixedDigitCountRoundsCorrectly) {
    const struct {
        double value;
        int ndigits;
        const char* text;
    } cases[] = {
        {1.0 / 3.0, 3, "0.333"},
        {2.0 / 3.0, 3, "0.667"},
        {123456.0, 2, "120000"},
        {0.5, 5, "0.5"},  // trailing zeros are dropped
        {2.5, 1, "2"},     // exact half: to even
        {3.5, 1, "4"},
        {0.1, 20, "0.10000000000000000555"},
        {1e21, 3, "1e+21"},
        {-9.995, 3, "-9.99"},  // 9.995 is stored just below
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value, c.ndigits), c.text) << c.value << " " << c.ndigits;
    // Far more digits than a double has: the exact binary value.
    EXPECT_EQ(Text(0.5, 1000, 1100), "0.5");
    EXPECT_EQ(Text(5e-324, 800, 1000).substr(0, 20), "4.940656458412465441");
}

TEST(NumberTextTest, BufferSizeLimits) {
    // Below max(ndigits, 0) + 10 bytes: refused before anything else.
    EXPECT_EQ(Text(std::nan(""), 0, 10), "NaN");
    EXPECT_EQ(Text(-std::numeric_limits<double>::infinity(), 0, 10), "-Infinity");
    EXPECT_EQ(Text(std::nan(""), 1, 10), "<null>");
    EXPECT_EQ(Text(1.0, 0, 9), "<null>");
    EXPECT_EQ(Text(1.0, -5, 10), "1");
    // Text that does not fit the buffer with its terminating zero.
    EXPECT_EQ(Text(std::numeric_limits<double>::max(), 0, 23), "<null>");
    EXPECT_EQ(Text(std::numeric_limits<double>::max(), 0, 24), "1.7976931348623157e+308");
    EXPECT_EQ(Text(1e20, 0, 21), "<null>");
    EXPECT_EQ(Text(1e20, 0, 22), "100000000000000000000");
    EXPECT_EQ(Text(-1.5e-6, 0, 10), "<null>");  // "-0.0000015" needs 11 bytes
    EXPECT_EQ(Text(-1.5e-6, 0, 11), "-0.0000015");
    // Fewer than k + 6 bytes, although the text itself would fit.
    EXPECT_EQ(Text(1.2345e-7, 0, 10), "<null>");  // "1.2345e-7" fits 10 bytes, but k = 5 asks for 11
    EXPECT_EQ(Text(1.2345e-7, 0, 11), "1.2345e-7");
}

TEST(NumberTextTest, NonFinite) {
    EXPECT_TRUE(Number_IsNonFinite(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Number_IsNonFinite(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Number_IsNonFinite(std::nan("")));
    EXPECT_TRUE(Number_IsNonFinite(FromBits(0x7FF0000000000001ull)));
    EXPECT_FALSE(Number_IsNonFinite(std::numeric_limits<double>::max()));
    EXPECT_FALSE(Number_IsNonFinite(5e-324));
    EXPECT_FALSE(Number_IsNonFinite(-0.0));
}

// Random bit patterns cover every exponent, subnormals included; each text
// must read back as the same double.
TEST(NumberTextTest, RandomDoublesRoundTrip) {
    std::mt19937_64 rng(0x5eed1234u);
    char buf[256];
    int checked = 0;
    for (int i = 0; i < 1000000; ++i) {
        uint64_t bits = rng();
        if (i % 8 == 0) bits &= 0x800FFFFFFFFFFFFFull;  // force a subnormal
        const double v = FromBits(bits);
        if (Number_IsNonFinite(v)) continue;
        char* end = Number_ToShortestText(buf, &v, 0, sizeof buf);
        ASSERT_NE(end, nullptr);
        char* parsedEnd = nullptr;
        const double back = std::strtod(buf, &parsedEnd);
        ASSERT_EQ(parsedEnd, end) << buf;
        ASSERT_EQ(BitsOf(back), bits) << buf;
        ++checked;
    }
    EXPECT_GT(checked, 990000);
}

// JavaScript prints numbers with the same shortest digits and nearly the same
// layout. They differ only for 21 < n <= k + 20 (n = decimal point position,
// k = digit count), where JavaScript already uses the exponent form; those
// values, zeros (JavaScript prints -0 as "0") and non-finite values are not
// compared.
TEST(NumberTextTest, AgreesWithJavaScript) {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not on PATH";

    char dir[] = "/tmp/numbertext-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string input = std::string(dir) + "/in.txt";
    const std::string script = std::string(dir) + "/print.js";
    const std::string output = std::string(dir) + "/out.txt";

    std::mt19937_64 rng(20240611u);
    std::vector<uint64_t> values;
    while (values.size() < 10000) {
        uint64_t bits = rng();
        switch (values.size() % 4) {
        case 0: bits &= 0x800FFFFFFFFFFFFFull; break;  // subnormal
        case 1:  // 2^-100 to 2^100: both layout boundaries
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 + int(bits >> 52) % 200 - 100) << 52);
            break;
        default: break;
        }
        const double v = FromBits(bits);
        if (Number_IsNonFinite(v) || v == 0) continue;
        values.push_back(bits);
    }
    {
        FILE* f = std::fopen(input.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (uint64_t b : values) std::fprintf(f, "%016llx\n", static_cast<unsigned long long>(b));
        std::fclose(f);
        f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "const fs = require('fs');\n"
            "const lines = fs.readFileSync(process.argv[2], 'utf8').split('\\n').filter(s => s.length);\n"
            "const view = new DataView(new ArrayBuffer(8));\n"
            "const out = lines.map(h => { view.setBigUint64(0, BigInt('0x' + h)); return String(view.getFloat64(0)); });\n"
            "fs.writeFileSync(process.argv[3], out.join('\\n') + '\\n');\n",
            f);
        std::fclose(f);
    }
    const std::string cmd = "node " + script + " " + input + " " + output;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    FILE* f = std::fopen(output.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    size_t index = 0;
    int compared = 0;
    int skipped = 0;
    while (std::fgets(line, sizeof line, f) && index < values.size()) {
        line[std::strcspn(line, "\n")] = '\0';
        const double v = FromBits(values[index++]);
        const std::string ours = Text(v);
        // Shortest digits d1..dk and point position n of |v| = 0.d1...dk * 10^n.
        char sci[64];
        auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
        *r.ptr = '\0';
        const char* e = std::strchr(sci, 'e');
        ASSERT_NE(e, nullptr);
        int k = 0;
        for (const char* p = sci; p < e; ++p) k += (*p >= '0' && *p <= '9');
        const int n = std::atoi(e + 1) + 1;
        if (n > 21 && n <= k + 20) {
            ++skipped;
            continue;
        }
        EXPECT_EQ(ours, line) << std::hex << values[index - 1];
        ++compared;
    }
    std::fclose(f);
    EXPECT_EQ(index, values.size());
    EXPECT_GT(compared, 9000);
    std::remove(input.c_str());
    std::remove(script.c_str());
    std::remove(output.c_str());
    rmdir(dir);
    EXPECT_GT(skipped, 0);  // the generator does reach the region where the layouts differ
}

}  // namespace

}  // namespace NumberText_test
