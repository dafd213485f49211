// MD5 (RFC 1321), SHA-1 (FIPS 180-1) and base64 (RFC 4648, standard alphabet,
// "=" padding), shared by the string builtins, buffers, secure map files,
// extension options and the socket server. No state outside the contexts;
// any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct MD5Context {
    uint32_t bits[2];  // bit count, low word first
    uint32_t state[4];
    uint8_t input[64];
    uint8_t digest[16];
};
void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const uint8_t* bytes, uint32_t length);
// Pads and writes the digest into the context.
void MD5_Final(MD5Context* context);

struct SHA1Context {
    uint32_t digest[5];
    uint32_t lengthLow;  // bit count
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    int32_t computed;
    int32_t corrupted;
};
void SHA1_Reset(SHA1Context* context);
// Nothing for length 0 (or below). Input after the result, or more than
// 2^64 - 1 bits, marks the context corrupted.
void SHA1_Input(SHA1Context* context, const uint8_t* bytes, int32_t length);
// True when the digest is ready; false for a corrupted context.
bool SHA1_Result(SHA1Context* context);

// Writes the base64 text of the bytes and a terminating zero into out. When
// the text and its terminator do not fit in size bytes, raises "base64_encode::
// error too small a buffer ..." and writes nothing.
void Base64_Encode(const uint8_t* bytes, int32_t length, char* out, int32_t size);
// Decodes text up to its first "=" or first character outside the alphabet
// into out (size bytes); bytes that do not fit are dropped. With terminate, a
// zero byte follows the data when there is room before the last byte.
void Base64_Decode(const char* text, int32_t size, uint8_t* out, bool terminate);

// Lower-case digest texts: 32 characters for MD5, 40 for SHA-1.
std::string MD5_HexDigest(const MD5Context& context);
std::string SHA1_HexDigest(const SHA1Context& context);
// The whole digest text of a byte range.
std::string MD5_Hex(const uint8_t* bytes, size_t length);
std::string SHA1_Hex(const uint8_t* bytes, size_t length);
