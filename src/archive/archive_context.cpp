/*
 * Keeps what the program knows about the archive it reads: the name searched for, the file found
 * and its open stream, the directory read from it, and the target directory. One process-wide
 * context is reached through archiveContext once setArchiveContext has stored it. openNextArchive
 * steps through matches of searchName with locateArchiveFile and opens each through
 * openVolumeStream. closeArchive and releaseDirectory drop what was read, while releaseOnError,
 * which the destructor also runs, closes the search and the archive as well.
 */
#include "archive/archive_context.h"

#include <cstring>

#include "console/console_output.h"
#include "console/messages.h"
#include "platform/process.h"

namespace {

// Null until setArchiveContext stores a context, so archiveContext returns null before that.
ArchiveContext* instance = nullptr;

}  // namespace

ArchiveContext* archiveContext() { return instance; }
void setArchiveContext(ArchiveContext* context) { instance = context; }

// Turns each backslash into '/' in place, up to the NUL, and returns the same pointer: "a\b"
// becomes "a/b".
char* toForwardSlashes(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == '\\') *p = '/';
    return text;
}

ArchiveContext::ArchiveContext() = default;

// releaseOnError runs first, closing any open search and stream, before the name lists and end
// record are cleared.
ArchiveContext::~ArchiveContext() {
    releaseOnError();
    nameList.clearIncludes();
    nameList.clearExcludes();
    endRecord.reset();
}

void ArchiveContext::setModuleAsArchive(const char* word) {
    // The archive is the program's own file: without it there is nothing to open, whatever follows.
    if (platformModuleFileName(searchName, sizeof searchName - 1) != 0) fatalError(E_ARCHIVE_NOT_FOUND, word, false);
    toForwardSlashes(searchName);
}

// Taken once only, since a target already set returns false. The word must look like a directory:
// a leading or trailing slash or backslash, a ':', or an existing directory.
bool ArchiveContext::takeTargetDirectory(const char* word, char* copyBuffer, size_t copySize) {
    if (targetDirectory[0] != '\0') return false;
    size_t length = std::strlen(word);
    if (length == 0) return false;
    char last = word[length - 1];
    bool named =
        last == '/' || last == '\\' || word[0] == '/' || word[0] == '\\' || std::strchr(word, ':') || isDirectory(word);
    if (!named) return false;
    // A directory that does not fit, with its '/', is refused rather than cut.
    bool ends = last == ':' || last == '/' || last == '\\';
    // Without a trailing separator a '/' is added, so "out" becomes "out/" and the word may be at
    // most MAX_PATH_SIZE - 2 bytes.
    if (length + (ends ? 0 : 1) > MAX_PATH_SIZE - 1) return false;
    copyText(targetDirectory, sizeof targetDirectory, word);
    if (copyBuffer && copySize) copyText(copyBuffer, copySize, word);
    toForwardSlashes(targetDirectory);
    if (!ends) appendText(targetDirectory, sizeof targetDirectory, "/");
    return true;
}

// Any earlier stream is dropped first; an open that fails goes to fatalError, with denied access
// told apart, and otherwise the result is true.
bool ArchiveContext::openVolumeStream(const char* name) {
    archiveStream.reset();
    auto stream =
        std::make_unique<FileStream>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!stream->isOpen()) {
        if (lastError() == ERROR_ACCESS_DENIED) fatalError(E_CANNOT_WRITE, archiveName, false);
        fatalError(E_CANNOT_OPEN_ARCHIVE, archiveName, false);
    }
    // The size comes from seeking to the end, and the stream is put back at the start before it is
    // kept.
    volumeSize = stream->seek64(0, SEEK_ORIGIN_END);
    stream->seek(0, SEEK_ORIGIN_BEGIN);
    archiveStream = std::move(stream);
    return true;
}

// With multiVolume set, no further file is looked for.
bool ArchiveContext::openNextArchive() {
    if (multiVolume) return false;
    volumeSize = 0;
    if (locateArchiveFile()) {
        openVolumeStream(archiveName);
        archiveDriveType = driveType(fullPath);
        return true;
    }
    // When no match remains, a name found earlier gives false, while none at all is the
    // archive-not-found error.
    if (archiveName[0] != '\0') return false;
    fatalError(E_ARCHIVE_NOT_FOUND, searchName, false);
}

bool ArchiveContext::locateArchiveFile() {
    // The first call starts the search and later calls take the next match. A finished search
    // keeps an invalid handle, so further calls return false.
    if (!archiveSearch) {
        archiveSearch = std::make_unique<DirectorySearch>();
        archiveSearch->handle = findFirst(searchName, &archiveSearch->found);
        toForwardSlashes(searchName);
        if (archiveSearch->handle == INVALID_SEARCH_HANDLE) {
            if (lastError() == ERROR_NOT_READY) fatalError(E_ARCHIVE_READ_ERROR, searchName, false);
            return false;
        }
    } else {
        if (archiveSearch->handle == INVALID_SEARCH_HANDLE) return false;
        if (findNext(archiveSearch->handle, &archiveSearch->found) != 0) {
            findClose(archiveSearch->handle);
            archiveSearch->handle = INVALID_SEARCH_HANDLE;
            return false;
        }
    }
    replaceFileName(archiveName, searchName, archiveSearch->found.name);
    fullPathName(fullPath, archiveName);
    return true;
}

void ArchiveContext::closeArchive() {
    if (archiveStream && archiveStream->isOpen()) {
        releaseDirectory();
        archiveStream.reset();
    }
}

// Dropping the end record, entries and records also clears streamed, so a later open starts with
// nothing from the old file.
void ArchiveContext::releaseDirectory() {
    endRecord.reset();
    entries.reset();
    entryRecords.reset();
    streamed = false;
    // Chunks are unlinked one by one so a long directory does not recurse deeply.
    while (directoryChunks) directoryChunks = std::move(directoryChunks->next);
}

// The search handle is closed only when valid, then the archive as well.
void ArchiveContext::releaseOnError() {
    localExtra.reset();
    localExtraLength = 0;
    if (archiveSearch) {
        if (archiveSearch->handle != INVALID_SEARCH_HANDLE) findClose(archiveSearch->handle);
        archiveSearch.reset();
    }
    closeArchive();
}

// The file's name is shown as any outside text: a downloaded file may be named to drive the terminal.
void ArchiveContext::showArchiveName() { putOutsideText(archiveName); }
