#include "driver/program_driver.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_context.h"
#include "config/after_extraction.h"
#include "config/sfx_config.h"
#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "console/scrambled_text.h"
#include "driver/date_filter.h"
#include "driver/option_parser.h"
#include "driver/screens.h"
#include "driver/stored_options.h"
#include "driver/trust_gate.h"
#include "extract/decode_ahead.h"
#include "extract/entry_extractor.h"
#include "extract/entry_loop.h"
#include "extract/run_answers.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "settings/run_settings.h"

namespace {

constexpr char DEFAULT_PATTERN[] = "*.*";
constexpr char ERROR_LOG_NAME[] = "tverrlog.txt";

char extractDirectoryText[MAX_PATH_SIZE] = ".";

void cleanUpOnError() {
    // A run ended by a signal waits for the verdict on the file too: a file that fails says so.
    settleArchiveTrust();
    // The worker reads the loaded directory, which the clean-up releases.
    stopDecodeAhead();
    // A run ended by a signal leaves by no exit function: what it showed so far goes out here.
    writeGatheredOutput();
    discardPartialOutput();
    finishDirectoriesEarly();
    if (archiveContext()) archiveContext()->releaseOnError();
}

bool errorLogWanted() { return currentConfig() && (currentConfig()->flags() & CONFIG_ERROR_LOG); }

// The AFTER and BEFORE lines before each archive's header.
void printDateLines() {
    const RunSettings& settings = runSettings();
    char date[32];
    if (settings.afterDateGiven) {
        putText("\x04 Files after date: ");
        putLine(formatDosDate(settings.afterDate, date, sizeof date, static_cast<int32_t>(settings.dateOrder)));
    }
    if (settings.beforeDateGiven) {
        putText("\x04 Files before date: ");
        putLine(formatDosDate(settings.beforeDate, date, sizeof date, static_cast<int32_t>(settings.dateOrder)));
    }
}

void printArchiveHeader() {
    const RunSettings& settings = runSettings();
    if (settings.command != Command::Test && settings.attributeMask != 0xFFFFFFFFu) {
        char names[40];
        putText("\x04 Masking file attributes: ");
        putLine(optionParser().describeAttributeMask(settings.attributeMask, names));
    }
    if (!settings.keepExtendedAttributes) putLine("\x04 Excluding Extended Attributes");
    if (settings.passwordGiven) putLine("\x04 Decrypting Encrypted files");
    endLine();
    putText(settings.command == Command::Test ? "Testing" : "Extracting");
    putScrambled(TEXT_ARCHIVE_HEADER);
    archiveContext()->showArchiveName();
}

// The archive's configuration block: the program's own, read before the command line, when the archive is
// the program's file; any other archive's is read from it.
std::unique_ptr<SfxConfig> archiveConfig(ArchiveContext& context, ProgramConfig& own) {
    if (own.config && std::strcmp(own.path, context.archiveName) == 0) return std::move(own.config);
    std::unique_ptr<SfxConfig> read(new (std::nothrow) SfxConfig);
    if (!read) outOfMemory();
    read->readConfiguration(context.archiveStream.get());
    return read;
}

}  // namespace

RunObjects::RunObjects() = default;

// The accessors never point at objects that are gone: a harness that runs the program many times in one
// process unwinds this frame at each end.
RunObjects::~RunObjects() {
    setCurrentConfig(nullptr);
    setArchiveContext(nullptr);
    setConsoleUi(nullptr);
}

const char* extractDirectory() { return extractDirectoryText; }

int onConsoleControl(unsigned event) {
    if (event != BREAK_EVENT_CTRL_C && event != BREAK_EVENT_CTRL_BREAK) return 0;
    breakPending = 1;
    return 1;
}

void shutDown() {
    stopDecodeAhead();
    setConsoleUi(nullptr);
    setArchiveContext(nullptr);
}

void startUp(RunObjects& objects) {
    platformInitProcess();
    platformAtExit(shutDown);
    platformSetBreakHandler(onConsoleControl, true);
    setErrorCleanup(cleanUpOnError);
    platformSetEndCleanup(cleanUpOnError);
    setHelpScreen(showHelp);
    setLogEnabledQuery(errorLogWanted);
    objects.ui.reset(new (std::nothrow) ConsoleUi);
    if (!objects.ui) fatalError(E_NO_MEMORY, "", false);
    setConsoleUi(objects.ui.get());
    objects.context.reset(new (std::nothrow) ArchiveContext);
    if (!objects.context) fatalError(E_NO_MEMORY_FOR_ARCHIVE, "", false);
    setArchiveContext(objects.context.get());
    initConsoleOutput();
    flushPending();
}

void runCommand(RunObjects& objects, ProgramConfig& own) {
    const RunSettings& settings = runSettings();
    ArchiveContext& context = *objects.context;
    switch (settings.command) {
    case Command::Help:
        showHelp();
        flushPending();
        platformExit(exitStatus);
    case Command::License:
        showLicense();
        flushPending();
        platformExit(exitStatus);
    case Command::Version:
        putLine(VERSION_LINE);
        flushPending();
        platformExit(settings.versionValue);
    default:
        break;
    }
    NameList& names = context.nameList;
    if (names.includeCount() == 0) names.addInclude(DEFAULT_PATTERN);
    names.reverseIncludes();

    uint32_t total = 0;
    RunAnswers answers;
    while (context.openNextArchive()) {
        objects.config = archiveConfig(context, own);
        const SfxConfig& config = *objects.config;
        context.configRecordOffset = config.recordOffset();
        context.configBlockEnd = config.blockEnd();
        setCurrentConfig(objects.config.get());
        if (context.targetDirectory[0] != '\0')
            copyText(extractDirectoryText, sizeof extractDirectoryText, context.targetDirectory);
        else
            copyText(extractDirectoryText, sizeof extractDirectoryText, ".");
        // Before the log is made and before any line about the archive (or, when the check runs beside
        // the run, before any of them is seen): a file that fails leaves nothing.
        context.hiddenCommentTail = 0;
        const ArchiveTrust trust = checkArchiveTrust(context, config);
        if ((config.flags() & CONFIG_ERROR_LOG) && settings.command == Command::Extract) openErrorLog(ERROR_LOG_NAME);
        printDateLines();
        printArchiveHeader();
        showSigner(trust);
        context.loadDirectory(directoryMayStream(settings));
        context.showArchiveComment();
        endLine();
        if (readsExistingArchive(settings.command)) total += extractArchive(context, settings, answers);
        settleArchiveTrust();
        context.closeArchive();
    }
    names.clearIncludes();
    if (total == 0) fatalError(E_NO_FILES_FOUND, "", false);
}

void finishRun() {
    if (runSettings().command == Command::Extract && currentConfig())
        finishExtraction(*currentConfig(), extractDirectoryText);
}

void resetProgramState() {
    resetRunSettings();
    exitStatus = 0;
    faultCount = 0;
    breakPending = 0;
    setCurrentConfig(nullptr);
    copyText(extractDirectoryText, sizeof extractDirectoryText, ".");
}

void runProgram(int argc, char** argv) {
    RunObjects objects;
    startUp(objects);
    ProgramConfig own;
    readProgramConfig(own);
    parseCommandLine(argc, argv, storedOptions(own));
    flushPending();
    setPaging(runSettings().pagingRequested != 0);
    runCommand(objects, own);
    finishRun();
    flushPending();
    platformExit(exitStatus);
}
