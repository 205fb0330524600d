// Shared by the command-line tests: the stub as a subprocess, the texts it prints, a fixture with a fresh
// archive context and default settings, and generated locales.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_context.h"
#include "console/stored_texts.h"
#include "support/run_process.h"

// LF turned into CR LF, as the console output ends its lines.
std::string crlf(const std::string& text);
// The banner as the stub prints it.
std::string bannerText();
// A stored text descrambled, up to its NUL.
std::string storedTextOf(const StoredText& text);
// What standard error holds after error En (one of those the command line reports) with the given detail.
std::string errorMessage(unsigned code, const std::string& detail);

ProcessResult runSfx(const std::vector<std::string>& args, const ProcessOptions& options = {});

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string saved_;
    bool hadValue_;
};

// The C library's newlocale leaks the search path it builds from LOCPATH; while an object of this class lives,
// the leak checker of a sanitized build ignores what is allocated.
class LocaleLeaksIgnored {
public:
    LocaleLeaksIgnored();
    ~LocaleLeaksIgnored();
    LocaleLeaksIgnored(const LocaleLeaksIgnored&) = delete;
    LocaleLeaksIgnored& operator=(const LocaleLeaksIgnored&) = delete;
};

// A directory holding the locale de_DE.UTF-8 (day.month.year), made with localedef for this test process;
// empty when it cannot be made. Tests name it through LOCPATH, so the machine's own locales do not matter.
const std::string& generatedLocales();

// Each test starts with the default settings and an empty archive context of its own.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ArchiveContext& context() { return *context_; }
    // Options as written on the command line ("-mask=hidden"), applied in order; each must be accepted.
    void applyAll(const std::vector<std::string>& args);
    std::vector<std::string> includes() const;
    std::vector<std::string> excludes() const;

private:
    std::unique_ptr<ArchiveContext> context_;
};
