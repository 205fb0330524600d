// Text from a hostile archive or configuration block, on the real program: entry names on status lines, in
// warnings, the overwrite question and the error log; the archive comment; the authenticity texts; stored
// option words in an error. Each hostile text reaches standard output, standard error and the log only in
// its visible form, and printable UTF-8 stays as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

namespace {

namespace fs = std::filesystem;

struct Hostile {
    const char* name;
    std::string raw;
    std::string shown;
};

const Hostile HOSTILE[] = {
    {"ESC sequences", "\x1b[2J\x1b]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
    {"BEL", "ding\x07", "ding\\x07"},
    {"CR in the middle", "fake\rreal", "fake\\x0Dreal"},
    {"C1 control CSI in UTF-8",
     "c1\xc2\x9b"
     "2J",
     "c1\\xC2\\x9B2J"},
    {"printable UTF-8 stays", "caf\xc3\xa9", "caf\xc3\xa9"},
};

// The first byte of text that could drive a terminal, described, or empty when there is none. The line
// ends the program writes itself (CR LF, LF CR, and the CR a text's own CR LF leaves before it) pass.
std::string rawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const auto at = [&](std::size_t j) { return j < text.size() ? text[j] : '\0'; };
        if (c == '\n') continue;
        if (c == '\r' &&
            (at(i + 1) == '\n' || (at(i + 1) == '\r' && at(i + 2) == '\n') || (i > 0 && text[i - 1] == '\n')))
            continue;
        const bool c1 = c >= 0x80 && c <= 0x9F &&
                        (i == 0 || static_cast<unsigned char>(text[i - 1]) == 0xC2 ||
                         static_cast<unsigned char>(text[i - 1]) < 0x80);
        if (c < 0x20 || c == 0x7F || c1)
            return "byte " + std::to_string(c) + " at " + std::to_string(i) + " in " + visible(text);
    }
    return "";
}

// A self-extracting file of these entries, made with the builder options, in dir.
std::string sfxOf(const TempDir& dir, const std::vector<ZipEntrySpec>& entries,
                  const std::vector<std::string>& builderOptions = {}) {
    const std::string sfx = dir.file("t.sfx");
    sfxFromEntries(entries, sfx);
    if (!builderOptions.empty()) {
        std::vector<std::string> args = builderOptions;
        args.insert(args.end(), {sfx + ".zip", sfx});
        ProcessResult made = runMksfx(args);
        EXPECT_EQ(made.exitStatus, 0) << made.err;
    }
    return sfx;
}

TEST(HostileText, EntryNamesOnStatusLinesInMessagesAndQuestions) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const std::string work = dir.directory("work");
        const std::string sfx = sfxOf(dir, {dosEntry("n-" + h.raw + ".txt", "x"), dosEntry("../up-" + h.raw, "y")});

        ProcessResult r = runSfx(sfx, {"-test"}, work);
        EXPECT_NE(r.out.find("Testing: n-" + h.shown + ".txt"), std::string::npos) << visible(r.out);
        EXPECT_EQ(rawControl(r.out), "");
        EXPECT_EQ(rawControl(r.err), "");

        // Extracting: the status line, and W2 naming the entry that would leave the target.
        r = runSfx(sfx, {}, work);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.out.find(": n-" + h.shown + ".txt"), std::string::npos) << visible(r.out);
        EXPECT_NE(r.err.find("TAVRO: (W2) Warning! illegal path or drive specified: ../up-" + h.shown + "\r\n"),
                  std::string::npos)
            << visible(r.err);
        EXPECT_EQ(rawControl(r.out), "");
        EXPECT_EQ(rawControl(r.err), "");
        ASSERT_TRUE(fileExists(work + "/n-" + h.raw + ".txt")) << "the file keeps its own name";

        // The overwrite question names it; its own line break stays.
        r = runSfx(sfx, {"n-*"}, work);
        EXPECT_NE(r.err.find("TAVRO: (W7) Warning! file: n-" + h.shown + ".txt already exists.\n\rOverwrite ("),
                  std::string::npos)
            << visible(r.err);
        EXPECT_EQ(rawControl(r.err), "");

        // So does the notice of a file left as it was.
        r = runSfx(sfx, {"-overwrite=never", "n-*"}, work);
        EXPECT_NE(r.out.find("n-" + h.shown + ".txt\r\n"), std::string::npos) << visible(r.out);
        EXPECT_EQ(rawControl(r.out), "");
    }
}

TEST(HostileText, TheErrorLogHoldsTheVisibleForm) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const std::string work = dir.directory("work");
        const std::string sfx = sfxOf(dir, {dosEntry("a.txt", "x"), dosEntry("../up-" + h.raw, "y")}, {"--error-log"});
        ProcessResult r = runSfx(sfx, {}, work);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        const std::string log = fileExists(work + "/tverrlog.txt") ? readFile(work + "/tverrlog.txt") : "(none)";
        EXPECT_EQ(log, "illegal path or drive specified:  ../up-" + h.shown + "\n\nExtraction completed.\n\n\n")
            << visible(log);
    }
}

TEST(HostileText, TheArchiveCommentKeepsItsLineEndsOnly) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const std::string sfx = dir.file("t.sfx");
        sfxFromEntries({dosEntry("a.txt", "x")}, sfx);
        // The comment follows the end record, which zipfile wrote last and without one.
        const std::string comment = "top " + h.raw + "\nwindows line\r\nend " + h.raw + "\n";
        std::string zip = readFile(sfx + ".zip");
        zip[zip.size() - 2] = static_cast<char>(comment.size());
        zip += comment;
        writeFile(sfx + ".zip", zip);
        joinWithStub(sfx + ".zip", sfx);
        ProcessResult r = runSfx(sfx, {"-test"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find(" - top " + h.shown + "\r\nwindows line\r\r\nend " + h.shown + "\r\n"), std::string::npos)
            << visible(r.out);
        EXPECT_EQ(rawControl(r.out), "");
    }
}

TEST(HostileText, AuthenticityTextsAreShownVisibly) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const std::string sfx =
            sfxOf(dir, {dosEntry("a.txt", "x")},
                  {"--authenticity", "made " + h.raw, "--authenticity-note", "note " + h.raw + "\nline two"});
        ProcessResult r = runSfx(sfx, {"-test"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("\r\nmade " + h.shown + "\r\nnote " + h.shown + "\r\nline two\r\n"), std::string::npos)
            << visible(r.out);
        EXPECT_EQ(rawControl(r.out), "");
    }
}

TEST(HostileText, StoredOptionWordsInAnErrorAreShownVisibly) {
    SKIP_WITHOUT_ROOM_FOR_A_BLOCK();
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const std::string sfx = sfxOf(dir, {dosEntry("a.txt", "x")}, {"--default-options", "-zz" + h.raw});
        ProcessResult r = runSfx(sfx, {"-test"}, dir.path());
        EXPECT_EQ(r.exitStatus, 4) << r.err;
        EXPECT_NE(r.err.find("TAVRO: (E4) Unknown or illegal option - zz" + h.shown + "\r\n"), std::string::npos)
            << visible(r.err);
        EXPECT_EQ(rawControl(r.err), "");
    }
}

TEST(HostileText, TheProgramFilesOwnNameIsShownVisibly) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const std::string sfx = sfxOf(dir, {dosEntry("a.txt", "x")});
        // A downloaded file can be named anything: the header line names it.
        const std::string named = dir.file("got-" + h.raw);
        fs::rename(sfx, named);
        ProcessResult r = runSfx(named, {"-test"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("got-" + h.shown), std::string::npos) << visible(r.out);
        EXPECT_EQ(rawControl(r.out), "");
    }
}

}  // namespace
