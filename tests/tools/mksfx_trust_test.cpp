// The builder's integrity record and minisign signatures end to end: every kind of file it makes passes the
// check the program runs (checkTrust, called here on the written files) and stays a ZIP archive that zip, unzip
// and 7-Zip accept; stock minisign verifies what it signs and signs with the keys it makes; --verify names what
// is wrong with a file as the program does.
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include "config_block_reading.h"
#include "input_file.h"
#include "part_files_source.h"
#include "split_set.h"

#include "format/integrity_record.h"
#include "format/trust_check.h"
#include "format/zip_format.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zipfx::le;

ProcessResult mksfx(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TAVRO_MKSFX_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {.cwd = dir.path()});
}

bool onPath(const std::string& program) { return runProcess({"sh", "-c", "command -v " + program}).exitStatus == 0; }

// A tree with compressible text and bytes that do not compress, zipped by Info-ZIP zip as dir/in.zip.
void makeTree(const TempDir& dir) {
    dir.directory("tree");
    dir.directory("tree/sub");
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the text\n";
    dir.write("tree/sub/text.txt", text);
    dir.write("tree/noise.bin", zipfx::noise(150000, 7));
    dir.write("tree/setup.sh", "#!/bin/sh\necho installed\n");
    zipfx::mustRun({"zip", "-q", "-r", "../in.zip", "."}, {.cwd = dir.file("tree")});
}

// The parts of the made file: the program file, then those its name gives the later parts, while they exist.
std::vector<std::string> partsOf(const std::string& output) {
    std::vector<std::string> parts{output};
    for (std::uint32_t part = 2;; ++part) {
        if (fileExists(mksfx::outputPartPath(output, part, false))) {
            parts.push_back(mksfx::outputPartPath(output, part, false));
            continue;
        }
        if (fileExists(mksfx::outputPartPath(output, part, true)))
            parts.push_back(mksfx::outputPartPath(output, part, true));
        return parts;
    }
}

// The program's check of the written parts against the item in the program file's configuration block.
TrustReport checkWritten(const std::string& output, const MinisignPublicKey* key = nullptr) {
    std::vector<mksfx::PartFile> files;
    for (const std::string& part : partsOf(output)) files.push_back({part, fs::file_size(part)});
    const std::optional<std::string> item = mksfx::integrityItemOf(mksfx::findConfigBlock(mksfx::InputFile(output)));
    mksfx::PartFilesSource source(std::move(files));
    return checkTrust(source, source.length(), item ? reinterpret_cast<const std::uint8_t*>(item->data()) : nullptr,
                      item ? item->size() : 0, key);
}

MinisignPublicKey publicKeyFile(const std::string& path) {
    const std::string text = readFile(path);
    MinisignPublicKey key;
    EXPECT_TRUE(parsePublicKey(text.data(), text.size(), &key)) << text;
    return key;
}

// The archive comment of the last part, as the end record gives it.
std::string archiveComment(const std::string& lastPart) {
    const std::string bytes = readFile(lastPart);
    for (std::size_t at = bytes.size() - zip_format::END_RECORD_SIZE + 1; at-- > 0;)
        if (le(bytes, at, 4) == zip_format::zipSignature(zip_format::END_RECORD_KIND) &&
            at + zip_format::END_RECORD_SIZE + le(bytes, at + zip_format::END_COMMENT_LENGTH, 2) == bytes.size())
            return bytes.substr(at + zip_format::END_RECORD_SIZE);
    ADD_FAILURE() << lastPart << ": no end record";
    return {};
}

// unzip -t and zip -T take a single file; 7-Zip reads a set when its parts also go by zip -s's names.
void expectZipToolsAccept(const TempDir& dir, const std::string& output) {
    const std::vector<std::string> parts = partsOf(output);
    if (parts.size() == 1) {
        ProcessResult test = runProcess({"unzip", "-t", output});
        EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
        EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
        // zip takes a name without ".zip" for one to which it adds it.
        const std::string named = output + "-copy.zip";
        fs::create_symlink(output, named);
        ProcessResult zipTest = runProcess({"zip", "-T", named});
        EXPECT_EQ(zipTest.exitStatus, 0) << zipTest.out << zipTest.err;
    }
    if (!onPath("7zz")) return;
    const std::string view = dir.directory("seven-" + fs::path(output).filename().string());
    for (std::size_t part = 0; part < parts.size(); ++part) {
        const std::string number = (part + 1 < 10 ? ".z0" : ".z") + std::to_string(part + 1);
        fs::create_symlink(parts[part], view + "/set" + (part + 1 == parts.size() ? std::string(".zip") : number));
    }
    ProcessResult seven = runProcess({"7zz", "t", "set.zip"}, {.cwd = view});
    EXPECT_EQ(seven.exitStatus, 0) << seven.out << seven.err;
    EXPECT_NE(seven.out.find("Everything is Ok"), std::string::npos) << seven.out;
}

TEST(MksfxTrust, EveryKindOfOutputIsSealedAndStaysAnArchiveZipToolsAccept) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    // An archive with its own comment, and a split set of zip -s.
    zipfx::mustRun({"zip", "-q", "-r", "-z", "commented.zip", "tree"},
                   {.cwd = dir.path(), .stdinData = "Our own comment\n"});
    dir.directory("zs");
    zipfx::mustRun({"zip", "-q", "-r", "-s", "64k", "zs/set.zip", "tree"}, {.cwd = dir.path()});
    ASSERT_EQ(mksfx(dir, {"--new-key", "signer"}).exitStatus, 0);
    const MinisignPublicKey signer = publicKeyFile(dir.file("signer.pub"));

    struct Case {
        const char* name;
        std::vector<std::string> options;  // before the input and the output
        const char* input;
        std::size_t parts;  // 0: more than one
        bool isSigned;
    };
    const Case cases[] = {
        {"archive, default options", {}, "in.zip", 1, false},
        {"archive with --run and --error-log", {"--run", "%0setup.sh", "--error-log"}, "in.zip", 1, false},
        {"archive with authenticity marks", {"--authenticity", "ACME 1.0", "--serial", "5"}, "in.zip", 1, false},
        {"archive with its own comment", {}, "commented.zip", 1, false},
        {"folder", {"--mtime", "1700000000"}, "tree", 1, false},
        {"folder, run unattended", {"--run", "%0setup.sh", "--run-unattended"}, "tree", 1, false},
        {"--split set", {"--split", "64k"}, "in.zip", 0, false},
        {"zip -s set", {}, "zs/set.zip", 0, false},
        {"archive, signed", {"--sign", "signer.key"}, "in.zip", 1, true},
        {"folder, signed", {"--sign", "signer.key", "--sign-comment", "release 1.0"}, "tree", 1, true},
        {"--split set, signed", {"--sign", "signer.key", "--split", "64k"}, "in.zip", 0, true},
        {"zip -s set, signed", {"--sign", "signer.key"}, "zs/set.zip", 0, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.file("out" + std::to_string(++index));
        std::vector<std::string> args = {"--stub", "stub"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {c.input, output});
        ProcessResult made = mksfx(dir, args);
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        EXPECT_EQ(made.err, "");
        const std::vector<std::string> parts = partsOf(output);
        if (c.parts == 1) {
            EXPECT_EQ(parts.size(), 1u);
        } else {
            EXPECT_GT(parts.size(), 1u);
        }
        const TrustReport report = checkWritten(output, c.isSigned ? &signer : nullptr);
        EXPECT_EQ(report.verdict, TrustVerdict::Sound);
        EXPECT_EQ(report.isSigned, c.isSigned);
        EXPECT_EQ(report.userKeyVerified, c.isSigned);
        std::uint64_t length = 0;
        for (const std::string& part : parts) length += fs::file_size(part);
        EXPECT_EQ(report.expectedLength, length);
        // The seal (and the signature) end the last part's comment; a comment of the archive's stays in front.
        const std::string comment = archiveComment(parts.back());
        ASSERT_GE(comment.size(), sealedTailSize(c.isSigned));
        EXPECT_TRUE(looksLikeSeal(
            reinterpret_cast<const std::uint8_t*>(comment.data()) + comment.size() - sealedTailSize(c.isSigned),
            SEAL_PREFIX_SIZE));
        const std::string own = comment.substr(0, comment.size() - sealedTailSize(c.isSigned));
        EXPECT_EQ(own, std::string(c.input) == "commented.zip" ? "Our own comment" : "");
        expectZipToolsAccept(dir, output);
        // The builder's own check agrees.
        ProcessResult verified = mksfx(dir, {"--verify", output});
        EXPECT_EQ(verified.exitStatus, 0) << verified.out << verified.err;
    }
}

// A file the builder made, taken as the archive of another: its comment, with the first seal in it, is kept
// in front of the new seal, and the new file checks.
TEST(MksfxTrust, AMadeFileTakenAsAnArchiveIsSealedAgain) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "in.zip", "first"}).exitStatus, 0);
    ProcessResult again = mksfx(dir, {"--stub", "stub", "first", "second"});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(checkWritten(dir.file("second")).verdict, TrustVerdict::Sound);
    const std::string firstComment = archiveComment(dir.file("first"));
    EXPECT_TRUE(archiveComment(dir.file("second")).starts_with(firstComment));
    expectZipToolsAccept(dir, dir.file("second"));
}

TEST(MksfxTrust, WhatCannotHoldTheRecordIsSaidOrRefused) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--new-key", "k"}).exitStatus, 0);
    // A stub longer than the block scan reads (as a sanitizer build's): the file is made without a record,
    // and said so; a signature, which needs the record, is refused.
    dir.write("long-stub", zipfx::fakeStub(1200001));
    ProcessResult unsealed = mksfx(dir, {"--stub", "long-stub", "in.zip", "long"});
    ASSERT_EQ(unsealed.exitStatus, 0) << unsealed.err;
    EXPECT_EQ(std::count(unsealed.err.begin(), unsealed.err.end(), '\n'), 1) << unsealed.err;
    EXPECT_NE(unsealed.err.find("the file is made without one"), std::string::npos) << unsealed.err;
    EXPECT_EQ(checkWritten(dir.file("long")).verdict, TrustVerdict::NoRecord);
    ProcessResult refused = mksfx(dir, {"--stub", "long-stub", "--sign", "k.key", "in.zip", "long-signed"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("which a signed file needs"), std::string::npos) << refused.err;
    EXPECT_FALSE(fileExists(dir.file("long-signed")));

    // A comment that leaves no room for the seal in the 65,535 bytes of a comment.
    // (zip -z cuts a comment read from its input at a line of some hundred bytes: Python writes this one.)
    zipfx::mustRun({"python3", "-c",
                    "import zipfile\n"
                    "with zipfile.ZipFile('full.zip', 'w') as z:\n"
                    "    z.writestr('a.txt', 'alpha')\n"
                    "    z.comment = b'c' * 65400\n"},
                   {.cwd = dir.path()});
    ProcessResult full = mksfx(dir, {"--stub", "stub", "full.zip", "full"});
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_NE(full.err.find("the archive comment (65400 bytes) leaves no room for the integrity record"),
              std::string::npos)
        << full.err;
    EXPECT_FALSE(fileExists(dir.file("full")));
    ProcessResult without = mksfx(dir, {"--stub", "stub", "--no-integrity", "full.zip", "full"});
    EXPECT_EQ(without.exitStatus, 0) << without.err;
    EXPECT_EQ(checkWritten(dir.file("full")).verdict, TrustVerdict::NoRecord);
}

// ---- --verify ----

TEST(MksfxTrust, VerifySaysWhatIsWrongInTheProgramsWords) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--new-key", "ours"}).exitStatus, 0);
    ASSERT_EQ(mksfx(dir, {"--new-key", "theirs"}).exitStatus, 0);
    ASSERT_EQ(
        mksfx(dir, {"--stub", "stub", "--sign", "ours.key", "--sign-comment", "v1", "in.zip", "signed"}).exitStatus, 0);
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "in.zip", "plain"}).exitStatus, 0);
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "--no-integrity", "in.zip", "bare"}).exitStatus, 0);
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "--split", "64k", "in.zip", "set"}).exitStatus, 0);
    const std::string signedBytes = readFile(dir.file("signed"));
    const std::string length = std::to_string(signedBytes.size());
    const std::string plainLength = std::to_string(fs::file_size(dir.file("plain")));
    const std::string ours = readFile(dir.file("ours.pub")), theirs = readFile(dir.file("theirs.pub"));
    const std::string oursId = ours.substr(ours.find("key ") + 4, 16),
                      theirsId = theirs.substr(theirs.find("key ") + 4, 16);
    const std::string oursLine = ours.substr(ours.find('\n') + 1, PUBLIC_KEY_TEXT_SIZE);

    struct Case {
        const char* name;
        std::string bytes;  // of the file checked, "" to check `file` as it is
        std::string file;
        std::vector<std::string> key;
        int status;
        std::string line;
    };
    std::string changed = signedBytes;
    changed[signedBytes.size() / 2] ^= 1;
    const Case cases[] = {
        {"sound, signed",
         "",
         "signed",
         {},
         0,
         "signed: sound, " + length + " bytes, signed by key " + oursId + ", trusted comment: v1\n"},
        {"sound, signed, with the .pub file",
         "",
         "signed",
         {"--key", "ours.pub"},
         0,
         " (verified with the key given)\n"},
        {"sound, signed, with the key's line", "", "signed", {"--key", oursLine}, 0, "(verified with the key given)\n"},
        {"sound, not signed", "", "plain", {}, 0, "plain: sound, " + plainLength + " bytes, not signed\n"},
        {"sound split set", "", "set", {}, 0, " parts, not signed\n"},
        {"cut short",
         signedBytes.substr(0, 5000),
         "cut",
         {},
         1,
         "File incomplete: cut has 5000 of " + length + " bytes; download it again\n"},
        {"one byte changed",
         changed,
         "changed",
         {},
         1,
         "File damaged: changed does not match its integrity record; download it again\n"},
        {"bytes appended",
         signedBytes + "more",
         "longer",
         {},
         1,
         "File damaged: longer has " + std::to_string(signedBytes.size() + 4) + " bytes, " + length +
             " expected; download it again\n"},
        {"signed by another key",
         "",
         "signed",
         {"--key", "theirs.pub"},
         1,
         "Signature check failed: signed is signed by key " + oursId + ", not by key " + theirsId + "\n"},
        {"not signed, a key given",
         "",
         "plain",
         {"--key", "ours.pub"},
         1,
         "Signature check failed: plain is not signed\n"},
        {"no record", "", "bare", {}, 1, "bare: no integrity record\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) dir.write(c.file, c.bytes);
        std::vector<std::string> args = {"--verify", c.file};
        args.insert(args.end(), c.key.begin(), c.key.end());
        ProcessResult r = mksfx(dir, args);
        EXPECT_EQ(r.exitStatus, c.status) << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // A set with a part missing is incomplete.
    fs::remove(dir.file("set.zip"));
    ProcessResult missing = mksfx(dir, {"--verify", "set"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_TRUE(missing.out.starts_with("File incomplete: set has ")) << missing.out;
    // A key that is none.
    ProcessResult noKey = mksfx(dir, {"--verify", "signed", "--key", "no-such.pub"});
    EXPECT_EQ(noKey.exitStatus, 1);
    EXPECT_NE(noKey.err.find("no minisign public key in no-such.pub"), std::string::npos) << noKey.err;
}

TEST(MksfxTrust, ListShowsTheRecordAndTheSigner) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--new-key", "k"}).exitStatus, 0);
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "--sign", "k.key", "in.zip", "out"}).exitStatus, 0);
    const std::string pub = readFile(dir.file("k.pub"));
    const std::string id = pub.substr(pub.find("key ") + 4, 16);
    const std::string line = pub.substr(pub.find('\n') + 1, PUBLIC_KEY_TEXT_SIZE);
    ProcessResult list = mksfx(dir, {"--list", "out"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    const std::string size = std::to_string(fs::file_size(dir.file("out")));
    for (const std::string& shows : std::vector<std::string>{
             "  integrity record: 80 bytes (shown below)\n", "the seal checks, signed\n",
             "  signer: key " + id + ", public key " + line + "\n",
             // minisign's default comment, with its tabs shown escaped.
             std::string("  trusted comment: timestamp:"), std::string("\\x09file:out\\x09hashed\n")})
        EXPECT_NE(list.out.find(shows), std::string::npos) << shows << "\n" << list.out;
    EXPECT_EQ(list.out.find('\t'), std::string::npos) << "a raw control byte";

    std::string bytes = readFile(dir.file("out"));
    bytes[bytes.size() / 2] ^= 1;
    dir.write("damaged", bytes);
    list = mksfx(dir, {"--list", "damaged"});
    EXPECT_NE(list.out.find("sealed; the seal does not check: File damaged: damaged does not match"), std::string::npos)
        << list.out;
}

// With SOURCE_DATE_EPOCH the default trusted comment takes its time, and the same folder signed with the same
// key gives the same bytes (Ed25519 signatures are deterministic).
TEST(MksfxTrust, ASignedBuildWithSourceDateEpochIsMadeAgainByteForByte) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--new-key", "k"}).exitStatus, 0);
    // The same name, in two places: the default comment names the file.
    for (const char* output : {"a/setup", "b/setup"}) {
        dir.directory(std::string(output, 1));
        ProcessResult made = runProcess({TAVRO_MKSFX_PATH, "--stub", "stub", "--sign", "k.key", "tree", output},
                                        {.cwd = dir.path(), .env = {{"SOURCE_DATE_EPOCH", "1700000000"}}});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
    }
    EXPECT_TRUE(readFile(dir.file("a/setup")) == readFile(dir.file("b/setup")));
    const TrustReport report = checkWritten(dir.file("a/setup"));
    ASSERT_EQ(report.verdict, TrustVerdict::Sound);
    EXPECT_EQ(std::string(report.signature.trustedComment, report.signature.trustedCommentLength),
              "timestamp:1700000000\tfile:setup\thashed");
}

// ---- Options ----

TEST(MksfxTrust, SigningOptionsThatDoNotGoTogetherAreRefused) {
    TempDir dir;
    makeTree(dir);
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--no-integrity", "--sign", "k.key", "in.zip", "out"}, "--no-integrity leaves out the record"},
        {{"--sign-comment", "x", "in.zip", "out"}, "--sign-comment and --sign-password-file belong to --sign"},
        {{"--sign-password-file", "pw", "in.zip", "out"}, "belong to --sign"},
        {{"--key", "k.pub", "in.zip", "out"}, "--key belongs to --verify"},
        {{"--sign", "k.key", "--sign-comment", "a\nb", "in.zip", "out"}, "--sign-comment needs a text of at most"},
        {{"--sign", "k.key", "--sign-comment", std::string(300, 'c'), "in.zip", "out"}, "needs a text of at most"},
        {{"--verify", "out", "--sign", "k.key"}, "--verify goes with --key and --quiet alone, not with --sign"},
        {{"--verify", "out", "extra"}, "--verify takes no other operand"},
        {{"--new-key", "k", "--key", "x"}, "--new-key goes with --quiet alone, not with --key"},
    };
    for (const auto& [args, says] : cases) {
        SCOPED_TRACE(says);
        ProcessResult r = mksfx(dir, args);
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir.file("out")));
    }
    ProcessResult help = mksfx(dir, {"--help"});
    for (const char* option : {"--sign KEYFILE", "--sign-comment", "--sign-password-file", "--new-key NAME",
                               "--verify FILE", "--key PUBKEY", "--no-integrity"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(MksfxTrust, NewKeyIsPrivateAndNeverWrittenOver) {
    TempDir dir;
    ProcessResult made = mksfx(dir, {"--new-key", "release"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    struct stat st;
    ASSERT_EQ(::stat(dir.file("release.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string pub = readFile(dir.file("release.pub")), key = readFile(dir.file("release.key"));
    EXPECT_TRUE(pub.starts_with("untrusted comment: minisign public key ")) << pub;
    EXPECT_EQ(pub.size(),
              std::string("untrusted comment: minisign public key ").size() + 16 + 1 + PUBLIC_KEY_TEXT_SIZE + 1);
    // The first line minisign -G -W writes.
    EXPECT_TRUE(key.starts_with("untrusted comment: minisign encrypted secret key\n")) << key;
    // Either file there already: nothing is written.
    for (const char* existing : {"release.pub", "release.key"}) {
        SCOPED_TRACE(existing);
        TempDir other;
        other.write(existing, "mine\n");
        ProcessResult again = mksfx(other, {"--new-key", "release"});
        EXPECT_EQ(again.exitStatus, 1);
        EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
        EXPECT_EQ(readFile(other.file(existing)), "mine\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);
    }
}

// ---- Stock minisign ----

#define SKIP_WITHOUT_MINISIGN() \
    if (!onPath("minisign")) GTEST_SKIP() << "minisign is not installed (.ci/run installs it)"

TEST(MksfxTrust, StockMinisignVerifiesSignedFilesAndSetsAndSharesKeys) {
    SKIP_WITHOUT_MINISIGN();
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--new-key", "publisher"}).exitStatus, 0);
    // The README's commands, for a single file and for a split set.
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "--sign", "publisher.key", "in.zip", "setup.run"}).exitStatus, 0);
    ProcessResult single =
        runProcess({"sh", "-c",
                    "head -c -512 setup.run > setup.run.signed && tail -c 512 setup.run > setup.run.signed.minisig && "
                    "minisign -V -p publisher.pub -m setup.run.signed"},
                   {.cwd = dir.path()});
    EXPECT_EQ(single.exitStatus, 0) << single.out << single.err;
    EXPECT_NE(single.out.find("file:setup.run\thashed"), std::string::npos) << single.out;

    ASSERT_EQ(
        mksfx(dir, {"--stub", "stub", "--sign", "publisher.key", "--split", "64k", "in.zip", "set.run"}).exitStatus, 0);
    ASSERT_EQ(partsOf(dir.file("set.run")).size(), 3u);
    ProcessResult set = runProcess({"sh", "-c",
                                    "cat set.run set.run.z02 set.run.zip > whole && head -c -512 whole > whole.signed "
                                    "&& tail -c 512 whole > whole.signed.minisig && "
                                    "minisign -V -p publisher.pub -m whole.signed"},
                                   {.cwd = dir.path()});
    EXPECT_EQ(set.exitStatus, 0) << set.out << set.err;

    // Stock minisign signs with the key the builder made, and the builder signs with minisign's own key.
    dir.write("note.txt", "a note\n");
    ProcessResult stockSigns =
        runProcess({"minisign", "-S", "-s", "publisher.key", "-m", "note.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(stockSigns.exitStatus, 0) << stockSigns.err;
    EXPECT_EQ(runProcess({"minisign", "-V", "-p", "publisher.pub", "-m", "note.txt"}, {.cwd = dir.path()}).exitStatus,
              0);
    ProcessResult generated =
        runProcess({"minisign", "-G", "-W", "-p", "stock.pub", "-s", "stock.key"}, {.cwd = dir.path()});
    ASSERT_EQ(generated.exitStatus, 0) << generated.err;
    ASSERT_EQ(mksfx(dir, {"--stub", "stub", "--sign", "stock.key", "in.zip", "stock.run"}).exitStatus, 0);
    const MinisignPublicKey stock = publicKeyFile(dir.file("stock.pub"));
    EXPECT_EQ(checkWritten(dir.file("stock.run"), &stock).verdict, TrustVerdict::Sound);
    ProcessResult stockVerifies = runProcess({"sh", "-c",
                                              "head -c -512 stock.run > s && tail -c 512 stock.run > s.minisig && "
                                              "minisign -V -p stock.pub -m s"},
                                             {.cwd = dir.path()});
    EXPECT_EQ(stockVerifies.exitStatus, 0) << stockVerifies.out << stockVerifies.err;
}

// minisign asks for the password of a new encrypted key on its terminal only.
TEST(MksfxTrust, SignsWithAnEncryptedMinisignKey) {
    SKIP_WITHOUT_MINISIGN();
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    PtyResult generated =
        runInPty({"minisign", "-G", "-p", dir.file("enc.pub"), "-s", dir.file("enc.key")},
                 {{"Password: ", "correct horse\n"}, {"Password (one more time): ", "correct horse\n"}});
    ASSERT_EQ(generated.exitStatus, 0) << visible(generated.terminal) << generated.err;
    dir.write("password", "correct horse\n");
    ProcessResult made =
        mksfx(dir, {"--stub", "stub", "--sign", "enc.key", "--sign-password-file", "password", "in.zip", "out"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const MinisignPublicKey key = publicKeyFile(dir.file("enc.pub"));
    EXPECT_EQ(checkWritten(dir.file("out"), &key).verdict, TrustVerdict::Sound);
}

// An encrypted key as minisign lays it out, from an unencrypted one the builder made: the password's scrypt
// stream (with the smallest limits, so that the tests stay light) XORed over the key id, the secret key and
// their checksum.
void encryptKeyFile(const std::string& path, const std::string& password) {
    const std::string file = readFile(path);
    const std::size_t lineEnd = file.find('\n');
    const std::string text = file.substr(lineEnd + 1, file.find('\n', lineEnd + 1) - lineEnd - 1);
    std::uint8_t key[158];
    ASSERT_EQ(decodeBase64(text.data(), text.size(), key, sizeof key), 158);
    std::memcpy(key + 2, "Sc", 2);
    randombytes_buf(key + 6, 32);
    const std::uint64_t opslimit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
    const std::uint64_t memlimit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
    for (int i = 0; i < 8; ++i) {
        key[38 + i] = static_cast<std::uint8_t>(opslimit >> (8 * i));
        key[46 + i] = static_cast<std::uint8_t>(memlimit >> (8 * i));
    }
    std::uint8_t stream[104];
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(), password.size(), key + 6,
                                                 opslimit, memlimit),
              0);
    for (std::size_t i = 0; i < sizeof stream; ++i) key[54 + i] ^= stream[i];
    char encoded[base64Length(158) + 1];
    encodeBase64(key, sizeof key, encoded);
    writeFile(path, file.substr(0, lineEnd + 1) + encoded + "\n");
}

TEST(MksfxTrust, ThePasswordComesFromItsFileOrTheTerminalAndAWrongOneIsRefused) {
    TempDir dir;
    makeTree(dir);
    dir.write("stub", zipfx::fakeStub());
    ASSERT_EQ(mksfx(dir, {"--new-key", "k"}).exitStatus, 0);
    encryptKeyFile(dir.file("k.key"), "s3cret");
    const MinisignPublicKey key = publicKeyFile(dir.file("k.pub"));
    dir.write("right", "s3cret\n");
    dir.write("wrong", "guess\n");

    ProcessResult fromFile =
        mksfx(dir, {"--stub", "stub", "--sign", "k.key", "--sign-password-file", "right", "in.zip", "a"});
    ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    EXPECT_EQ(checkWritten(dir.file("a"), &key).verdict, TrustVerdict::Sound);

    ProcessResult wrong =
        mksfx(dir, {"--stub", "stub", "--sign", "k.key", "--sign-password-file", "wrong", "in.zip", "b"});
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_EQ(wrong.err, "tavro-mksfx: k.key: wrong password for this key\n");
    EXPECT_FALSE(fileExists(dir.file("b")));

    // No terminal (the test runs it in a session of its own) and no file.
    ProcessResult noTerminal = mksfx(dir, {"--stub", "stub", "--sign", "k.key", "in.zip", "c"});
    EXPECT_EQ(noTerminal.exitStatus, 1);
    EXPECT_NE(noTerminal.err.find("no terminal to ask its password on (give it with --sign-password-file FILE)"),
              std::string::npos)
        << noTerminal.err;
    EXPECT_FALSE(fileExists(dir.file("c")));

    // Asked on the terminal, without echo.
    PtyOptions inDir;
    inDir.cwd = dir.path();
    PtyResult asked = runInPty({TAVRO_MKSFX_PATH, "--stub", "stub", "--sign", "k.key", "in.zip", "d"},
                               {{"Password for k.key: ", "s3cret\n"}}, inDir);
    EXPECT_EQ(asked.exitStatus, 0) << asked.err << visible(asked.terminal);
    EXPECT_EQ(asked.terminal.find("s3cret"), std::string::npos) << visible(asked.terminal);
    EXPECT_EQ(checkWritten(dir.file("d"), &key).verdict, TrustVerdict::Sound);
}

}  // namespace
