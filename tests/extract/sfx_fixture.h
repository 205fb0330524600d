// Self-extracting files for end-to-end tests: a tree zipped by Info-ZIP zip, or entries laid out one by one
// with Python's zipfile when a test needs names, attributes or extra fields that zip does not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/little_endian.h"
#include "support/run_process.h"

// One stored entry as Python's zipfile writes it.
struct ZipEntrySpec {
    std::string name;
    std::string data;
    int hostSystem = 0;               // high byte of "version made by": 0 DOS, 3 Unix
    uint32_t externalAttributes = 0;  // DOS attributes low, Unix mode in the high 16 bits
    uint16_t internalAttributes = 0;  // bit 0 text, bits 1 and 2 authenticity marks
    std::string extra;                // raw extra field, local and central alike
    int year = 2020, month = 6, day = 15, hour = 13, minute = 45, second = 30;  // the DOS date-time
};

// An entry made on DOS with these attributes, and one made on Unix with this file mode (type and permissions).
ZipEntrySpec dosEntry(const std::string& name, const std::string& data, uint32_t attributes = 0);
ZipEntrySpec unixEntry(const std::string& name, const std::string& data, uint32_t mode);

// The stub under test and the archive at `zipPath` joined by the builder into `sfxPath`, with builderOptions
// before the names (such as {"--no-integrity"} for a file whose bytes the test changes afterwards). Fails the
// calling test when the builder fails.
void joinWithStub(const std::string& zipPath, const std::string& sfxPath,
                  const std::vector<std::string>& builderOptions = {});
// zip -X run in `tree` over `zipArguments` (such as {"-r", "."}), then the stub and the archive joined into
// `sfxPath`. Fails the calling test when a tool fails.
void sfxFromTree(const std::string& tree, const std::vector<std::string>& zipArguments, const std::string& sfxPath,
                 const std::vector<std::string>& builderOptions = {});
void sfxFromEntries(const std::vector<ZipEntrySpec>& entries, const std::string& sfxPath,
                    const std::vector<std::string>& builderOptions = {});

// Runs the self-extracting file without a terminal, standard input empty, in `cwd`.
ProcessResult runSfx(const std::string& sfxPath, const std::vector<std::string>& arguments, const std::string& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env = {});

// Every path under `root`, relative, sorted, with a '/' after directories; symbolic links are not followed.
std::vector<std::string> listTree(const std::string& root);
// The tree under `root`, a sorted line for each path: "dir/", "file = its bytes" or "link -> its target".
std::vector<std::string> describeTree(const std::string& root);
