#pragma once
// The one archive object of a run: where the archive is, the open stream, the loaded directory, the volume
// state, the current entry's local extra field and the name patterns.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/directory_chunk.h"
#include "archive/name_list.h"
#include "archive/zip_records.h"
#include "platform/file_system.h"
#include "platform/stream.h"

struct DirectorySearch {
    SearchHandle handle = INVALID_SEARCH_HANDLE;
    FoundFile found;
};

class ArchiveContext {
public:
    ArchiveContext();
    ~ArchiveContext();
    ArchiveContext(const ArchiveContext&) = delete;
    ArchiveContext& operator=(const ArchiveContext&) = delete;

    // Locating and opening.
    void setModuleAsArchive(const char* word);
    bool takeTargetDirectory(const char* word, char* copyBuffer, size_t copySize);
    bool openNextArchive();
    bool locateArchiveFile();
    void closeArchive();
    void releaseDirectory();
    void releaseOnError();
    void showArchiveName();

    // The directory.
    // Finds the end records, checks the directory and, unless it may be walked chunk by chunk (mayStream, a
    // run that visits the entries once in their stored order), holds all of it.
    void loadDirectory(bool mayStream = false);
    void readCentralDirectory();
    // Counts the entries and stands the stream at the directory's start; false when there are none.
    bool openDirectory();
    // Reads the whole directory into the entries from the directory's start.
    void readAllEntries();
    // Takes the directory's place from the Zip64 end record when the end record asks for it.
    void readZip64EndRecord();
    void showArchiveComment();
    int probeVolumes(const char* name);

    // The entries.
    uint64_t openLocalHeader(const CentralEntry& entry);
    // Moves to a position of the open volume; false when the stream cannot stand there. Positions pass
    // 4 GiB only in an archive with Zip64 records; elsewhere 0xFFFFFFFF and beyond are none.
    bool seekArchive(uint64_t offset);
    uint32_t readArchive(void* buffer, uint32_t count);
    uint32_t readArchiveExact(void* buffer, uint32_t count);

    // Volumes.
    void openLastVolume();
    void switchVolume(uint32_t disk);
    void openSplitPart(uint32_t part);
    int labelDiskNumber();
    // The volume steps of loading the directory.
    bool moveToLastVolume();
    void moveToDirectoryDisk();
    uint32_t readWithinVolume(void* buffer, uint32_t count);
    uint32_t chunkInVolume(uint32_t chunk);

    char archiveName[MAX_PATH_SIZE] = {};
    char fullPath[MAX_PATH_SIZE] = {};
    char searchName[MAX_PATH_SIZE] = {};
    char targetDirectory[MAX_PATH_SIZE] = {};
    char lastPartName[MAX_PATH_SIZE] = {};  // the ".zip" companion through which a split set was found
    // Where the configuration block read before the directory stands in the program file (0, 0 when none):
    // the first part of a split set begins right after it when it follows the program image.
    uint32_t configRecordOffset = 0;
    uint32_t configBlockEnd = 0;
    // The bytes at the end of the archive comment that the integrity record added, not shown.
    uint32_t hiddenCommentTail = 0;
    std::unique_ptr<uint8_t[]> localExtra;
    std::unique_ptr<DirectorySearch> archiveSearch;
    uint32_t archiveDriveType = 3;
    uint64_t volumeSize = 0;
    uint16_t localExtraLength = 0;
    uint32_t entryCount = 0;
    std::unique_ptr<DirectoryChunk> directoryChunks;
    std::unique_ptr<EndRecord> endRecord;
    std::unique_ptr<CentralEntry[]> entryRecords;  // the entries, in directory order
    std::unique_ptr<CentralEntry*[]> entries;      // pointers into entryRecords, sorted per run
    // The directory was checked in storage order and is walked chunk by chunk (DirectoryStream): it is not
    // held, and entryRecords and entries stay empty.
    bool streamed = false;
    NameList nameList;
    int32_t multiVolume = 0;
    // The set was found through its ".zip" companion: its parts are files side by side, not disks.
    bool splitVolumes = false;
    uint32_t currentDisk = 0;
    std::unique_ptr<Stream> archiveStream;

private:
    bool openVolumeStream(const char* name);
};

// The process-wide instance, created at start-up.
ArchiveContext* archiveContext();
void setArchiveContext(ArchiveContext* context);

char* toForwardSlashes(char* text);

// The offset of the end record in a stream of the given size, searched backwards from its end; false
// when there is none.
bool findEndRecord(Stream& stream, uint64_t volumeSize, uint64_t* offset, uint32_t (*reader)(Stream&, void*, uint32_t));
