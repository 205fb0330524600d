#pragma once
// One selected entry at a time, from its local header to its CRC verdict.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "extract/authenticity.h"
#include "extract/directory_modes.h"
#include "extract/entry_decoder.h"
#include "extract/file_metadata.h"
#include "extract/run_answers.h"
#include "extract/symbolic_links.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "platform/target_directory.h"

class ArchiveContext;
class DecodeAhead;
struct CentralEntry;
struct RunSettings;

// The entry in hand; the output preparation and the writing share it.
struct EntryInHand {
    char entryName[MAX_PATH_SIZE + 1] = {};
    char targetPath[MAX_PATH_SIZE + 4] = {};
    const char* displayName = "";
    bool isDirectoryEntry = false;
    bool abortRequested = false;
    bool writingFile = false;  // displayName is the file being written, not yet whole
    // Where that file stands: the name partialName in the folder partialFolder (a handle below the target
    // directory), or, for a name the user typed, partialName as a path (partialFolder invalid).
    PlatformHandle partialFolder = INVALID_HANDLE_VALUE;
    char partialName[MAX_PATH_SIZE + 4] = {};
    // targetPath + relativeStart is the entry's path below the target directory; a name the user typed
    // is no such path (userNamed).
    size_t relativeStart = 0;
    bool userNamed = false;
};

// Removes the file of the entry being written, if there is one. An error that ends the run calls it, so
// that no truncated file stays under the entry's name to pass for a whole one in a later run.
void discardPartialOutput();
// Sets the modes of the directories made so far, as the end of an extraction does; for a run that ends
// early through an error.
void finishDirectoriesEarly();

class EntryExtractor final : public EntryByteSource, public DecodedOutput {
public:
    // Ends the run with E105 when the buffers cannot be had. The extractor registers itself for the
    // clean-up of an error that ends the run (discardPartialOutput, finishDirectoriesEarly) while it exists.
    static std::unique_ptr<EntryExtractor> create(ArchiveContext& context, const RunSettings& settings,
                                                  RunAnswers& answers, const char* baseDirectory);
    ~EntryExtractor() override;
    EntryExtractor(const EntryExtractor&) = delete;
    EntryExtractor& operator=(const EntryExtractor&) = delete;

    int extractEntry(const CentralEntry& entry);
    // Where the decoded data of planned entries comes from instead of the decoder: nullptr for none.
    void setDecodeAhead(DecodeAhead* ahead) { decodeAhead_ = ahead; }
    uint32_t entriesDone() const { return entriesDone_; }
    // The archive's authenticity check, fed by the entry loop, the extraction and the decoder.
    AuthenticityState& authenticity() { return authenticity_; }

    // The decoder's source and output: the archive, and the file, console or link target being written.
    void readExact(uint8_t* buffer, uint32_t count) override;
    bool takePiece(const uint8_t* data, uint32_t count) override;

    // Output preparation; times: the entry's exact times, which a directory entry keeps for the end.
    int prepareOutput(const CentralEntry& entry, const ExtendedTimes* times);
    int openPrintDevice();
    // Makes the links accepted during the walk; called once every other entry of the archive is out.
    void makePendingLinks();
    // Sets the modes and times of the directories made for directory entries, deepest first; once every
    // entry is out.
    void finishDirectories();
    // Removes the file being written, if any (discardPartialOutput).
    void discardPartialFile();

private:
    EntryExtractor(ArchiveContext& context, const RunSettings& settings, RunAnswers& answers, const char* baseDirectory)
        : context_(context), settings_(settings), answers_(answers), baseDirectory_(baseDirectory) {}
    // The steps of extractEntry. startDecryption and decodeData give a warning and return false when the
    // entry is skipped or its data cannot be decoded; decodeData turns the decoder's result into the
    // messages, and ends the run when the disk is full.
    bool startDecryption(const CentralEntry& entry);
    bool decodeData(const CentralEntry& entry);
    void finishOutput(const CentralEntry& entry, const ExtendedTimes* times);
    void checkCrc(const CentralEntry& entry);
    // False when the disk took fewer bytes than given.
    bool writeOut(const uint8_t* data, uint32_t count);
    bool createOutput();
    // The file made below the target becomes the output, to be removed again if the run ends before it is
    // whole.
    void takeCreatedFile(const CreatedFile& created);
    // W1 for name, which the target directory could not make, with the system's reason; when the target
    // directory itself refuses the run, E17 with its reason ends the run instead (every entry would fail).
    void cannotCreate(const char* name);
    // The steps of prepareOutput for a file or link under the target directory.
    bool refusesPath() const;
    int prepareVolumeLabel();
    bool composeTargetPath(const CentralEntry& entry);
    bool linkPathRefused(const CentralEntry& entry);
    // Asks for a valid name while the target path is none (a name the user types).
    void askValidName();
    // Whether something stands at the target path already.
    bool targetExists();
    // Asks for the name the user renames the entry to, and takes it as the target path.
    void takeNewName();
    // Settles what stands at the target path: true when the entry goes on.
    bool settleExisting();
    // Echoes the answer to an overwrite question and acts on it; true when the entry goes on.
    bool actOnOverwriteAnswer(int key, bool fileQuestion);
    // A directory entry: made when missing, its mode (and with TIMES its times) kept for the end when this
    // run made it.
    int prepareDirectory(const CentralEntry& entry, const ExtendedTimes* times);
    bool makeDirectories(bool directoryEntry);
    const char* relativePath() const;
    // Checks the link target that the entry's data brought and keeps the link for the end; false (after
    // ending the status line and warning) when the target would lead outside the target directory.
    bool queueLink();
    // The paths of all the entries, built at the first link entry; ends the run with E100 without memory.
    const EntryPaths& entryPaths();

    ArchiveContext& context_;
    const RunSettings& settings_;
    RunAnswers& answers_;
    const char* baseDirectory_;
    EntryInHand state_;
    // OVERWRITE, or the A or V answer that replaced it.
    OverwriteMode overwriteMode_ = OverwriteMode::Prompt;
    uint32_t entriesDone_ = 0;
    std::unique_ptr<EntryDecoder> decoder_;
    DecodeAhead* decodeAhead_ = nullptr;
    uint32_t decodedCrc_ = 0;  // of the entry's data, decoded here or ahead
    std::unique_ptr<FileStream> output_;
    std::unique_ptr<TargetDirectory> target_;
    DirectoryModes directoryModes_;
    const CentralEntry* currentEntry_ = nullptr;
    AuthenticityState authenticity_;
    bool linking_ = false;  // the entry becomes a symbolic link whose target is its data
    char linkTarget_[MAX_PATH_SIZE] = {};
    uint32_t linkTargetLength_ = 0;
    bool linkTargetUnfit_ = false;  // too long for a path, or holding a NUL
    PendingLinks pendingLinks_;
    std::unique_ptr<EntryPaths> entryPaths_;  // while links are checked
    char linkPath_[MAX_PATH_SIZE] = {};       // the link entry's path below the target directory
};

size_t countLineEnds(const uint8_t* data, size_t count);
size_t translateLineEnds(const uint8_t* data, size_t count, uint8_t* target, EolTranslation mode);
bool isValidTargetName(const char* name, bool typedAnswer);
// The attributes the MASK option cannot remove: the volume label, bit 7 and the high bits; it removes only
// the attributes it names.
constexpr uint32_t ATTRIBUTES_KEPT_FROM_MASK = 0xFF88u;
// The entry's attributes limited by MASK: the low byte alone when the internal attributes say so.
uint32_t entryAttributeValue(const CentralEntry& entry, const RunSettings& settings);
// The permission bits of a Unix-made file or directory entry (a regular file stored with none gets none);
// NO_UNIX_MODE for any other entry and for one that states no mode (links and devices become plain files,
// which keep no such mode).
uint32_t entryUnixPermissions(const CentralEntry& entry);
int lowercaseName(char* name);
// The entry's name as the run writes it: cut to the path limit (at most MAX_PATH_SIZE - 1 bytes and the
// NUL), with forward slashes, in lower case when asked, and normalised: no "." or empty component (a
// leading '/' stays, for the check that refuses it), a trailing '/' kept unless nothing else is left.
// Every check and every use of the name sees this one form.
void takeWrittenName(const CentralEntry& entry, char* name);
// Drops the "." and empty components of a '/'-separated name in place, as takeWrittenName does.
void normaliseName(char* name);
