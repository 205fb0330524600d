/*
 * Finds the configuration block in a made file the way the stub does: it scans the start of the
 * file record by record for the first record whose kind is not None, checks the length that record
 * states, then reads, descrambles and parses the block that follows it. findConfigBlock keeps the
 * descrambled bytes only when they parse. integrityItemOf works from those kept bytes and parses
 * them again to take out the integrity item. Whenever the block is empty (no record, an Other
 * record, unread or damaged), integrityItemOf gives nothing.
 */
#include "config_block_reading.h"

#include "input_file.h"

#include "format/byte_string.h"
#include "format/integrity_record.h"

#include <algorithm>

namespace mksfx {

FoundConfigBlock findConfigBlock(const InputFile& file) {
    FoundConfigBlock found;
    // The scan covers CONFIG_SCAN_RECORDS record-sized steps from offset 0, and a shorter file is
    // read only as far as it goes.
    const std::uint64_t scanEnd = std::uint64_t{CONFIG_SCAN_RECORDS} * CONFIG_RECORD_SIZE;
    const std::string scanned = file.readAt(0, static_cast<std::size_t>(std::min(file.size(), scanEnd)));
    // Records are looked for only at multiples of CONFIG_RECORD_SIZE, and a partial record at the
    // end of the read bytes is skipped; the break leaves found.at on the deciding record.
    for (found.at = 0; found.at + CONFIG_RECORD_SIZE <= scanned.size(); found.at += CONFIG_RECORD_SIZE) {
        found.record = readConfigRecord(reinterpret_cast<const std::uint8_t*>(scanned.data() + found.at), found.at);
        if (found.record.kind != ConfigRecordKind::None) break;
    }
    if (found.record.kind == ConfigRecordKind::None) return found;
    // The revision is read for an Other record too, but no block is read for one.
    found.revision = readLe32(scanned, found.at + 4);
    if (found.record.kind == ConfigRecordKind::Other) return found;
    const std::uint64_t blockStart = found.at + CONFIG_RECORD_SIZE;
    // Only the first failing check gives the reason.
    if (found.record.blockLength == 0)
        found.unread = "its record states no length";
    else if (found.record.blockLength > CONFIG_BLOCK_LIMIT)
        found.unread = "longer than the stub reads";
    else if (blockStart + found.record.blockLength > file.size())
        found.unread = "cut short by the end of the file";
    if (found.unread) return found;
    found.block = file.readAt(blockStart, found.record.blockLength);
    // The descrambler is given the block's offset in the file along with its bytes.
    descrambleConfig(reinterpret_cast<std::uint8_t*>(found.block.data()), found.block.size(), blockStart);
    ConfigBlockView view;
    // The view is thrown away: parsing only decides whether the stub would take the block, and
    // clearing a damaged one makes integrityItemOf give nothing.
    if (!readConfigBlock(reinterpret_cast<const std::uint8_t*>(found.block.data()), found.record.blockLength,
                         found.earlier(), &view)) {
        found.unread = "damaged";
        found.block.clear();
    }
    return found;
}

std::optional<std::string> integrityItemOf(const FoundConfigBlock& found) {
    ConfigBlockView view;
    if (found.block.empty() ||
        !readConfigBlock(reinterpret_cast<const std::uint8_t*>(found.block.data()),
                         static_cast<std::uint32_t>(found.block.size()), found.earlier(), &view) ||
        !view.integrity.present)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(view.integrity.bytes), view.integrity.length);
}

}  // namespace mksfx
