// Multi-volume archives: split sets read part by part, and the disk questions of a spanned set.
#include "archive/volume_set.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/archive_context.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "format/split_part_names.h"
#include "platform/platform_file.h"

namespace {

// A number of four digits lies past the last part any set can have (a read running past the last part
// asks for it).
constexpr uint32_t FIRST_PART_PAST_ANY_SET = 1000;
constexpr size_t LABEL_SIZE = 14;
constexpr size_t LABEL_NUMBER_START = 8;

// `stem`, then `middle`, then `extension`; empty when it does not fit the buffer or a path.
void formatPart(char* name, size_t size, std::string_view stem, std::string_view middle, std::string_view extension) {
    joinPartName(name, size < MAX_PATH_SIZE ? size : MAX_PATH_SIZE, stem, middle, extension);
}

}  // namespace

bool isPresentFile(const char* name) {
    FoundFile found;
    SearchHandle search = findFirst(name, &found);
    if (search == INVALID_SEARCH_HANDLE) return false;
    findClose(search);
    return !(found.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool findSplitCompanion(const char* name, char* found, size_t size) {
    const std::string_view whole = name;
    char candidate[MAX_PATH_SIZE];
    const std::string_view forms[2] = {whole, withoutExtension(whole)};
    bool unfitFound = false;
    for (std::string_view keep : forms) {
        if (!joinPartName(candidate, sizeof candidate, keep, "", LAST_PART_EXTENSION) || !isPresentFile(candidate))
            continue;
        if (platformIsRegularFile(candidate)) {
            copyText(found, size, candidate);
            return true;
        }
        // A FIFO or a device under that name is named all the same, so that opening it says what it is.
        if (!unfitFound) copyText(found, size, candidate);
        unfitFound = true;
    }
    return unfitFound;
}

bool splitPartName(const char* programName, uint32_t part, int index, char* name, size_t size) {
    if (size == 0) return false;
    name[0] = '\0';
    const std::string_view stem = splitSetStem(programName);
    const PartExtension extension = numberedPartExtension(part);
    const std::string_view number = extension.view();
    switch (index) {
    case 0:  // the program file is always the first part, whatever its name
        if (part == 1) copyText(name, size, programName);
        return true;
    case 1:
        formatPart(name, size, stem, "", number);
        return true;
    case 2:
        formatPart(name, size, stem, LAST_PART_EXTENSION, number);
        return true;
    case 3:
        formatPart(name, size, withoutExtension(stem), "", number);
        return true;
    case 4:  // the last part, which has no number
        if (part < FIRST_PART_PAST_ANY_SET) formatPart(name, size, stem, "", LAST_PART_EXTENSION);
        return true;
    default:
        return false;
    }
}

namespace {

// A part that is there but is no regular file (a FIFO, a device) counts as missing: reading it could hold
// the run for ever. When no other name serves, E13 names it and says why.
[[noreturn]] void partNotRegular(const char* name) {
    char detail[MAX_PATH_SIZE + 32];
    std::snprintf(detail, sizeof detail, "%s (not a regular file)", name);
    fatalError(E_CANNOT_OPEN_ARCHIVE, detail, false);
}

}  // namespace

void ArchiveContext::openSplitPart(uint32_t part) {
    // The last part is the companion that showed the set, whatever form of the program's name it has
    // (`setup.run` finds `setup.zip`, which no numbered form names).
    if (lastPartName[0] != '\0' && endRecord && part == endRecord->thisDisk() + 1) {
        if (!platformIsRegularFile(lastPartName)) partNotRegular(lastPartName);
        openVolumeStream(lastPartName);
        return;
    }
    char name[MAX_PATH_SIZE];
    char unfit[MAX_PATH_SIZE] = "";
    for (int index = 0; splitPartName(archiveName, part, index, name, sizeof name); ++index) {
        if (name[0] == '\0' || !isPresentFile(name)) continue;
        if (!platformIsRegularFile(name)) {
            if (unfit[0] == '\0') copyText(unfit, sizeof unfit, name);
            continue;
        }
        openVolumeStream(name);
        return;
    }
    if (unfit[0] != '\0') partNotRegular(unfit);
    fatalError(E_CANNOT_OPEN_ARCHIVE, archiveName, false);
}

void ArchiveContext::openLastVolume() {
    volumeSize = 0;
    if (splitVolumes) {
        currentDisk = LAST_PART_DISK;
        if (!platformIsRegularFile(lastPartName)) partNotRegular(lastPartName);
        openVolumeStream(lastPartName);
        return;
    }
    // A spanned set: the disk now in the drive carries the volume under the same name.
    openVolumeStream(archiveName);
}

void ArchiveContext::switchVolume(uint32_t disk) {
    for (;;) {
        archiveStream.reset();
        if (splitVolumes) {
            openSplitPart(disk + 1);
            currentDisk = disk;
            return;
        }
        if (consoleUi()->askDisk(disk + 1) == KEY_ESC) fatalError(E_EXTRACT_ABORTED, "", false);
        openLastVolume();
        int found = labelDiskNumber();
        if (found == static_cast<int>(disk + 1) || found == -1) {
            currentDisk = disk;
            return;
        }
    }
}

int ArchiveContext::labelDiskNumber() {
    char label[LABEL_SIZE] = {};
    uint32_t serial = 0;
    if (volumeLabel(archiveName, label, sizeof label, &serial) != 0) return -1;
    int number = 0;
    if (std::strlen(label) <= LABEL_NUMBER_START) return 0;
    for (const char* p = label + LABEL_NUMBER_START; *p >= '0' && *p <= '9' && number < 100000; ++p)
        number = number * 10 + (*p - '0');
    return number;
}

bool ArchiveContext::moveToLastVolume() {
    int kind = probeVolumes(archiveName);
    if (kind == 0) return false;
    archiveStream.reset();
    multiVolume = 1;
    // Started from the first disk of a spanned set: its end record is on the last one.
    if (!splitVolumes && kind == 1 && consoleUi()->askLastDisk() == KEY_ESC) fatalError(E_EXTRACT_ABORTED, "", false);
    openLastVolume();
    return true;
}

// A spanned set's directory starts on the disk the end record names. A split set on a fixed drive never
// switches here: its directory is read from the last part, which is open.
void ArchiveContext::moveToDirectoryDisk() {
    if (endRecord->thisDisk() == 0 || archiveDriveType != DRIVE_REMOVABLE) return;
    multiVolume = 1;
    if (endRecord->thisDisk() != endRecord->directoryStartDisk()) switchVolume(endRecord->directoryStartDisk());
    currentDisk = endRecord->directoryStartDisk();
}

uint32_t ArchiveContext::readWithinVolume(void* buffer, uint32_t count) {
    uint32_t got = 0;
    if (archiveStream->read(buffer, count, &got) == STREAM_FAILED) formatError(Z_READ_ERROR);
    return got;
}

uint32_t ArchiveContext::chunkInVolume(uint32_t chunk) {
    const uint64_t position = archiveStream->seek64(0, SEEK_ORIGIN_CURRENT);
    const uint64_t left = position < volumeSize ? volumeSize - position : 0;
    return chunk < left ? chunk : static_cast<uint32_t>(left);
}
