/*
 * Prints a description of a self-extracting file: its stub, its configuration block, the parts of
 * a split set, its trust data, its authenticity record and a table of its entries. The archive is
 * located first, in the file or in a split set's last part, because where its first entry starts
 * bounds how much is read as the stub. The central directory is read once into ListedArchive, and
 * both the authenticity and the entry listings walk it by the recorded header starts.
 */
#include "sfx_listing.h"

#include "authenticity_record.h"
#include "config_block_reading.h"
#include "input_file.h"
#include "mksfx_error.h"
#include "number_text.h"
#include "shown_line.h"
#include "split_set.h"
#include "trust_verify.h"
#include "zip_layout.h"

#include "extract/authenticity_format.h"
#include "format/byte_string.h"
#include "format/config_block.h"
#include "format/elf_image.h"
#include "format/integrity_record.h"
#include "format/shown_text.h"

#include <unistd.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace mksfx {
namespace {

// The version is the run of digits and dots after this mark, cut at VERSION_LONGEST characters.
constexpr std::string_view VERSION_MARK = "Version ";
constexpr std::size_t VERSION_LONGEST = 16;
// How much of what stands before the archive is read for the stub's version, linkage and configuration
// block: far more than any stub, and never gigabytes for a file whose stub was padded to them.
constexpr std::uint64_t FRONT_READ_LIMIT = 64u << 20;

struct ConfigFlagName {
    std::uint16_t bit;
    const char* name;
};
// Only the bits named here are printed by name; any other set bit shows only in the hexadecimal
// flags.
constexpr ConfigFlagName CONFIG_FLAG_NAMES[] = {
    {CONFIG_ERROR_LOG, "error log"}, {CONFIG_RUN_PROGRAM, "run a program"},     {CONFIG_TEXT3_FLAG, "text 3"},
    {CONFIG_TEXT4_FLAG, "text 4"},   {CONFIG_RUN_UNATTENDED, "run unattended"},
};

// The stub's version, from its version line ("Version 2.52").
std::string stubVersion(std::string_view stub) {
    // The first mark in the stub is used. "Version 2.52 (build)" gives "2.52", and a mark followed
    // by no digit or dot gives "unknown".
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

std::string shown(std::string_view text) { return shownLine(text); }

std::string shown(const ConfigBytes& bytes) {
    return shown(std::string_view(reinterpret_cast<const char*>(bytes.bytes), bytes.length));
}

// How an ELF stub is linked: the portable stub has no interpreter, the small one is started by the system's
// dynamic loader. Nothing for a stub that is not a 64-bit little-endian ELF file.
const char* stubLinkage(std::string_view front) {
    // Each program header begins with its four-byte type, and any interpreter segment means
    // dynamic linking. A table running past the bytes read, or headers shorter than four bytes,
    // give nothing, and a file with no segments counts as static.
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

void listConfigFlags(std::uint16_t flags, std::FILE* out) {
    // The separator opens the parenthesis before the first name and is a comma after it: error log
    // with run unattended prints " (error log, run unattended)", and no named flag prints only the
    // line end.
    const char* separator = " (";
    for (const ConfigFlagName& f : CONFIG_FLAG_NAMES) {
        if (!(flags & f.bit)) continue;
        std::fprintf(out, "%s%s", separator, f.name);
        separator = ", ";
    }
    std::fprintf(out, "%s\n", separator[0] == ',' ? ")" : "");
}

void listConfigItems(const std::string& block, bool earlier, std::FILE* out) {
    ConfigItemReader reader(reinterpret_cast<const std::uint8_t*>(block.data()),
                            static_cast<std::uint32_t>(block.size()), earlier);
    ConfigItem item;
    // Items are listed until the reader returns anything other than an item, whether that is the
    // end or an error.
    while (reader.next(&item) == ConfigStep::Item) {
        if (isConfigTextTag(item.tag))
            std::fprintf(out, "  text %u%s: %s\n", item.tag, item.tag == CONFIG_PROGRAM_TAG ? " (program to run)" : "",
                         shown(item.content).c_str());
        else if (item.tag == CONFIG_DEFAULT_OPTIONS_TAG)
            std::fprintf(out, "  default options: %s\n", shown(item.content).c_str());
        else if (item.tag == CONFIG_INTEGRITY_TAG)
            std::fprintf(out, "  integrity record: %u bytes (shown below)\n", item.content.length);
        else
            std::fprintf(out, "  item %u: %u bytes the stub skips\n", item.tag, item.content.length);
    }
}

// The configuration block exactly as the stub reads it from the program file: the first record with the
// signature in its scan decides, and a block it cannot take whole is said to be left unread.
void listConfigBlock(const FoundConfigBlock& found, std::FILE* out) {
    // There are three outcomes: no record, a record of another revision that ends the stub's
    // search, or a block in one of the two forms.
    if (found.record.kind == ConfigRecordKind::None) {
        std::fprintf(out, "configuration block: none\n");
        return;
    }
    if (found.record.kind == ConfigRecordKind::Other) {
        std::fprintf(out,
                     "configuration block: none; the stub's search ends at the record at byte %zu, of revision "
                     "0x%08X\n",
                     found.at, found.revision);
        return;
    }
    std::fprintf(out, "configuration block: at byte %zu, %s form, ", found.at, found.earlier() ? "earlier" : "current");
    // A block the stub would not read is given with its reason, and its contents are not listed.
    if (found.unread) {
        std::fprintf(out, "which the stub does not read: %s\n", found.unread);
        return;
    }
    ConfigBlockView view;
    readConfigBlock(reinterpret_cast<const std::uint8_t*>(found.block.data()),
                    static_cast<std::uint32_t>(found.block.size()), found.earlier(), &view);
    std::fprintf(out, "flags 0x%04X", view.flags);
    listConfigFlags(view.flags, out);
    listConfigItems(found.block, found.earlier(), out);
}

std::string permissions(std::uint16_t madeBy, std::uint32_t external) {
    // Unix permissions are shown only when the high byte of made-by is Unix and the mode is not
    // zero. 0400 >> i runs from owner read to other execute, so mode 0100755 gives -rwxr-xr-x.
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
    // Bits 0 to 5 map to these letters, and bit 3 is skipped, so its '-' is never printed:
    // attributes 0x21 give dos:ra.
    const char* letters = "rhs-da";
    for (int i = 0; i < 6; ++i)
        if (i != 3 && (external & (1u << i))) text += letters[i];
    return text;
}

std::string methodName(std::uint16_t method) {
    switch (method) {
    case METHOD_STORED:
        return "stored";
    case METHOD_DEFLATE:
        return "deflate";
    case METHOD_DEFLATE64:
        return "deflate64";
    default:
        return "method " + std::to_string(method);
    }
}

// The date is the high 16 bits and the time the low 16, both printed as stored without range
// checks. The low five bits count two-second steps, so time 0x6025 gives 12:01:10.
std::string dosTime(std::uint32_t dateTime) {
    char text[24];
    std::uint32_t date = dateTime >> 16, time = dateTime & 0xFFFF;
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 0xF,
                  date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    return text;
}

// The archive of a self-extracting file: its end records, its central directory and the entries in it.
struct ListedArchive {
    std::unique_ptr<InputFile> lastPart;  // a split set's last part, which holds the directory
    std::uint32_t parts = 1;
    std::string directory;
    std::vector<std::size_t> headers;  // where each central header starts in the directory
    std::vector<CentralValues> entries;
    std::uint64_t start = 0;  // where the stub and what follows it end in the program file
};

// Finds the end records in the file, or in the last part of a split set beside it, and reads the directory.
ListedArchive readListedArchive(const std::string& path, const InputFile& file) {
    ListedArchive archive;
    // A split set's program file holds no end record: the set's last part does.
    std::optional<LocatedEnd> end = locateEndRecords(file);
    if (!end) {
        // The last part is looked for under the name outputPartPath gives it. Checking with access
        // first sends a missing part to the single refusal below, instead of ending in an error
        // from opening it.
        std::string lastPath = outputPartPath(path, 2, true);
        if (::access(lastPath.c_str(), F_OK) == 0) archive.lastPart = std::make_unique<InputFile>(lastPath);
        if (archive.lastPart) end = locateEndRecords(*archive.lastPart);
        if (!end) throw MksfxError(path + ": holds no ZIP archive, and no split set's last part beside it holds one");
    }
    const InputFile& holder = archive.lastPart ? *archive.lastPart : file;
    EndRecordFacts facts = readEndRecords(holder, *end);
    // Disks count from 0, so an end record on disk 2 means three parts.
    archive.parts = facts.disk + 1;
    if (facts.directoryDisk != facts.disk)
        throw MksfxError(holder.path() + ": the central directory does not stand on the last part");
    // The check avoids overflow: the offset is tested against the records' start before the size
    // is compared with the room between them. With the records at 1000 and the directory at 900, a
    // size of 150 is refused.
    if (facts.directoryOffset > facts.recordsStart || facts.directorySize > facts.recordsStart - facts.directoryOffset)
        throw MksfxError(holder.path() + ": the central directory lies outside the file");
    archive.directory = holder.readAt(facts.directoryOffset, static_cast<std::size_t>(facts.directorySize));
    // The walk covers the entry count the end record gives, and each header follows the one before
    // by its length.
    for (std::size_t pos = 0, index = 0; index < facts.entries; ++index) {
        archive.entries.push_back(readCentralEntry(holder.path(), archive.directory, pos, index));
        archive.headers.push_back(pos);
        pos += archive.entries.back().length;
    }
    // The stub and what follows it end where the first entry on the program file begins.
    archive.start = archive.lastPart ? file.size() : facts.directoryOffset;
    for (const CentralValues& e : archive.entries)
        if (e.diskStart == 0) archive.start = std::min(archive.start, e.localOffset);
    // The clamp keeps a bad offset from asking for bytes past the file's end.
    archive.start = std::min(archive.start, file.size());
    return archive;
}

void listStub(const std::string& path, const InputFile& file, std::uint64_t archiveStart, std::FILE* out) {
    // The same capped front serves both the version and the linkage.
    std::string front = file.readAt(0, static_cast<std::size_t>(std::min(archiveStart, FRONT_READ_LIMIT)));
    std::fprintf(out, "%s: self-extracting file of %s bytes\n", path.c_str(), withCommas(file.size()).c_str());
    std::fprintf(out, "stub: version %s%s; %s bytes before the archive\n", stubVersion(front).c_str(),
                 stubLinkage(front), withCommas(archiveStart).c_str());
}

void listSplitParts(const std::string& path, std::uint32_t parts, std::FILE* out) {
    if (parts <= 1) return;
    std::fprintf(out, "split set: %u parts\n", parts);
    for (std::uint32_t part = 1; part <= parts; ++part) {
        // Part 1 is the program file itself. A part that cannot be opened is listed as missing,
        // and the listing goes on.
        std::string name = part == 1 ? path : outputPartPath(path, part, part == parts);
        std::string size;
        try {
            size = withCommas(InputFile(name).size()) + " bytes";
        } catch (const MksfxError&) {
            size = "missing";
        }
        std::fprintf(out, "  part %u: %s (%s)\n", part, name.c_str(), size.c_str());
    }
}

void listAuthenticity(const ListedArchive& archive, std::FILE* out) {
    std::optional<AuthenticityTexts> av = readAuthenticityRecord(archive.directory, archive.headers);
    // With no record, nothing is printed; a record that does not open gives one line and no serial
    // or text.
    if (!av) return;
    if (!av->opened) {
        std::fprintf(out, "authenticity: a record that does not open (the marked entries changed)\n");
        return;
    }
    char code[AV_SERIAL_CODE_SIZE];
    avSerialCode(av->serial, code);
    std::fprintf(out, "authenticity: serial %u (%s), text: %s\n", av->serial, code, shown(av->text).c_str());
    if (!av->note.empty()) std::fprintf(out, "  note: %s\n", shown(av->note).c_str());
}

void listEntries(const ListedArchive& archive, std::FILE* out) {
    const std::string& directory = archive.directory;
    std::fprintf(out, "%12s %12s %-9s %-19s %-10s %s\n", "size", "packed", "method", "time", "mode", "name");
    std::uint64_t totalSize = 0, totalPacked = 0;
    for (std::size_t index = 0; index < archive.headers.size(); ++index) {
        const CentralHeader header = centralHeaderAt(directory, archive.headers[index]);
        // The sizes come from the parsed entry values, while the name, method, time and mode come
        // from the raw header.
        std::uint64_t size = archive.entries[index].uncompressed;
        std::uint64_t packed = archive.entries[index].compressed;
        std::string_view name(reinterpret_cast<const char*>(header.storedName()), header.storedNameLength());
        std::string method = methodName(header.method());
        // An asterisk after the method marks an encrypted entry.
        if (header.flags() & FLAG_ENCRYPTED) method += "*";
        std::fprintf(out, "%12s %12s %-9s %-19s %-10s %s\n", withCommas(size).c_str(), withCommas(packed).c_str(),
                     method.c_str(), dosTime(header.dosDateTime()).c_str(),
                     permissions(header.versionMadeBy(), header.externalAttributes()).c_str(), shown(name).c_str());
        totalSize += size;
        totalPacked += packed;
    }
    // The totals line sums both columns and counts the entries, using the singular for one.
    std::fprintf(out, "%12s %12s %zu %s\n", withCommas(totalSize).c_str(), withCommas(totalPacked).c_str(),
                 archive.headers.size(), archive.headers.size() == 1 ? "entry" : "entries");
}

}  // namespace

// The archive is read first because its start bounds the stub read. The configuration block found
// in the program file feeds both its own listing and the trust listing.
void listSelfExtractor(const std::string& path, std::FILE* out) {
    InputFile file(path);
    const ListedArchive archive = readListedArchive(path, file);
    listStub(path, file, archive.start, out);
    const FoundConfigBlock found = findConfigBlock(file);
    listConfigBlock(found, out);
    listSplitParts(path, archive.parts, out);
    listTrust(path, file, integrityItemOf(found), out);
    listAuthenticity(archive, out);
    listEntries(archive, out);
}

}  // namespace mksfx
