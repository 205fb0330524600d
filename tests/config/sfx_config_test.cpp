// Reading the configuration block: blocks written by hand for every case the builder never makes, and
// blocks written by tavro-mksfx, each with the flags and texts the run ends up with.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/sfx_config.h"
#include "platform/stream.h"
#include "support/config_block_writer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using namespace cfgblock;

// What a reading leaves in SfxConfig, gathered so that each case compares in one pass. A tag that
// was not read leaves an empty string at its index.
struct ReadResult {
    uint16_t flags = 0;
    std::vector<std::string> texts;  // by tag, 1 to 6 at 0 to 5
    bool hasProgram = false;         // programToRun answers a text
    std::string defaultOptions;
    bool positionKept = false;
};

// Reads from byte 5 rather than 0 and records whether the stream is back at 5 afterwards. This
// lets every case check that readConfiguration restores the position it found, whether the reading
// succeeded or failed.
ReadResult readFrom(const std::string& path) {
    FileStream stream(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(stream.isOpen());
    stream.seek(5, SEEK_ORIGIN_BEGIN);
    auto config = std::make_unique<SfxConfig>();
    config->readConfiguration(&stream);
    ReadResult r;
    r.flags = config->flags();
    for (unsigned tag = 1; tag <= 6; ++tag) r.texts.emplace_back(config->text(tag));
    r.hasProgram = config->programToRun() != nullptr;
    r.defaultOptions = config->defaultOptions();
    r.positionKept = stream.seek(0, SEEK_ORIGIN_CURRENT) == 5;
    return r;
}

// Writes the bytes to a file in a fresh temporary directory and reads them back through readFrom.
ReadResult read(const std::string& bytes) {
    TempDir dir;
    writeFile(dir.file("program"), bytes);
    return readFrom(dir.file("program"));
}

// Six empty strings: the texts expected whenever a block is rejected or carries no texts.
const std::vector<std::string> NO_TEXTS(6);

// Places each text at index tag-1, so {{2,"a"}} gives {"", "a", "", "", "", ""}.
std::vector<std::string> texts(const std::map<int, std::string>& byTag) {
    std::vector<std::string> all(6);
    for (const auto& [tag, t] : byTag) all[tag - 1] = t;
    return all;
}

struct BlockCase {
    const char* name;
    std::string file;
    uint16_t flags;
    std::vector<std::string> texts;
};

// Records are placed at byte offsets with programFile and recordAt. A record is found at 0 and 120
// but not at 124, so only multiples of 12 are looked at. A revision 0x0013 record is rejected and
// ends the scan, and only the high half of the revision word counts (0x0015FFFF is accepted). The
// first record found wins, whether current or earlier form. Any fault in a block leaves flags 0
// and every text empty.
std::vector<BlockCase> handWrittenCases() {
    const std::string runBlock = block(0x0060, text(2, "%0setup.sh") + text(1, "Title"));
    // A skipped item (tag 7) pads a block to the size wanted: 4 header bytes, 6 item bytes, the rest content.
    auto blockOfSize = [](std::size_t size) {
        // The content is size-10 bytes; for 2,168 that is 2,158 bytes of 'p'. 2,168 is accepted
        // and 2,169 is rejected.
        return block(0x0020, item(static_cast<uint32_t>(size - 10), 7, std::string(size - 10, 'p')));
    };
    // The limits shown are 260 bytes for tags 1 and 2, 1,040 for tag 3 and 38 for tag 6. A text
    // flag whose text is absent reads clear, with 0x0100 tied to tag 3 and 0x0400 to tag 4: 0x0500
    // with texts 1, 3 and 6 reads 0x0100. A NUL ends a tag 1 to 5 text in the earlier form but
    // rejects the block in the current form and for tag 6. An item length of 0 or a tag of 0 ends
    // the items and keeps what was read. An empty text is accepted but reads as none.
    return {
        {"no record", programFile({}), 0, NO_TEXTS},
        {"current form at a multiple of 12", programFile({{120, recordAt(120, runBlock)}}), 0x0060,
         texts({{2, "%0setup.sh"}, {1, "Title"}})},
        {"record at offset 0", programFile({{0, recordAt(0, runBlock)}}), 0x0060,
         texts({{2, "%0setup.sh"}, {1, "Title"}})},
        {"misaligned record", programFile({{124, recordAt(124, runBlock)}}), 0, NO_TEXTS},
        {"revision 0x0013", programFile({{120, recordAt(120, runBlock, 0x00130013)}}), 0, NO_TEXTS},
        {"revision 0x0013 stops the scan before a current record",
         programFile({{120, recordAt(120, block(0x20, ""), 0x00130013)}, {240, recordAt(240, runBlock)}}), 0, NO_TEXTS},
        {"revision read from the high half only", programFile({{120, recordAt(120, runBlock, 0x0015FFFF)}}), 0x0060,
         texts({{2, "%0setup.sh"}, {1, "Title"}})},
        {"earlier form with its extra bytes",
         programFile(
             {{120, recordAt(120, block(0x0040, earlierText(2, "run.sh") + earlierText(5, "five") + text(6, "six")),
                             EARLIER)}}),
         0x0040, texts({{2, "run.sh"}, {5, "five"}, {6, "six"}})},
        {"current form after an earlier one",
         programFile({{120, recordAt(120, block(0x0020, ""), EARLIER)}, {240, recordAt(240, runBlock)}}), 0x0020,
         NO_TEXTS},
        {"earlier form after a current one",
         programFile({{120, recordAt(120, runBlock)}, {240, recordAt(240, block(0x0020, ""), EARLIER)}}), 0x0060,
         texts({{2, "%0setup.sh"}, {1, "Title"}})},
        {"block of 2,168 bytes", programFile({{120, recordAt(120, blockOfSize(2168))}}), 0x0020, NO_TEXTS},
        {"block of 2,169 bytes", programFile({{120, recordAt(120, blockOfSize(2169))}}), 0, NO_TEXTS},
        {"stated length 0", programFile({{120, recordAt(120, runBlock, CURRENT, 0)}}), 0, NO_TEXTS},
        {"format version 1", programFile({{120, recordAt(120, block(0x0060, text(2, "x"), 1))}}), 0, NO_TEXTS},
        {"NUL inside a text, current form",
         programFile({{120, recordAt(120, block(0x0060, text(2, std::string("ab\0cd", 5))))}}), 0, NO_TEXTS},
        {"NUL inside a text of tags 1 to 5, earlier form: the text ends there",
         programFile({{120, recordAt(120, block(0x0060, earlierText(2, std::string("ab\0cd", 5))), EARLIER)}}), 0x0060,
         texts({{2, "ab"}})},
        {"NUL inside the text of tag 6, earlier form",
         programFile({{120, recordAt(120, block(0x0060, text(6, std::string("ab\0cd", 5))), EARLIER)}}), 0, NO_TEXTS},
        {"item length cut by the block's end",
         programFile({{120, recordAt(120, block(0x20, text(1, "a") + "\x05\x00"))}}), 0, NO_TEXTS},
        {"tag cut by the block's end", programFile({{120, recordAt(120, block(0x20, le(5, 4) + "\x01"))}}), 0,
         NO_TEXTS},
        {"text running past the block's end", programFile({{120, recordAt(120, block(0x20, item(12, 2, "short")))}}), 0,
         NO_TEXTS},
        {"earlier form: extra byte past the block's end",
         programFile({{120, recordAt(120, block(0x20, text(2, "run")), EARLIER)}}), 0, NO_TEXTS},
        {"skipped item running past the block's end",
         programFile({{120, recordAt(120, block(0x20, item(50, 9, "abc")))}}), 0, NO_TEXTS},
        {"text item shorter than 2", programFile({{120, recordAt(120, block(0x20, item(1, 2, "")))}}), 0, NO_TEXTS},
        {"empty text", programFile({{120, recordAt(120, block(0x0060, text(2, "")))}}), 0x0060, NO_TEXTS},
        {"texts at their limits",
         programFile(
             {{120, recordAt(120, block(0x0500, text(1, std::string(260, 'a')) + text(3, std::string(1040, 'c')) +
                                                    text(6, std::string(38, 'f'))))}}),
         0x0100, texts({{1, std::string(260, 'a')}, {3, std::string(1040, 'c')}, {6, std::string(38, 'f')}})},
        {"tag 1 text of 261", programFile({{120, recordAt(120, block(0x20, text(1, std::string(261, 'a'))))}}), 0,
         NO_TEXTS},
        {"tag 2 text of 261", programFile({{120, recordAt(120, block(0x20, text(2, std::string(261, 'a'))))}}), 0,
         NO_TEXTS},
        {"tag 3 text of 1,041", programFile({{120, recordAt(120, block(0x20, text(3, std::string(1041, 'c'))))}}), 0,
         NO_TEXTS},
        {"tag 6 text of 39", programFile({{120, recordAt(120, block(0x20, text(6, std::string(39, 'f'))))}}), 0,
         NO_TEXTS},
        {"block cut short by the end of the file",
         programFile({{120, recordAt(120, runBlock, CURRENT, 100)}}, 120 + 12 + 40), 0, NO_TEXTS},
        {"item length 0 ends the items",
         programFile({{120, recordAt(120, block(0x60, text(2, "a") + le(0, 4) + text(2, "b")))}}), 0x60,
         texts({{2, "a"}})},
        {"tag 0 ends the items",
         programFile({{120, recordAt(120, block(0x60, text(2, "a") + item(4, 0, "") + text(2, "b")))}}), 0x60,
         texts({{2, "a"}})},
        {"unknown tags are skipped", programFile({{120, recordAt(120, block(0x60, item(3, 9, "xyz") + text(2, "a")))}}),
         0x60, texts({{2, "a"}})},
        {"a later text replaces an earlier one",
         programFile({{120, recordAt(120, block(0x60, text(2, "first") + text(2, "second")))}}), 0x60,
         texts({{2, "second"}})},
        {"text flags without their texts read clear", programFile({{120, recordAt(120, block(0x0560, text(2, "a")))}}),
         0x0060, texts({{2, "a"}})},
        {"text flags with their texts stay",
         programFile({{120, recordAt(120, block(0x0500, text(3, "three") + text(4, "four")))}}), 0x0500,
         texts({{3, "three"}, {4, "four"}})},
        {"other flag bits are carried", programFile({{120, recordAt(120, block(0x8001, ""))}}), 0x8001, NO_TEXTS},
    };
}

// hasProgram must match a non-empty tag 2 text at index 1. The position must be restored in every
// case, including rejected ones.
TEST(ConfigBlock, HandWrittenBlocksGiveTheirFlagsAndTextsOrTheDefaults) {
    for (const BlockCase& c : handWrittenCases()) {
        SCOPED_TRACE(c.name);
        ReadResult r = read(c.file);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.texts, c.texts);
        EXPECT_EQ(r.hasProgram, !c.texts[1].empty());
        EXPECT_TRUE(r.positionKept);
    }
}

// The item's length counts only the words, so a following item is still read. Up to 260 bytes is
// accepted. At 261 bytes, with a NUL inside, or running past the block, the whole block is
// rejected: flags 0 and no program. A later item replaces an earlier one, and the item is read in
// both forms.
TEST(ConfigBlock, StoredDefaultOptionsAreASkippedItemOfTheirOwnTag) {
    const uint16_t TAG = CONFIG_DEFAULT_OPTIONS_TAG;
    const std::string words = "-dir -overwrite=never";
    auto options = [&](const std::string& w) { return item(static_cast<uint32_t>(w.size()), TAG, w); };
    struct Case {
        const char* name;
        std::string block;
        uint16_t flags;
        std::string program;
        std::string defaultOptions;
    };
    const Case cases[] = {
        {"after a text", block(0x60, text(2, "go.sh") + options(words)), 0x60, "go.sh", words},
        {"its length counts the words alone: an item after it is read", block(0x60, options(words) + text(2, "go.sh")),
         0x60, "go.sh", words},
        {"260 bytes", block(0x20, options(std::string(260, 'w'))), 0x20, "", std::string(260, 'w')},
        {"261 bytes: defaults", block(0x20, options(std::string(261, 'w'))), 0, "", ""},
        {"a NUL inside: defaults", block(0x20, options(std::string("-dir\0x", 6))), 0, "", ""},
        {"running past the block: defaults", block(0x20, item(40, TAG, "-dir")), 0, "", ""},
        {"a later item replaces an earlier one", block(0x20, options("-dir") + options("-silent")), 0x20, "",
         "-silent"},
        {"earlier form", block(0x60, earlierText(2, "go.sh") + options(words)), 0x60, "go.sh", words},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier-form case is picked by its name, so renaming it changes which record
        // revision is written.
        const bool earlier = std::string(c.name) == "earlier form";
        ReadResult r = read(programFile({{120, recordAt(120, c.block, earlier ? EARLIER : CURRENT)}}));
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.texts[1], c.program);
        EXPECT_EQ(r.defaultOptions, c.defaultOptions);
    }
}

// 1,199,988 is 1,200,000 minus 12 and a multiple of 12. The record there is found and the one at
// 1,200,000 is not, so it is the last offset scanned.
TEST(ConfigBlock, TheScanEndsWithTheRecordAt1199988) {
    const std::string plain = block(0x20, "");
    ReadResult last = read(programFile({{1199988, recordAt(1199988, plain)}}));
    EXPECT_EQ(last.flags, 0x20);
    ReadResult past = read(programFile({{1200000, recordAt(1200000, plain)}}));
    EXPECT_EQ(past.flags, 0);
}

// A null stream leaves flags 0 and no program, and the configuration still counts as valid.
TEST(ConfigBlock, NoStreamKeepsTheDefaults) {
    SfxConfig config;
    config.readConfiguration(nullptr);
    EXPECT_EQ(config.flags(), 0);
    EXPECT_EQ(config.programToRun(), nullptr);
    EXPECT_TRUE(config.isConfigValid());
}

// ---- Blocks written by the builder ----

struct BuilderCase {
    const char* name;
    // Words given to the builder between the stub and the archive and output names.
    std::vector<std::string> options;
    uint16_t flags;
    std::vector<std::string> texts;
};

// --run sets 0x0040 and tag 2, --run-unattended adds 0x8000, and --error-log sets 0x0020. --flags
// values are combined with these: 0x0500 with --run gives 0x0540. A text flag without its text
// still reads clear, so 0x0400 alone reads 0, and 256 stays because a tag 3 text is present.
TEST(ConfigBlock, BuilderBlocksGiveTheirFlagsAndTexts) {
    const BuilderCase cases[] = {
        {"run", {"--run", "%0install.sh --prefix /opt/app"}, 0x0040, texts({{2, "%0install.sh --prefix /opt/app"}})},
        {"run with =", {"--run=${open}%0README.txt"}, 0x0040, texts({{2, "${open}%0README.txt"}})},
        {"run unattended", {"--run", "%0install.sh", "--run-unattended"}, 0x8040, texts({{2, "%0install.sh"}})},
        {"error log", {"--error-log"}, 0x0020, NO_TEXTS},
        {"every text at its limit",
         {"--text", "1=" + std::string(260, '1'), "--run", std::string(260, '2'), "--text",
          "3=" + std::string(1040, '3'), "--text", "4=" + std::string(260, '4'), "--text", "5=" + std::string(260, '5'),
          "--text=6=" + std::string(38, '6'), "--flags", "0x0500"},
         0x0540,
         texts({{1, std::string(260, '1')},
                {2, std::string(260, '2')},
                {3, std::string(1040, '3')},
                {4, std::string(260, '4')},
                {5, std::string(260, '5')},
                {6, std::string(38, '6')}})},
        {"earlier form",
         {"--earlier-form", "--run", "go.sh", "--text", "5=five", "--text", "6=six", "--error-log"},
         0x0060,
         texts({{2, "go.sh"}, {5, "five"}, {6, "six"}})},
        {"a tag given twice: the last counts",
         {"--text", "3=first", "--text", "3=second", "--flags", "256"},
         0x0100,
         texts({{3, "second"}})},
        {"text flag without its text reads clear", {"--flags", "0x0400"}, 0, NO_TEXTS},
        {"default options beside a program",
         {"--default-options", "-dir myapp/", "--run", "go.sh"},
         0x0040,
         texts({{2, "go.sh"}})},
    };
    TempDir dir;
    writeFile(dir.file("a.txt"), "alpha\n");
    // One small zip serves as the archive for every case. If zip fails, the test stops before any
    // case runs.
    ASSERT_EQ(runProcess({"zip", "-q", "a.zip", "a.txt"}, {.cwd = dir.path()}).exitStatus, 0);
    // A small stub of its own: a sanitizer build's stub is too long to carry a block.
    writeFile(dir.file("stub"), std::string(5000, 's'));
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {TAVRO_MKSFX_PATH, "--stub", "stub"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"a.zip", "out"});
        ProcessResult made = runProcess(argv, {.cwd = dir.path()});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        // The builder's output is read the same way as the hand-written files, starting at
        // position 5.
        ReadResult r = readFrom(dir.file("out"));
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.texts, c.texts);
        // Only this case sets default options, so only it checks them, matched by name.
        if (std::string(c.name) == "default options beside a program") {
            EXPECT_EQ(r.defaultOptions, "-dir myapp/");
        }
    }
}

}  // namespace

namespace {

// The integrity item's content is kept as read, whatever it holds: its check judges it. One longer than any
// the builder writes is kept empty, which that check takes for a damaged item.
TEST(SfxConfig, KeepsTheIntegrityItemForItsCheck) {
    // A filler of exactly the signed item size, so that case holds the largest item kept as read.
    const std::string signedSize(INTEGRITY_SIGNED_ITEM_SIZE, 's');
    struct Case {
        const char* name;
        std::string items;
        bool present;
        std::string kept;
    };
    // The item is kept as read at any length up to the signed size, even 3 bytes. At one byte more
    // it is present but empty. Texts before and after it are still read.
    const Case cases[] = {
        {"none", text(1, "title"), false, ""},
        {"unsigned size", item(INTEGRITY_ITEM_SIZE, CONFIG_INTEGRITY_TAG, std::string(INTEGRITY_ITEM_SIZE, 'u')), true,
         std::string(INTEGRITY_ITEM_SIZE, 'u')},
        {"signed size, among texts",
         text(1, "title") + item(INTEGRITY_SIGNED_ITEM_SIZE, CONFIG_INTEGRITY_TAG, signedSize) + text(2, "run.sh"),
         true, signedSize},
        {"short", item(3, CONFIG_INTEGRITY_TAG, "abc"), true, "abc"},
        {"longer than any", item(INTEGRITY_SIGNED_ITEM_SIZE + 1, CONFIG_INTEGRITY_TAG, signedSize + "x"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Flags 0: only the item matters here.
        writeFile(dir.file("program"), programFile({{120, recordAt(120, block(0, c.items))}}));
        FileStream stream(dir.file("program").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL);
        SfxConfig config;
        config.readConfiguration(&stream);
        // Non-null exactly when an item with the integrity tag was read, including one kept empty.
        ASSERT_EQ(config.integrityItem() != nullptr, c.present);
        if (c.present) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.integrityItem()), config.integrityItemLength()),
                      c.kept);
        }
        if (c.name == std::string("signed size, among texts")) {
            EXPECT_STREQ(config.programToRun(), "run.sh");
        }
        // A block that is then read without the item leaves none behind.
        config.resetConfig();
        EXPECT_EQ(config.integrityItem(), nullptr);
    }
}

}  // namespace
