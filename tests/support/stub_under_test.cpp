/*
 * Chooses the stub for the end-to-end tests and builds tavro-mksfx command lines around it. The
 * stub comes from the arguments, else TAVRO_TEST_STUB, else this build's default. When the stub's
 * size puts the record past the search range, options that skip stored defaults and the integrity
 * record are added, unless the caller already chose them.
 */
#include "support/stub_under_test.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "format/config_block.h"

const char* stubUnderTest() {
    const char* named = std::getenv("TAVRO_TEST_STUB");
    // An empty TAVRO_TEST_STUB counts as unset.
    return named && *named ? named : TAVRO_SFX_PATH;
}

std::vector<std::string> mksfxArgv(const std::vector<std::string>& args) {
    auto has = [&](auto test) { return std::any_of(args.begin(), args.end(), test); };
    std::vector<std::string> argv = {TAVRO_MKSFX_PATH};
    std::string stub = stubUnderTest();
    // Each --stub in the arguments replaces the last, so the final one wins. A bare --stub at the
    // very end has no value and is skipped here, yet it still keeps the default stub from being
    // added.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--stub" && i + 1 < args.size()) stub = args[i + 1];
        if (args[i].starts_with("--stub=")) stub = args[i].substr(7);
    }
    if (!has([](const std::string& a) { return a == "--stub" || a.starts_with("--stub="); }))
        argv.insert(argv.end(), {"--stub", stub});
    std::error_code error;
    // When the size cannot be read, error is set and noRoom stays false, so no options are added.
    const std::uintmax_t size = std::filesystem::file_size(stub, error);
    // The record goes at the next multiple of 12 after the stub, which the stub's search must reach.
    const std::uintmax_t recordAt = (size + CONFIG_RECORD_SIZE - 1) / CONFIG_RECORD_SIZE * CONFIG_RECORD_SIZE;
    // With a record size of 12 and CONFIG_SCAN_RECORDS of 100, a record at 1188 or beyond leaves
    // no room.
    const bool noRoom = !error && recordAt >= std::uintmax_t{CONFIG_SCAN_RECORDS - 1} * CONFIG_RECORD_SIZE;
    const bool choosesStored = has([](const std::string& a) {
        for (const char* option : {"--default-options", "--no-default-options", "--target", "--list", "--help"})
            if (a == option || a.starts_with(std::string(option) + "=")) return true;
        return false;
    });
    if (noRoom && !choosesStored) argv.push_back("--no-default-options");
    // Nor can it hold the integrity record: the builder would say so on every run.
    const bool leavesTheRecordAlone = has([](const std::string& a) {
        for (const char* option : {"--list", "--help", "--verify", "--new-key", "--sign", "--no-integrity"})
            if (a == option || a.starts_with(std::string(option) + "=")) return true;
        return false;
    });
    if (noRoom && !leavesTheRecordAlone) argv.push_back("--no-integrity");
    // The added options come before the caller's own arguments.
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult runMksfx(const std::vector<std::string>& args, const ProcessOptions& options) {
    return runProcess(mksfxArgv(args), options);
}
