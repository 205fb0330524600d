#pragma once
// Every setting the options control; one record per process, filled in by the option parser.
#include <cstdint>
#include <memory>

constexpr int32_t CMD_EXTRACT = 6;
constexpr int32_t CMD_TEST = 9;
constexpr int32_t CMD_HELP = 10;
constexpr int32_t CMD_LICENSE = 11;
constexpr int32_t CMD_PRINT = 12;
constexpr int32_t CMD_CONSOLE = 13;
constexpr int32_t CMD_VERSION = 20;

constexpr int32_t SCOPE_ALL = 0;
constexpr int32_t SCOPE_FRESHEN = 1;
constexpr int32_t SCOPE_UPDATE = 2;

constexpr int32_t OVERWRITE_PROMPT = 0;
constexpr int32_t OVERWRITE_NEVER = 1;
constexpr int32_t OVERWRITE_ALL = 2;

constexpr int32_t DATE_AFTER = 1;
constexpr int32_t DATE_BEFORE = 2;

constexpr int32_t TIMES_ACCESS = 1;
constexpr int32_t TIMES_MODIFY = 2;
constexpr int32_t TIMES_CREATE = 4;

constexpr int32_t EOL_NONE = 0;
constexpr int32_t EOL_UNIX = 1;
constexpr int32_t EOL_DOS = 2;
constexpr int32_t EOL_MAC = 3;

struct RunSettings {
    int32_t command = CMD_EXTRACT;
    int32_t extractScope = SCOPE_ALL;
    int32_t overwriteMode = OVERWRITE_PROMPT;
    uint32_t attributeMask = 0xFFFFFFFFu;
    int32_t recreateDirectories = 0;
    int32_t dateFilter = 0;
    int32_t sortKey = 0;
    int32_t sortOrder = 0;
    int32_t timesMask = 0;
    int32_t versionValue = 0;
    int32_t requestedPageLength = 0;
    int32_t dateOrder = 2;  // month-day-year
    int32_t keepExtendedAttributes = 1;
    int32_t pagingRequested = 0;
    int32_t passwordGiven = 0;
    int32_t pauseAfterWarnings = 0;
    int32_t outputSuppressed = 0;
    int32_t sortGiven = 0;
    int32_t splitVolumes = 0;
    int32_t restoreVolumeLabel = 0;
    int32_t lowercaseNames = 0;
    int32_t makeSymbolicLinks = 0;  // LINKS: Unix link entries become links, not files of their target text
    int32_t eolTranslation = EOL_NONE;
    std::unique_ptr<char[]> password;     // none when empty
    std::unique_ptr<char[]> printDevice;  // none when empty
    uint32_t afterDate = 0;
    uint32_t beforeDate = 0;
};

// The process-wide settings.
RunSettings& runSettings();

bool needsArchive(int32_t command);
bool readsExistingArchive(int32_t command);
