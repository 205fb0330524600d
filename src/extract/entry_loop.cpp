#include "extract/entry_loop.h"

#include <cstring>
#include <memory>

#include "archive/archive_context.h"
#include "archive/entry_sort.h"
#include "extract/entry_extractor.h"
#include "settings/run_settings.h"

uint32_t extractArchive(ArchiveContext& context, RunSettings& settings) {
    uint32_t count = context.endRecord ? context.entryCount : 0;
    if (count == 0) return 0;
    auto extractor = EntryExtractor::create(context, settings, context.targetDirectory);
    AuthenticityState& authenticity = extractor->authenticity();
    int32_t key = settings.sortOrder >= SORT_DESCENDING ? settings.sortOrder - SORT_DESCENDING : settings.sortOrder;
    sortEntries(context.entries.get(), count, key, context.multiVolume != 0);
    bool descending = settings.sortOrder >= SORT_DESCENDING;
    authenticity.beginArchiveCheck();
    for (uint32_t i = 0; i < count; ++i) {
        CentralEntry& entry = *context.entries[descending ? count - 1 - i : i];
        if (isEntrySelected(context, settings, entry) && passesScopeCheck(context, settings, entry)) {
            authenticity.beginEntryCheck(entry, 0);
            if (extractor->extractEntry(entry) != 0) break;
        } else {
            authenticity.beginEntryCheck(entry, 1);
            authenticity.endEntryCheck(entry);
        }
        authenticity.addEntryToSum(entry);
    }
    extractor->makePendingLinks();
    extractor->finishDirectories();
    authenticity.verifyArchive();
    return extractor->entriesDone();
}

bool isEntrySelected(const ArchiveContext& context, const RunSettings& settings, const CentralEntry& entry) {
    if (!context.nameList.isSelected(entry.name, entry.nameLength)) return false;
    if ((settings.dateFilter & DATE_AFTER) && entry.dosDateTime() < settings.afterDate) return false;
    if ((settings.dateFilter & DATE_BEFORE) && entry.dosDateTime() > settings.beforeDate) return false;
    return true;
}

bool passesScopeCheck(const ArchiveContext& context, const RunSettings& settings, const CentralEntry& entry) {
    bool result = true;
    if (settings.extractScope != SCOPE_ALL && (settings.command == CMD_EXTRACT || settings.command == CMD_TEST)) {
        size_t nameLength = entry.nameLength < MAX_PATH_SIZE ? entry.nameLength : MAX_PATH_SIZE;
        size_t pathLength = std::strlen(context.targetDirectory);
        // A path too long to look up passes the entry over without a message.
        if (pathLength + nameLength > MAX_PATH_SIZE - 1) return false;
        char path[MAX_PATH_SIZE];
        std::memcpy(path, context.targetDirectory, pathLength);
        std::memcpy(path + pathLength, entry.name, nameLength);
        path[pathLength + nameLength] = '\0';
        toForwardSlashes(path);
        FoundFile found;
        SearchHandle search = findFirst(path, &found);
        bool exists = search != INVALID_SEARCH_HANDLE;
        bool newer = exists && found.modified < entry.dosDateTime();
        if (settings.extractScope == SCOPE_UPDATE && exists && !newer) result = false;
        if (settings.extractScope == SCOPE_FRESHEN && (!exists || !newer)) result = false;
        if (exists) findClose(search);
    }
    if (!settings.recreateDirectories && entry.nameLength > 0 && entry.name[entry.nameLength - 1] == '/' &&
        settings.command != CMD_TEST)
        result = false;
    return result;
}
