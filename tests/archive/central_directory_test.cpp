// The end record search and the loading of the central directory, in process, on files written by
// the tests: window edges of the backward search, directories larger than one chunk, garbage
// between headers, name conversion, and the format errors that a real stub cannot reach.
#include "archive/archive_context.h"
#include "archive/directory_stream.h"
#include "archive/entry_sort.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zipfx::putLe;

const std::string END_SIGNATURE("PK\x05\x06", 4);

// The library is built without run-time type information, so the tests reach its streams only
// through the archive context.
uint32_t contextRead(Stream&, void* buffer, uint32_t count) { return archiveContext()->readArchive(buffer, count); }

struct EndCase {
    const char* name;
    uint32_t size;
    std::vector<uint32_t> signaturesAt;
    bool found;
    uint32_t offset;
};

// Positions are absolute; the file is filler without any signature.
const EndCase END_CASES[] = {
    {"file of 21 bytes", 21, {0}, false, 0},
    {"file of exactly one record", 22, {0}, true, 0},
    {"record at the very end", 100, {78}, true, 78},
    {"signature within the last 21 bytes", 100, {79}, false, 0},
    {"two records: the later wins", 300, {10, 150}, true, 150},
    {"the later one cut by the end is skipped", 300, {10, 290}, true, 10},
    {"record behind a long comment", 70000, {3000}, true, 3000},
    {"window steps reach the start", 5000, {0}, true, 0},
    {"final short window", 1030, {0}, true, 0},
    {"first window edge", 1030, {6}, true, 6},
    {"no signature anywhere", 4000, {}, false, 0},
};

TEST(FindEndRecord, SearchesBackwardsWindowByWindow) {
    TempDir dir;
    for (const EndCase& c : END_CASES) {
        SCOPED_TRACE(c.name);
        std::string bytes(c.size, 'x');
        for (uint32_t at : c.signaturesAt) bytes.replace(at, 4, END_SIGNATURE);
        std::string path = dir.file("end");
        writeFile(path, bytes);
        auto context = std::make_unique<ArchiveContext>();
        setArchiveContext(context.get());
        copyText(context->searchName, sizeof context->searchName, path.c_str());
        ASSERT_TRUE(context->openNextArchive());
        ASSERT_EQ(context->volumeSize, c.size);
        uint64_t offset = 0xDEAD;
        EXPECT_EQ(findEndRecord(*context->archiveStream, c.size, &offset, contextRead), c.found);
        setArchiveContext(nullptr);
        if (c.found) {
            EXPECT_EQ(offset, c.offset);
        }
    }
}

// The search reads the volume in large blocks: records on either side of a block's edge, and records whose
// fixed bytes straddle one, are found as by a scan of every position from the end.
TEST(FindEndRecord, BlockEdgesFindTheRecordNearestTheEnd) {
    TempDir dir;
    const uint32_t block = 256 * 1024;
    const uint32_t size = 3 * block + 1000;
    std::vector<uint32_t> positions = {0, 1, 2, size - 22, size - 21, size - 4};
    for (uint32_t edge = 1; edge <= 3; ++edge)
        for (int delta = -24; delta <= 4; ++delta) positions.push_back(size - 18 - edge * block + delta);
    for (uint32_t at : positions) {
        for (bool earlierToo : {false, true}) {
            SCOPED_TRACE(std::to_string(at) + (earlierToo ? " with a record at 5" : ""));
            std::string bytes(size, 'x');
            if (earlierToo) bytes.replace(5, 4, END_SIGNATURE);
            bytes.replace(at, 4, END_SIGNATURE);
            // The one a scan of every position from the end would take.
            uint64_t expected = 0;
            bool expectFound = false;
            for (uint64_t p = size - 22 + 1; p-- > 0;)
                if (bytes.compare(p, 4, END_SIGNATURE) == 0) {
                    expected = p;
                    expectFound = true;
                    break;
                }
            std::string path = dir.file("end");
            writeFile(path, bytes);
            auto context = std::make_unique<ArchiveContext>();
            setArchiveContext(context.get());
            copyText(context->searchName, sizeof context->searchName, path.c_str());
            ASSERT_TRUE(context->openNextArchive());
            uint64_t offset = 0xDEAD;
            EXPECT_EQ(findEndRecord(*context->archiveStream, size, &offset, contextRead), expectFound);
            setArchiveContext(nullptr);
            if (expectFound) {
                EXPECT_EQ(offset, expected);
            }
        }
    }
}

// The bytes this process has read from files so far, as the kernel counts them.
uint64_t bytesReadByThisProcess() {
    const std::string io = readFile("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// A file without a record (a program file alone) is read through to its start, each byte once, not block
// after block of the stream's buffer again at every step back.
TEST(FindEndRecord, AFileWithoutARecordIsReadOnce) {
    TempDir dir;
    const uint64_t size = 24u << 20;
    std::string path = dir.file("plain");
    writeFile(path, std::string(size, 'x'));
    auto context = std::make_unique<ArchiveContext>();
    setArchiveContext(context.get());
    copyText(context->searchName, sizeof context->searchName, path.c_str());
    ASSERT_TRUE(context->openNextArchive());
    uint64_t offset = 0;
    const uint64_t before = bytesReadByThisProcess();
    EXPECT_FALSE(findEndRecord(*context->archiveStream, size, &offset, contextRead));
    const uint64_t read = bytesReadByThisProcess() - before;
    setArchiveContext(nullptr);
    EXPECT_GE(read, size);
    EXPECT_LE(read, size + size / 16) << "bytes read for a file of " << size;
}

// Central directory records written by hand; only loadDirectory reads them here.
std::string centralHeader(const std::string& name, uint16_t flags, uint8_t host, uint16_t extraLength,
                          uint32_t localOffset) {
    std::string h(CENTRAL_HEADER_SIZE, '\0');
    putLe(h, 0, 4, zipSignature(CENTRAL_HEADER_KIND));
    putLe(h, zipfx::CEN_MADE_BY, 2, static_cast<uint32_t>(host) << 8 | 20);
    putLe(h, zipfx::CEN_VERSION_NEEDED, 2, 10);
    putLe(h, zipfx::CEN_FLAGS, 2, flags);
    putLe(h, zipfx::CEN_NAME_LENGTH, 2, static_cast<uint32_t>(name.size()));
    putLe(h, zipfx::CEN_EXTRA_LENGTH, 2, extraLength);
    putLe(h, zipfx::CEN_LOCAL_OFFSET, 4, localOffset);
    return h + name + std::string(extraLength, 'e');
}

std::string endRecord(uint16_t entries, uint32_t directorySize, uint32_t directoryOffset) {
    std::string e(END_RECORD_SIZE, '\0');
    putLe(e, 0, 4, zipSignature(END_RECORD_KIND));
    putLe(e, zipfx::END_DISK_ENTRIES, 2, entries);
    putLe(e, zipfx::END_ENTRIES, 2, entries);
    putLe(e, zipfx::END_DIR_SIZE, 4, directorySize);
    putLe(e, zipfx::END_DIR_OFFSET, 4, directoryOffset);
    return e;
}

// An archive file with some leading bytes, then the directory, then the end record.
std::string archiveWith(const std::string& directory, uint16_t entries) {
    std::string lead(64, 'L');
    return lead + directory + endRecord(entries, static_cast<uint32_t>(directory.size()), 64);
}

class LoadDirectory : public ::testing::Test {
protected:
    void load(const std::string& bytes, bool mayStream = false) {
        path_ = dir_.file("archive.bin");
        writeFile(path_, bytes);
        context_ = std::make_unique<ArchiveContext>();
        setArchiveContext(context_.get());
        copyText(context_->searchName, sizeof context_->searchName, path_.c_str());
        ASSERT_TRUE(context_->openNextArchive());
        context_->loadDirectory(mayStream);
    }
    void TearDown() override {
        setArchiveContext(nullptr);
        context_.reset();
    }
    std::string name(uint32_t i) const {
        return std::string(context_->entries[i]->name, context_->entries[i]->nameLength);
    }

    TempDir dir_;
    std::string path_;
    std::unique_ptr<ArchiveContext> context_;
};

TEST_F(LoadDirectory, DirectoryOfManyChunksKeepsEveryHeaderWhole) {
    // About 280 KB of directory: several chunks, each cut after its last whole header. Extra fields of
    // varying length move the cut points about.
    std::string directory;
    const uint16_t count = 3000;
    for (uint16_t i = 0; i < count; ++i)
        directory +=
            centralHeader("dir/entry-" + std::to_string(i) + ".txt", 0, 3, static_cast<uint16_t>(i % 97 * 3), i);
    ASSERT_GT(directory.size(), 4u * 65368u);
    load(archiveWith(directory, count));
    ASSERT_EQ(context_->entryCount, count);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(name(i), "dir/entry-" + std::to_string(i) + ".txt");
        ASSERT_EQ(context_->entries[i]->localHeaderOffset(), i);
    }
}

TEST_F(LoadDirectory, SignatureBytesInsideAHeaderDoNotMoveAChunkCut) {
    // Extra fields full of the central header signature: where a chunk ends inside such a header, the
    // chunk must still be cut where that header begins.
    std::string directory;
    const uint16_t count = 2000;
    for (uint16_t i = 0; i < count; ++i) {
        std::string h = centralHeader("e" + std::to_string(i), 0, 3, 0, i);
        std::string extra;
        for (int k = 0; k < 20 + i % 5; ++k) extra += std::string("PK\x01\x02", 4);
        putLe(h, zipfx::CEN_EXTRA_LENGTH, 2, static_cast<uint32_t>(extra.size()));
        directory += h + extra;
    }
    load(archiveWith(directory, count));
    ASSERT_EQ(context_->entryCount, count);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(name(i), "e" + std::to_string(i));
}

TEST_F(LoadDirectory, GarbageBetweenHeadersIsSkipped) {
    std::string directory = centralHeader("a", 0, 3, 0, 1) + "junk" + "PK\x01" + centralHeader("b", 0, 3, 5, 2) + "zz";
    load(archiveWith(directory, 2));
    ASSERT_EQ(context_->entryCount, 2u);
    EXPECT_EQ(name(0), "a");
    EXPECT_EQ(name(1), "b");
}

TEST_F(LoadDirectory, GarbageAcrossChunkEndsIsSkipped) {
    // Junk of 1 to 9 bytes after every header: some chunk ends fall inside junk, some right after a
    // header, some inside a signature.
    std::string directory;
    const uint16_t count = 4000;
    for (uint16_t i = 0; i < count; ++i)
        directory += centralHeader("n" + std::to_string(i), 0, 3, 0, i) + std::string(1 + i % 9, 'j');
    load(archiveWith(directory, count));
    ASSERT_EQ(context_->entryCount, count);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(name(i), "n" + std::to_string(i));
}

TEST_F(LoadDirectory, SignatureSplitByAChunkEndAfterJunkIsFound) {
    // The first chunk (65368 bytes) ends three bytes into the signature of the second header.
    std::string first = centralHeader("a", 0, 3, 65000, 0);
    std::string directory = first + std::string(65365 - first.size(), 'j') + centralHeader("b", 0, 3, 0, 1) +
                            centralHeader("c", 0, 3, 0, 2);
    load(archiveWith(directory, 3));
    ASSERT_EQ(context_->entryCount, 3u);
    EXPECT_EQ(name(1), "b");
    EXPECT_EQ(name(2), "c");
}

TEST_F(LoadDirectory, NamesAreUtf8AsStoredOrDecodedFromCodePage437) {
    const std::string stored = "caf\x82 \x81";                              // e-acute, u-umlaut in code page 437
    std::string directory = centralHeader(stored, 0, 0, 0, 1) +             // DOS host: decoded
                            centralHeader(stored, 0, 3, 0, 2) +             // Unix host: as stored
                            centralHeader("caf\xC3\xA9", 0x0800, 0, 0, 3);  // UTF-8 flag: as stored
    load(archiveWith(directory, 3));
    EXPECT_EQ(name(0), "caf\xC3\xA9 \xC3\xBC");
    EXPECT_EQ(name(1), stored);
    EXPECT_EQ(name(2), "caf\xC3\xA9");
}

struct LoadFailure {
    const char* name;
    std::string (*bytes)();
    const char* message;
    int status;
};

const LoadFailure LOAD_FAILURES[] = {
    {"file shorter than an end record", [] { return std::string(21, 'x'); },
     "\\(Z151\\) File too small for valid \\.ZIP data  \n", 44},
    {"empty file", [] { return std::string(); }, "\\(Z151\\) File too small for valid \\.ZIP data  \n", 44},
    {"no central header at the directory offset",
     [] { return archiveWith("junk" + centralHeader("a", 0, 3, 0, 0), 1); }, "\\(Z150\\) Error Reading \\.ZIP file  \n",
     43},
    {"end record alone without signature", [] { return std::string(22, 'x'); }, "\\(Z152\\) No CE signature found  \n",
     45},
    {"header longer than a chunk with more following",
     [] {
         std::string directory = centralHeader("big", 0, 3, 65535, 0) + centralHeader("next", 0, 3, 0, 1);
         return archiveWith(directory, 2);
     },
     "\\(Z153\\) Premature end of \\.ZIP  \n", 46},
    {"fewer headers than announced after garbage",
     [] { return archiveWith(centralHeader("a", 0, 3, 0, 0) + std::string(500, 'g'), 2); },
     "\\(Z152\\) No CE signature found  \n", 45},
};

// A header whose entry holds `compressed` bytes of data at `localOffset`.
std::string withData(const std::string& name, uint32_t localOffset, uint32_t compressed) {
    std::string h = centralHeader(name, 0, 3, 0, localOffset);
    putLe(h, zipfx::CEN_COMPRESSED, 4, compressed);
    return h;
}

// `count` headers with extra fields of varying length and junk of 0 to 8 bytes after each (chunk cuts fall
// inside headers, junk and signatures); the offsets come from `offset`.
std::string directoryOf(uint16_t count, uint32_t (*offset)(uint16_t)) {
    std::string directory;
    for (uint16_t i = 0; i < count; ++i)
        directory += centralHeader("d/e" + std::to_string(i), 0, 3, static_cast<uint16_t>(i % 97 * 3), offset(i)) +
                     std::string(i % 9, 'j');
    return directory;
}

struct WalkCase {
    const char* name;
    std::string (*bytes)();
    bool streams;  // the directory stands in storage order
};

const WalkCase WALK_CASES[] = {
    {"several chunks in storage order",
     [] { return archiveWith(directoryOf(4000, [](uint16_t i) -> uint32_t { return i; }), 4000); }, true},
    {"out of storage order in the third chunk",
     [] { return archiveWith(directoryOf(4000, [](uint16_t i) -> uint32_t { return i == 3000 ? 1 : i; }), 4000); },
     false},
    {"two entries naming one local header",
     [] { return archiveWith(centralHeader("a", 0, 3, 0, 0) + centralHeader("b", 0, 3, 0, 0), 2); }, false},
    {"in reverse order",
     [] { return archiveWith(directoryOf(300, [](uint16_t i) -> uint32_t { return 300u - i; }), 300); }, false},
    {"more headers than announced",
     [] { return archiveWith(withData("a", 0, 0) + withData("b", 1, 0) + withData("c", 2, 0), 2); }, true},
    {"entries of data back to back", [] { return archiveWith(withData("a", 0, 1) + withData("b", 32, 1), 2); }, true},
};

// Each entry's name and offset, in the order the run visits them (natural order).
std::vector<std::string> visited(ArchiveContext& context) {
    std::vector<std::string> list;
    auto add = [&](const CentralEntry& e) {
        list.push_back(std::string(e.name, e.nameLength) + "@" + std::to_string(e.localHeaderOffset64()));
    };
    if (context.streamed) {
        DirectoryStream stream(context);
        while (std::unique_ptr<DirectoryChunk> chunk = stream.next()) {
            // What the walk holds does not grow with the directory: a chunk's bytes and its own entries.
            EXPECT_LE(chunk->byteCount, DIRECTORY_CHUNK_LIMIT);
            EXPECT_LE(chunk->entryCount, DIRECTORY_CHUNK_ENTRIES);
            for (uint32_t i = 0; i < chunk->entryCount; ++i) add(chunk->entries[i]);
        }
    } else {
        std::vector<CentralEntry*> order(context.entries.get(), context.entries.get() + context.entryCount);
        sortEntries(order.data(), context.entryCount, SortKey::Natural, false);
        for (const CentralEntry* e : order) add(*e);
    }
    return list;
}

TEST_F(LoadDirectory, StreamedWalkVisitsWhatTheFullLoadHolds) {
    for (const WalkCase& c : WALK_CASES) {
        SCOPED_TRACE(c.name);
        load(c.bytes(), false);
        ASSERT_FALSE(context_->streamed);
        const std::vector<std::string> held = visited(*context_);
        ASSERT_EQ(held.size(), context_->entryCount);
        load(c.bytes(), true);
        EXPECT_EQ(context_->streamed, c.streams);
        EXPECT_EQ(context_->entries == nullptr, c.streams) << "a streamed directory is not held";
        EXPECT_EQ(visited(*context_), held);
    }
}

const LoadFailure STREAMED_FAILURES[] = {
    {"an entry's header inside the data before it",
     [] { return archiveWith(withData("a", 0, 20) + withData("b", 40, 1), 2); }, "\\(Z154\\) ", 47},
    {"an entry reaching into the directory",
     [] { return archiveWith(withData("a", 0, 1) + withData("b", 32, 1000), 2); },
     "\\(Z153\\) Premature end of \\.ZIP  \n", 46},
    {"overlap, then fewer headers than announced",
     [] { return archiveWith(withData("a", 0, 20) + withData("b", 40, 1) + std::string(300, 'g'), 3); },
     "\\(Z152\\) No CE signature found  \n", 45},
    {"overlap, then a header cut by the directory's end",
     [] {
         std::string directory = withData("a", 0, 20) + withData("b", 40, 1) + withData("c", 70, 0);
         return archiveWith(directory.substr(0, directory.size() - 10), 3);
     },
     "\\(Z153\\) Premature end of \\.ZIP  \n", 46},
    {"cut short across a chunk end",
     [] {
         std::string directory = directoryOf(3000, [](uint16_t i) -> uint32_t { return i; });
         return archiveWith(directory.substr(0, 70000), 3000);
     },
     "\\(Z153\\) Premature end of \\.ZIP  \n", 46},
};

TEST_F(LoadDirectory, StreamedCheckEndsLikeTheFullLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const LoadFailure& f : STREAMED_FAILURES) {
        for (const bool mayStream : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (mayStream ? ", streamed" : ", held"));
            EXPECT_EXIT(load(f.bytes(), mayStream), ::testing::ExitedWithCode(f.status), f.message);
        }
    }
}

TEST_F(LoadDirectory, FailuresEndWithTheirFormatError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const LoadFailure& f : LOAD_FAILURES) {
        SCOPED_TRACE(f.name);
        EXPECT_EXIT(load(f.bytes()), ::testing::ExitedWithCode(f.status), f.message);
    }
}

}  // namespace
