// The program checks its whole file against the integrity record and the signature before it shows or
// writes anything of the archive: files cut short, changed, lengthened or signed by another key are refused
// with nothing extracted, no log made and no program run. The sealed files are made by hand
// (support/sealed_sfx.h) around an archive of Info-ZIP zip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "format/config_block.h"
#include "format/integrity_record.h"
#include "format/little_endian.h"
#include "format/minisign_text.h"
#include "support/config_block_writer.h"
#include "support/sealed_sfx.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_sfx.h"

namespace {

namespace fs = std::filesystem;
using zipfx::SealedLayout;
using zipfx::SealOptions;

std::string keyIdText(const MinisignPublicKey& key) {
    char text[2 * MINISIGN_KEY_ID_SIZE + 1];
    formatKeyId(key.keyId, text);
    return text;
}

std::string keyLine(const MinisignPublicKey& key) {
    char text[PUBLIC_KEY_TEXT_SIZE + 1];
    formatPublicKey(key, text);
    return text;
}

std::string errorLine(int code, const std::string& text) {
    return "TAVRO: (E" + std::to_string(code) + ") " + text + "\r\n";
}

// Standard output holds the program's banner alone: no header, no line about the archive.
bool showsNothingOfTheArchive(const std::string& out) {
    return out.find("Extracting") == std::string::npos && out.find("Testing") == std::string::npos &&
           out.find("Sign") == std::string::npos;
}

// A scratch directory with a small archive of zip, and the sealed files made of it.
class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
        fs::create_directories(dir.file("src"));
        zip = zipfx::twoSmallEntries(TempDir{}, "in.zip");
        fs::create_directories(out());
    }

    std::string out() const { return dir.file("out"); }
    std::string sfxPath() const { return dir.file("test.sfx"); }

    std::string make(const SealOptions& options, SealedLayout* where = nullptr,
                     const std::string& stub = stubUnderTest()) {
        return zipfx::sealedSfx(readFile(stub), zip, options, where);
    }
    // The file the builder makes of the archive with builderOptions, and where its parts stand.
    std::string build(const std::vector<std::string>& builderOptions, SealedLayout* where,
                      const std::string& stub = stubUnderTest()) {
        fs::create_directories(dir.file("built"));
        const std::string zipPath = dir.write("built/in.zip", zip);
        const std::string made = dir.file("built/out.sfx");
        fs::remove(made);
        std::vector<std::string> argv = {TAVRO_MKSFX_PATH, "--stub", stub};
        argv.insert(argv.end(), builderOptions.begin(), builderOptions.end());
        argv.insert(argv.end(), {zipPath, made});
        zipfx::mustRun(argv);
        const std::string bytes = readFile(made);
        *where = builtLayout(bytes, fs::file_size(stub));
        return bytes;
    }

    // The builder puts the block at the first multiple of the record's size after the stub; the integrity
    // item is found among the block's items, the archive follows the block, the record's tail ends the file.
    static SealedLayout builtLayout(const std::string& bytes, std::size_t stubSize) {
        SealedLayout at;
        at.stubEnd = stubSize;
        at.blockStart = (stubSize + CONFIG_RECORD_SIZE - 1) / CONFIG_RECORD_SIZE * CONFIG_RECORD_SIZE;
        const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
        uint8_t lengthField[4];
        std::memcpy(lengthField, raw + at.blockStart + 8, 4);
        descrambleConfig(lengthField, 4, at.blockStart + 8);
        const uint32_t blockLength = readLe32(lengthField);
        const std::size_t blockAt = at.blockStart + CONFIG_RECORD_SIZE;
        std::vector<uint8_t> block(raw + blockAt, raw + blockAt + blockLength);
        descrambleConfig(block.data(), block.size(), blockAt);
        bool isSigned = false;
        ConfigItemReader reader(block.data(), blockLength, false);
        ConfigItem item;
        while (reader.next(&item) == ConfigStep::Item) {
            if (item.tag != CONFIG_INTEGRITY_TAG) continue;
            at.item = blockAt + static_cast<std::size_t>(item.content.bytes - block.data());
            isSigned = readLe16(item.content.bytes + 2) & INTEGRITY_SIGNED;
        }
        EXPECT_NE(at.item, 0u) << "the builder wrote no integrity item";
        at.archiveStart = blockAt + blockLength;
        at.archive = zipfx::parse(bytes);
        at.endRecord = at.archive.endRecord;
        at.size = bytes.size();
        at.trailer = at.size - (isSigned ? SIGNATURE_TRAILER_SIZE : 0);
        at.seal = at.size - sealedTailSize(isSigned);
        return at;
    }
    void install(const std::string& bytes) const {
        writeFile(sfxPath(), bytes);
        ::chmod(sfxPath().c_str(), 0755);
    }
    ProcessResult run(const std::vector<std::string>& args = {},
                      const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        return runSfx(sfxPath(), args, out(), env);
    }
    std::vector<std::string> written() const { return listTree(out()); }

    TempDir dir;
    std::string zip;
};

TEST_F(Trust, SoundFileExtractsAndTestsAndShowsNoRecordInItsComment) {
    SealOptions options;
    options.comment = "Publisher's note";
    install(make(options));
    ProcessResult r = run({"-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Publisher's note"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TAVRO integrity"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Signed"), std::string::npos) << r.out;
    r = run();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(describeTree(out()), (std::vector<std::string>{"a.txt = " + std::string(300, 'a'), "b.txt = b\n"}));
}

TEST_F(Trust, CutFilesAreRefusedBeforeAnythingIsWritten) {
    SealedLayout at;
    const std::string whole = build({}, &at);
    const std::string name = sfxPath();
    const std::string incomplete = "File incomplete: " + name + " has ";
    // Cut before the record's item, the file has no record left: it ends as a file without one whose
    // archive is gone (or, cut inside the program's code, does not even start).
    struct Case {
        const char* place;
        std::size_t length;
        bool recordLeft;
    };
    const Case cases[] = {
        {"inside the stub", at.stubEnd / 2, false},
        {"at the end of the stub", at.stubEnd, false},
        {"inside the block", at.item + 3, false},
        {"right after the block", at.archiveStart, true},
        {"inside the first entry's data", at.archive.local[0] + 40, true},
        {"inside the directory", at.archive.central[1] + 10, true},
        {"inside the end record", at.endRecord + 10, true},
        {"right before the seal", at.seal, true},
        {"inside the seal", at.seal + SEAL_SIZE / 2, true},
        {"one byte short", at.size - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        install(whole.substr(0, c.length));
        ProcessResult r = run();
        EXPECT_EQ(written(), std::vector<std::string>{});
        if (c.recordLeft) {
            EXPECT_EQ(r.exitStatus, 20) << r.err;
            EXPECT_NE(r.err.find(errorLine(20, incomplete + std::to_string(c.length) + " of " +
                                                   std::to_string(at.size) + " bytes; download it again")),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(showsNothingOfTheArchive(r.out)) << r.out;
        } else {
            EXPECT_NE(r.exitStatus, 0) << r.err;
        }
    }
}

// Under every command that reads the archive; the screens that do not read it still show.
TEST_F(Trust, AppendedBytesAreRefusedByEveryCommandThatReadsTheArchive) {
    SealedLayout at;
    const std::string whole = build({}, &at);
    const std::string printed = dir.file("printed");
    const std::vector<std::vector<std::string>> commands = {
        {}, {"-test"}, {"-console"}, {"-print=" + printed}, {"-extract=freshen", "a.txt"}};
    for (const std::string& more : {std::string("\n"), std::string(5000, 'x')}) {
        install(whole + more);
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command.empty() ? "extract" : command[0]);
            ProcessResult r = run(command);
            EXPECT_EQ(r.exitStatus, 21) << r.err;
            EXPECT_NE(r.err.find(errorLine(21, "File damaged: " + sfxPath() + " has " +
                                                   std::to_string(at.size + more.size()) + " bytes, " +
                                                   std::to_string(at.size) + " expected; download it again")),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(showsNothingOfTheArchive(r.out)) << r.out;
            EXPECT_EQ(written(), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(printed));
        }
        EXPECT_EQ(run({"-license"}).exitStatus, 0);
        const ProcessResult help = run({"-help"});
        EXPECT_NE(help.out.find("Usage: "), std::string::npos);
        EXPECT_EQ(help.err.find("File damaged"), std::string::npos);
    }
}

// One byte changed anywhere gives E21 before a file is written; the log the block asks for is not made and
// the program it names does not run. Inside the stub's code a change may stop the program before its check:
// there it only must write nothing.
TEST_F(Trust, EveryChangedByteIsRefusedBeforeAnythingIsWritten) {
    // The small stub alone: the other stubs read their files the same way.
    if (std::string(stubUnderTest()) != TAVRO_SFX_PATH) GTEST_SKIP() << "run with the small stub only";
    const std::string marker = dir.file("ran");
    const std::string script = dir.write("run.sh", "#!/bin/sh\ntouch '" + marker + "'\n");
    ::chmod(script.c_str(), 0755);
    const std::string key = dir.file("publisher");
    zipfx::mustRun({TAVRO_MKSFX_PATH, "--new-key", key});
    SealedLayout at;
    const std::string whole =
        build({"--sign", key + ".key", "--error-log", "--run", script, "--run-unattended"}, &at, TAVRO_SFX_PATH);

    // The untouched file extracts, logs and runs its program: the refusals below are the check's.
    install(whole);
    ProcessResult r = run();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(marker));
    ASSERT_TRUE(fs::exists(out() + "/tverrlog.txt"));
    fs::remove_all(out());
    fs::create_directories(out());
    fs::remove(marker);

    struct Region {
        const char* name;
        std::size_t begin, end;
    };
    const Region regions[] = {
        {"stub", 0, at.stubEnd},
        {"block", at.stubEnd, at.archiveStart},
        {"entry data", at.archive.local[0], at.archive.central[0]},
        {"directory", at.archive.central[0], at.endRecord},
        {"end record", at.endRecord, at.seal},
        {"seal", at.seal, at.trailer},
        {"trailer", at.trailer, at.size},
    };
    const std::string damaged = errorLine(21, "File damaged: " + sfxPath() +
                                                  " does not match its integrity record; "
                                                  "download it again");
    std::mt19937 random(20261214);
    int stubStops = 0, stubChanges = 0;
    for (int i = 0; i < 1000; ++i) {
        const Region& region = regions[static_cast<std::size_t>(i) % std::size(regions)];
        const std::size_t offset = region.begin + random() % (region.end - region.begin);
        const auto change = static_cast<char>(1 + random() % 255);
        std::string bytes = whole;
        bytes[offset] = static_cast<char>(bytes[offset] ^ change);
        install(bytes);
        ProcessResult changed = run();
        const bool refused = changed.exitStatus == 21 && changed.err.find(damaged) != std::string::npos &&
                             showsNothingOfTheArchive(changed.out);
        const bool stub = region.begin == 0;
        stubChanges += stub;
        if (stub && !refused) ++stubStops;
        if (!stub) {
            EXPECT_TRUE(refused) << region.name << " byte " << offset << ": " << changed.exitStatus << changed.err;
        }
        EXPECT_EQ(written(), std::vector<std::string>{}) << region.name << " byte " << offset;
        EXPECT_FALSE(fs::exists(marker)) << region.name << " byte " << offset;
        if (!written().empty()) {
            fs::remove_all(out());
            fs::create_directories(out());
        }
        fs::remove(marker);
    }
    std::cout << "[ stub    ] " << stubStops << " of " << stubChanges
              << " changes inside the stub stopped it before its check\n";
    RecordProperty("stub_changes_stopping_before_check", stubStops);
}

TEST_F(Trust, ASignedFileNamesItsSignerAndAKeyMustHaveSignedIt) {
    SigningKey key = makeSigningKey(1), other = makeSigningKey(2);
    SealOptions options;
    options.key = &key;
    options.trustedComment = "timestamp:1765000000\tfile:test.sfx\thashed";
    SealedLayout at;
    const std::string signedFile = make(options, &at);
    const std::string id = keyIdText(key.publicKey);
    const std::string pub = dir.write(
        "publisher.pub", "untrusted comment: minisign public key " + id + "\n" + keyLine(key.publicKey) + "\n");
    install(signedFile);

    // Without a key: the signer's id and key, to compare with the publisher's.
    ProcessResult r = run({"-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Right after the header, the comment's tabs shown as other archive text shows them.
    EXPECT_NE(r.out.find("Testing archive: " + sfxPath() + "\r\nSigned by key " + id + " (" + keyLine(key.publicKey) +
                         "): compare it with the publisher's key, or give that key with -key=KEY\r\n"
                         "Signed comment: timestamp:1765000000\\x09file:test.sfx\\x09hashed\r\n"),
              std::string::npos)
        << r.out;
    // SILENT quiets them with the header.
    ProcessResult quiet = run({"-test", "-silent"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(r.out.find("untrusted comment"), std::string::npos) << r.out;

    // The right key, as the option's Base64 line or .pub file, or in the environment.
    struct Given {
        const char* how;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Given right[] = {
        {"option, Base64 line", {"-key=" + keyLine(key.publicKey)}, {}},
        {"option, .pub file", {"-k=" + pub}, {}},
        {"environment, .pub file", {}, {{"TAVRO_PUBLIC_KEY", pub}}},
        {"environment, Base64 line", {}, {{"TAVRO_PUBLIC_KEY", keyLine(key.publicKey)}}},
        {"the option wins", {"-key=" + pub}, {{"TAVRO_PUBLIC_KEY", keyLine(other.publicKey)}}},
    };
    for (const Given& g : right) {
        SCOPED_TRACE(g.how);
        fs::remove_all(out());
        fs::create_directories(out());
        ProcessResult ok = run(g.args, g.env);
        EXPECT_EQ(ok.exitStatus, 0) << ok.err;
        EXPECT_NE(ok.out.find("\r\nSignature verified: key " + id + "\r\n"), std::string::npos) << ok.out;
        EXPECT_EQ(written().size(), 2u);
    }

    // Refusals, each with nothing written.
    MinisignPublicKey sameIdOtherKey = other.publicKey;
    std::memcpy(sameIdOtherKey.keyId, key.publicKey.keyId, MINISIGN_KEY_ID_SIZE);
    std::string changedTrailer = signedFile;
    changedTrailer[at.trailer + 100] ^= 0x01;
    const std::string unsignedFile = make({});
    struct Refused {
        const char* how;
        const std::string* file;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
        std::string detail;
    };
    const std::string otherId = keyIdText(other.publicKey);
    const std::string longPub = dir.write("long.pub", readFile(pub) + std::string(4096, '\n'));
    const Refused refused[] = {
        {"another key",
         &signedFile,
         {"-key=" + keyLine(other.publicKey)},
         {},
         22,
         "Signature check failed: " + sfxPath() + " is signed by key " + id + ", not by key " + otherId},
        {"another key in the environment",
         &signedFile,
         {},
         {{"TAVRO_PUBLIC_KEY", keyLine(other.publicKey)}},
         22,
         "Signature check failed: " + sfxPath() + " is signed by key " + id + ", not by key " + otherId},
        {"the signer's id with another key",
         &signedFile,
         {"-key=" + keyLine(sameIdOtherKey)},
         {},
         22,
         "Signature check failed: the signature of " + sfxPath() + " does not match key " + id},
        {"a file that is not signed",
         &unsignedFile,
         {"-key=" + pub},
         {},
         22,
         "Signature check failed: " + sfxPath() + " is not signed"},
        {"a changed trailer byte",
         &changedTrailer,
         {"-key=" + pub},
         {},
         21,
         "File damaged: " + sfxPath() + " does not match its integrity record; download it again"},
        {"a changed trailer byte, no key",
         &changedTrailer,
         {},
         {},
         21,
         "File damaged: " + sfxPath() + " does not match its integrity record; download it again"},
        {"no key in the value",
         &signedFile,
         {"-key=RWQnotakey"},
         {},
         22,
         "Signature check failed: no minisign public key in RWQnotakey"},
        {"no key in the file",
         &signedFile,
         {},
         {{"TAVRO_PUBLIC_KEY", dir.file("src")}},
         22,
         "Signature check failed: no minisign public key in " + dir.file("src")},
        // The right key, but in a file longer than any key file: it is not read.
        {"a key file past 4 KiB",
         &signedFile,
         {"-key=" + longPub},
         {},
         22,
         "Signature check failed: no minisign public key in " + longPub},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.how);
        fs::remove_all(out());
        fs::create_directories(out());
        install(*c.file);
        ProcessResult no = run(c.args, c.env);
        EXPECT_EQ(no.exitStatus, c.status) << no.err;
        EXPECT_NE(no.err.find(errorLine(c.status, c.detail)), std::string::npos) << no.err;
        EXPECT_TRUE(showsNothingOfTheArchive(no.out)) << no.out;
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

// The file's name in the message is shown as other names from outside are: no control reaches the terminal.
TEST_F(Trust, TheFileNameInTheMessageIsShownSafely) {
    const std::string hostile = dir.file("caf\xC3\xA9\x1B[31m.sfx");
    writeFile(hostile, make({}) + "more");
    ::chmod(hostile.c_str(), 0755);
    ProcessResult r = runSfx(hostile, {}, out());
    EXPECT_EQ(r.exitStatus, 21);
    EXPECT_NE(r.err.find("TAVRO: (E21) File damaged: " + dir.file("caf\xC3\xA9")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
    EXPECT_EQ(written(), std::vector<std::string>{});
}

// A split set is checked over every part in order: the record stands in the program file's block and at
// the end of the last part. A part missing makes it incomplete; a byte changed in any part, damaged.
TEST_F(Trust, ASplitSetIsCheckedOverEveryPart) {
    fs::create_directories(dir.file("tree"));
    fs::create_directories(dir.file("in"));
    fs::create_directories(dir.file("made"));
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        writeFile(dir.file("tree/" + names.back()), zipfx::noise(60000, static_cast<uint32_t>(i + 1)));
    }
    zipfx::mustRun({"zip", "-q", "-X", "-r", "../whole.zip", "."}, {.cwd = dir.file("tree")});
    zipfx::mustRun({"zip", "-q", "-s", "64k", "whole.zip", "--out", "in/set.zip"}, {.cwd = dir.path()});
    zipfx::mustRun({TAVRO_MKSFX_PATH, "--stub", stubUnderTest(), dir.file("in/set.zip"), dir.file("made/test.sfx")});
    const std::vector<std::string> suffixes = {"", ".z02", ".zip"};
    std::vector<std::string> built;
    for (const std::string& suffix : suffixes) built.push_back(readFile(dir.file("made/test.sfx" + suffix)));
    ASSERT_FALSE(fs::exists(dir.file("made/test.sfx.z03")));
    // The builder seals the set it joins.
    const std::vector<std::string> parts = built;
    std::size_t size = 0;
    for (const std::string& part : parts) size += part.size();

    auto installSet = [&](const std::vector<std::string>& set) {
        for (std::size_t i = 0; i < suffixes.size(); ++i) {
            fs::remove(sfxPath() + suffixes[i]);
            if (!set[i].empty()) writeFile(sfxPath() + suffixes[i], set[i]);
        }
        ::chmod(sfxPath().c_str(), 0755);
    };
    installSet(parts);
    ProcessResult r = run({"-test"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    r = run();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(written(), names);
    fs::remove_all(out());
    fs::create_directories(out());

    for (std::size_t missing : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("part " + std::to_string(missing + 1) + " missing");
        std::vector<std::string> set = parts;
        set[missing].clear();
        installSet(set);
        r = run();
        EXPECT_EQ(r.exitStatus, 20) << r.err;
        EXPECT_NE(r.err.find(errorLine(20, "File incomplete: " + sfxPath() + " has " +
                                               std::to_string(size - parts[missing].size()) + " of " +
                                               std::to_string(size) + " bytes; download it again")),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
    for (std::size_t changed = 0; changed < parts.size(); ++changed) {
        SCOPED_TRACE("a byte of part " + std::to_string(changed + 1) + " changed");
        std::vector<std::string> set = parts;
        set[changed][set[changed].size() - 2000] ^= 0x10;
        installSet(set);
        r = run();
        EXPECT_EQ(r.exitStatus, 21) << r.err;
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

// A file made before records existed runs as it always did; with a key it is refused as not signed. (Any
// stub: the file carries no block.)
TEST(TrustWithoutRecord, RunsAsBeforeButNotWithAKey) {
    zipfx::Sfx plain({{"a.txt", "alpha\n"}}, {});
    EXPECT_EQ(plain.run({}).exitStatus, 0);
    EXPECT_TRUE(fs::exists(plain.workDir() + "/a.txt"));
    fs::remove(plain.workDir() + "/a.txt");
    ProcessResult r = plain.run({}, {.env = {{"TAVRO_PUBLIC_KEY", keyLine(makeSigningKey(3).publicKey)}}});
    EXPECT_EQ(r.exitStatus, 22);
    EXPECT_NE(r.err.find(errorLine(22, "Signature check failed: " + plain.path() + " is not signed")),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(plain.workDir() + "/a.txt"));
}

}  // namespace
