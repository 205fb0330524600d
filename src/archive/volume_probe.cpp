// Telling a volume of a spanned or split archive from an ordinary archive.
#include <array>
#include <cstdio>
#include <cstring>

#include "archive/archive_context.h"
#include "archive/volume_set.h"
#include "format/elf_image.h"

namespace {

constexpr uint32_t MZ_MARKER_OFFSET = 0x15600;
// Where some builders place the first volume's data inside a program file; probed in this order.
constexpr std::array<uint32_t, 15> MARKER_OFFSETS = {
    0x7E850, 0x8E000, 0x308B8, 0x51290, 0x4AA10, 0x74EE8, 0x86000, 0x2E7AC,
    0x4C8B0, 0x4709C, 0x75130, 0x86000, 0x2EA54, 0x4CC04, 0x4738C,
};

constexpr uint32_t PROBE_SIZE = 36;
// A configuration block's record is placed at the first multiple of this after the program image.
constexpr uint32_t CONFIG_RECORD_ALIGNMENT = 12;

uint32_t plainRead(Stream& stream, void* buffer, uint32_t count) {
    uint32_t got = 0;
    stream.read(buffer, count, &got);
    return got;
}

bool readExactAt(Stream& stream, uint64_t offset, void* buffer, uint32_t count) {
    if (offset > 0x7FFFFFFF || stream.seek(static_cast<int32_t>(offset), SEEK_ORIGIN_BEGIN) != offset) return false;
    uint32_t got = 0;
    return stream.read(buffer, count, &got) == STREAM_OK && got == count;
}

// The probed file, read at any place from its start.
class ProbedFile final : public RecordSource {
public:
    explicit ProbedFile(Stream& stream) : stream_(stream) {}
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        return readExactAt(stream_, offset, buffer, static_cast<uint32_t>(count));
    }

private:
    Stream& stream_;
};

}  // namespace

int ArchiveContext::probeVolumes(const char* name) {
    char absolute[MAX_PATH_SIZE];
    fullPathName(absolute, name);
    bool throughCompanion = false;
    if (driveType(absolute) != DRIVE_REMOVABLE) {
        if (!findSplitCompanion(name, lastPartName, sizeof lastPartName)) return 0;
        throughCompanion = true;
    }
    FileStream probe(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!probe.isOpen()) return 0;
    const uint32_t marker = spanningMarker();
    uint8_t head[PROBE_SIZE];
    bool firstVolume = false;
    if (readExactAt(probe, 0, head, PROBE_SIZE)) {
        if (readLe32(head) == marker) {
            firstVolume = true;
        } else if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
            // The first part's bytes follow the program image, as the builder appends them, or the
            // configuration block when one stands right after the image.
            uint8_t more[4];
            ProbedFile file(probe);
            uint64_t archiveStart = elfImageEnd(file);
            if (archiveStart != 0 && configBlockEnd != 0 && configRecordOffset >= archiveStart &&
                configRecordOffset - archiveStart < CONFIG_RECORD_ALIGNMENT)
                archiveStart = configBlockEnd;
            firstVolume =
                archiveStart != 0 && readExactAt(probe, archiveStart, more, sizeof more) && readLe32(more) == marker;
        } else if (head[0] == 'M' && head[1] == 'Z') {
            uint8_t more[PROBE_SIZE];
            firstVolume = readLe32(head + 32) == marker ||
                          (readExactAt(probe, MZ_MARKER_OFFSET, more, PROBE_SIZE) && readLe32(more) == marker);
        } else {
            for (uint32_t offset : MARKER_OFFSETS) {
                uint8_t more[PROBE_SIZE];
                if (readExactAt(probe, offset, more, PROBE_SIZE) && readLe32(more) == marker) {
                    firstVolume = true;
                    break;
                }
            }
        }
    }
    if (firstVolume) {
        if (throughCompanion) splitVolumes = true;
        return 1;
    }
    const uint64_t size = probe.seek64(0, SEEK_ORIGIN_END);
    uint64_t offset = 0;
    if (!findEndRecord(probe, size, &offset, plainRead)) return 0;
    uint8_t fixed[END_RECORD_SIZE];
    probe.seek64(static_cast<int64_t>(offset), SEEK_ORIGIN_BEGIN);
    if (plainRead(probe, fixed, END_RECORD_SIZE) != END_RECORD_SIZE || EndRecordView{fixed}.diskNumber() == 0) return 0;
    if (throughCompanion) splitVolumes = true;
    return 2;
}
