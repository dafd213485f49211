// Digests and text encodings of byte ranges: MD5 (RFC 1321), SHA-1
// (FIPS 180-1) and base64 with the standard alphabet and "=" padding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
public:
    Md5();
    void Update(const uint8_t* bytes, size_t n);
    // The 16-byte digest; the context is spent afterwards.
    void Final(uint8_t out[16]);

private:
    void Block(const uint8_t* p);
    uint32_t m_state[4];
    uint64_t m_length = 0;
    uint8_t m_pending[64];
    size_t m_used = 0;
};

class Sha1 {
public:
    Sha1();
    void Update(const uint8_t* bytes, size_t n);
    void Final(uint8_t out[20]);

private:
    void Block(const uint8_t* p);
    uint32_t m_state[5];
    uint64_t m_length = 0;
    uint8_t m_pending[64];
    size_t m_used = 0;
};

// Lower-case hexadecimal text of bytes.
std::string Digest_Hex(const uint8_t* bytes, size_t n);

std::string Base64_Encode(const uint8_t* bytes, size_t n);
// Bytes a text decodes to: the valid characters are counted up to "=" or the
// first character outside the alphabet; three bytes per whole group of four,
// and one less than the characters of a last partial group.
size_t Base64_DecodedLength(const char* text);
// Decodes the counted characters into out (Base64_DecodedLength bytes).
void Base64_Decode(const char* text, uint8_t* out);
