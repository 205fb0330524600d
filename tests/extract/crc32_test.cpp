/*
 * Checks each CRC-32 form against a reference that works one bit at a time. It covers the check
 * value of the nine digits, every length up to 64 at sixteen offsets, and longer lengths chosen to
 * reach every folding stage and tail. It also checks that splitting a buffer anywhere and passing
 * the first part's register into the second call gives the whole buffer's register. The register
 * goes in and comes back uncomplemented, so callers start it at 0xFFFFFFFF and invert the result.
 * The carry-less multiply forms are skipped where crc32HasClmul or crc32HasWide reports no
 * support.
 */
#include "extract/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The CRC register rule one bit at a time, independent of any table.
uint32_t bitwiseCrc(const uint8_t* data, size_t length, uint32_t reg) {
    for (size_t i = 0; i < length; ++i) {
        reg ^= data[i];
        // Reflected polynomial: whenever the bit shifted out is set, 0xEDB88320 is folded into the
        // register.
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

std::vector<uint8_t> randomBytes(size_t size) {
    // The seed is fixed, so every form and every run sees the same bytes and a failure repeats.
    std::mt19937 rng(32);
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

using CrcForm = uint32_t (*)(const uint8_t*, size_t, uint32_t);

struct Form {
    const char* name;
    CrcForm update;
};

const Form FORMS[] = {
    {"dispatch", crc32Update}, {"sliced", crc32UpdateSliced}, {"clmul", crc32UpdateClmul}, {"wide", crc32UpdateWide}};

class Crc32Form : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        // A form is compared only where its instruction set is reported present; elsewhere the
        // case is skipped.
        if (GetParam().update == crc32UpdateClmul && !crc32HasClmul()) GTEST_SKIP() << "no carry-less multiply here";
        if (GetParam().update == crc32UpdateWide && !crc32HasWide())
            GTEST_SKIP() << "no 512-bit carry-less multiply here";
    }
};

TEST_P(Crc32Form, CheckValueOfTheNineDigits) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(~GetParam().update(digits, sizeof digits, 0xFFFFFFFFu), 0xCBF43926u);
    // A length of zero must return the register it was given, whatever its value.
    EXPECT_EQ(GetParam().update(digits, 0, 0x12345678u), 0x12345678u);
}

TEST_P(Crc32Form, EqualsTheBitRuleForAllShortLengthsAndAlignments) {
    // The 64 spare bytes leave room for the largest offset plus length, for example 7 + 4096 in
    // the second loop.
    auto data = randomBytes(4096 + 64);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 64; ++length) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            EXPECT_EQ(GetParam().update(data.data() + offset, length, 0xFFFFFFFFu),
                      bitwiseCrc(data.data() + offset, length, 0xFFFFFFFFu));
        }
    }
    // Longer runs go through every folding stage and tail length.
    for (size_t length :
         {65u, 127u, 128u, 129u, 191u, 192u, 255u, 256u, 257u, 319u, 320u, 511u, 512u, 513u, 1000u, 4096u}) {
        for (size_t offset : {0u, 1u, 3u, 7u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            EXPECT_EQ(GetParam().update(data.data() + offset, length, 0x5A5A5A5Au),
                      bitwiseCrc(data.data() + offset, length, 0x5A5A5A5Au));
        }
    }
}

TEST_P(Crc32Form, SplittingAnywhereGivesTheSameRegister) {
    auto data = randomBytes(3000);
    const uint32_t whole = GetParam().update(data.data(), data.size(), 0xFFFFFFFFu);
    // Steps of 37 put the split at many alignments; at split 0 the second call gets the whole
    // buffer.
    for (size_t split = 0; split <= data.size(); split += 37) {
        uint32_t reg = GetParam().update(data.data(), split, 0xFFFFFFFFu);
        EXPECT_EQ(GetParam().update(data.data() + split, data.size() - split, reg), whole) << split;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Crc32Form, ::testing::ValuesIn(FORMS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Crc32, ByteRuleAndEmptyEntry) {
    EXPECT_EQ(~crc32Update(nullptr, 0, 0xFFFFFFFFu), 0u);  // an entry with no data has CRC 0
    uint32_t reg = 0xFFFFFFFFu;
    // crc32Byte advances the register by one byte, so nine calls must reach the same check value
    // as one call over all nine bytes.
    for (uint8_t c : {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) reg = crc32Byte(c, reg);
    EXPECT_EQ(~reg, 0xCBF43926u);
}

}  // namespace
