// The questions a run asks on the terminal: the pause inside an archive comment and the password,
// answered through a pseudo-terminal; and what happens when no key can be read at all.
#include "support/pty_session.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zipfx;

const std::string PAUSE = "Press Space to continue or Esc to abort";
const std::string ERASE = "\r" + std::string(50, ' ') + "\r";

PtyOptions inWorkDir(const Sfx& sfx) {
    PtyOptions options;
    options.cwd = sfx.workDir();
    return options;
}

// Types an answer at the password question key by key, each key after the star of the one before.
std::vector<PtyStep> typePassword(const std::string& password) {
    std::vector<PtyStep> steps;
    std::string keys = password + "\r";
    for (std::size_t i = 0; i < keys.size(); ++i) steps.push_back({i == 0 ? "Password: " : "*", keys.substr(i, 1)});
    return steps;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CommentPause : public SharedSfx<CommentPause> {
public:
    static Sfx* make() { return new Sfx({{"a.txt", "alpha\n"}}, {"-0", "-z"}, "first part\x13second part\n.\n"); }
};

TEST_F(CommentPause, SpaceShowsTheRestAndTheRunGoesOn) {
    PtyResult r = runInPty({sfx->path(), "-test"}, {{PAUSE, " "}}, inWorkDir(*sfx));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_NE(r.out.find("archive: " + sfx->path() + " - first part\r\n" + PAUSE + ERASE + "second part\r\n"),
              std::string::npos)
        << visible(r.out);
    EXPECT_NE(r.out.find("Testing: a.txt"), std::string::npos) << visible(r.out);
}

TEST_F(CommentPause, EscEndsTheRunQuietly) {
    PtyResult r = runInPty({sfx->path(), "-test"}, {{PAUSE, "\x1b"}}, inWorkDir(*sfx));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("second part"), std::string::npos) << visible(r.out);
    EXPECT_EQ(r.out.find("Testing: a.txt"), std::string::npos) << visible(r.out);
}

TEST_F(CommentPause, WithoutAnyKeyboardTheRunEndsWithE24) {
    ProcessResult r = sfx->run({"-test"});
    EXPECT_EQ(r.exitStatus, 24);
    EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E24) Device not ready: keyboard\r\n");
}

class PasswordQuestion : public SharedSfx<PasswordQuestion> {
public:
    static Sfx* make() { return makeThreeEncryptedEntries(); }
};

TEST_F(PasswordQuestion, IsAskedOnceForAllEncryptedEntries) {
    PtyResult r = runInPty({sfx->path(), "-test", "-password"}, typePassword("secret"), inWorkDir(*sfx));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_EQ(count(r.out, "Password: "), 1u) << visible(r.out);
    // The typed characters show as stars only.
    EXPECT_NE(r.out.find("Password: ******\r\n\r\n"), std::string::npos) << visible(r.out);
    EXPECT_EQ((r.out + r.terminal).find("secret"), std::string::npos);
    EXPECT_EQ(count(r.out, "OK\r\n"), 3u) << visible(r.out);
}

TEST_F(PasswordQuestion, AWrongAnswerIsNotAskedAgain) {
    // zip's encryption headers are random, so a wrong password may pass a check byte by chance (1 in 256
    // per entry); the question must still come once, and no entry may pass its CRC check.
    PtyResult r = runInPty({sfx->path(), "-test", "-password"}, typePassword("guess"), inWorkDir(*sfx));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(count(r.out, "Password: "), 1u) << visible(r.out);
    EXPECT_EQ(count(r.out, "OK\r\n"), 0u) << visible(r.out);
    EXPECT_GE(count(r.err, "(W20) Warning! Incorrect password for file: "), 1u) << visible(r.err);
    EXPECT_NE(r.exitStatus, 0);
}

}  // namespace
