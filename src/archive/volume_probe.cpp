// Telling a volume of a spanned or split archive from an ordinary archive.
#include <array>
#include <cstdio>
#include <cstring>

#include "archive/archive_context.h"
#include "settings/run_settings.h"

namespace {

constexpr uint32_t MZ_MARKER_OFFSET = 0x15600;
// Where some builders place the first volume's data inside a program file; probed in this order.
constexpr std::array<uint32_t, 15> MARKER_OFFSETS = {
    0x7E850, 0x8E000, 0x308B8, 0x51290, 0x4AA10, 0x74EE8, 0x86000, 0x2E7AC,
    0x4C8B0, 0x4709C, 0x75130, 0x86000, 0x2EA54, 0x4CC04, 0x4738C,
};

constexpr uint32_t PROBE_SIZE = 36;

bool presentFile(const char* name) {
    FoundFile found;
    SearchHandle search = findFirst(name, &found);
    if (search == INVALID_SEARCH_HANDLE) return false;
    findClose(search);
    return !(found.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool readAt(Stream& stream, uint32_t offset, uint8_t* buffer) {
    if (stream.seek(static_cast<int32_t>(offset), SEEK_ORIGIN_BEGIN) != offset) return false;
    uint32_t got = 0;
    return stream.read(buffer, PROBE_SIZE, &got) == STREAM_OK && got == PROBE_SIZE;
}

uint32_t plainRead(Stream& stream, void* buffer, uint32_t count) {
    uint32_t got = 0;
    stream.read(buffer, count, &got);
    return got;
}

}  // namespace

bool findSplitCompanion(const char* name) {
    char candidate[MAX_PATH_SIZE + 8];
    std::snprintf(candidate, sizeof candidate, "%s.zip", name);
    if (std::strlen(candidate) < MAX_PATH_SIZE && presentFile(candidate)) return true;
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    if (dot && (!slash || dot > slash)) {
        size_t keep = static_cast<size_t>(dot - name) + 1;
        if (keep + 4 > sizeof candidate) return false;
        std::memcpy(candidate, name, keep);
        std::memcpy(candidate + keep, "zip", 4);
    }
    return std::strlen(candidate) < MAX_PATH_SIZE && presentFile(candidate);
}

int ArchiveContext::probeVolumes(const char* name) {
    char absolute[MAX_PATH_SIZE];
    fullPathName(absolute, name);
    bool throughCompanion = false;
    if (driveType(absolute) != 2) {
        if (!findSplitCompanion(name)) return 0;
        throughCompanion = true;
    }
    FileStream probe(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!probe.isOpen()) return 0;
    const uint32_t marker = spanningMarker();
    uint8_t head[PROBE_SIZE];
    bool firstVolume = false;
    if (readAt(probe, 0, head)) {
        if (readLe32(head) == marker) {
            firstVolume = true;
        } else if (head[0] == 'M' && head[1] == 'Z') {
            uint8_t more[PROBE_SIZE];
            firstVolume = readLe32(head + 32) == marker ||
                          (readAt(probe, MZ_MARKER_OFFSET, more) && readLe32(more) == marker);
        } else {
            for (uint32_t offset : MARKER_OFFSETS) {
                uint8_t more[PROBE_SIZE];
                if (readAt(probe, offset, more) && readLe32(more) == marker) {
                    firstVolume = true;
                    break;
                }
            }
        }
    }
    if (firstVolume) {
        if (throughCompanion) runSettings().splitVolumes = 1;
        return 1;
    }
    uint32_t size = probe.seek(0, SEEK_ORIGIN_END);
    uint32_t offset = 0;
    if (!findEndRecord(probe, size, &offset, plainRead)) return 0;
    uint8_t fixed[END_RECORD_SIZE];
    probe.seek(static_cast<int32_t>(offset), SEEK_ORIGIN_BEGIN);
    if (plainRead(probe, fixed, END_RECORD_SIZE) != END_RECORD_SIZE || readLe16(fixed + END_DISK) == 0) return 0;
    if (throughCompanion) runSettings().splitVolumes = 1;
    return 2;
}
