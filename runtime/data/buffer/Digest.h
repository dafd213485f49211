// Base64 text of byte ranges for buffers, with the standard alphabet and "="
// padding (the digests are core/Digests).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

std::string Base64_Encode(const uint8_t* bytes, size_t n);
// Bytes a text decodes to: the valid characters are counted up to "=" or the
// first character outside the alphabet; three bytes per whole group of four,
// and one less than the characters of a last partial group.
size_t Base64_DecodedLength(const char* text);
// Decodes the counted characters into out (Base64_DecodedLength bytes).
void Base64_Decode(const char* text, uint8_t* out);
