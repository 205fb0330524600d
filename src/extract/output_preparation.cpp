// Where an entry's data goes: nowhere (TEST), the console, the print device, or a file under the target.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive_context.h"
#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "extract/entry_extractor.h"
#include "settings/run_settings.h"

namespace {

constexpr char NEW_NAME_PROMPT[] = "New filename? ";
constexpr uint32_t VOLUME_LABEL_ATTRIBUTE = 0x08;

// A path component ".." would lead out of the target directory.
bool hasParentComponent(const char* name) {
    const char* p = name;
    while (*p) {
        const char* end = std::strchr(p, '/');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

void composePath(char* target, const char* base, const char* name) {
    copyText(target, MAX_PATH_SIZE + 1, base);
    appendText(target, MAX_PATH_SIZE + 1, name);
}

void skipNotice(const char* name) {
    putScrambled(TEXT_SKIP_NOTICE);
    putOutsideLine(name);
}

}  // namespace

bool isValidTargetName(const char* name, bool typedAnswer) {
    if (std::strpbrk(name, "\"*<?>|")) return false;
    const char* first = std::strchr(name, ':');
    if (!typedAnswer && first && first != name + 1) return false;
    const char* last = std::strrchr(name, ':');
    if (typedAnswer && last && last != name + 1) return false;
    return true;
}

int EntryExtractor::openPrintDevice() {
    const RunSettings& settings = settings_;
    const char* device = settings.printDevice ? settings.printDevice.get() : "PRN";
    char path[MAX_PATH_SIZE];
    bool isDevice = false;
    const char* name = printDevicePath(device, path, sizeof path, &isDevice);
    FoundFile found;
    SearchHandle search = findFirst(name, &found);
    if (search == INVALID_SEARCH_HANDLE && isDevice) fatalError(E_CANNOT_WRITE, device, false);
    if (search == INVALID_SEARCH_HANDLE)
        output_ = std::make_unique<FileStream>(name, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    else
        output_ = std::make_unique<FileStream>(name, GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    if (!output_->isOpen()) {
        if (search != INVALID_SEARCH_HANDLE) findClose(search);
        output_.reset();
        fatalError(E_CANNOT_WRITE, device, false);
    }
    output_->seek64(0, SEEK_ORIGIN_END);
    if (search != INVALID_SEARCH_HANDLE) findClose(search);
    return 1;
}

bool EntryExtractor::makeDirectories(bool directoryEntry) {
    EntryInHand& state = state_;
    copyText(state.entryName, sizeof state.entryName, state.targetPath);
    char* last = std::strrchr(state.entryName, '/');
    if (!last) return false;
    if (!directoryEntry) *last = '\0';
    for (char* p = std::strchr(state.entryName + 1, '/'); p; p = std::strchr(p + 1, '/')) {
        *p = '\0';
        createDirectory(state.entryName);
        *p = '/';
    }
    createDirectory(state.entryName);
    return true;
}

void EntryExtractor::takeCreatedFile(const CreatedFile& created) {
    EntryInHand& state = state_;
    output_ = std::make_unique<FileStream>(created.handle, state.targetPath);
    state.partialFolder = created.folder;
    copyText(state.partialName, sizeof state.partialName, created.name);
    state.writingFile = true;
}

bool EntryExtractor::createOutput() {
    const RunSettings& settings = settings_;
    EntryInHand& state = state_;
    // Made already when the question whether it exists was asked by making it.
    if (output_ && state.writingFile) return true;
    output_.reset();
    if (state.userNamed) {
        // A name the user typed is the user's own, wherever it leads.
        for (int attempt = 0; attempt < 2 && !output_; ++attempt) {
            if (attempt == 1 && !(settings.recreateDirectories && makeDirectories(false))) break;
            output_ = std::make_unique<FileStream>(state.targetPath, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
            if (!output_->isOpen()) output_.reset();
        }
        state.partialFolder = INVALID_HANDLE_VALUE;
        copyText(state.partialName, sizeof state.partialName, state.targetPath);
    } else {
        CreatedFile created;
        if (target_->createFile(relativePath(), settings.recreateDirectories, &created)) takeCreatedFile(created);
    }
    if (output_) {
        state.writingFile = true;
        return true;
    }
    if (state.userNamed)
        warning(W_CANNOT_CREATE, state.displayName, true);
    else
        cannotCreate(state.displayName);
    return false;
}

void EntryExtractor::cannotCreate(const char* name) {
    char detail[MAX_PATH_SIZE + 128];
    if (target_->refusedByTarget()) {
        std::snprintf(detail, sizeof detail, "%s (%s)", baseDirectory_[0] ? baseDirectory_ : "./",
                      target_->lastErrorText());
        fatalError(E_TARGET_NOT_WRITABLE, detail, false);
    }
    std::snprintf(detail, sizeof detail, "%s (%s)", name, target_->lastErrorText());
    warning(W_CANNOT_CREATE, detail, true);
}

int EntryExtractor::prepareDirectory(const CentralEntry& entry, const ExtendedTimes* times) {
    const RunSettings& settings = settings_;
    const EntryInHand& state = state_;
    // Its path without the trailing slash.
    char path[MAX_PATH_SIZE + 4];
    copyText(path, sizeof path, relativePath());
    const size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '/') path[length - 1] = '\0';
    // "./" names the target directory itself, which this run did not make.
    const TargetDirectory::Kind kind = path[0] ? target_->kindOf(path) : TargetDirectory::Kind::Directory;
    bool madeNow = false;
    FileIdentity identity;
    if (kind == TargetDirectory::Kind::Other) {
        char detail[MAX_PATH_SIZE + 128];
        std::snprintf(detail, sizeof detail, "%s (%s)", state.displayName, systemErrorText(ENOTDIR));
        warning(W_CANNOT_CREATE, detail, true);
        return 0;
    }
    if (path[0] && !target_->makeDirectory(path, &madeNow, &identity)) {
        cannotCreate(state.displayName);
        return 0;
    }
    bool setMode = madeNow;
    if (!madeNow) {
        // An existing directory is not made again and gets no status line; the answer (or OVERWRITE=NEVER)
        // says whether it takes the entry's attributes, which only one that this run made does: any other
        // keeps its mode.
        setMode = overwriteMode_ == OverwriteMode::All ||
                  (overwriteMode_ == OverwriteMode::Prompt &&
                   actOnOverwriteAnswer(consoleUi()->askOverwriteDirectory(state.displayName), false));
        setMode = setMode && path[0] && target_->madeByThisRun(identity);
    }
    if (setMode) {
        const uint32_t masked = entry.externalAttributes() & (settings.attributeMask | ATTRIBUTES_KEPT_FROM_MASK);
        // Directories take their stored times only when TIMES asks for times: without it they keep the
        // times their contents gave them, as they always did.
        DirectoryTimes kept;
        if (settings.timesMask != 0) chooseFileTimes(times, entry.dosDateTime(), settings, &kept.access, &kept.modify);
        if (!directoryModes_.add(path, finalMode(masked, entryUnixPermissions(entry), true), identity, kept))
            outOfMemory();
    }
    return madeNow ? 1 : 0;
}

// Echoes the answer to an overwrite question and acts on it. No and Never skip the entry (a file with the
// skip notice), All and Never hold for the rest of the run (kept in its answers, which the next archive's
// extractor starts from), Esc stops the archive, and any other key is a yes.
bool EntryExtractor::actOnOverwriteAnswer(int key, bool fileQuestion) {
    switch (key) {
    case KEY_ESC:
        endLine();
        state_.abortRequested = true;
        return false;
    case 'N':
    case 'n':
    case 'V':
    case 'v':
        putCharLine(static_cast<char>(key | 0x20));
        if (key == 'V' || key == 'v') answers_.overwriteAnswer = overwriteMode_ = OverwriteMode::Never;
        if (fileQuestion) skipNotice(state_.displayName);
        return false;
    case 'A':
    case 'a':
        putCharLine('a');
        answers_.overwriteAnswer = overwriteMode_ = OverwriteMode::All;
        return true;
    default:
        putCharLine('y');
        return true;
    }
}

bool EntryExtractor::refusesPath() const {
    // Nothing an archive holds may reach outside the target directory.
    const char* name = state_.entryName;
    if (!std::strchr(name, ':') && name[0] != '/' && !hasParentComponent(name)) return false;
    warning(W_ILLEGAL_PATH, name, true);
    return true;
}

int EntryExtractor::prepareVolumeLabel() {
    if (!settings_.restoreVolumeLabel) return 0;
    const char* base = baseDirectory_;
    char drive = base[0] && base[1] == ':' ? base[0] : 0;
    if (applyVolumeLabel(drive, state_.entryName) == 0) return 1;
    warning(W_CANNOT_CREATE, state_.displayName, true);
    return 0;
}

bool EntryExtractor::composeTargetPath(const CentralEntry& entry) {
    EntryInHand& state = state_;
    const char* namePart = state.entryName;
    if (!settings_.recreateDirectories) {
        const char* slash = std::strrchr(state.entryName, '/');
        if (slash) namePart = slash + 1;
    }
    // A name that does not fit a path whole is never written under a cut one, where two long names could
    // meet.
    const size_t baseLength = std::strlen(baseDirectory_);
    if (entry.nameLength > MAX_PATH_SIZE - 1 || baseLength + std::strlen(namePart) > MAX_PATH_SIZE - 1) {
        warning(W_CANNOT_CREATE, state.entryName, true);
        return false;
    }
    composePath(state.targetPath, baseDirectory_, namePart);
    state.displayName = state.targetPath;
    state.relativeStart = baseLength;
    return true;
}

bool EntryExtractor::linkPathRefused(const CentralEntry& entry) {
    if (!linking_ ||
        (entryPathBelowTarget(entry, linkPath_, sizeof linkPath_) && linkPathIsFree(entryPaths(), entry, linkPath_)))
        return false;
    warning(W_ILLEGAL_PATH, state_.entryName, true);
    return true;
}

void EntryExtractor::askValidName() {
    while (!isValidTargetName(state_.targetPath, false)) {
        putScrambled(TEXT_INVALID_NAME);
        putOutsideLine(state_.targetPath);
        while (consoleUi()->inputLine(NEW_NAME_PROMPT, state_.targetPath, MAX_PATH_SIZE) == 0) {
        }
        state_.userNamed = true;
    }
}

bool EntryExtractor::targetExists() {
    if (!state_.userNamed) {
        // A file made now, exclusively, is the answer that nothing stands there, and the output: one system
        // call for both. A link's entry makes nothing yet.
        CreatedFile created;
        if (!linking_ && target_->createFile(relativePath(), settings_.recreateDirectories, &created, false)) {
            takeCreatedFile(created);
            return false;
        }
        // What stands at the entry's own path is asked about as it is: a link is a link, wherever it points.
        return target_->kindOf(relativePath()) != TargetDirectory::Kind::Missing;
    }
    FoundFile found;
    SearchHandle search = findFirst(state_.targetPath, &found);
    if (search != INVALID_SEARCH_HANDLE) {
        findClose(search);
        return true;
    }
    return pathKindNoFollow(state_.targetPath) != PathKind::Missing;
}

void EntryExtractor::takeNewName() {
    putCharLine('r');
    char answer[MAX_PATH_SIZE];
    for (;;) {
        while (consoleUi()->inputLine(NEW_NAME_PROMPT, answer, sizeof answer) == 0) {
        }
        if (isValidTargetName(answer, true)) break;
        putScrambled(TEXT_INVALID_NAME);
        putOutsideLine(answer);
    }
    toForwardSlashes(answer);
    if (answer[0] == '/' || std::strchr(answer, ':'))
        copyText(state_.targetPath, MAX_PATH_SIZE + 1, answer);
    else
        composePath(state_.targetPath, baseDirectory_, answer);
    state_.targetPath[MAX_PATH_SIZE] = '\0';
    state_.userNamed = true;
}

bool EntryExtractor::settleExisting() {
    for (;;) {
        askValidName();
        if (overwriteMode_ == OverwriteMode::All || !targetExists()) return true;
        if (overwriteMode_ == OverwriteMode::Never) {
            skipNotice(state_.displayName);
            return false;
        }
        int key = consoleUi()->askOverwrite(state_.displayName);
        if (key != 'R' && key != 'r') return actOnOverwriteAnswer(key, true);
        takeNewName();
    }
}

int EntryExtractor::prepareOutput(const CentralEntry& entry, const ExtendedTimes* times) {
    const RunSettings& settings = settings_;
    if (settings.command == Command::Test || settings.command == Command::Console) {
        output_.reset();
        return 1;
    }
    if (settings.command == Command::Print) return openPrintDevice();
    if (refusesPath()) return 0;

    const uint8_t host = entry.hostSystem();
    uint32_t attributes = 0x20;
    if (host == 0 || host == 3 || host == 6 || host == 10) attributes = entryAttributeValue(entry, settings);
    if (attributes & VOLUME_LABEL_ATTRIBUTE) return prepareVolumeLabel();

    if (!composeTargetPath(entry) || linkPathRefused(entry)) return 0;
    if (state_.isDirectoryEntry) return prepareDirectory(entry, times);
    if (!settleExisting()) return 0;
    // A link is made when every other entry is out; its data, the target, is kept until then.
    if (linking_) return 1;
    return createOutput() ? 1 : 0;
}
