#include "extract/crc32.h"

#include <array>
#include <cstring>

#include "format/crc32_table.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRO_CRC_CLMUL 1
#endif

namespace {

// SLICE_TABLES[0] is the classic byte table; SLICE_TABLES[k][n] is the register change of byte n
// followed by k zero bytes, which lets eight bytes be folded in one step.
constexpr std::array<std::array<uint32_t, 256>, 8> makeSliceTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    tables[0] = CRC32_TABLE;
    for (size_t k = 1; k < 8; ++k)
        for (size_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}

constexpr auto SLICE_TABLES = makeSliceTables();
constexpr const std::array<uint32_t, 256>& CRC_TABLE = SLICE_TABLES[0];

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;  // little-endian host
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

constexpr uint32_t xPowModP(unsigned n) {  // x^n mod P, plain (unreflected) bit order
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
constexpr FoldConstants FOLD_256 = foldBy(256);
constexpr FoldConstants FOLD_384 = foldBy(384);
constexpr FoldConstants FOLD_1024 = foldBy(1024);
constexpr FoldConstants FOLD_2048 = foldBy(2048);

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i loadBlock(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i constants128(FoldConstants k) {
    return _mm_set_epi64x(static_cast<long long>(k.second), static_cast<long long>(k.first));
}

// Folds the remaining 16-byte blocks into `x`; the final block and the tail go through the table,
// starting from a zero register, since the folded block stands for everything before it.
__attribute__((target("pclmul,sse4.1"))) uint32_t finishBlocks(__m128i x, const uint8_t* data, size_t length) {
    const __m128i k128 = constants128(FOLD_128);
    while (length >= 16) {
        x = fold(x, k128, loadBlock(data));
        data += 16;
        length -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return crc32UpdateSliced(data, length, crc32UpdateSliced(last, 16, 0));
}

// 128-bit registers: eight (then four) accumulators over whole 64-byte groups.
__attribute__((target("pclmul,sse4.1"))) uint32_t clmulUpdate(const uint8_t* data, size_t length, uint32_t reg) {
    if (length < 64) return crc32UpdateSliced(data, length, reg);
    __m128i x0 = _mm_xor_si128(loadBlock(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = loadBlock(data + 16), x2 = loadBlock(data + 32), x3 = loadBlock(data + 48);
    data += 64;
    length -= 64;
    if (length >= 64) {
        const __m128i k512 = constants128(FOLD_512);
        if (length >= 192) {
            // Eight accumulators hide the multiplier's latency on long runs.
            __m128i y0 = loadBlock(data), y1 = loadBlock(data + 16), y2 = loadBlock(data + 32),
                    y3 = loadBlock(data + 48);
            data += 64;
            length -= 64;
            const __m128i k1024 = constants128(FOLD_1024);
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
    const __m128i k128 = constants128(FOLD_128);
    __m128i x = fold(x0, k128, x1);
    x = fold(x, k128, x2);
    x = fold(x, k128, x3);
    return finishBlocks(x, data, length);
}

// 512-bit registers: four blocks per register, four registers, 256 bytes per step.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i fold4(__m512i acc, __m512i k,
                                                                                          __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00), _mm512_clmulepi64_epi128(acc, k, 0x11),
                                     next, 0x96);
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i constants512(FoldConstants lane0,
                                                                                                 FoldConstants lane1,
                                                                                                 FoldConstants lane2,
                                                                                                 FoldConstants lane3) {
    return _mm512_set_epi64(static_cast<long long>(lane3.second), static_cast<long long>(lane3.first),
                            static_cast<long long>(lane2.second), static_cast<long long>(lane2.first),
                            static_cast<long long>(lane1.second), static_cast<long long>(lane1.first),
                            static_cast<long long>(lane0.second), static_cast<long long>(lane0.first));
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) uint32_t wideUpdate(const uint8_t* data,
                                                                                         size_t length, uint32_t reg) {
    if (length < 256) return clmulUpdate(data, length, reg);
    __m512i x0 =
        _mm512_xor_si512(_mm512_loadu_si512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
    __m512i x1 = _mm512_loadu_si512(data + 64), x2 = _mm512_loadu_si512(data + 128),
            x3 = _mm512_loadu_si512(data + 192);
    data += 256;
    length -= 256;
    const __m512i k2048 = constants512(FOLD_2048, FOLD_2048, FOLD_2048, FOLD_2048);
    while (length >= 256) {
        x0 = fold4(x0, k2048, _mm512_loadu_si512(data));
        x1 = fold4(x1, k2048, _mm512_loadu_si512(data + 64));
        x2 = fold4(x2, k2048, _mm512_loadu_si512(data + 128));
        x3 = fold4(x3, k2048, _mm512_loadu_si512(data + 192));
        data += 256;
        length -= 256;
    }
    const __m512i k512 = constants512(FOLD_512, FOLD_512, FOLD_512, FOLD_512);
    __m512i x = fold4(x0, k512, x1);
    x = fold4(x, k512, x2);
    x = fold4(x, k512, x3);
    while (length >= 64) {
        x = fold4(x, k512, _mm512_loadu_si512(data));
        data += 64;
        length -= 64;
    }
    // The four blocks into the last one's place: the first moves 384 bits on, the second 256, the third 128.
    const __m512i kLanes = constants512(FOLD_384, FOLD_256, FOLD_128, FoldConstants{0, 0});
    const __m512i moved =
        _mm512_xor_si512(_mm512_clmulepi64_epi128(x, kLanes, 0x00), _mm512_clmulepi64_epi128(x, kLanes, 0x11));
    alignas(64) uint8_t lanes[128];
    _mm512_store_si512(lanes, moved);
    _mm512_store_si512(lanes + 64, x);
    auto lane = [&](int at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + at)); };
    const __m128i last = _mm_xor_si128(_mm_xor_si128(lane(0), lane(16)), _mm_xor_si128(lane(32), lane(64 + 48)));
    // The upper register halves are cleared before the plain SSE code that follows (here and in the
    // caller): the compiler leaves them dirty on the tail call, and SSE code run with dirty upper
    // halves was measured at half speed (the 128-bit CRC form and the inflater's copies alike).
    _mm256_zeroupper();
    return finishBlocks(last, data, length);
}

bool detectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool detectWide() {
    __builtin_cpu_init();
    return detectClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq");
}
#endif

}  // namespace

uint32_t crc32Byte(uint8_t byte, uint32_t reg) { return crc32Step(byte, reg); }

uint32_t crc32UpdateSliced(const uint8_t* data, size_t length, uint32_t reg) {
    const auto& t = SLICE_TABLES;
    while (length >= 8) {
        uint32_t lo = load32(data) ^ reg;
        uint32_t hi = load32(data + 4);
        reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    return bytewise(data, length, reg);
}

// Asked anew at each call rather than kept: once the C runtime has read the processor's features at start-up
// the answer is a few loads, and a kept copy would be state that every decoding thread shares.
bool crc32HasClmul() {
#ifdef TAVRO_CRC_CLMUL
    return detectClmul();
#else
    return false;
#endif
}

bool crc32HasWide() {
#ifdef TAVRO_CRC_CLMUL
    return detectWide();
#else
    return false;
#endif
}

uint32_t crc32UpdateWide(const uint8_t* data, size_t length, uint32_t reg) {
#ifdef TAVRO_CRC_CLMUL
    if (crc32HasWide()) return wideUpdate(data, length, reg);
#endif
    return crc32UpdateClmul(data, length, reg);
}

uint32_t crc32UpdateClmul(const uint8_t* data, size_t length, uint32_t reg) {
#ifdef TAVRO_CRC_CLMUL
    if (crc32HasClmul()) return clmulUpdate(data, length, reg);
#endif
    return crc32UpdateSliced(data, length, reg);
}

uint32_t crc32Update(const uint8_t* data, size_t length, uint32_t reg) {
#ifdef TAVRO_CRC_CLMUL
    if (length >= 256 && crc32HasWide()) return wideUpdate(data, length, reg);
    if (length >= 64 && crc32HasClmul()) return clmulUpdate(data, length, reg);
#endif
    return crc32UpdateSliced(data, length, reg);
}
