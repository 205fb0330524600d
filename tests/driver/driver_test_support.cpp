/*
 * Helpers for the command-line tests. They run the stub as a subprocess and rebuild the exact
 * texts it prints: the banner is taken from a descrambled stored format, and error messages are
 * built from fixed prefixes, with all line ends turned into CR LF. RAII objects set environment
 * variables and pause leak checking, each for one scope. The German locale is built once per
 * process and shared by every test. The fixture resets the run settings and installs a fresh
 * archive context before each test, then removes that context before destroying it.
 */
#include "driver_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/scrambled_text.h"
#include "console/stored_texts.h"
#include "driver/option_parser.h"
#include "support/stub_under_test.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// A CR is inserted before each LF, so "a\nb" becomes "a\r\nb". A CR LF already present becomes CR
// CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The stored bytes are copied and descrambled in place. The last three bytes are then dropped and
// the rest is cut at its first NUL. The stored length must be at least three.
std::string storedTextOf(const StoredText& text) {
    std::vector<uint8_t> buffer(text.bytes, text.bytes + text.length);
    descrambleText(buffer.data(), buffer.size());
    buffer.resize(text.length - 3);
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

std::string bannerText() {
    std::string format = storedTextOf(TEXT_BANNER);
    char banner[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is not a literal, so its warning is silenced. The version numbers 2 and 52 match
    // what the VERSION handler reports, and the output is cut to 511 characters.
    std::snprintf(banner, sizeof banner, format.c_str(), "TAVRO", 2, 52, "MIT");
#pragma GCC diagnostic pop
    return crlf(banner);
}

// Each message starts with two CR LF pairs, then the program name and the code. An unlisted code
// fails the test but still returns a message with an empty prefix.
std::string errorMessage(unsigned code, const std::string& detail) {
    std::string text;
    switch (code) {
    case 2:
        text = "Ambiguous option or command specified - ";
        break;
    case 3:
        text = "Ambiguous sub-option specified - ";
        break;
    case 4:
        text = "Unknown or illegal option - ";
        break;
    case 5:
        text = "Unknown or illegal sub-option - ";
        break;
    case 9:
        text = "No file(s) found";
        break;
    case 18:
        text = "Can't open list file: ";
        break;
    case 23:
        break;  // E23 has no text of its own
    default:
        ADD_FAILURE() << "no text for E" << code;
    }
    return "\r\n\r\nTAVRO: (E" + std::to_string(code) + ") " + text + detail + "\r\n";
}

ProcessResult runSfx(const std::vector<std::string>& args, const ProcessOptions& options) {
    // Argument zero is the path of the stub under test.
    std::vector<std::string> argv{stubUnderTest()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, options);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Kept apart from saved_ so that an unset variable is unset again on restore rather than set
    // to an empty value.
    hadValue_ = old != nullptr;
    if (old) saved_ = old;
    ::setenv(name, value, 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_)
        ::setenv(name_.c_str(), saved_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

#if defined(__SANITIZE_ADDRESS__)
LocaleLeaksIgnored::LocaleLeaksIgnored() { __lsan_disable(); }
LocaleLeaksIgnored::~LocaleLeaksIgnored() { __lsan_enable(); }
#else
LocaleLeaksIgnored::LocaleLeaksIgnored() = default;
LocaleLeaksIgnored::~LocaleLeaksIgnored() = default;
#endif

const std::string& generatedLocales() {
    // Both are static locals, so localedef runs once per process and the directory lives until
    // exit. Success is judged by whether LC_TIME was written, not by the exit status; when it is
    // missing the result is an empty path.
    static TempDir dir;
    static const std::string path = [] {
        // localedef may report warnings with a nonzero status and still write the locale.
        runProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", dir.file("de_DE.UTF-8")});
        return fileExists(dir.file("de_DE.UTF-8/LC_TIME")) ? dir.path() : std::string();
    }();
    return path;
}

// The global context pointer is set only after the new context exists. TearDown clears it before
// destroying the context, so the pointer never refers to a freed object.
void CommandLineTest::SetUp() {
    resetRunSettings();
    context_ = std::make_unique<ArchiveContext>();
    setArchiveContext(context_.get());
}

void CommandLineTest::TearDown() {
    setArchiveContext(nullptr);
    context_.reset();
    resetRunSettings();
}

void CommandLineTest::applyAll(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // A failing ASSERT here returns only from applyAll, not from the calling test.
        ASSERT_TRUE(!arg.empty() && arg[0] == '-') << arg;
        ASSERT_EQ(applyOption(arg.c_str() + 1), 0) << arg;
    }
}

namespace {

// Patterns are collected by index, in the order the list holds them.
std::vector<std::string> patterns(const NameList& list, bool include) {
    std::vector<std::string> out;
    uint32_t count = include ? list.includeCount() : list.excludeCount();
    for (uint32_t i = 0; i < count; ++i) out.emplace_back(include ? list.includeAt(i) : list.excludeAt(i));
    return out;
}

}  // namespace

std::vector<std::string> CommandLineTest::includes() const { return patterns(context_->nameList, true); }
std::vector<std::string> CommandLineTest::excludes() const { return patterns(context_->nameList, false); }
