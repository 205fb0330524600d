// tavro-mksfx writing the configuration block: where the record goes, the archive behind it with its
// offsets moved, Info-ZIP's view of the result, and the requests it refuses without leaving a file.
#include "format/integrity_record.h"
#include "support/config_block_writer.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config_block.h"
#include "format/config_block.h"
#include "mksfx_error.h"

namespace {

namespace fs = std::filesystem;
using zipfx::le;

// Cases: a 4097-byte stub pads with 7 NUL bytes to the record at 4104, a 4104-byte stub needs no
// padding, and a 4099-byte stub pads with 5.
TEST(MksfxConfig, RecordFollowsTheStubAtTheNextMultipleOf12AndTheArchiveTheBlock) {
    struct Case {
        const char* name;
        std::size_t stubSize;
        std::vector<std::string> options;
        std::uint32_t revision;
    };
    const Case cases[] = {
        {"odd stub", 4097, {"--run", "%0setup.sh", "--error-log"}, cfgblock::CURRENT},
        {"stub at a multiple of 12", 4104, {"--error-log"}, cfgblock::CURRENT},
        {"earlier form", 4099, {"--earlier-form", "--text", "1=title"}, cfgblock::EARLIER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string zip = zipfx::twoSmallEntries(dir);
        writeFile(dir.file("stub"), zipfx::fakeStub(c.stubSize));
        std::vector<std::string> args = {"--stub", "stub"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.zip", "out"});
        ProcessResult r = runMksfx(args, {.cwd = dir.path()});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::string out = readFile(dir.file("out"));

        // Rounds up to a multiple of 12: (4097 + 11) / 12 * 12 = 342 * 12 = 4104.
        const std::size_t record = (c.stubSize + 11) / 12 * 12;
        EXPECT_EQ(out.substr(0, c.stubSize), zipfx::fakeStub(c.stubSize));
        EXPECT_EQ(out.substr(c.stubSize, record - c.stubSize), std::string(record - c.stubSize, '\0'));
        EXPECT_EQ(out.substr(record, 4), cfgblock::SIGNATURE);
        EXPECT_EQ(le(out, record + 4, 4), c.revision);
        // The block length, then the format version 2 in the first bytes of the block, descrambled.
        const std::string plain = cfgblock::scrambled(out.substr(record + 8, 6), record + 8);
        const std::uint64_t length = le(plain, 0, 4);
        // The block length must stay within the 2168 bytes the stub reads, which the refusals
        // below name.
        ASSERT_LT(length, 2169u);
        EXPECT_EQ(static_cast<std::uint8_t>(plain[4]), 2);
        EXPECT_EQ(static_cast<std::uint8_t>(plain[5]), 0);

        // The archive follows the block directly, every offset moved by what precedes it; the seal ends its
        // comment.
        const std::size_t archive = record + 12 + length;
        // sealedTailSize(false) is the seal the builder adds at the end of the archive's comment.
        ASSERT_EQ(out.size(), archive + zip.size() + sealedTailSize(false));
        zipfx::Layout in = zipfx::parse(zip), moved = zipfx::parse(out);
        // The end record's directory offset moves by the archive's start, like each local header.
        EXPECT_EQ(le(out, moved.endRecord + zipfx::END_DIR_OFFSET, 4),
                  le(zip, in.endRecord + zipfx::END_DIR_OFFSET, 4) + archive);
        for (std::size_t i = 0; i < in.local.size(); ++i) EXPECT_EQ(moved.local[i], in.local[i] + archive);
        ProcessResult test = runProcess({"unzip", "-t", dir.file("out")}, {.cwd = dir.path()});
        EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
    }
}

// Top-level names in the directory, to show that a refusal leaves no output or other file behind.
std::set<std::string> listing(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

TEST(MksfxConfig, RefusesWithOneLineAndLeavesNoFiles) {
    struct Refusal {
        const char* name;
        std::vector<std::string> options;
        int status;          // 1 refused, 2 usage
        const char* reason;  // part of the one line
        std::size_t stubSize = 4097;
    };
    // Size traces: a block is a 4-byte header plus, per item, 6 bytes and the text. Two tag-3
    // texts of 1040 bytes and one of 100 give 4 + 2 * 1046 + 106 = 2202, over 2168. A 1199977-byte
    // stub rounds its record up to 1199988, which is refused.
    const Refusal refusals[] = {
        {"tag 1 text of 261", {"--text", "1=" + std::string(261, 'a')}, 1, "longer than 260 bytes"},
        {"program of 261", {"--run", std::string(261, 'a')}, 1, "longer than 260 bytes"},
        {"tag 3 text of 1,041", {"--text", "3=" + std::string(1041, 'a')}, 1, "longer than 1040 bytes"},
        {"tag 6 text of 39", {"--text", "6=" + std::string(39, 'a')}, 1, "longer than 38 bytes"},
        {"block of more than 2,168 bytes",
         {"--text", "3=" + std::string(1040, 'a'), "--text", "3=" + std::string(1040, 'b'), "--text",
          "1=" + std::string(100, 'c')},
         1,
         "the stub reads at most 2168"},
        {"record at 1,199,988", {"--error-log"}, 1, "must start before byte 1199988", 1199977},
        {"tag 2 through --text", {"--text", "2=x"}, 2, "--text needs TAG=TEXT"},
        {"tag 7", {"--text", "7=x"}, 2, "--text needs TAG=TEXT"},
        {"text without a tag", {"--text", "x"}, 2, "--text needs TAG=TEXT"},
        {"flags past 16 bits", {"--flags", "0x10000"}, 2, "--flags needs a number"},
        {"flags not a number", {"--flags", "12x"}, 2, "--flags needs a number"},
        {"empty program", {"--run", ""}, 2, "--run needs a command"},
        {"default options of 261 bytes", {"--default-options", std::string(261, 'w')}, 1, "longer than 260 bytes"},
        {"blank default options", {"--default-options", "  "}, 2, "--default-options needs option words"},
        {"default options past the block's limit",
         {"--text", "3=" + std::string(1040, 'a'), "--text", "3=" + std::string(1040, 'b'), "--default-options",
          std::string(260, 'w')},
         1,
         "the stub reads at most 2168"},
    };
    TempDir fixtures;
    zipfx::twoSmallEntries(fixtures);
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::copy_file(fixtures.file("in.zip"), dir.file("in.zip"));
        writeFile(dir.file("stub"), zipfx::fakeStub(c.stubSize));
        std::set<std::string> before = listing(dir);
        std::vector<std::string> args = {"--stub", "stub", "in.zip", "out"};
        // The options go after "--stub stub" and before the archive and output names.
        args.insert(args.begin() + 2, c.options.begin(), c.options.end());
        ProcessResult r = runMksfx(args, {.cwd = dir.path()});
        EXPECT_EQ(r.exitStatus, c.status);
        // Exactly one line on standard error, prefixed with the program's name.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("tavro-mksfx: ")) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The same names before and after: no output and no partial file.
        EXPECT_EQ(listing(dir), before);
    }
}

TEST(MksfxConfig, TheLastRecordPlaceBeforeTheLimitIsTaken) {
    TempDir dir;
    zipfx::twoSmallEntries(dir);
    // 1199976 = 12 * 99998, so the record starts right at the stub's end, the last multiple of 12
    // before 1199988.
    writeFile(dir.file("stub"), zipfx::fakeStub(1199976));
    ProcessResult r = runMksfx({"--stub", "stub", "--error-log", "in.zip", "out"}, {.cwd = dir.path()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("out")).substr(1199976, 4), cfgblock::SIGNATURE);
}

TEST(MksfxConfig, RefusesATextHoldingANul) {
    // A command line cannot carry a NUL; the block writer is asked directly.
    mksfx::ConfigBlockRequest request;
    request.wanted = true;
    // Each tag, 1, 2 and 6, must be refused with a message that names NUL.
    for (std::uint16_t tag : {1, 2, 6}) {
        request.texts = {{tag, std::string("ab\0cd", 5)}};
        try {
            mksfx::configSection(request, 100);
            ADD_FAILURE() << "tag " << tag << " accepted";
        } catch (const mksfx::MksfxError& e) {
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
        }
    }
    request.texts = {{1, "abcd"}};
    // Without the NUL it is accepted: 8 bytes of padding from 100 to 108, the 12-byte record, the
    // 4-byte block header, and a 6-byte item header with "abcd" give 34.
    EXPECT_EQ(mksfx::configSection(request, 100).size(), 108u - 100u + 12u + 4u + 6u + 4u);
}

TEST(MksfxConfig, DefaultOptionsAreTheLastItemWithTheirOwnTag) {
    mksfx::ConfigBlockRequest request;
    request.wanted = true;
    request.texts = {{2, "go.sh"}};
    request.defaultOptions = "-dir myapp/";
    std::string section = mksfx::configSection(request, 96);
    // The record at 96, the block at 108: header, the text item of tag 2, then the options item.
    const std::string block = cfgblock::scrambled(section.substr(12), 108);
    // The item starts at 15: the block header of 4, then 6 bytes of item header and "go.sh" for
    // the tag 2 text.
    const std::size_t at = 4 + 6 + 5;
    // The options item: 6 bytes of header and the 11 bytes of "-dir myapp/".
    ASSERT_EQ(block.size(), at + 6 + 11);
    EXPECT_EQ(le(block, at, 4), 11u);
    EXPECT_EQ(le(block, at + 4, 2), CONFIG_DEFAULT_OPTIONS_TAG);
    EXPECT_EQ(block.substr(at + 6), "-dir myapp/");
    // A NUL in the default options is refused as in the texts.
    request.defaultOptions = std::string("a\0b", 3);
    EXPECT_THROW(mksfx::configSection(request, 96), mksfx::MksfxError);
}

TEST(MksfxConfig, HelpDescribesEveryOption) {
    ProcessResult r = runProcess({TAVRO_MKSFX_PATH, "--help"});
    EXPECT_EQ(r.exitStatus, 0);
    for (const char* option : {"--stub", "--run", "--error-log", "--text", "--flags", "--earlier-form",
                               "--default-options", "%0", "${verb,parameters}", "--run-unattended", "--target",
                               "--no-default-options", "--list", "-directories -times=modify"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // Which options go together and which are refused together, and --help wherever it stands.
    for (const char* rule : {"--list goes with --quiet alone", "--small and --stub are refused together",
                             "--run-unattended needs --run", "--links and --target belong to a FOLDER"})
        EXPECT_NE(r.out.find(rule), std::string::npos) << rule;
    // --help after another option must give the same text and status 0.
    ProcessResult later = runProcess({TAVRO_MKSFX_PATH, "--quiet", "--help"});
    EXPECT_EQ(later.exitStatus, 0);
    EXPECT_EQ(later.out, r.out);
}

}  // namespace
