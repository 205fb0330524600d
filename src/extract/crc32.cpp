#include "extract/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRO_CRC_CLMUL 1
#endif

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320u;

// SLICE_TABLES[0] is the classic byte table; SLICE_TABLES[k][n] is the register change of byte n
// followed by k zero bytes, which lets eight bytes be folded in one step.
constexpr std::array<std::array<uint32_t, 256>, 8> makeSliceTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CRC_POLY : c >> 1;
        tables[0][n] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}

constexpr auto SLICE_TABLES = makeSliceTables();
constexpr const std::array<uint32_t, 256>& CRC_TABLE = SLICE_TABLES[0];

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v; // little-endian host
}

uint32_t bytewise(const uint8_t* data, size_t length, uint32_t reg) {
    for (size_t i = 0; i < length; ++i) reg = CRC_TABLE[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

#ifdef TAVRO_CRC_CLMUL
// Folding constants. A 128-bit block holds its first message bit in bit 0, so the product of a
// 64-bit half with a 32-bit reflected constant lands 33 bit positions lower than the plain
// polynomial product would; the constants absorb that shift. Moving a block D bits further down
// the message multiplies its first half by x^(D+64) and its second half by x^D (mod P).
constexpr uint32_t reflect32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

constexpr uint32_t xPowModP(unsigned n) { // x^n mod P, plain (unreflected) bit order
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= 0x104C11DB7ull;
    }
    return static_cast<uint32_t>(r);
}

struct FoldConstants {
    uint64_t first, second;
};
constexpr FoldConstants foldBy(unsigned bits) {
    return {reflect32(xPowModP(bits + 64 - 33)), reflect32(xPowModP(bits - 33))};
}
constexpr FoldConstants FOLD_128 = foldBy(128);
constexpr FoldConstants FOLD_512 = foldBy(512);
constexpr FoldConstants FOLD_1024 = foldBy(1024);

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i loadBlock(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds whole 64-byte groups with four accumulators, then the rest of the 16-byte blocks into one;
// the final block and the tail go through the table, starting from a zero register, since the
// folded block stands for everything before it.
__attribute__((target("pclmul,sse4.1"))) uint32_t clmulUpdate(const uint8_t* data, size_t length, uint32_t reg) {
    if (length < 64) return crc32UpdateSliced(data, length, reg);
    __m128i x0 = _mm_xor_si128(loadBlock(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = loadBlock(data + 16), x2 = loadBlock(data + 32), x3 = loadBlock(data + 48);
    data += 64;
    length -= 64;
    if (length >= 64) {
        const __m128i k512 = _mm_set_epi64x(static_cast<long long>(FOLD_512.second), static_cast<long long>(FOLD_512.first));
        if (length >= 192) {
            // Eight accumulators hide the multiplier's latency on long runs.
            __m128i y0 = loadBlock(data), y1 = loadBlock(data + 16), y2 = loadBlock(data + 32), y3 = loadBlock(data + 48);
            data += 64;
            length -= 64;
            const __m128i k1024 = _mm_set_epi64x(static_cast<long long>(FOLD_1024.second), static_cast<long long>(FOLD_1024.first));
            while (length >= 128) {
                x0 = fold(x0, k1024, loadBlock(data));
                x1 = fold(x1, k1024, loadBlock(data + 16));
                x2 = fold(x2, k1024, loadBlock(data + 32));
                x3 = fold(x3, k1024, loadBlock(data + 48));
                y0 = fold(y0, k1024, loadBlock(data + 64));
                y1 = fold(y1, k1024, loadBlock(data + 80));
                y2 = fold(y2, k1024, loadBlock(data + 96));
                y3 = fold(y3, k1024, loadBlock(data + 112));
                data += 128;
                length -= 128;
            }
            x0 = fold(x0, k512, y0);
            x1 = fold(x1, k512, y1);
            x2 = fold(x2, k512, y2);
            x3 = fold(x3, k512, y3);
        }
        while (length >= 64) {
            x0 = fold(x0, k512, loadBlock(data));
            x1 = fold(x1, k512, loadBlock(data + 16));
            x2 = fold(x2, k512, loadBlock(data + 32));
            x3 = fold(x3, k512, loadBlock(data + 48));
            data += 64;
            length -= 64;
        }
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FOLD_128.second), static_cast<long long>(FOLD_128.first));
    __m128i x = fold(x0, k128, x1);
    x = fold(x, k128, x2);
    x = fold(x, k128, x3);
    while (length >= 16) {
        x = fold(x, k128, loadBlock(data));
        data += 16;
        length -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    reg = crc32UpdateSliced(last, 16, 0);
    return crc32UpdateSliced(data, length, reg);
}

bool detectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
#endif

} // namespace

uint32_t crc32Byte(uint8_t byte, uint32_t reg) {
    return CRC_TABLE[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

uint32_t crc32UpdateSliced(const uint8_t* data, size_t length, uint32_t reg) {
    const auto& t = SLICE_TABLES;
    while (length >= 8) {
        uint32_t lo = load32(data) ^ reg;
        uint32_t hi = load32(data + 4);
        reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    return bytewise(data, length, reg);
}

bool crc32HasClmul() {
#ifdef TAVRO_CRC_CLMUL
    static const bool has = detectClmul();
    return has;
#else
    return false;
#endif
}

uint32_t crc32UpdateClmul(const uint8_t* data, size_t length, uint32_t reg) {
#ifdef TAVRO_CRC_CLMUL
    if (crc32HasClmul()) return clmulUpdate(data, length, reg);
#endif
    return crc32UpdateSliced(data, length, reg);
}

uint32_t crc32Update(const uint8_t* data, size_t length, uint32_t reg) {
#ifdef TAVRO_CRC_CLMUL
    if (length >= 64 && crc32HasClmul()) return clmulUpdate(data, length, reg);
#endif
    return crc32UpdateSliced(data, length, reg);
}
