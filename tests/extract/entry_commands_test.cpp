// TEST, CONSOLE and PRINT end to end on self-extracting files of stored entries: the status lines,
// the CRC verdict, the data shown or appended, end-of-line translation, and encrypted entries.
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

// The banner before the first status line: an empty line, the verb and the archive path, then
// another empty line.
std::string header(const Sfx& sfx, const char* verb) {
    return "\r\n" + std::string(verb) + " archive: " + sfx.path() + "\r\n\r\n";
}

bool emptyDirectory(const std::string& path) { return fs::is_empty(path); }

// A TEST status line: the verdict stands in column 13 after names shorter than 12, one blank after longer.
std::string tested(const std::string& name, const std::string& verdict = "OK") {
    // Example: "a.txt" is 5 long, so 2 + 8 = 10 blanks come before OK, as written out in the first
    // test; "twelve-chars" is 12 long, so it gets 2 + 1 = 3.
    return "Testing: " + name + "  " + std::string(name.size() < 12 ? 13 - name.size() : 1, ' ') + verdict + "\r\n";
}

TEST(TestCommand, PrintsEachStatusLineWithItsVerdict) {
    // -0 makes zip store every entry; dir/ is a directory entry, and the last name is longer than
    // 12 characters.
    Sfx sfx({{"a.txt", "alpha\n"}, {"twelve-chars", "12\n"}, {"dir/"}, {"dir/long-name.data", std::string(5000, 'x')}},
            {"-0"});
    ProcessResult r = sfx.run({"-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(header(sfx, "Testing") + "Testing: a.txt          OK\r\n" + tested("twelve-chars") +
                                tested("dir/") + tested("dir/long-name.data")))
        << r.out;
    // TEST writes no file, so the work directory stays empty.
    EXPECT_TRUE(emptyDirectory(sfx.workDir()));
}

TEST(TestCommand, DamagedDataFailsItsCheckAndTheRestPasses) {
    Sfx sfx({{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}}, {"-0"});
    std::string bytes = sfx.bytes();
    // Flipping the low bit of a.txt's first data byte leaves its CRC stale: its line gets an empty
    // verdict, W4 goes to stderr, b.txt still reads OK, and the exit status is 1.
    bytes[parse(bytes).dataOffset(bytes, 0)] ^= 1;
    sfx.setBytes(bytes);
    ProcessResult r = sfx.run({"-test"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "TAVRO: (W4) Warning! file fails CRC check ");
    EXPECT_TRUE(r.out.ends_with(tested("a.txt", "") + tested("b.txt"))) << r.out;
}

TEST(TestCommand, DeflatedEntriesAreCheckedAndZipsTextFlagSelectsTranslation) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    std::string binary(30000, '\0');
    uint32_t seed = 7;
    // A linear congruential sequence, read from its high bits, gives bytes that zip does not mark
    // as text.
    for (char& c : binary) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    Sfx sfx({{"text.txt", text}, {"noise.bin", binary}}, {"-9"});
    const std::string bytes = sfx.bytes();
    const Layout at = parse(bytes);
    // Method 8 is deflate; -9 deflates both entries, and zip sets internal bit 0 on the text entry
    // only.
    ASSERT_EQ(le(bytes, at.central[0] + CEN_METHOD, 2), 8u);
    ASSERT_EQ(le(bytes, at.central[0] + CEN_INTERNAL, 2) & 1, 1u) << "zip marks the text entry";
    ASSERT_EQ(le(bytes, at.central[1] + CEN_INTERNAL, 2) & 1, 0u);

    ProcessResult r = sfx.run({"-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(tested("text.txt") + tested("noise.bin"))) << r.out;

    // PRINT to a file with DOS translation: each LF of text.txt becomes CR LF, noise.bin's bytes
    // pass through unchanged, and the entries are appended in order.
    r = sfx.run({"-print=dos.out", "-translate=dos"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::string dos;
    for (int i = 0; i < 2000; ++i) dos += "line " + std::to_string(i) + "\r\n";
    EXPECT_TRUE(readFile(sfx.workDir() + "/dos.out") == dos + binary) << "text translated, binary unchanged";
}

// A text entry (internal attribute bit 0 set by hand: zip sets it only on deflated entries) and a
// binary one with the same bytes.
class ConsoleCommand : public SharedSfx<ConsoleCommand> {
public:
    static constexpr const char* DATA = "a\r\nb\rc\n";
    static Sfx* make() {
        Sfx* made = new Sfx({{"text.txt", DATA}, {"bin.dat", DATA}}, {"-0"});
        std::string bytes = made->bytes();
        // Sets internal attributes to 1 in the first central header only, which makes text.txt the
        // text entry and leaves bin.dat binary.
        putLe(bytes, parse(bytes).central[0] + CEN_INTERNAL, 2, 1);
        made->setBytes(bytes);
        return made;
    }
};

struct Shown {
    std::vector<std::string> args;
    std::string textShown;  // how text.txt appears; bin.dat always appears untranslated
};

// The console line ends at every LF with CR LF; a CR alone stays a CR.
const Shown SHOWN[] = {
    {{}, "a\r\r\nb\rc\r\n"},
    {{"-translate=unix"}, "a\r\nb\r\nc\r\n"},
    {{"-translate=dos"}, "a\r\r\nb\r\r\nc\r\r\n"},
    {{"-translate"}, "a\r\r\nb\r\r\nc\r\r\n"},
    {{"-translate=mac"}, "a\rb\rc\r"},
    {{"-translate=unix", "--translate"}, "a\r\r\nb\rc\r\n"},
};

TEST_F(ConsoleCommand, ShowsTheDataTranslatingTextEntriesOnly) {
    for (const Shown& s : SHOWN) {
        std::vector<std::string> args = {"-console"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        // args.back() names the case in the trace; for the default row it is -console itself.
        SCOPED_TRACE(args.back());
        ProcessResult r = sfx->run(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Each entry's data is followed by the end of its status line.
        EXPECT_TRUE(r.out.ends_with(header(*sfx, "Extracting") + "   Extracting: text.txt  (contents):\r\n\r\n" +
                                    s.textShown + "\r\n" +
                                    "   Extracting: bin.dat  (contents):\r\n\r\na\r\r\nb\rc\r\n\r\n"))
            << r.out;
    }
    // CONSOLE writes no file.
    EXPECT_TRUE(emptyDirectory(sfx->workDir()));
}

TEST_F(ConsoleCommand, SilentStillShowsTheData) {
    // -silent drops the banner and the status lines, so the output is bin.dat's data alone, with
    // each LF shown as CR LF.
    ProcessResult r = sfx->run({"-console", "-silent", "bin.dat"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "a\r\r\nb\rc\r\n");
}

TEST(PrintCommand, AppendsEntryAfterEntryToTheDevice) {
    Sfx sfx({{"a.txt", "alpha\n"}, {"b.bin", std::string("\0\1\2\r\n", 5)}}, {"-0"});
    // Two runs: the device is appended to, not truncated, so printer.out ends up holding both
    // entries twice.
    for (int run = 1; run <= 2; ++run) {
        ProcessResult r = sfx.run({"-print=printer.out"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(r.out.ends_with(header(sfx, "Extracting") + "   Extracting: a.txt  <to printer.out>\r\n"
                                                                "   Extracting: b.bin  <to printer.out>\r\n"))
            << r.out;
    }
    const std::string once = "alpha\n" + std::string("\0\1\2\r\n", 5);
    EXPECT_EQ(readFile(sfx.workDir() + "/printer.out"), once + once);
}

TEST(PrintCommand, MissingPrintDeviceIsE16) {
    // The test expects opening the device to fail, so it is skipped where /dev/lp8 exists.
    if (fs::exists("/dev/lp8")) GTEST_SKIP() << "/dev/lp8 exists here";
    Sfx sfx({{"a.txt", "alpha\n"}}, {"-0"});
    ProcessResult r = sfx.run({"-print=LPT9"});
    // Exit status 16 goes with the E16 message, and nothing is extracted.
    EXPECT_EQ(r.exitStatus, 16);
    EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E16) Can't open for write access, file: LPT9\r\n");
    EXPECT_TRUE(emptyDirectory(sfx.workDir()));
}

// The traditional ZIP cipher, written here as an independent peer so that tests can re-encrypt entries.
class PeerCipher {
public:
    // Builds the CRC-32 table, then feeds each password byte through the key update, so the keys
    // start from the password before any data.
    explicit PeerCipher(const std::string& password) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table_[n] = c;
        }
        for (char c : password) update(static_cast<uint8_t>(c));
    }
    uint8_t decrypt(uint8_t c) {
        // Decryption moves the keys with the plain byte it produces, and encryption with the plain
        // byte it was given, so both sides stay in step.
        uint8_t p = c ^ stream();
        update(p);
        return p;
    }
    uint8_t encrypt(uint8_t p) {
        uint8_t c = p ^ stream();
        update(p);
        return c;
    }

private:
    uint32_t crc(uint32_t reg, uint8_t b) const { return table_[(reg ^ b) & 0xFF] ^ (reg >> 8); }
    uint8_t stream() const {
        // The keystream byte comes from the low 16 bits of the third key, with bit 1 forced on.
        uint32_t t = (keys_[2] & 0xFFFF) | 2;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    void update(uint8_t p) {
        keys_[0] = crc(keys_[0], p);
        // keys_[1] takes in the low byte of keys_[0] through a linear congruential step, and
        // keys_[2] takes in the top byte of keys_[1].
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
    }
    std::array<uint32_t, 256> table_{};
    // The fixed starting keys, before any password byte is fed in.
    std::array<uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

// Decrypts the 12-byte header of an entry and answers its last byte.
uint8_t checkByte(const std::string& bytes, const Layout& at, std::size_t index, const std::string& password) {
    PeerCipher cipher(password);
    std::size_t data = at.dataOffset(bytes, index);
    uint8_t last = 0;
    // All 12 header bytes must be decrypted in order, because each one moves the keys; only the
    // last is returned.
    for (std::size_t i = 0; i < 12; ++i) last = cipher.decrypt(static_cast<uint8_t>(bytes[data + i]));
    return last;
}

class Encrypted : public SharedSfx<Encrypted> {
public:
    static Sfx* make() { return makeThreeEncryptedEntries(); }
};

TEST_F(Encrypted, RightPasswordDecryptsEntriesWithADataDescriptor) {
    const std::string bytes = sfx->bytes();
    const Layout at = parse(bytes);
    for (std::size_t i = 0; i < 3; ++i) {
        // 0x0008 is bit 3 of the general purpose flags.
        ASSERT_TRUE(le(bytes, at.central[i] + CEN_FLAGS, 2) & 0x0008) << "zip -P sets the descriptor flag";
        // With a descriptor, the check byte is the high byte of the DOS time; this is asserted
        // before the stub runs.
        ASSERT_EQ(checkByte(bytes, at, i, "secret"), le(bytes, at.central[i] + CEN_TIME, 2) >> 8);
    }
    ProcessResult r = sfx->run({"-test", "-password=secret"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\x04 Decrypting Encrypted files\r\n" + header(*sfx, "Testing") + tested("a.txt") +
                                tested("b.txt") + tested("c.txt")))
        << r.out;
    r = sfx->run({"-password=secret"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(sfx->workDir() + "/c.txt"), "charlie\n");
    // Empties the work directory so that later tests on this archive start with no files.
    for (const auto& e : fs::directory_iterator(sfx->workDir())) fs::remove_all(e.path());
}

TEST_F(Encrypted, WrongPasswordWarnsForEveryEntry) {
    // zip's encryption header is random; pick a wrong password whose check byte misses for all three.
    const std::string bytes = sfx->bytes();
    const Layout at = parse(bytes);
    std::string wrong;
    // Tries wrong0, wrong1 and so on until one candidate's check byte differs from the time byte
    // of all three entries; any single candidate matches a given entry with a chance of about 1 in
    // 256.
    for (int n = 0; wrong.empty(); ++n) {
        std::string candidate = "wrong" + std::to_string(n);
        bool missesAll = true;
        for (std::size_t i = 0; i < 3; ++i)
            missesAll = missesAll && checkByte(bytes, at, i, candidate) != le(bytes, at.central[i] + CEN_TIME, 2) >> 8;
        if (missesAll) wrong = candidate;
    }
    ProcessResult r = sfx->run({"-test", "-password=" + wrong});
    // One W20 per entry, and with every entry refused, E9 follows with its exit status 9.
    EXPECT_EQ(r.exitStatus, 9);
    EXPECT_EQ(r.err,
              "TAVRO: (W20) Warning! Incorrect password for file: a.txt\r\n"
              "TAVRO: (W20) Warning! Incorrect password for file: b.txt\r\n"
              "TAVRO: (W20) Warning! Incorrect password for file: c.txt\r\n"
              "\r\n\r\nTAVRO: (E9) No file(s) found\r\n");
}

TEST_F(Encrypted, WithoutADataDescriptorTheCheckByteIsTheCrcs) {
    // Re-encrypt entry b.txt with the high byte of its CRC as the check byte, and clear the descriptor
    // flag in both headers (the local header then has to carry the CRC as well).
    const std::string good = sfx->bytes();
    std::string bytes = good;
    const Layout at = parse(bytes);
    const std::size_t b = at.entry("b.txt");
    const std::size_t data = at.dataOffset(bytes, b);
    const uint32_t crc = le(bytes, at.central[b] + CEN_CRC, 4);
    const std::size_t length = le(bytes, at.central[b] + CEN_COMPRESSED, 4);
    PeerCipher decrypt("secret");
    std::string plain;
    for (std::size_t i = 0; i < length; ++i)
        plain += static_cast<char>(decrypt.decrypt(static_cast<uint8_t>(bytes[data + i])));
    // The first 12 plain bytes are the encryption header; the rest is b.txt stored.
    ASSERT_EQ(plain.substr(12), "bravo\n");
    // Byte 11, the last byte of the header, becomes the check byte: the top byte of the CRC.
    plain[11] = static_cast<char>(crc >> 24);
    PeerCipher encrypt("secret");
    // A fresh cipher from the same password encrypts every byte again, because changing one plain
    // byte changes the keys for every byte after it.
    for (std::size_t i = 0; i < length; ++i)
        bytes[data + i] = static_cast<char>(encrypt.encrypt(static_cast<uint8_t>(plain[i])));
    // 0x0001 keeps only the encryption bit, which clears bit 3 in both headers.
    putLe(bytes, at.central[b] + CEN_FLAGS, 2, 0x0001);
    putLe(bytes, at.local[b] + LOC_FLAGS, 2, 0x0001);
    // Without a descriptor, the local header has to carry the CRC itself.
    putLe(bytes, at.local[b] + LOC_CRC, 4, crc);
    sfx->setBytes(bytes);
    ProcessResult r = sfx->run({"-test", "-password=secret", "b.txt"});

    // The same entry still flagged for a descriptor is checked against its time and refused.
    std::string flagged = bytes;
    // 0x0009 sets bit 3 again over the same data, so the check byte is compared with the time
    // instead.
    putLe(flagged, at.central[b] + CEN_FLAGS, 2, 0x0009);
    // If the CRC's top byte happens to equal the time's, the flagged copy would pass, so refused
    // is checked only when they differ.
    const bool timeMatches = (crc >> 24) == (le(bytes, at.central[b] + CEN_TIME, 2) >> 8);
    sfx->setBytes(flagged);
    ProcessResult refused = sfx->run({"-test", "-password=secret", "b.txt"});
    // The original bytes are restored before any expectation, so a failing check still leaves the
    // archive as made for the other tests.
    sfx->setBytes(good);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(tested("b.txt"))) << r.out;
    if (!timeMatches) {
        EXPECT_EQ(refused.err,
                  "TAVRO: (W20) Warning! Incorrect password for file: b.txt\r\n"
                  "\r\n\r\nTAVRO: (E9) No file(s) found\r\n");
    }
}

}  // namespace
