// The password question through the real program on a pseudo-terminal, with archives that Info-ZIP zip
// encrypts: asked once, typed masked, edited with Backspace, limited to 99 characters, left with Esc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/sfx_fixture.h"
#include "format/zip_cipher.h"
#include "support/pty_session.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string PROMPT = "Password: ";

// One step per key: each waits for what the previous key showed (a star, or the erasing of one), and like
// every step for the program to read the terminal.
std::vector<PtyStep> typeKeys(const std::string& keys) {
    std::vector<PtyStep> steps;
    std::string shown = PROMPT;
    for (char key : keys) {
        steps.push_back({shown, std::string(1, key)});
        shown = key == '\x7f' || key == '\b' ? "\b \b" : "*";
    }
    return steps;
}

// Whether `password` passes the check byte of an entry of the self-extracting file: the last byte of the
// decrypted encryption header, compared with the high byte of the time (with a data descriptor) or the CRC.
bool passesACheckByte(const std::string& sfxBytes, const std::string& password) {
    using namespace zipfx;
    Layout at = parse(sfxBytes);
    for (size_t i = 0; i < at.local.size(); ++i) {
        uint8_t header[12];
        size_t data = at.dataOffset(sfxBytes, i);
        for (size_t k = 0; k < sizeof header; ++k) header[k] = static_cast<uint8_t>(sfxBytes.at(data + k));
        CipherKeys keys;
        decryptHeader(keys, password.c_str(), header);
        bool descriptor = le(sfxBytes, at.local[i] + LOC_FLAGS, 2) & 0x0008;
        uint32_t check =
            descriptor ? le(sfxBytes, at.local[i] + LOC_TIME, 2) >> 8 : le(sfxBytes, at.local[i] + LOC_CRC, 4) >> 24;
        if (header[11] == check) return true;
    }
    return false;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PasswordTyping : public ::testing::Test {
protected:
    // Three encrypted files under `password`. zip's encryption headers are random, and a wrong password
    // passes an entry's check byte once in 256; the archive is made again while one of `wrongAnswers`
    // would, so that the test of a wrong answer can count on every entry refusing it.
    std::string archive(const std::string& password, const std::vector<std::string>& wrongAnswers = {}) {
        std::string tree = root_.file("tree" + std::to_string(++made_));
        fs::create_directories(tree);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeFile(tree + "/" + name, std::string("secret ") + name);
        std::string sfx = root_.file("p" + std::to_string(made_) + ".sfx");
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::remove(sfx + ".zip");
            sfxFromTree(tree, {"-P", password, "a.txt", "b.txt", "c.txt"}, sfx);
            std::string bytes = readFile(sfx);
            bool refused = true;
            for (const std::string& wrong : wrongAnswers) refused = refused && !passesACheckByte(bytes, wrong);
            if (refused) return sfx;
        }
        ADD_FAILURE() << "every archive let a wrong answer pass a check byte";
        return sfx;
    }

    // Every step waits until the program reads keys.
    PtyResult run(const std::string& sfx, const std::vector<PtyStep>& steps) {
        std::string out = root_.file("out" + std::to_string(++runs_));
        fs::create_directories(out);
        lastOut_ = out;
        PtyOptions options;
        options.cwd = out;
        PtyResult r = runInPty({sfx, "-PASSWORD"}, steps, options);
        EXPECT_FALSE(r.timedOut) << visible(r.out) << "\n" << visible(r.err);
        EXPECT_EQ(r.stepsDone, steps.size()) << visible(r.out) << "\n" << visible(r.err);
        return r;
    }

    bool extractedAll() const {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            std::string path = lastOut_ + "/" + name;
            if (!fileExists(path) || readFile(path) != std::string("secret ") + name) return false;
        }
        return true;
    }

    TempDir root_;
    std::string lastOut_;
    int made_ = 0, runs_ = 0;
};

TEST_F(PasswordTyping, AskedOnceAndMasked) {
    std::string sfx = archive("Open Sesame");
    PtyResult r = run(sfx, typeKeys("Open Sesame\r"));
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_TRUE(extractedAll());
    EXPECT_EQ(count(r.out, PROMPT), 1u) << visible(r.out);
    EXPECT_NE(r.out.find(PROMPT + std::string(11, '*') + "\r\n\r\n"), std::string::npos) << visible(r.out);
    EXPECT_EQ(r.out.find("Sesame"), std::string::npos);
    EXPECT_EQ(r.terminal.find("Sesame"), std::string::npos) << "the typing was echoed";
}

// Keys typed before the question are discarded, but the keys of one answer may come at once: a password
// pasted at the prompt is taken whole.
TEST_F(PasswordTyping, PastedAtTheQuestionIsTakenWhole) {
    std::string sfx = archive("pasted password");
    PtyResult r = run(sfx, {{PROMPT, "pasted password\r"}});
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_TRUE(extractedAll()) << visible(r.err);
    EXPECT_NE(r.out.find(PROMPT + std::string(15, '*') + "\r\n\r\n"), std::string::npos) << visible(r.out);
    EXPECT_EQ(r.terminal.find("pasted"), std::string::npos) << "the typing was echoed";
}

TEST_F(PasswordTyping, BackspaceErasesTheLastCharacter) {
    std::string sfx = archive("pass");
    struct Case {
        const char* what;
        std::string keys;
        std::string shown;
    } cases[] = {
        {"DEL, as terminals send it", "pasx\x7fs\r", "****\b \b*"},
        {"Ctrl-H", "pasx\bs\r", "****\b \b*"},
        {"nothing to erase at first", std::string("\x7f") + "pass\r", "****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PtyStep> steps = typeKeys(c.keys);
        // A Backspace with nothing to erase shows nothing: the next key waits only for the program to read.
        if (c.keys[0] == '\x7f') steps[1].waitFor = "";
        PtyResult r = run(sfx, steps);
        EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
        EXPECT_TRUE(extractedAll()) << visible(r.err);
        EXPECT_NE(r.out.find(PROMPT + c.shown + "\r\n\r\n"), std::string::npos) << visible(r.out);
    }
}

// The answer holds at most 99 characters: the key after the 99th ends the input and is not stored.
TEST_F(PasswordTyping, NinetyNineCharactersAtMost) {
    std::string ninetyNine(99, 'k');
    std::string sfx = archive(ninetyNine, {std::string(98, 'k')});
    struct Case {
        const char* what;
        std::string keys;
        bool extracted;
    } cases[] = {
        {"99 characters and Enter", ninetyNine + "\r", true},
        {"a 100th character ends the input unstored", ninetyNine + "Z", true},
        {"98 characters are not the password", std::string(98, 'k') + "\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyResult r = run(sfx, typeKeys(c.keys));
        EXPECT_EQ(extractedAll(), c.extracted) << visible(r.err);
        EXPECT_EQ(r.exitStatus, c.extracted ? 0 : 9) << visible(r.err);
        // The stars wrap at the width of the screen.
        EXPECT_EQ(count(r.out, "*"), c.keys.size() - 1) << visible(r.out);
        if (!c.extracted) {
            EXPECT_EQ(count(r.err, "TAVRO: (W20) Warning! Incorrect password for file: "), 3u) << visible(r.err);
            EXPECT_EQ(count(r.out, PROMPT), 1u);
        }
    }

    // A password of 100 characters cannot be typed in full.
    std::string hundred(100, 'k');
    PtyResult r = run(archive(hundred, {ninetyNine}), typeKeys(hundred));
    EXPECT_FALSE(extractedAll());
    EXPECT_EQ(count(r.err, "TAVRO: (W20) Warning! Incorrect password for file: "), 3u) << visible(r.err);
}

// Without a terminal the password is read from standard input, a line that ends at its LF (or CR LF, or CR):
// the line end is not part of the password.
TEST_F(PasswordTyping, APipedLineEndsAtItsLineEnd) {
    std::string sfx = archive("Open Sesame");
    for (const char* input : {"Open Sesame\n", "Open Sesame\r\n", "Open Sesame\r"}) {
        SCOPED_TRACE(visible(input));
        lastOut_ = root_.file("piped" + std::to_string(++runs_));
        fs::create_directories(lastOut_);
        ProcessOptions options;
        options.cwd = lastOut_;
        options.stdinData = input;
        options.timeoutSeconds = 120;
        ProcessResult r = runProcess({sfx, "-PASSWORD"}, options);
        EXPECT_EQ(r.exitStatus, 0) << visible(r.out) << "\n" << visible(r.err);
        EXPECT_NE(r.out.find(PROMPT + std::string(11, '*')), std::string::npos) << visible(r.out);
        EXPECT_TRUE(extractedAll()) << visible(r.out) << "\n" << visible(r.err);
    }
}

TEST_F(PasswordTyping, EscEndsTheRunWithStatusZero) {
    std::string sfx = archive("pass");
    PtyResult r = run(sfx, typeKeys("pa\x1b"));
    EXPECT_EQ(r.exitStatus, 0) << visible(r.err);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(lastOut_));
}

}  // namespace
