// The shortest decimal text of a number that reads back to the same double,
// laid out the way the scripting language prints numbers.
#pragma once

// Writes the text of *value into buffer and returns the address of its
// terminating zero, or null when the buffer is too small for it.
// ndigits <= 0 gives the shortest round-trip digits; ndigits > 0 gives that
// many significant digits, correctly rounded (trailing zeros dropped).
// The buffer must hold at least max(ndigits, 0) + 10 bytes.
char* Number_ToShortestText(char* buffer, const double* value, int ndigits, int bufferSize);

// True when every exponent bit is set: an infinity or a NaN.
bool Number_IsNonFinite(double value);
