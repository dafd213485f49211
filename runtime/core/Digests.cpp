/*
 * Computes MD5 and SHA-1 digests and converts bytes to and from base64. Both digests work as
 * streams: a context is initialised, fed any number of pieces, then finished, and just then does
 * its digest field hold the result that the hex functions print. Each context buffers a partial
 * 64-byte block and a 64-bit count of message bits between calls, and the finishing step pads the
 * message and adds that count. MD5_Hex and SHA1_Hex run the whole sequence for one byte range. The
 * base64 functions keep no state between calls.
 */
#include "core/Digests.h"

#include <cstdio>
#include <cstring>

#include "core/Error.h"

// ---- MD5 ----

namespace {

// n must be from 1 to 31: with 0 the right shift would be by 32 bits, which is undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the four state words. The block may be the context's own buffer or
// lie directly in the caller's data, and it is only read.
void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Rotation per step: each round of 16 steps repeats its own four amounts.
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t M[16];
    // Words are assembled from bytes, low byte first, so the result does not depend on the
    // machine's byte order or on the alignment of block.
    for (int i = 0; i < 16; ++i)
        M[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the 16 words in its own order. Here steps 16, 17 and 18 take words
            // 1, 6 and 11; the mask is a modulo by 16.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t next = b + Rotl(a + f + K[i] + M[g], S[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The old state is added to the mixed one, so each block's result depends on all the blocks
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5_Init(MD5Context* ctx) {
    ctx->bits[0] = ctx->bits[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->input, 0, sizeof ctx->input);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void MD5_Update(MD5Context* ctx, const uint8_t* bytes, uint32_t length) {
    // The fill level of the buffer is not stored; it is the byte count modulo 64, taken from the
    // bit count before this call adds to it.
    uint32_t index = (ctx->bits[0] >> 3) & 0x3F;
    const uint32_t before = ctx->bits[0];
    ctx->bits[0] += length << 3;
    // The low word wrapped if it became smaller, which carries one into the high word. The three
    // bits lost by length << 3 are added next: a length of 0x20000000 adds 0 to the low word and 1
    // to the high.
    if (ctx->bits[0] < before) ++ctx->bits[1];
    ctx->bits[1] += length >> 29;
    uint32_t i = 0;
    const uint32_t partLength = 64 - index;
    if (length >= partLength) {
        std::memcpy(&ctx->input[index], bytes, partLength);
        MD5_Transform(ctx->state, ctx->input);
        // With 60 bytes waiting and 70 arriving, 4 complete the buffer, the next 64 are hashed
        // straight from the input, and the last 2 go to the start of the buffer.
        for (i = partLength; i + 63 < length; i += 64) MD5_Transform(ctx->state, bytes + i);
        index = 0;
    }
    if (length > i) std::memcpy(&ctx->input[index], bytes + i, length - i);
}

void MD5_Final(MD5Context* ctx) {
    uint8_t count[8];
    // The count is saved before padding, because MD5_Update also counts the padding bytes and
    // would change it.
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<uint8_t>(ctx->bits[0] >> (8 * i));
        count[4 + i] = static_cast<uint8_t>(ctx->bits[1] >> (8 * i));
    }
    const uint32_t index = (ctx->bits[0] >> 3) & 0x3F;
    // Pads until 8 bytes are left in a block. With 3 bytes waiting that is 53; with 56 it is 64,
    // the longest case and the full size of kPadding.
    const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    static const uint8_t kPadding[64] = {0x80};
    MD5_Update(ctx, kPadding, padLength);
    // These 8 bytes complete the block, so this call runs the last transform and the state is
    // final.
    MD5_Update(ctx, count, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) ctx->digest[i * 4 + k] = static_cast<uint8_t>(ctx->state[i] >> (8 * k));
}

// ---- SHA-1 ----

namespace {

// Mixes the full ctx->block into the digest words and empties the block. Unlike MD5, the bytes
// form words high byte first.
void SHA1_ProcessBlock(SHA1Context* ctx) {
    static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t W[80];
    for (int t = 0; t < 16; ++t)
        W[t] = (static_cast<uint32_t>(ctx->block[t * 4]) << 24) | (static_cast<uint32_t>(ctx->block[t * 4 + 1]) << 16) |
               (static_cast<uint32_t>(ctx->block[t * 4 + 2]) << 8) | static_cast<uint32_t>(ctx->block[t * 4 + 3]);
    // The 16 message words are stretched to 80, one for each step, every new word being built from
    // four earlier ones.
    for (int t = 16; t < 80; ++t) W[t] = Rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
    uint32_t A = ctx->digest[0], B = ctx->digest[1], C = ctx->digest[2], D = ctx->digest[3], E = ctx->digest[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (B & C) | (~B & D);
        else if (t < 40)
            f = B ^ C ^ D;
        else if (t < 60)
            f = (B & C) | (B & D) | (C & D);
        else
            f = B ^ C ^ D;
        const uint32_t temp = Rotl(A, 5) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = Rotl(B, 30);
        B = A;
        A = temp;
    }
    ctx->digest[0] += A;
    ctx->digest[1] += B;
    ctx->digest[2] += C;
    ctx->digest[3] += D;
    ctx->digest[4] += E;
    // SHA1_Input and SHA1_Result both rely on this reset to go on filling from the start of the
    // block.
    ctx->blockIndex = 0;
}

}  // namespace

void SHA1_Reset(SHA1Context* ctx) {
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->blockIndex = 0;
    ctx->digest[0] = 0x67452301;
    ctx->digest[1] = 0xEFCDAB89;
    ctx->digest[2] = 0x98BADCFE;
    ctx->digest[3] = 0x10325476;
    ctx->digest[4] = 0xC3D2E1F0;
    ctx->computed = 0;
    ctx->corrupted = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void SHA1_Input(SHA1Context* ctx, const uint8_t* bytes, int32_t length) {
    if (length <= 0) return;
    // The digest has already absorbed the padding once computed is set, so more input cannot be
    // added; SHA1_Reset makes the context usable again.
    if (ctx->computed || ctx->corrupted) {
        ctx->corrupted = 1;
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        // A whole block at a block start is taken in one step.
        if (ctx->blockIndex == 0 && length - i >= 64 && ctx->lengthLow <= 0xFFFFFFFFu - 512u) {
            std::memcpy(ctx->block, bytes + i, 64);
            // The condition above leaves room for these 512 bits, so this path needs no carry.
            // Close to the wrap, the bytes take the slower path below, which handles it.
            ctx->lengthLow += 512;
            SHA1_ProcessBlock(ctx);
            // The loop's own increment supplies the 64th byte.
            i += 63;
            continue;
        }
        ctx->block[ctx->blockIndex++] = bytes[i];
        ctx->lengthLow += 8;
        // The count grows in steps of 8, so it passes exactly through 0 when it wraps, and that is
        // the moment to carry.
        if (ctx->lengthLow == 0) {
            ++ctx->lengthHigh;
            if (ctx->lengthHigh == 0) {
                ctx->corrupted = 1;
                return;
            }
        }
        if (ctx->blockIndex == 64) SHA1_ProcessBlock(ctx);
    }
}

bool SHA1_Result(SHA1Context* ctx) {
    if (ctx->corrupted) return false;
    // A second call returns the same digest; padding again would change it.
    if (ctx->computed) return true;
    // The marker byte and the 8 length bytes need 9 free places. With 55 bytes waiting they just
    // fit; with 60, the marker and three zeros finish this block and the length goes into another
    // one.
    if (ctx->blockIndex > 55) {
        ctx->block[ctx->blockIndex++] = 0x80;
        while (ctx->blockIndex < 64) ctx->block[ctx->blockIndex++] = 0;
        SHA1_ProcessBlock(ctx);
        while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
    } else {
        ctx->block[ctx->blockIndex++] = 0x80;
        while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        // The length is stored high byte first, with the high word in bytes 56 to 59 and the low
        // word in 60 to 63.
        ctx->block[56 + i] = static_cast<uint8_t>(ctx->lengthHigh >> (24 - 8 * i));
        ctx->block[60 + i] = static_cast<uint8_t>(ctx->lengthLow >> (24 - 8 * i));
    }
    SHA1_ProcessBlock(ctx);
    ctx->computed = 1;
    return true;
}

// ---- base64 ----

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int AlphabetIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

void Base64_Encode(const uint8_t* bytes, int32_t length, char* out, int32_t size) {
    if (length < 0) length = 0;
    // Every started group of three bytes makes four characters: 5 bytes give 8, so size must be at
    // least 9. The sum is 64-bit because the largest lengths would overflow 32 bits.
    const int64_t encoded = 4LL * ((static_cast<int64_t>(length) + 2) / 3);
    if (out == nullptr || encoded + 1 > size) {
        Error_Raise("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                    static_cast<int>(encoded), size);
        return;
    }
    int32_t o = 0;
    int32_t i = 0;
    for (; i + 2 < length; i += 3) {
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        // Three bytes are cut into four 6-bit indexes: the bytes of "Man" (77, 97, 110) give 19,
        // 22, 5 and 46, which is "TWFu".
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        out[o++] = kAlphabet[((b1 & 0x0F) << 2) + (b2 >> 6)];
        out[o++] = kAlphabet[b2 & 0x3F];
    }
    const int32_t left = length - i;
    // One left-over byte gives two characters and "=="; two give three characters and "=".
    if (left > 0) {
        const uint8_t b0 = bytes[i], b1 = left > 1 ? bytes[i + 1] : 0;
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        out[o++] = left > 1 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
        out[o++] = '=';
    }
    out[o] = 0;
}

void Base64_Decode(const char* text, int32_t size, uint8_t* out, bool terminate) {
    if (text == nullptr || out == nullptr || size <= 0) return;
    const int64_t last = size - 1;  // the buffer's last byte
    int64_t o = 0;
    int group[4];
    int n = 0;
    for (const char* p = text; *p != 0 && *p != '='; ++p) {
        const int v = AlphabetIndex(*p);
        if (v < 0) break;
        group[n++] = v;
        if (n == 4) {
            // The casts drop the bits above the low eight, which belong to the byte before.
            const uint8_t b[3] = {static_cast<uint8_t>((group[0] << 2) + ((group[1] >> 4) & 3)),
                                  static_cast<uint8_t>((group[1] << 4) + ((group[2] >> 2) & 0x0F)),
                                  static_cast<uint8_t>((group[2] << 6) + group[3])};
            for (uint8_t byte : b) {
                if (o <= last) out[o] = byte;
                // The position also advances for bytes that did not fit, so it always tells the
                // full decoded length so far.
                ++o;
            }
            n = 0;
        }
    }
    // An unfinished group of 2 or 3 characters holds 1 or 2 whole bytes: "TWE" gives "Ma". A
    // single left-over character carries just 6 bits and is ignored.
    if (n >= 2) {
        const uint8_t b[2] = {static_cast<uint8_t>((group[0] << 2) + ((group[1] >> 4) & 3)),
                              static_cast<uint8_t>((group[1] << 4) + (n > 2 ? ((group[2] >> 2) & 0x0F) : 0))};
        for (int k = 0; k < n - 1; ++k) {
            if (terminate ? o < last : o <= last) out[o] = b[k];
            ++o;
        }
    }
    if (terminate && o < last) out[o] = 0;
}

std::string MD5_HexDigest(const MD5Context& ctx) {
    char text[33];
    // Each call writes two digits and a zero that the next call overwrites; the last zero lands in
    // text[32].
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", ctx.digest[i]);
    return std::string(text, 32);
}

std::string SHA1_HexDigest(const SHA1Context& ctx) {
    char text[41];
    // The digest is kept as words, and printing each one as eight digits gives its high byte
    // first, the order SHA-1 uses.
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", ctx.digest[i]);
    return std::string(text, 40);
}

std::string MD5_Hex(const uint8_t* bytes, size_t length) {
    MD5Context ctx;
    MD5_Init(&ctx);
    while (length > 0) {
        // MD5_Update takes a 32-bit length, so longer ranges go in pieces of 2^30 bytes. The
        // context joins them, and the digest is the same as for one call.
        const uint32_t piece = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
        MD5_Update(&ctx, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    MD5_Final(&ctx);
    return MD5_HexDigest(ctx);
}

std::string SHA1_Hex(const uint8_t* bytes, size_t length) {
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    while (length > 0) {
        // The piece must also fit the signed length of SHA1_Input, which ignores negative values.
        const int32_t piece = length > 0x40000000u ? 0x40000000 : static_cast<int32_t>(length);
        SHA1_Input(&ctx, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    SHA1_Result(&ctx);
    return SHA1_HexDigest(ctx);
}
