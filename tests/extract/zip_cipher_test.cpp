#include "format/zip_cipher.h"

#include "extract/crc32.h"
#include "extract/inflate.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using zipfx::le;
using namespace zip_format;

class ZipCipher : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 300; ++i) content_ += "line " + std::to_string(i * 7919 % 1000) + " of the secret\n";
        tmp_.write("secret.txt", content_);
        dir_ = tmp_.path();
    }
    // Runs a shell command in the work directory, with no standard input unless it pipes one.
    void run(const std::string& command) {
        std::string cmd = "cd '" + dir_ + "' && " + command;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Decrypts the stored entry at the start of the archive and checks header and data. With a data
    // descriptor (flag bit 3) the check byte is the high byte of the DOS time, else of the CRC.
    void expectDecrypts(const Bytes& zip, const char* password) {
        ASSERT_GT(zip.size(), LOCAL_HEADER_SIZE);
        ASSERT_EQ(le(zip, 0, 4), zipSignature(LOCAL_HEADER_KIND));
        const uint32_t flags = le(zip, LOC_FLAGS, 2);
        ASSERT_EQ(flags & 1, 1u);
        const bool dataDescriptor = (flags >> 3) & 1;
        ASSERT_EQ(le(zip, LOC_METHOD, 2), 0u);  // stored
        const size_t start = LOC_NAME + le(zip, LOC_NAME_LENGTH, 2) + le(zip, LOC_EXTRA_LENGTH, 2);
        ASSERT_LE(start + ENCRYPTION_HEADER_SIZE + content_.size(), zip.size());
        uint8_t header[ENCRYPTION_HEADER_SIZE];
        std::memcpy(header, zip.data() + start, ENCRYPTION_HEADER_SIZE);
        CipherKeys keys;
        decryptHeader(keys, password, header);
        const uint8_t check = dataDescriptor ? static_cast<uint8_t>(le(zip, LOC_TIME, 2) >> 8)
                                             : static_cast<uint8_t>(le(zip, LOC_CRC, 4) >> 24);
        EXPECT_EQ(header[11], check);
        Bytes data(zip.begin() + static_cast<ptrdiff_t>(start + ENCRYPTION_HEADER_SIZE),
                   zip.begin() + static_cast<ptrdiff_t>(start + ENCRYPTION_HEADER_SIZE + content_.size()));
        decryptBuffer(keys, data.data(), data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), content_);
    }
    TempDir tmp_;
    std::string dir_;
    std::string content_;
};

TEST_F(ZipCipher, DecryptsAnEntryMadeByInfoZip) {
    run("zip -q -X -0 -P 'pass word' plain.zip secret.txt </dev/null");
    expectDecrypts(readBytes(dir_ + "/plain.zip"), "pass word");
}

// Streamed in and out, zip cannot know the CRC before the data: the entry has a data descriptor
// and the check byte is the high byte of the DOS time.
TEST_F(ZipCipher, DecryptsAStreamedEntryWithADataDescriptor) {
    run("zip -q -0 -P pw - - <secret.txt >streamed.zip");
    Bytes zip = readBytes(dir_ + "/streamed.zip");
    ASSERT_GT(zip.size(), LOCAL_HEADER_SIZE);
    EXPECT_EQ(le(zip, LOC_FLAGS, 2) & 8, 8u);
    expectDecrypts(zip, "pw");
}

class SinkIo : public InflateIo {
public:
    explicit SinkIo(Bytes input) : input_(std::move(input)) {}
    uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) override {
        size_t n = std::min<size_t>(wanted, input_.size() - pos_);
        std::memcpy(buffer, input_.data() + pos_, n);
        pos_ += n;
        return static_cast<uint32_t>(n);
    }
    void writeEntryData(const uint8_t* data, uint32_t count) override {
        crc = crc32Update(data, count, crc);
        output.insert(output.end(), data, data + count);
    }
    Bytes output;
    uint32_t crc = 0xFFFFFFFFu;

private:
    Bytes input_;
    size_t pos_ = 0;
};

// An encrypted deflate64 entry made by 7-Zip without a data descriptor (fixtures/deflate64/README.md):
// the check byte is the CRC's high byte; the decrypted data inflates to the text with that CRC.
TEST(ZipCipherFixture, DecryptsAndInflatesAnEntryCheckedByItsCrc) {
    const std::string dir = std::string(TAVRO_FIXTURES_DIR) + "/deflate64/";
    Bytes zip = readBytes(dir + "text.txt.zipcrypto.zip");
    ASSERT_GT(zip.size(), LOCAL_HEADER_SIZE);
    ASSERT_EQ(le(zip, LOC_FLAGS, 2) & 9, 1u);
    ASSERT_EQ(le(zip, LOC_METHOD, 2), 9u);
    const uint32_t crc = le(zip, LOC_CRC, 4);
    const uint32_t compressed = le(zip, LOC_COMPRESSED, 4);
    const size_t start = LOC_NAME + le(zip, LOC_NAME_LENGTH, 2) + le(zip, LOC_EXTRA_LENGTH, 2);
    ASSERT_LE(start + compressed, zip.size());
    Bytes data(zip.begin() + static_cast<ptrdiff_t>(start), zip.begin() + static_cast<ptrdiff_t>(start + compressed));
    CipherKeys keys;
    decryptHeader(keys, "password", data.data());
    EXPECT_EQ(data[11], crc >> 24);
    decryptBuffer(keys, data.data() + ENCRYPTION_HEADER_SIZE, data.size() - ENCRYPTION_HEADER_SIZE);
    SinkIo io(Bytes(data.begin() + ENCRYPTION_HEADER_SIZE, data.end()));
    auto inflater = Inflater::create();
    ASSERT_EQ(inflater->inflateEntry(io, false), 0);
    EXPECT_EQ(~io.crc, crc);
    EXPECT_TRUE(io.output == readBytes(dir + "text.txt"));
}

TEST_F(ZipCipher, WrongPasswordGivesOtherBytes) {
    run("zip -q -X -0 -P right plain.zip secret.txt </dev/null");
    Bytes zip = readBytes(dir_ + "/plain.zip");
    const size_t start = LOC_NAME + le(zip, LOC_NAME_LENGTH, 2) + le(zip, LOC_EXTRA_LENGTH, 2);
    Bytes data(zip.begin() + static_cast<ptrdiff_t>(start),
               zip.begin() + static_cast<ptrdiff_t>(start + ENCRYPTION_HEADER_SIZE + content_.size()));
    CipherKeys keys;
    decryptHeader(keys, "wrong", data.data());
    decryptBuffer(keys, data.data() + 12, content_.size());
    EXPECT_NE(std::string(data.begin() + 12, data.end()), content_);
}

// The builder encrypts with the same key stream: the plain header and data of an entry that zip encrypted
// encrypt to zip's very bytes.
TEST_F(ZipCipher, EncryptingWhatDecryptsGivesInfoZipsBytes) {
    run("zip -q -X -0 -P 'pass word' plain.zip secret.txt </dev/null");
    Bytes zip = readBytes(dir_ + "/plain.zip");
    const size_t start = LOC_NAME + le(zip, LOC_NAME_LENGTH, 2) + le(zip, LOC_EXTRA_LENGTH, 2);
    const Bytes cipher(zip.begin() + static_cast<ptrdiff_t>(start),
                       zip.begin() + static_cast<ptrdiff_t>(start + ENCRYPTION_HEADER_SIZE + content_.size()));
    Bytes plain = cipher;
    CipherKeys keys;
    initKeys(keys, "pass word");
    decryptBuffer(keys, plain.data(), plain.size());
    ASSERT_EQ(std::string(plain.begin() + ENCRYPTION_HEADER_SIZE, plain.end()), content_);
    initKeys(keys, "pass word");
    encryptBuffer(keys, plain.data(), plain.size());
    EXPECT_EQ(plain, cipher);
}

TEST(ZipCipherKeys, SplittingTheBufferAnywhereGivesTheSameBytes) {
    Bytes cipher(500);
    for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = static_cast<uint8_t>(i * 31 + 7);
    CipherKeys whole;
    initKeys(whole, "secret");
    Bytes expected = cipher;
    decryptBuffer(whole, expected.data(), expected.size());
    for (size_t split : {0u, 1u, 11u, 12u, 13u, 250u, 499u, 500u}) {
        CipherKeys keys;
        initKeys(keys, "secret");
        Bytes b = cipher;
        decryptBuffer(keys, b.data(), split);
        decryptBuffer(keys, b.data() + split, b.size() - split);
        EXPECT_EQ(b, expected) << split;
        EXPECT_EQ(keys.key0, whole.key0);
        EXPECT_EQ(keys.key1, whole.key1);
        EXPECT_EQ(keys.key2, whole.key2);
    }
}

TEST(ZipCipherKeys, EmptyPasswordLeavesTheInitialKeys) {
    CipherKeys keys{1, 2, 3};
    initKeys(keys, "");
    EXPECT_EQ(keys.key0, 0x12345678u);
    EXPECT_EQ(keys.key1, 0x23456789u);
    EXPECT_EQ(keys.key2, 0x34567890u);
}

}  // namespace
