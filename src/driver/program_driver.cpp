#include "driver/program_driver.h"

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
#include "extract/entry_extractor.h"
#include "extract/entry_loop.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "settings/run_settings.h"

namespace {

constexpr char DEFAULT_PATTERN[] = "*.*";
constexpr char ERROR_LOG_NAME[] = "tverrlog.txt";

std::unique_ptr<ConsoleUi> ui;
std::unique_ptr<ArchiveContext> context;
std::unique_ptr<SfxConfig> config;  // the last archive's, read by the after-extraction step
char extractDirectoryText[MAX_PATH_SIZE] = ".";

void cleanUpOnError() {
    discardPartialOutput();
    finishDirectoriesEarly();
    if (context) context->releaseOnError();
}

bool errorLogWanted() { return currentConfig() && (currentConfig()->flags() & CONFIG_ERROR_LOG); }

// The AFTER and BEFORE lines before each archive's header.
void printDateLines() {
    const RunSettings& settings = runSettings();
    char date[32];
    if (settings.dateFilter & DATE_AFTER) {
        putText("\x04 Files after date: ");
        putLine(formatDosDate(settings.afterDate, date, sizeof date, settings.dateOrder));
    }
    if (settings.dateFilter & DATE_BEFORE) {
        putText("\x04 Files before date: ");
        putLine(formatDosDate(settings.beforeDate, date, sizeof date, settings.dateOrder));
    }
}

void printArchiveHeader() {
    const RunSettings& settings = runSettings();
    if (settings.command != CMD_TEST && settings.attributeMask != 0xFFFFFFFFu) {
        char names[40];
        putText("\x04 Masking file attributes: ");
        putLine(optionParser().describeAttributeMask(settings.attributeMask, names));
    }
    if (!settings.keepExtendedAttributes) putLine("\x04 Excluding Extended Attributes");
    if (settings.passwordGiven) putLine("\x04 Decrypting Encrypted files");
    endLine();
    putText(settings.command == CMD_TEST ? "Testing" : "Extracting");
    putScrambled(TEXT_ARCHIVE_HEADER);
    context->showArchiveName();
}

}  // namespace

const char* extractDirectory() { return extractDirectoryText; }

int onConsoleControl(unsigned event) {
    if (event != BREAK_EVENT_CTRL_C && event != BREAK_EVENT_CTRL_BREAK) return 0;
    breakPending = 1;
    return 1;
}

void shutDown() {
    ui.reset();
    setConsoleUi(nullptr);
    context.reset();
    setArchiveContext(nullptr);
}

void startUp() {
    platformInitProcess();
    platformAtExit(shutDown);
    platformSetBreakHandler(onConsoleControl, true);
    setErrorCleanup(cleanUpOnError);
    platformSetEndCleanup(cleanUpOnError);
    setHelpScreen(showHelp);
    setLogEnabledQuery(errorLogWanted);
    ui.reset(new (std::nothrow) ConsoleUi);
    if (!ui) fatalError(E_NO_MEMORY, "", false);
    setConsoleUi(ui.get());
    context.reset(new (std::nothrow) ArchiveContext);
    if (!context) fatalError(E_NO_MEMORY_FOR_ARCHIVE, "", false);
    setArchiveContext(context.get());
    initConsoleOutput();
    flushPending();
}

void runCommand() {
    RunSettings& settings = runSettings();
    switch (settings.command) {
    case CMD_HELP:
        showHelp();
        flushPending();
        platformExit(exitStatus);
    case CMD_LICENSE:
        showLicense();
        flushPending();
        platformExit(exitStatus);
    case CMD_VERSION:
        putLine(VERSION_LINE);
        flushPending();
        platformExit(settings.versionValue);
    default:
        break;
    }
    NameList& names = context->nameList;
    if (names.includeCount() == 0) names.addInclude(DEFAULT_PATTERN);
    names.reverseIncludes();

    uint32_t total = 0;
    while (context->openNextArchive()) {
        config.reset(new (std::nothrow) SfxConfig);
        if (!config) outOfMemory();
        config->readConfiguration(context->archiveStream.get());
        context->configRecordOffset = config->recordOffset();
        context->configBlockEnd = config->blockEnd();
        setCurrentConfig(config.get());
        if (context->targetDirectory[0] != '\0')
            copyText(extractDirectoryText, sizeof extractDirectoryText, context->targetDirectory);
        else
            copyText(extractDirectoryText, sizeof extractDirectoryText, ".");
        if ((config->flags() & CONFIG_ERROR_LOG) && settings.command == CMD_EXTRACT) openErrorLog(ERROR_LOG_NAME);
        printDateLines();
        printArchiveHeader();
        context->loadDirectory();
        context->showArchiveComment();
        endLine();
        if (readsExistingArchive(settings.command)) total += extractArchive(*context, runSettings());
        context->closeArchive();
    }
    names.clearIncludes();
    if (total == 0) fatalError(E_NO_FILES_FOUND, "", false);
}

void finishRun() {
    if (runSettings().command == CMD_EXTRACT && config) finishExtraction(*config, extractDirectoryText);
}

void resetProgramState() {
    resetRunSettings();
    exitStatus = 0;
    breakPending = 0;
    config.reset();
    setCurrentConfig(nullptr);
    copyText(extractDirectoryText, sizeof extractDirectoryText, ".");
}

void runProgram(int argc, char** argv) {
    startUp();
    char storedOptions[CONFIG_DEFAULT_OPTIONS_LIMIT + 1];
    readStoredOptions(storedOptions, sizeof storedOptions);
    parseCommandLine(argc, argv, storedOptions);
    flushPending();
    setPaging(runSettings().pagingRequested != 0);
    runCommand();
    finishRun();
    flushPending();
    platformExit(exitStatus);
}
