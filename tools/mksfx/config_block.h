// The configuration block the builder places between the stub and the archive: the flags and texts the
// stub acts on after an extraction (the error log, the program to run).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mksfx {

struct ConfigBlockRequest {
    bool wanted = false;  // some option asked for a block
    std::uint16_t flags = 0;
    bool earlierForm = false;
    std::vector<std::pair<std::uint16_t, std::string>> texts;  // tag and text, in the order given
    std::string defaultOptions;  // option words the stub takes before its command line; empty: none
};

// The configuration options, each with its value as the command line gives it: every one asks for a block.
// They throw UsageError for a malformed value.
void addConfigProgram(ConfigBlockRequest& request, const std::string& command);       // --run
void addConfigText(ConfigBlockRequest& request, const std::string& tagAndText);       // --text
void addConfigFlags(ConfigBlockRequest& request, const std::string& value);           // --flags
void setConfigDefaultOptions(ConfigBlockRequest& request, const std::string& words);  // --default-options
void addConfigErrorLog(ConfigBlockRequest& request);                                  // --error-log
void addConfigRunUnattended(ConfigBlockRequest& request);                             // --run-unattended
void setConfigEarlierForm(ConfigBlockRequest& request);                               // --earlier-form

// What --help says of the configuration options.
extern const char* const CONFIG_OPTIONS_HELP;

// Whether the stub's search for a configuration block reaches one written after a stub of stubSize bytes.
bool stubHasRoomForBlock(std::uint64_t stubSize);

// The bytes that go between a stub of stubSize bytes and the archive: zero bytes up to the next multiple
// of 12, the record and the scrambled block; nothing when no block is wanted. Throws MksfxError for a
// text longer than its field or holding a NUL, a block longer than the stub reads, or a stub so long
// that the stub's scan would not reach the record.
std::string configSection(const ConfigBlockRequest& request, std::uint64_t stubSize);

// The same with room for the integrity item (integrityItemSize bytes of content, 0 for none), written last
// in the block and filled in once the file is whole. A block is then written even when no option asks for
// one, except when the stub has no room for it or the item would make the block longer than the stub
// reads: the file is made without the item (hasIntegrityItem false, and withoutItemBecause says why).
struct ConfigSection {
    std::string bytes;
    bool hasIntegrityItem = false;
    std::uint64_t integrityItemAt = 0;  // where the item's content stands in the file, counted from its start
    std::string withoutItemBecause;
};
ConfigSection configSection(const ConfigBlockRequest& request, std::uint64_t stubSize, std::size_t integrityItemSize);

}  // namespace mksfx
