#include "extract/entry_loop.h"

#include <cstring>
#include <memory>

#include "archive/archive_context.h"
#include "archive/entry_sort.h"
#include "extract/decode_ahead.h"
#include "extract/entry_extractor.h"
#include "settings/run_settings.h"

namespace {

// The decoding ahead of the entries the loop will decode, in its order; nullptr for a run on one thread.
std::unique_ptr<DecodeAhead> planDecodeAhead(ArchiveContext& context, const RunSettings& settings, bool descending) {
    std::unique_ptr<DecodeAhead> ahead = DecodeAhead::create(context, settings);
    if (!ahead) return nullptr;
    const uint32_t count = context.entryCount;
    for (uint32_t i = 0; i < count; ++i) {
        const CentralEntry& entry = *context.entries[descending ? count - 1 - i : i];
        if (isEntrySelected(context, settings, entry) && passesScopeCheck(context, settings, entry)) ahead->plan(entry);
    }
    if (!ahead->start()) return nullptr;
    return ahead;
}

}  // namespace

uint32_t extractArchive(ArchiveContext& context, const RunSettings& settings, RunAnswers& answers) {
    uint32_t count = context.endRecord ? context.entryCount : 0;
    if (count == 0) return 0;
    auto extractor = EntryExtractor::create(context, settings, answers, context.targetDirectory);
    AuthenticityState& authenticity = extractor->authenticity();
    sortEntries(context.entries.get(), count, settings.sortOrder.key, context.multiVolume != 0);
    bool descending = settings.sortOrder.descending;
    std::unique_ptr<DecodeAhead> ahead = planDecodeAhead(context, settings, descending);
    extractor->setDecodeAhead(ahead.get());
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
    extractor->setDecodeAhead(nullptr);
    ahead.reset();
    extractor->makePendingLinks();
    extractor->finishDirectories();
    authenticity.verifyArchive();
    return extractor->entriesDone();
}

bool isEntrySelected(const ArchiveContext& context, const RunSettings& settings, const CentralEntry& entry) {
    if (!context.nameList.isSelected(entry.name, entry.nameLength)) return false;
    if (settings.afterDateGiven && entry.dosDateTime() < settings.afterDate) return false;
    if (settings.beforeDateGiven && entry.dosDateTime() > settings.beforeDate) return false;
    return true;
}

bool passesScopeCheck(const ArchiveContext& context, const RunSettings& settings, const CentralEntry& entry) {
    bool result = true;
    if (settings.extractScope != ExtractScope::All &&
        (settings.command == Command::Extract || settings.command == Command::Test)) {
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
        if (settings.extractScope == ExtractScope::Update && exists && !newer) result = false;
        if (settings.extractScope == ExtractScope::Freshen && (!exists || !newer)) result = false;
        if (exists) findClose(search);
    }
    if (!settings.recreateDirectories && entry.nameLength > 0 && entry.name[entry.nameLength - 1] == '/' &&
        settings.command != Command::Test)
        result = false;
    return result;
}
