#include "extract/entry_loop.h"

#include <cstring>
#include <memory>

#include "archive/archive_context.h"
#include "archive/directory_stream.h"
#include "archive/entry_sort.h"
#include "extract/decode_ahead.h"
#include "extract/entry_extractor.h"
#include "settings/run_settings.h"

namespace {

// A stretch of the entries in the loop's order: a chunk of a directory walked chunk by chunk, or a run of
// the held directory's sorted list.
struct EntryBlock {
    std::unique_ptr<DirectoryChunk> chunk;  // the streamed directory's chunk, with its entries
    uint32_t position = 0;                  // the loop's place of the first entry
    uint32_t count = 0;
};

// The entries in the loop's order, a block at a time. The loop holds the block in hand and the next, and
// plans the decoding ahead for those two only: neither what it holds nor the plan grows with the count
// of entries.
class EntryBlocks {
public:
    EntryBlocks(ArchiveContext& context, bool descending)
        : context_(context), directory_(context), descending_(descending) {}

    // The next block; false past the last.
    bool read(EntryBlock& block) {
        block.chunk.reset();
        block.position = position_;
        if (context_.streamed) {
            // Chunks of garbage between headers hold no entry.
            do {
                block.chunk = directory_.next();
                if (!block.chunk) return false;
            } while (block.chunk->entryCount == 0);
            block.count = block.chunk->entryCount;
        } else {
            const uint32_t total = context_.entryCount;
            if (position_ >= total) return false;
            block.count = total - position_ < DIRECTORY_CHUNK_ENTRIES ? total - position_ : DIRECTORY_CHUNK_ENTRIES;
        }
        position_ += block.count;
        return true;
    }

    CentralEntry& entry(const EntryBlock& block, uint32_t i) const {
        if (block.chunk) return block.chunk->entries[i];
        const uint32_t place = block.position + i;
        return *context_.entries[descending_ ? context_.entryCount - 1 - place : place];
    }

private:
    ArchiveContext& context_;
    DirectoryStream directory_;
    bool descending_;
    uint32_t position_ = 0;
};

// Plans the decoding ahead of the block's entries that the loop will decode.
void planBlock(DecodeAhead& ahead, const EntryBlocks& blocks, const EntryBlock& block, const ArchiveContext& context,
               const RunSettings& settings) {
    for (uint32_t i = 0; i < block.count; ++i) {
        const CentralEntry& entry = blocks.entry(block, i);
        if (isEntrySelected(context, settings, entry) && passesScopeCheck(context, settings, entry))
            ahead.plan(entry, block.position + i);
    }
    ahead.wake();
}

}  // namespace

bool directoryMayStream(const RunSettings& settings) {
    // Links are checked against the paths of all the entries; any SORT but the natural order sorts them.
    return settings.sortOrder.key == SortKey::Natural && !settings.sortOrder.descending && !settings.makeSymbolicLinks;
}

uint32_t extractArchive(ArchiveContext& context, const RunSettings& settings, RunAnswers& answers) {
    uint32_t count = context.endRecord ? context.entryCount : 0;
    if (count == 0) return 0;
    auto extractor = EntryExtractor::create(context, settings, answers, context.targetDirectory);
    AuthenticityState& authenticity = extractor->authenticity();
    if (!context.streamed) sortEntries(context.entries.get(), count, settings.sortOrder.key, context.multiVolume != 0);
    EntryBlocks blocks(context, settings.sortOrder.descending);
    EntryBlock current;
    EntryBlock following;
    bool inHand = blocks.read(current);
    bool more = inHand && blocks.read(following);

    std::unique_ptr<DecodeAhead> ahead = DecodeAhead::create(context, settings);
    uint32_t currentPlanned = 0;  // the plan's mark at the end of the block in hand
    if (ahead) {
        planBlock(*ahead, blocks, current, context, settings);
        currentPlanned = ahead->planned();
        if (more)
            planBlock(*ahead, blocks, following, context, settings);
        else
            ahead->closePlan();
        if (!ahead->start()) ahead.reset();
    }
    extractor->setDecodeAhead(ahead.get());
    authenticity.beginArchiveCheck();
    bool stopped = false;
    while (inHand && !stopped) {
        for (uint32_t i = 0; i < current.count; ++i) {
            CentralEntry& entry = blocks.entry(current, i);
            if (isEntrySelected(context, settings, entry) && passesScopeCheck(context, settings, entry)) {
                if (ahead) ahead->visit(current.position + i);
                authenticity.beginEntryCheck(entry, 0);
                if (extractor->extractEntry(entry) != 0) {
                    stopped = true;
                    break;
                }
            } else {
                authenticity.beginEntryCheck(entry, 1);
                authenticity.endEntryCheck(entry);
            }
            authenticity.addEntryToSum(entry);
        }
        if (stopped) break;
        // The block in hand is done: its jobs are let go before its entries, then the one after next is
        // read and planned.
        if (ahead) ahead->retire(currentPlanned);
        current = std::move(following);
        inHand = more;
        more = inHand && blocks.read(following);
        if (ahead) {
            currentPlanned = ahead->planned();
            if (more)
                planBlock(*ahead, blocks, following, context, settings);
            else
                ahead->closePlan();
        }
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
