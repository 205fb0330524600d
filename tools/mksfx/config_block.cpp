/*
 * Builds the configuration section written after the stub. The handlers gather texts, flag bits
 * and default option words in a ConfigBlockRequest. configSection turns the request into zero
 * padding up to a multiple of CONFIG_RECORD_SIZE, then an encoded record giving the block's size,
 * then the scrambled block. The block holds its header, each text as an item in the order given,
 * the default options, and last an optional zero-filled integrity item. The item's file offset is
 * returned so the caller can fill it in later. When the stub or the block leaves no room for that
 * item, the section is built without it and withoutItemBecause says why.
 */
#include "config_block.h"

#include "mksfx_error.h"

#include "format/config_block.h"
#include "format/integrity_record.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace mksfx {

const char* const CONFIG_OPTIONS_HELP =
    "configuration block (written when any of these is given, or for a FOLDER's default option words, after\n"
    "the stub at the next multiple of 12):\n"
    "  --run COMMAND     ask after an extraction whether to run COMMAND (at most 260 bytes), which runs\n"
    "                    through /bin/sh -c. %0 stands for the extraction directory, absolute, ending in '/'\n"
    "                    and quoted for the shell, so it is written unquoted: '%0install.sh --prefix /opt'.\n"
    "                    '${verb,parameters}FILE' runs no shell: FILE is started with the parameters (split\n"
    "                    at blanks) as its arguments when it is executable, and handed to xdg-open\n"
    "                    otherwise; the verb is not used. Example: '${open}%0README.txt'. The program runs\n"
    "                    in the extraction directory, only after an extraction without warnings, with the\n"
    "                    words after '--' on the stub's command line as further arguments; a status other\n"
    "                    than 0 (128 + N for signal N, 127 or 126 when it cannot be started) becomes the\n"
    "                    run's exit status\n"
    "  --run-unattended  run the --run command after an extraction without asking, with or without a keyboard\n"
    "  --error-log       with EXTRACT, write the run's messages to tverrlog.txt in the current directory\n"
    "  --text TAG=TEXT   a further text: tags 1, 4 and 5 hold 260 bytes, tag 3 1,040 and tag 6 38; a tag given\n"
    "                    again is written again, and the stub keeps the last one\n"
    "  --flags VALUE     further flag bits (decimal, or hexadecimal with 0x), joined to those set above\n"
    "  --earlier-form    write the block in its earlier form (revision 0x0014)\n"
    "  --default-options 'WORDS'  option words (at most 260 bytes) the stub takes as if they stood first on\n"
    "                    its command line, so that the user's own words win: '-dir myapp/' extracts the\n"
    "                    tree into myapp/ unless the user names another target directory\n";

namespace {

// Offset of the last record slot the stub scans; a record must start strictly before it.
constexpr std::uint64_t LAST_RECORD_OFFSET = std::uint64_t{CONFIG_SCAN_RECORDS - 1} * CONFIG_RECORD_SIZE;

// Accepts a single digit 1, 3, 4, 5 or 6 before '='; tag 2 is the program, which --run sets.
// Example: "3=hello" gives tag 3 and text "hello", while "13=x" and "3" are refused. The text
// itself may be empty, as in "4=".
std::uint16_t textTag(const std::string& value, std::string& text) {
    std::size_t equals = value.find('=');
    std::string tag = value.substr(0, equals);
    if (equals == std::string::npos || tag.size() != 1 || tag[0] < '1' || tag[0] > '6' || tag[0] == '2')
        throw UsageError{"--text needs TAG=TEXT with a tag of 1, 3, 4, 5 or 6 (the program is --run)"};
    text = value.substr(equals + 1);
    return static_cast<std::uint16_t>(tag[0] - '0');
}

// With base 0, "0x" reads hexadecimal. A leading '-' is refused, since strtoul would accept and
// negate it. *end rejects trailing text, errno catches values beyond unsigned long, and the empty
// check is needed because strtoul leaves end on the terminator for "".
std::uint16_t flagBits(const std::string& value) {
    char* end = nullptr;
    errno = 0;
    unsigned long bits = std::strtoul(value.c_str(), &end, 0);
    if (value.empty() || value[0] == '-' || *end != '\0' || errno != 0 || bits > 0xFFFF)
        throw UsageError{"--flags needs a number from 0 to 0xFFFF"};
    return static_cast<std::uint16_t>(bits);
}

// N comes from the array type, so each encoded header appends exactly its own size.
template <std::size_t N>
void appendBytes(std::string& out, const std::uint8_t (&bytes)[N]) {
    out.append(reinterpret_cast<const char*>(bytes), N);
}

// The item's header holds the tag and the content's length; the content follows.
void appendItem(std::string& block, std::uint16_t tag, const std::string& content) {
    std::uint8_t header[CONFIG_ITEM_HEADER_SIZE];
    encodeConfigItemHeader(header, tag, static_cast<std::uint32_t>(content.size()));
    appendBytes(block, header);
    block += content;
}

std::string blockBytes(const ConfigBlockRequest& request, std::size_t integrityItemSize) {
    std::string block;
    std::uint8_t header[CONFIG_BLOCK_HEADER_SIZE];
    encodeConfigBlockHeader(header, request.flags);
    appendBytes(block, header);
    for (const auto& [tag, text] : request.texts) {
        // The stub checks that a text is as long as its item says: a NUL would make the whole block void.
        if (text.find('\0') != std::string::npos)
            throw MksfxError("the text of tag " + std::to_string(tag) + " holds a NUL byte");
        if (text.size() > CONFIG_TEXT_LIMITS[tag])
            throw MksfxError("the text of tag " + std::to_string(tag) + " is longer than " +
                             std::to_string(CONFIG_TEXT_LIMITS[tag]) + " bytes");
        appendItem(block, tag, text);
        // This trailing NUL comes after the item's header has been encoded, so it is not counted
        // in the item's length.
        if (hasTrailingByte(tag, request.earlierForm)) block.push_back('\0');
    }
    // Last, as an item of its own tag: a reader that does not know the tag steps over exactly its bytes.
    if (!request.defaultOptions.empty()) {
        if (request.defaultOptions.find('\0') != std::string::npos)
            throw MksfxError("the default options hold a NUL byte");
        if (request.defaultOptions.size() > CONFIG_DEFAULT_OPTIONS_LIMIT)
            throw MksfxError("the default options are longer than " + std::to_string(CONFIG_DEFAULT_OPTIONS_LIMIT) +
                             " bytes");
        appendItem(block, CONFIG_DEFAULT_OPTIONS_TAG, request.defaultOptions);
    }
    // Zeros for now: the lengths it holds are known only when the whole file is written.
    if (integrityItemSize != 0) appendItem(block, CONFIG_INTEGRITY_TAG, std::string(integrityItemSize, '\0'));
    // The limit is checked with the integrity item included, when there is one.
    if (block.size() > CONFIG_BLOCK_LIMIT)
        throw MksfxError("the configuration block would be " + std::to_string(block.size()) +
                         " bytes; the stub reads at most " + std::to_string(CONFIG_BLOCK_LIMIT));
    return block;
}

}  // namespace

// Sets the run flag as well as adding the text. Each --run adds another program text.
void addConfigProgram(ConfigBlockRequest& request, const std::string& command) {
    if (command.empty()) throw UsageError{"--run needs a command"};
    request.flags |= CONFIG_RUN_PROGRAM;
    request.texts.emplace_back(CONFIG_PROGRAM_TAG, command);
    request.wanted = true;
}

void addConfigText(ConfigBlockRequest& request, const std::string& tagAndText) {
    std::string text;
    std::uint16_t tag = textTag(tagAndText, text);
    request.texts.emplace_back(tag, text);
    request.wanted = true;
}

// Flags are ORed, so "--flags 0x10 --flags 3" gives 0x13, together with any bits --run or
// --error-log set.
void addConfigFlags(ConfigBlockRequest& request, const std::string& value) {
    request.flags |= flagBits(value);
    request.wanted = true;
}

// Words made only of blanks and tabs are refused as well as an empty value.
void setConfigDefaultOptions(ConfigBlockRequest& request, const std::string& words) {
    if (words.find_first_not_of(" \t") == std::string::npos) throw UsageError{"--default-options needs option words"};
    request.defaultOptions = words;
    request.wanted = true;
}

void addConfigErrorLog(ConfigBlockRequest& request) {
    request.flags |= CONFIG_ERROR_LOG;
    request.wanted = true;
}

// Also sets the run flag; command_line refuses --run-unattended without --run.
void addConfigRunUnattended(ConfigBlockRequest& request) {
    request.flags |= CONFIG_RUN_UNATTENDED | CONFIG_RUN_PROGRAM;
    request.wanted = true;
}

void setConfigEarlierForm(ConfigBlockRequest& request) {
    request.earlierForm = true;
    request.wanted = true;
}

namespace {

// Rounds up to the next record boundary. With a record size of 12, a 25-byte stub gives 36 and a
// 24-byte stub gives 24, which means no padding.
std::uint64_t recordOffsetAfter(std::uint64_t stubSize) {
    return (stubSize + CONFIG_RECORD_SIZE - 1) / CONFIG_RECORD_SIZE * CONFIG_RECORD_SIZE;
}

}  // namespace

bool stubHasRoomForBlock(std::uint64_t stubSize) { return recordOffsetAfter(stubSize) < LAST_RECORD_OFFSET; }

std::string configSection(const ConfigBlockRequest& request, std::uint64_t stubSize) {
    return configSection(request, stubSize, 0).bytes;
}

ConfigSection configSection(const ConfigBlockRequest& request, std::uint64_t stubSize, std::size_t integrityItemSize) {
    ConfigSection section;
    // A stub that is too long drops only the item, with a reason, instead of failing. A block that
    // was asked for still fails at the check below.
    if (integrityItemSize != 0 && !stubHasRoomForBlock(stubSize)) {
        section.withoutItemBecause = "the stub is " + std::to_string(stubSize) +
                                     " bytes, too long for the configuration block that holds the integrity record";
        integrityItemSize = 0;
    }
    // Neither a block nor the item is wanted: the section is empty and the archive follows the
    // stub directly.
    if (!request.wanted && integrityItemSize == 0) return section;
    const std::uint64_t recordOffset = recordOffsetAfter(stubSize);
    if (!stubHasRoomForBlock(stubSize))
        throw MksfxError("the stub is " + std::to_string(stubSize) +
                         " bytes: a configuration block must start before byte " + std::to_string(LAST_RECORD_OFFSET) +
                         ", where the stub's search for it ends");
    // Built once without the item to measure it. The item's header and content are then checked
    // against the limit, and the block is built again with the item only if it fits.
    std::string block = blockBytes(request, 0);
    if (integrityItemSize != 0 && block.size() + CONFIG_ITEM_HEADER_SIZE + integrityItemSize > CONFIG_BLOCK_LIMIT) {
        section.withoutItemBecause = "the configuration block (" + std::to_string(block.size()) +
                                     " bytes) leaves no room for the integrity record within the " +
                                     std::to_string(CONFIG_BLOCK_LIMIT) + " bytes the stub reads";
        integrityItemSize = 0;
    }
    if (integrityItemSize != 0) block = blockBytes(request, integrityItemSize);
    // Zero padding from the stub's end to the record.
    section.bytes.assign(recordOffset - stubSize, '\0');
    std::uint8_t record[CONFIG_RECORD_SIZE];
    encodeConfigRecord(record, recordOffset, request.earlierForm, static_cast<std::uint32_t>(block.size()));
    appendBytes(section.bytes, record);
    if (integrityItemSize != 0) {
        section.hasIntegrityItem = true;
        // The item is the block's last item, so its content ends the block. Example: record at 36,
        // record size 12, block of 200 bytes and an item of 40 give 36 + 12 + 200 − 40 = 208.
        section.integrityItemAt = recordOffset + CONFIG_RECORD_SIZE + block.size() - integrityItemSize;
    }
    // The same XOR scrambles and descrambles.
    descrambleConfig(reinterpret_cast<std::uint8_t*>(block.data()), block.size(), recordOffset + CONFIG_RECORD_SIZE);
    section.bytes += block;
    return section;
}

}  // namespace mksfx
