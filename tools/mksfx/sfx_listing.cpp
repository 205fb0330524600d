#include "sfx_listing.h"

#include "authenticity_record.h"
#include "input_file.h"
#include "mksfx_error.h"
#include "split_set.h"
#include "zip_layout.h"

#include "config/config_format.h"
#include "extract/authenticity_format.h"
#include "format/byte_string.h"
#include "format/elf_image.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace mksfx {
namespace {

constexpr std::string_view VERSION_MARK = "Version ";
constexpr std::size_t VERSION_LONGEST = 16;
// How much of what stands before the archive is read for the stub's version, linkage and configuration
// block: far more than any stub, and never gigabytes for a file whose stub was padded to them.
constexpr std::uint64_t FRONT_READ_LIMIT = 64u << 20;

struct ConfigFlagName {
    std::uint16_t bit;
    const char* name;
};
constexpr ConfigFlagName CONFIG_FLAG_NAMES[] = {
    {CONFIG_ERROR_LOG, "error log"},
    {CONFIG_RUN_PROGRAM, "run a program"},
    {CONFIG_TEXT3_FLAG, "text 3"},
    {CONFIG_TEXT4_FLAG, "text 4"},
};

// The stub's version, from its version line ("Version 2.52").
std::string stubVersion(std::string_view stub) {
    std::size_t at = stub.find(VERSION_MARK);
    if (at == std::string_view::npos) return "unknown";
    std::string version;
    for (std::size_t i = at + VERSION_MARK.size(); i < stub.size() && version.size() < VERSION_LONGEST; ++i) {
        char c = stub[i];
        if (!((c >= '0' && c <= '9') || c == '.')) break;
        version += c;
    }
    return version.empty() ? "unknown" : version;
}

// Printable text: control bytes shown as \xNN, so that a text cannot move the cursor or clear the screen.
std::string shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// How an ELF stub is linked: the portable stub has no interpreter, the small one is started by the system's
// dynamic loader. Nothing for a stub that is not a 64-bit little-endian ELF file.
const char* stubLinkage(std::string_view front) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(front.data());
    const std::optional<ElfHeader> header = readElfHeader(bytes, front.size());
    if (!header || !header->wide) return "";
    for (std::uint16_t i = 0; i < header->segmentCount; ++i) {
        const std::uint64_t at = header->segmentTable + std::uint64_t{i} * header->segmentSize;
        if (header->segmentSize < 4 || at + 4 > front.size()) return "";
        if (readLe32(front, static_cast<std::size_t>(at)) == ELF_SEGMENT_INTERPRETER) return ", linked dynamically";
    }
    return ", linked statically";
}

// The configuration block before `limit`, where the stub's scan finds it; prints nothing when there is none.
void listConfigBlock(std::string_view front, std::FILE* out) {
    std::uint64_t limit = std::min<std::uint64_t>(front.size(), std::uint64_t{CONFIG_SCAN_RECORDS} * CONFIG_RECORD_SIZE);
    for (std::size_t at = 0; at + CONFIG_RECORD_SIZE <= limit; at += CONFIG_RECORD_SIZE) {
        if (readLe32(front, at) != configSignature()) continue;
        std::uint32_t revision = readLe32(front, at + 4);
        if (revision != CONFIG_REVISION_CURRENT && revision != CONFIG_REVISION_EARLIER) continue;
        bool earlier = revision == CONFIG_REVISION_EARLIER;
        std::string length(front.substr(at + 8, 4));
        descrambleConfig(reinterpret_cast<std::uint8_t*>(length.data()), 4, at + 8);
        std::uint32_t size = readLe32(length, 0);
        if (size < CONFIG_BLOCK_HEADER_SIZE || size > CONFIG_BLOCK_LIMIT || at + CONFIG_RECORD_SIZE + size > front.size())
            continue;
        std::string block(front.substr(at + CONFIG_RECORD_SIZE, size));
        descrambleConfig(reinterpret_cast<std::uint8_t*>(block.data()), block.size(), at + CONFIG_RECORD_SIZE);
        std::uint16_t flags = readLe16(block, 2);
        std::fprintf(out, "configuration block: at byte %zu, %s form, flags 0x%04X", at, earlier ? "earlier" : "current",
                     flags);
        const char* separator = " (";
        for (const ConfigFlagName& f : CONFIG_FLAG_NAMES) {
            if (!(flags & f.bit)) continue;
            std::fprintf(out, "%s%s", separator, f.name);
            separator = ", ";
        }
        std::fprintf(out, "%s\n", separator[0] == ',' ? ")" : "");
        std::size_t pos = CONFIG_BLOCK_HEADER_SIZE;
        while (pos + CONFIG_ITEM_HEADER_SIZE <= block.size()) {
            std::uint32_t itemLength = readLe32(block, pos);
            std::uint16_t tag = readLe16(block, pos + 4);
            if (itemLength == 0 || tag == 0) break;
            if (!isConfigTextTag(tag)) {
                // Any other item is skipped by its length, which counts its content alone.
                if (pos + CONFIG_ITEM_HEADER_SIZE + itemLength > block.size()) {
                    std::fprintf(out, "  (the rest of the block is damaged)\n");
                    break;
                }
                std::string_view content = std::string_view(block).substr(pos + CONFIG_ITEM_HEADER_SIZE, itemLength);
                if (tag == CONFIG_DEFAULT_OPTIONS_TAG)
                    std::fprintf(out, "  default options: %s\n", shown(content).c_str());
                else
                    std::fprintf(out, "  item %u: %u bytes the stub skips\n", tag, itemLength);
                pos += CONFIG_ITEM_HEADER_SIZE + itemLength;
                continue;
            }
            if (itemLength < 2 || pos + 4 + itemLength > block.size()) {
                std::fprintf(out, "  (the rest of the block is damaged)\n");
                break;
            }
            std::string_view text = std::string_view(block).substr(pos + CONFIG_ITEM_HEADER_SIZE, itemLength - 2);
            const char* what = tag == CONFIG_PROGRAM_TAG ? " (program to run)" : "";
            std::fprintf(out, "  text %u%s: %s\n", tag, what, shown(text).c_str());
            // The earlier form's extra byte after a text is counted in no length.
            pos += 4 + itemLength + (hasTrailingByte(tag, earlier) ? 1 : 0);
        }
        return;
    }
    std::fprintf(out, "configuration block: none\n");
}

std::string permissions(std::uint16_t madeBy, std::uint32_t external) {
    if (madeBy >> 8 == HOST_UNIX && unixModeOf(external)) {
        std::uint32_t mode = unixModeOf(external);
        char type = unixTypeOf(mode) == UNIX_TYPE_DIRECTORY ? 'd' : unixTypeOf(mode) == UNIX_TYPE_LINK ? 'l' : '-';
        std::string text(1, type);
        const char* letters = "rwxrwxrwx";
        for (int i = 0; i < 9; ++i) text += (mode & (0400u >> i)) ? letters[i] : '-';
        return text;
    }
    // DOS attributes: read-only, hidden, system, directory, archive.
    std::string text = "dos:";
    const char* letters = "rhs-da";
    for (int i = 0; i < 6; ++i)
        if (i != 3 && (external & (1u << i))) text += letters[i];
    return text;
}

std::string methodName(std::uint16_t method) {
    switch (method) {
    case METHOD_STORED: return "stored";
    case METHOD_DEFLATE: return "deflate";
    case METHOD_DEFLATE64: return "deflate64";
    default: return "method " + std::to_string(method);
    }
}

std::string dosTime(std::uint32_t dateTime) {
    char text[24];
    std::uint32_t date = dateTime >> 16, time = dateTime & 0xFFFF;
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F,
                  time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    return text;
}

std::string withCommas(std::uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

void listSelfExtractor(const std::string& path, std::FILE* out) {
    InputFile file(path);
    // A split set's program file holds no end record: the set's last part does.
    std::optional<LocatedEnd> end = locateEndRecords(file);
    std::unique_ptr<InputFile> lastPart;
    if (!end) {
        std::string lastPath = outputPartPath(path, 2, true);
        if (::access(lastPath.c_str(), F_OK) == 0) lastPart = std::make_unique<InputFile>(lastPath);
        if (lastPart) end = locateEndRecords(*lastPart);
        if (!end) throw MksfxError(path + ": holds no ZIP archive, and no split set's last part beside it holds one");
    }
    const InputFile& holder = lastPart ? *lastPart : file;
    EndRecordFacts facts = readEndRecords(holder, *end);
    std::uint32_t disks = facts.disk + 1;
    if (facts.directoryDisk != facts.disk)
        throw MksfxError(holder.path() + ": the central directory does not stand on the last part");
    if (facts.directoryOffset > facts.recordsStart || facts.directorySize > facts.recordsStart - facts.directoryOffset)
        throw MksfxError(holder.path() + ": the central directory lies outside the file");
    std::string directory = holder.readAt(facts.directoryOffset, static_cast<std::size_t>(facts.directorySize));
    std::vector<std::size_t> headers;
    std::vector<CentralValues> entries;
    for (std::size_t pos = 0, index = 0; index < facts.entries; ++index) {
        entries.push_back(readCentralEntry(holder.path(), directory, pos, index));
        headers.push_back(pos);
        pos += entries.back().length;
    }

    // The stub and what follows it end where the first entry on the program file begins.
    std::uint64_t archiveStart = lastPart ? file.size() : facts.directoryOffset;
    for (const CentralValues& e : entries)
        if (e.diskStart == 0) archiveStart = std::min(archiveStart, e.localOffset);
    archiveStart = std::min(archiveStart, file.size());
    std::string front = file.readAt(0, static_cast<std::size_t>(std::min(archiveStart, FRONT_READ_LIMIT)));

    std::fprintf(out, "%s: self-extracting file of %s bytes\n", path.c_str(), withCommas(file.size()).c_str());
    std::fprintf(out, "stub: version %s%s; %s bytes before the archive\n", stubVersion(front).c_str(),
                 stubLinkage(front), withCommas(archiveStart).c_str());
    listConfigBlock(front, out);
    if (disks > 1) {
        std::fprintf(out, "split set: %u parts\n", disks);
        for (std::uint32_t part = 1; part <= disks; ++part) {
            std::string name = part == 1 ? path : outputPartPath(path, part, part == disks);
            std::string size;
            try {
                size = withCommas(InputFile(name).size()) + " bytes";
            } catch (const MksfxError&) {
                size = "missing";
            }
            std::fprintf(out, "  part %u: %s (%s)\n", part, name.c_str(), size.c_str());
        }
    }
    if (std::optional<AuthenticityTexts> av = readAuthenticityRecord(directory, headers)) {
        if (av->opened) {
            char code[AV_SERIAL_CODE_SIZE];
            avSerialCode(av->serial, code);
            std::fprintf(out, "authenticity: serial %u (%s), text: %s\n", av->serial, code, shown(av->text).c_str());
            if (!av->note.empty()) std::fprintf(out, "  note: %s\n", shown(av->note).c_str());
        } else {
            std::fprintf(out, "authenticity: a record that does not open (the marked entries changed)\n");
        }
    }

    std::fprintf(out, "%12s %12s %-9s %-19s %-10s %s\n", "size", "packed", "method", "time", "mode", "name");
    std::uint64_t totalSize = 0, totalPacked = 0;
    for (std::size_t index = 0; index < headers.size(); ++index) {
        const CentralHeader header = centralHeaderAt(directory, headers[index]);
        std::uint64_t size = entries[index].uncompressed;
        std::uint64_t packed = entries[index].compressed;
        std::string_view name(reinterpret_cast<const char*>(header.storedName()), header.storedNameLength());
        std::string method = methodName(header.method());
        if (header.flags() & FLAG_ENCRYPTED) method += "*";
        std::fprintf(out, "%12s %12s %-9s %-19s %-10s %s\n", withCommas(size).c_str(), withCommas(packed).c_str(),
                     method.c_str(), dosTime(header.dosDateTime()).c_str(),
                     permissions(header.versionMadeBy(), header.externalAttributes()).c_str(), shown(name).c_str());
        totalSize += size;
        totalPacked += packed;
    }
    std::fprintf(out, "%12s %12s %zu %s\n", withCommas(totalSize).c_str(), withCommas(totalPacked).c_str(),
                 headers.size(), headers.size() == 1 ? "entry" : "entries");
}

} // namespace mksfx
