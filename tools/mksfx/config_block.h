// The configuration block the builder places between the stub and the archive: the flags and texts the
// stub acts on after an extraction (the error log, the program to run).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mksfx {

struct ConfigBlockRequest {
    bool wanted = false; // some option asked for a block
    std::uint16_t flags = 0;
    bool earlierForm = false;
    std::vector<std::pair<std::uint16_t, std::string>> texts; // tag and text, in the order given
    std::string defaultOptions; // option words the stub takes before its command line; empty: none
};

// Takes the configuration option at argv[i] with its value (i then stands on the last word taken);
// false when argv[i] is none of them. Throws UsageError for a malformed one.
bool takeConfigOption(int argc, char** argv, int& i, ConfigBlockRequest& request);

// What --help says of the configuration options.
extern const char* const CONFIG_OPTIONS_HELP;

// The bytes that go between a stub of stubSize bytes and the archive: zero bytes up to the next multiple
// of 12, the record and the scrambled block; nothing when no block is wanted. Throws MksfxError for a
// text longer than its field or holding a NUL, a block longer than the stub reads, or a stub so long
// that the stub's scan would not reach the record.
std::string configSection(const ConfigBlockRequest& request, std::uint64_t stubSize);

} // namespace mksfx
