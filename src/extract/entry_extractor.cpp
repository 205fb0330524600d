/*
 * Handles one entry at a time for extract, test and the other commands. extractEntry takes the
 * name and checks the version, then opens the local header, starts decryption and prepares the
 * output. It shows the status line, then decodes, either from the decode-ahead worker when that
 * holds the entry or with its own EntryDecoder. Last it sets the file's times and attributes and
 * checks the CRC. The extractor serves as both the decoder's byte source and its output. A
 * file-level pointer to the extractor at work lets the error path remove a half-written file and
 * set directory modes. Symbolic links are queued and made at the end, once their targets are
 * checked.
 */
#include "extract/entry_extractor.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/archive_context.h"
#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "extract/decode_ahead.h"
#include "settings/run_settings.h"

namespace {

// The newest version an entry may need, besides ZIP64_VERSION (the Zip64 records, which this program reads).
constexpr uint16_t HIGHEST_VERSION_NEEDED = 25;
// Entries carrying this attribute bit get no times or attributes in finishOutput.
constexpr uint32_t VOLUME_LABEL_ATTRIBUTE = 0x08;

// The status label per compression method; methods past the table take the last one.
constexpr std::array<const char*, 12> METHOD_LABELS = {
    "   Extracting", "  Unshrinking", "   Unreducing", "   Unreducing",
    "   Unreducing", "   Unreducing", "    Exploding", "   Extracting",
    "    Inflating", "    Inflating", "ZEM Exploding", "Unknown compression method for file",
};

// The extractor at work, for the clean-up of an error that ends the run: the one global of the error path.
EntryExtractor* extractorAtWork = nullptr;

}  // namespace

// Called by the error path. It does nothing when no extractor exists.
void discardPartialOutput() {
    if (extractorAtWork) extractorAtWork->discardPartialFile();
}

void finishDirectoriesEarly() {
    if (extractorAtWork) extractorAtWork->finishDirectories();
}

// Only a file whose writingFile flag is still set is removed. Clearing the flag first keeps a
// second call from removing it again.
void EntryExtractor::discardPartialFile() {
    if (!state_.writingFile) return;
    state_.writingFile = false;
    removeCreatedFile(state_.partialFolder, state_.partialName);
}

// When the internal attributes mark the low byte, only the DOS attribute bits are used. Either
// way, only bits in the run's mask or ATTRIBUTES_KEPT_FROM_MASK survive.
uint32_t entryAttributeValue(const CentralEntry& entry, const RunSettings& settings) {
    uint32_t attributes = (entry.internalAttributes() & INTERNAL_LOW_BYTE_ATTRIBUTES)
                              ? (entry.externalAttributes() & DOS_ATTRIBUTES)
                              : entry.externalAttributes();
    return attributes & (settings.attributeMask | ATTRIBUTES_KEPT_FROM_MASK);
}

// Example: a Unix mode of 0100644 is a regular file and yields 0644. A symbolic-link type of
// 0120000, or a mode of 0, yields NO_UNIX_MODE.
uint32_t entryUnixPermissions(const CentralEntry& entry) {
    constexpr uint32_t TYPE_MASK = 0170000, REGULAR = 0100000, DIRECTORY = 0040000;
    if (entry.hostSystem() != HOST_UNIX) return NO_UNIX_MODE;
    uint32_t mode = entry.externalAttributes() >> UNIX_MODE_SHIFT;
    uint32_t type = mode & TYPE_MASK;
    if (mode == 0 || (type != 0 && type != REGULAR && type != DIRECTORY)) return NO_UNIX_MODE;
    return mode & 0777;
}

// Returns 0 and leaves the name unchanged when it is empty or at least MAX_PATH_SIZE long.
int lowercaseName(char* name) {
    size_t length = std::strlen(name);
    if (length == 0 || length >= MAX_PATH_SIZE) return 0;
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return 1;
}

// Drops empty and "." components and keeps a leading slash and a trailing one. Example: "a//./b/"
// becomes "a/b/". Writing never passes reading, because each inserted slash stands for one already
// consumed, so the in-place memmove stays behind p.
void normaliseName(char* name) {
    const bool directory = name[0] != '\0' && name[std::strlen(name) - 1] == '/';
    size_t out = name[0] == '/' ? 1 : 0;
    const char* p = name + out;
    while (*p) {
        const char* end = std::strchr(p, '/');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length > 0 && !(length == 1 && p[0] == '.')) {
            if (out > 0 && name[out - 1] != '/') name[out++] = '/';
            std::memmove(name + out, p, length);
            out += length;
        }
        p += length;
        if (*p == '/') ++p;
    }
    if (directory && out > 0 && name[out - 1] != '/') name[out++] = '/';
    name[out] = '\0';
}

// The raw name is cut to MAX_PATH_SIZE - 1 bytes before the slashes are turned, the name is
// lowercased and then normalised.
void takeWrittenName(const CentralEntry& entry, char* name) {
    size_t nameLength = entry.nameLength < MAX_PATH_SIZE - 1 ? entry.nameLength : MAX_PATH_SIZE - 1;
    std::memcpy(name, entry.name, nameLength);
    name[nameLength] = '\0';
    toForwardSlashes(name);
    if (runSettings().lowercaseNames) lowercaseName(name);
    normaliseName(name);
}

// Each allocation failure ends the run through fatalError. An overwrite answer given earlier in
// the run overrides the setting. The new extractor becomes the one the error path reaches.
std::unique_ptr<EntryExtractor> EntryExtractor::create(ArchiveContext& context, const RunSettings& settings,
                                                       RunAnswers& answers, const char* baseDirectory) {
    std::unique_ptr<EntryExtractor> extractor(new (std::nothrow)
                                                  EntryExtractor(context, settings, answers, baseDirectory));
    if (!extractor) fatalError(E_NO_MEMORY_TO_EXTRACT, "", false);
    extractor->decoder_ = EntryDecoder::create(*extractor, *extractor, extractor->authenticity_);
    if (!extractor->decoder_) fatalError(E_NO_MEMORY_TO_EXTRACT, "", false);
    extractor->target_ = TargetDirectory::create(baseDirectory, settings.recreateDirectories);
    if (!extractor->target_) fatalError(E_NO_MEMORY_TO_EXTRACT, "", false);
    extractor->overwriteMode_ = answers.overwriteAnswer.value_or(settings.overwriteMode);
    extractorAtWork = extractor.get();
    return extractor;
}

// The output is released first. The global is cleared only when it still names this extractor.
EntryExtractor::~EntryExtractor() {
    output_.reset();
    if (extractorAtWork == this) extractorAtWork = nullptr;
}

const char* EntryExtractor::relativePath() const { return state_.targetPath + state_.relativeStart; }

void EntryExtractor::finishDirectories() { directoryModes_.applyAll(*target_); }

namespace {

// The entry's name as the run shows and writes it; a trailing slash makes it a directory entry.
void takeEntryName(const CentralEntry& entry, EntryInHand& state) {
    // Whether it names a directory is read before the name is normalised: "./" names the target itself.
    const char last = entry.nameLength > 0 ? entry.name[entry.nameLength - 1] : '\0';
    takeWrittenName(entry, state.entryName);
    state.displayName = state.entryName;
    state.isDirectoryEntry = last == '/' || last == '\\';
}

// W3 for an entry that needs a newer version of the format than this program reads.
bool needsNewerVersion(const CentralEntry& entry, const EntryInHand& state) {
    // Versions up to 25, and ZIP64_VERSION, pass. Example: a value of 63 warns "6.3 to extract".
    if (entry.versionNeeded() <= HIGHEST_VERSION_NEEDED || entry.versionNeeded() == ZIP64_VERSION) return false;
    char detail[FORMAT_BUFFER_SIZE];
    std::snprintf(detail, sizeof detail, "%d.%d to extract: %s", entry.versionNeeded() / 10, entry.versionNeeded() % 10,
                  state.displayName);
    warning(W_NEWER_VERSION_NEEDED, detail, true);
    return true;
}

constexpr char LINK_LABEL[] = "      Linking";

// The status line: what is done to the entry, and its name.
void showStatusLine(const CentralEntry& entry, const EntryInHand& state, const RunSettings& settings, bool linking) {
    if (settings.command == Command::Test) {
        putScrambled(TEXT_TEST_LABEL);
    } else if (linking) {
        putText(LINK_LABEL);
        putScrambled(TEXT_LABEL_SEPARATOR);
    } else {
        // Labels are padded to one width. Methods from 11 upward take the last label.
        putText(METHOD_LABELS[entry.method() < METHOD_LABELS.size() ? entry.method() : METHOD_LABELS.size() - 1]);
        putScrambled(TEXT_LABEL_SEPARATOR);
    }
    putOutsideText(state.displayName);
    putText("  ");
    if (settings.command == Command::Console) {
        putScrambledLine(TEXT_CONSOLE_NOTICE);
        endLine();
    } else if (settings.command == Command::Print) {
        putText("<to ");
        putOutsideText(settings.printDevice ? settings.printDevice.get() : "");  // stored options name it too
        putText(">");
    } else if (settings.command == Command::Test) {
        // The raw name length sets the padding, so names shorter than 12 bytes reach column 13: a
        // 5-byte name gets 8 spaces. Longer names get one space.
        writeSpaces(entry.nameLength < 12 ? 13 - entry.nameLength : 1);
    }
    passPending();
}

}  // namespace

// Returns 1 only when prepareOutput fails with an abort requested, and 0 otherwise, including for
// skipped entries. The version check comes before the local header is opened. The local header is
// opened before the extended times, which may read its extra field, and before decryption reads
// the encryption header.
int EntryExtractor::extractEntry(const CentralEntry& entry) {
    const RunSettings& settings = settings_;
    EntryInHand& state = state_;
    currentEntry_ = &entry;
    // With a prompted password that has not been typed yet, the buffer starts each entry cleared.
    if (settings.passwordGiven && !settings.password && !answers_.passwordTyped)
        std::memset(answers_.passwordBuffer, 0, sizeof answers_.passwordBuffer);
    takeEntryName(entry, state);
    linking_ = settings.makeSymbolicLinks && settings.command == Command::Extract && isLinkEntry(entry);
    linkTargetLength_ = 0;
    linkTarget_[0] = '\0';
    linkTargetUnfit_ = false;
    state.abortRequested = false;
    output_.reset();
    state.writingFile = false;
    state.userNamed = false;

    if (needsNewerVersion(entry, state)) return 0;
    context_.openLocalHeader(entry);

    std::unique_ptr<ExtendedTimes> times;
    if (settings.keepExtendedAttributes) {
        times = readExtendedTimes(entry.extra(), entry.extraLength());
        if (!times) times = readExtendedTimes(context_.localExtra.get(), context_.localExtraLength);
    }
    if (!startDecryption(entry)) return 0;

    if (!prepareOutput(entry, times.get())) return state.abortRequested ? 1 : 0;
    showStatusLine(entry, state, settings, linking_);

    // In EXTRACT a directory entry is counted and its line ended without decoding. In other
    // commands it goes on through the decode and the CRC check.
    if (state.isDirectoryEntry) {
        ++entriesDone_;
        if (settings.command == Command::Extract) {
            endLine();
            return 0;
        }
    }

    // The output is finished before the authenticity check ends and before the CRC is reported,
    // whether or not the decode succeeded.
    const bool decoded = decodeData(entry);
    finishOutput(entry, times.get());
    times.reset();
    authenticity_.endEntryCheck(entry);
    if (decoded) checkCrc(entry);
    return 0;
}

// An unencrypted entry always proceeds. An encrypted one is skipped with a warning when no
// password was given or when the header's check byte does not match.
bool EntryExtractor::startDecryption(const CentralEntry& entry) {
    const RunSettings& settings = settings_;
    if (!(entry.flags() & FLAG_ENCRYPTED)) {
        decoder_->beginPlain(entry.compressedSize64());
        return true;
    }
    if (!settings.passwordGiven) {
        warning(W_SKIPPING_ENCRYPTED, state_.entryName, true);
        return false;
    }
    uint8_t header[ENCRYPTION_HEADER_SIZE] = {};
    // The encryption header is read before the password is asked, and the password is asked at
    // most once per run.
    context_.readArchive(header, ENCRYPTION_HEADER_SIZE);
    if (!settings.password && !answers_.passwordTyped) {
        consoleUi()->askPassword(answers_.passwordBuffer, sizeof answers_.passwordBuffer);
        answers_.passwordTyped = true;
    }
    const char* password = settings.password ? settings.password.get() : answers_.passwordBuffer;
    // The header's last byte repeats the high byte of the CRC, or of the time when a data descriptor
    // carries the CRC.
    uint8_t check = (entry.flags() & FLAG_DATA_DESCRIPTOR) ? static_cast<uint8_t>(entry.modTime() >> 8)
                                                           : static_cast<uint8_t>(entry.crc32() >> 24);
    if (!decoder_->beginEncrypted(entry.compressedSize64(), password, header, check)) {
        warning(W_WRONG_PASSWORD, state_.entryName, true);
        return false;
    }
    return true;
}

bool EntryExtractor::decodeData(const CentralEntry& entry) {
    decoder_->beginData(entry.uncompressedSize64());
    // The trim warning comes before decoding on either path.
    if (entry.method() == METHOD_STORED && decoder_->trimStoredSizes()) warning(W_UNEXPECTED_SIZE, "", true);
    DecodeResult result;
    AheadResult ahead;
    if (decodeAhead_ && decodeAhead_->take(entry, *this, ahead)) {
        // The pieces went through takePiece as the decoder would have passed them; what is left is the
        // verdict, reported here as below.
        if (ahead.kind == AheadResult::Kind::ReadFailed) formatError(ahead.readError);
        if (ahead.kind == AheadResult::Kind::OutputFailed) {
            result.outcome = DecodeResult::Outcome::OutputFailed;
        } else {
            result = ahead.decode;
            decodedCrc_ = ahead.crc;
            // The worker's data sums are added here, whereas the main thread's decoder adds its
            // bytes as it passes them.
            authenticity_.addDataSums(ahead.dataSum, ahead.dataXor);
        }
    } else {
        result = decoder_->decode(entry.method());
        decodedCrc_ = decoder_->crc();
    }
    switch (result.outcome) {
    case DecodeResult::Outcome::Decoded:
        return true;
    case DecodeResult::Outcome::InflateFailed:
        warning(static_cast<unsigned>(result.inflateWarning), "", true);
        return false;
    case DecodeResult::Outcome::UnknownMethod:
        warning(W_UNKNOWN_METHOD, state_.entryName, true);
        return false;
    case DecodeResult::Outcome::OutputFailed:
        break;
    }
    // The run ends, and its error clean-up removes the partial file.
    fatalError(E_DISK_FULL, state_.displayName, false);
}

// Volume labels and links skip metadata. Clearing writingFile after the output is released means
// the error path no longer removes the file.
void EntryExtractor::finishOutput(const CentralEntry& entry, const ExtendedTimes* times) {
    const RunSettings& settings = settings_;
    EntryInHand& state = state_;
    // A link gets neither times nor mode: they would land on what it points to.
    bool noMetadata = (entry.externalAttributes() & VOLUME_LABEL_ATTRIBUTE) || linking_;
    // Both through the open file: its name may meanwhile be anything.
    if (settings.command == Command::Extract && !noMetadata && output_) {
        setFileTimes(output_->handle(), state.displayName, times, entry.dosDateTime(), settings);
        restoreAttributes(output_->handle(), entryAttributeValue(entry, settings), entryUnixPermissions(entry), false);
    }
    output_.reset();
    state.writingFile = false;
}

// decodedCrc_ was set by decodeData from whichever path decoded. A link whose queueing fails
// returns before counting and ending the line, since queueLink has already ended it.
void EntryExtractor::checkCrc(const CentralEntry& entry) {
    uint32_t computed = decodedCrc_;
    if (computed != entry.crc32()) {
        authenticity_.noteCrcMismatch(entry, computed);
        warning(W_CRC_FAILED, "", false);
    } else {
        if (settings_.command == Command::Test) putScrambled(TEXT_TEST_PASSED);
        authenticity_.noteCrcMatch(entry);
        if (linking_ && !queueLink()) return;
        ++entriesDone_;
    }
    endLine();
}

// A target marked unfit, or one that leaves the entries' paths, is refused with W_ILLEGAL_PATH. A
// name the user typed is queued with no relative path.
bool EntryExtractor::queueLink() {
    const EntryInHand& state = state_;
    if (linkTargetUnfit_ || !linkTargetStaysInside(entryPaths(), linkPath_, linkTarget_)) {
        endLine();
        warning(W_ILLEGAL_PATH, state.entryName, true);
        return false;
    }
    if (!pendingLinks_.add(state.targetPath, state.userNamed ? nullptr : relativePath(), linkTarget_)) outOfMemory();
    return true;
}

// Built once, from every entry in the run. With no end record it is built from none.
const EntryPaths& EntryExtractor::entryPaths() {
    if (!entryPaths_) {
        entryPaths_ = EntryPaths::create(context_.entries.get(), context_.endRecord ? context_.entryCount : 0);
        if (!entryPaths_) outOfMemory();
    }
    return *entryPaths_;
}

// Links with a relative path are made below the target by TargetDirectory. Links the user named
// are made at their full path after any directories are recreated. Anything there that is neither
// a directory nor absent is deleted first.
void EntryExtractor::makePendingLinks() {
    entryPaths_.reset();  // every link is checked
    const RunSettings& settings = settings_;
    EntryInHand& state = state_;
    pendingLinks_.makeAll([&](const char* path, const char* relative, const char* target) {
        // The overwrite question for what stands there was answered when the entry came by; a directory
        // is never replaced. Below the target the link is made without following any link of this run's;
        // a name the user typed is the user's own.
        if (relative) {
            if (target_->makeLink(target, relative, settings.recreateDirectories) != 0) cannotCreate(path);
            return;
        }
        if (settings.recreateDirectories) {
            copyText(state.targetPath, sizeof state.targetPath, path);
            makeDirectories(false);
        }
        PathKind kind = pathKindNoFollow(path);
        if (kind == PathKind::Other) deleteFile(path);
        if (kind == PathKind::Directory || createSymbolicLink(target, path) != 0) warning(W_CANNOT_CREATE, path, true);
    });
}
