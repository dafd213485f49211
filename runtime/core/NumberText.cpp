/*
 * Writes a double as decimal text into a caller's buffer, with either the fewest digits that read
 * back to the same value or a limited number of digits. Number_ToShortestText handles NaN,
 * infinities and zeros from the bit pattern, takes digits and point position from GenerateDigits,
 * and computes the whole length before it writes in fixed or exponent form. Success returns a
 * pointer to the terminating zero, failure returns null.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kExponentMask = 0x7FF0000000000000ull;
constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kSignBit = 0x8000000000000000ull;

// A double has at most 767 significant decimal digits; asking for more only
// adds zeros, which are dropped anyway.
constexpr int kMaxSignificantDigits = 780;

uint64_t BitsOf(double v) {
    uint64_t bits;
    // Copying the bytes avoids the undefined behaviour of reading a double through an integer
    // pointer.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

char* PutText(char* buffer, int bufferSize, const char* text) {
    size_t n = std::strlen(text);
    if (n + 1 > static_cast<size_t>(bufferSize)) return nullptr;
    std::memcpy(buffer, text, n + 1);
    return buffer + n;
}

// Decimal digits d1..dk (no leading or trailing zeros) and the point position n
// with |value| = 0.d1...dk * 10^n. Returns k, or 0 on failure.
int GenerateDigits(double magnitude, int ndigits, char* digits, int* pointPos) {
    char sci[kMaxSignificantDigits + 40];
    std::to_chars_result r;
    if (ndigits <= 0) {
        r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    } else {
        // The precision counts digits after the point, hence the 1 less: ndigits 3 gives precision
        // 2, as in 1.23e+02.
        int precision = (ndigits < kMaxSignificantDigits ? ndigits : kMaxSignificantDigits) - 1;
        r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, precision);
    }
    if (r.ec != std::errc()) return 0;
    *r.ptr = '\0';

    // "d[.ddd]e[+-]xx"
    int k = 0;
    const char* p = sci;
    for (; *p != '\0' && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') digits[k++] = *p;
    }
    if (*p != 'e' || k == 0) return 0;
    // For 125 the text is "1.25e+02": the digits are 125, the exponent is 2 and the point position
    // 3, since 0.125 * 10^3 is 125.
    int exponent = std::atoi(p + 1);
    while (k > 1 && digits[k - 1] == '0') --k;
    digits[k] = '\0';
    *pointPos = exponent + 1;
    return k;
}

}  // namespace

bool Number_IsNonFinite(double value) { return (BitsOf(value) & kExponentMask) == kExponentMask; }

char* Number_ToShortestText(char* buffer, const double* value, int ndigits, int bufferSize) {
    if (buffer == nullptr || value == nullptr) return nullptr;
    // Even the smallest accepted buffer, 10 bytes, holds "-Infinity" with its terminating zero.
    const int minimum = (ndigits > 0 ? ndigits : 0) + 10;
    if (bufferSize < minimum) return nullptr;

    const uint64_t bits = BitsOf(*value);
    const bool negative = (bits & kSignBit) != 0;
    if ((bits & kExponentMask) == kExponentMask) {
        if ((bits & kFractionMask) != 0) return PutText(buffer, bufferSize, "NaN");
        return PutText(buffer, bufferSize, negative ? "-Infinity" : "Infinity");
    }
    if ((bits & ~kSignBit) == 0) return PutText(buffer, bufferSize, negative ? "-0" : "0");

    char digits[kMaxSignificantDigits + 2];
    int n = 0;
    const int k = GenerateDigits(negative ? -*value : *value, ndigits, digits, &n);
    if (k == 0) return nullptr;
    if (bufferSize < k + 6) return nullptr;

    // Length of the text without its terminating zero.
    size_t length = negative ? 1 : 0;
    // 0.000001 has n = -5 and stays fixed, while 1e-7 has n = -6 and switches. At the upper end
    // 1e20 has k = 1 and n = 21 and stays fixed, while 1e21 has n = 22 and becomes "1e+21".
    const bool exponentForm = n < -5 || n > k + 20;
    int e = n - 1;
    int absE = e < 0 ? -e : e;
    if (exponentForm) {
        int expDigits = absE >= 100 ? 3 : absE >= 10 ? 2 : 1;
        // The 2 stands for the "e" and the sign: 1.5e-7 counts 2 + 1 + 2 + 1 = 6.
        length += static_cast<size_t>(k) + (k > 1 ? 1 : 0) + 2 + static_cast<size_t>(expDigits);
    } else if (n > 0) {
        length += static_cast<size_t>(n > k ? n : k) + (n < k ? 1 : 0);
    } else {
        length += 2 + static_cast<size_t>(-n) + static_cast<size_t>(k);
    }
    // Checked before the first character is written, so a buffer that is too small stays
    // unchanged.
    if (length + 1 > static_cast<size_t>(bufferSize)) return nullptr;

    char* out = buffer;
    if (negative) *out++ = '-';
    if (exponentForm) {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<size_t>(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        *out++ = e >= 0 ? '+' : '-';
        auto r = std::to_chars(out, buffer + bufferSize, absE);
        out = r.ptr;
    } else if (n > 0) {
        // With digits 12 and n = 4 two zeros are appended to give 1200; with digits 125 and n = 2
        // the point falls inside and gives 12.5.
        if (n >= k) {
            std::memcpy(out, digits, static_cast<size_t>(k));
            out += k;
            for (int i = k; i < n; ++i) *out++ = '0';
        } else {
            std::memcpy(out, digits, static_cast<size_t>(n));
            out += n;
            *out++ = '.';
            std::memcpy(out, digits + n, static_cast<size_t>(k - n));
            out += k - n;
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        // For 0.00125 n is -2, so two zeros follow the point before the digits 125.
        for (int i = 0; i < -n; ++i) *out++ = '0';
        std::memcpy(out, digits, static_cast<size_t>(k));
        out += k;
    }
    *out = '\0';
    return out;
}
