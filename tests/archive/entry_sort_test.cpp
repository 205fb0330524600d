// The orders of the SORT option: the comparisons, the saving ratio and whole sorts.
#include "archive/entry_sort.h"

#include "archive/zip_records.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using zipfx::putLe;

// Every field defaults to zero or empty, so each table row sets only the fields its key reads.
struct Fields {
    std::string name = "";
    uint32_t dosDateTime = 0;
    uint32_t size = 0;  // uncompressed
    uint32_t compressed = 0;
    uint32_t crc = 0;
    uint32_t offset = 0;  // of the local header
    uint16_t disk = 0;
    std::string comment = "";
};

// Central headers in memory, as the directory loader leaves them.
class Entries {
public:
    // Builds a 46-byte central header of zeros and writes each field at its CEN_ offset. It then
    // appends the name, a 3-byte extra field "xyz" and the comment, so a reader must skip the
    // extra length to reach the comment. The signature bytes stay zero.
    CentralEntry& add(const Fields& f) {
        std::string& r = records_.emplace_back(46, '\0');
        putLe(r, zipfx::CEN_TIME, 4, f.dosDateTime);
        putLe(r, zipfx::CEN_CRC, 4, f.crc);
        putLe(r, zipfx::CEN_COMPRESSED, 4, f.compressed);
        putLe(r, zipfx::CEN_UNCOMPRESSED, 4, f.size);
        putLe(r, zipfx::CEN_NAME_LENGTH, 2, static_cast<uint32_t>(f.name.size()));
        putLe(r, zipfx::CEN_EXTRA_LENGTH, 2, 3);
        putLe(r, zipfx::CEN_COMMENT_LENGTH, 2, static_cast<uint32_t>(f.comment.size()));
        putLe(r, zipfx::CEN_DISK_START, 2, f.disk);
        putLe(r, zipfx::CEN_LOCAL_OFFSET, 4, f.offset);
        r += f.name + "xyz" + f.comment;
        // The pointers are taken only after every append, because appending may move the string's
        // buffer. The deques keep earlier records and entries in place as more are added, so
        // references returned by add stay valid.
        CentralEntry& e = entries_.emplace_back();
        e.record = reinterpret_cast<const uint8_t*>(r.data());
        e.name = r.data() + 46;
        e.nameLength = static_cast<uint32_t>(f.name.size());
        return e;
    }
    // Pointers come in the order of add, which the whole-array tests use as the unsorted input.
    std::vector<CentralEntry*> pointers() {
        std::vector<CentralEntry*> p;
        for (CentralEntry& e : entries_) p.push_back(&e);
        return p;
    }

private:
    std::deque<std::string> records_;  // stable addresses
    std::deque<CentralEntry> entries_;
};

// Reduces a comparison result to -1, 0 or 1, so any magnitude matches the table.
int sign(int v) { return (v > 0) - (v < 0); }

struct Comparison {
    const char* what;
    SortKey key;
    Fields a, b;
    int expected;  // -1 a first, 0 equal, 1 b first
};

// '_' is 0x5F, which lies below 'a' (0x61) but above 'A' (0x41), so its row fits names folded to
// lower case. Name puts the shorter of two names with a common prefix first, while Comment treats
// such a pair as equal. 0x5A210000 is the later value because the date sits in the high half.
const Comparison COMPARISONS[] = {
    {"names ignore case", SortKey::Name, {.name = "ABC"}, {.name = "abc"}, 0},
    {"shorter name first", SortKey::Name, {.name = "abc"}, {.name = "abcd"}, -1},
    {"underscore sorts below letters", SortKey::Name, {.name = "A_B"}, {.name = "AAB"}, -1},
    {"bytes compare unsigned", SortKey::Name, {.name = "a\xC3\xA9"}, {.name = "az"}, 1},
    {"no extension before extension", SortKey::Extension, {.name = "README"}, {.name = "c.c"}, -1},
    {"slash after the dot hides it", SortKey::Extension, {.name = "dir.d/file"}, {.name = "a.c"}, -1},
    {"both without extension by name", SortKey::Extension, {.name = "dir/file"}, {.name = "README"}, -1},
    {"extension case ignored, then name", SortKey::Extension, {.name = "b.TXT"}, {.name = "a.txt"}, 1},
    {"shorter extension first", SortKey::Extension, {.name = "z.c"}, {.name = "a.cc"}, -1},
    {"empty extension before any", SortKey::Extension, {.name = "z."}, {.name = "a.a"}, -1},
    {"older first", SortKey::Date, {.dosDateTime = 0x5A210000}, {.dosDateTime = 0x5A20FFFF}, 1},
    {"dates compare unsigned", SortKey::Date, {.dosDateTime = 0x80000000}, {.dosDateTime = 1}, 1},
    {"smaller first", SortKey::Size, {.size = 0xFFFFFFFF}, {.size = 0x7FFFFFFF}, 1},
    {"smaller saving first", SortKey::Ratio, {.size = 100, .compressed = 100}, {.size = 100, .compressed = 50}, -1},
    {"saving of an empty entry is 0", SortKey::Ratio, {.size = 0, .compressed = 0}, {.size = 10, .compressed = 10}, 0},
    {"CRCs compare unsigned", SortKey::Crc, {.crc = 0xCBF43926}, {.crc = 0x12345678}, 1},
    {"both without comment", SortKey::Comment, {.name = "a"}, {.name = "b"}, 0},
    {"no comment first", SortKey::Comment, {.comment = "x"}, {}, 1},
    {"comments ignore case", SortKey::Comment, {.comment = "Beta"}, {.comment = "alpha"}, 1},
    {"comments compare over the shorter only", SortKey::Comment, {.comment = "abc"}, {.comment = "AB"}, 0},
    {"storage order by offset", SortKey::Natural, {.offset = 0x80000000}, {.offset = 5}, 1},
    {"one volume ignores the disk", SortKey::Natural, {.offset = 1, .disk = 2}, {.offset = 9, .disk = 0}, -1},
};

TEST(EntrySort, ComparisonsFollowTheirKey) {
    for (const Comparison& c : COMPARISONS) {
        SCOPED_TRACE(c.what);
        Entries store;
        CentralEntry& a = store.add(c.a);
        CentralEntry& b = store.add(c.b);
        // Swapping the arguments must flip the sign, so each row also checks that the comparison
        // is antisymmetric.
        EXPECT_EQ(sign(compareEntries(a, b, c.key, false)), c.expected);
        EXPECT_EQ(sign(compareEntries(b, a, c.key, false)), -c.expected);
    }
}

// With the flag true, the disk decides first and the offset only within one disk. Disk 2 offset 1
// follows disk 0 offset 9 but precedes disk 2 offset 5.
TEST(EntrySort, VolumeSetsOrderStorageByDiskFirst) {
    Entries store;
    CentralEntry& a = store.add({.offset = 1, .disk = 2});
    CentralEntry& b = store.add({.offset = 9, .disk = 0});
    CentralEntry& c = store.add({.offset = 5, .disk = 2});
    EXPECT_GT(compareEntries(a, b, SortKey::Natural, true), 0);
    EXPECT_LT(compareEntries(a, c, SortKey::Natural, true), 0);
}

struct WholeSort {
    const char* what;
    SortKey key;
    std::vector<Fields> entries;
    std::vector<std::string> order;  // names, ascending
};

// Under Extension, dir/file and README have no extension and order by name, then comes c, then
// txt, with a.txt before b.TXT. The size 3000000000 lies above the signed 32-bit range. The ratios
// are 0 for stored, 500 for half and 999 for tiny.
const WholeSort SORTS[] = {
    {"extensions",
     SortKey::Extension,
     {{.name = "b.TXT"}, {.name = "README"}, {.name = "c.c"}, {.name = "a.txt"}, {.name = "dir/file"}},
     {"dir/file", "README", "c.c", "a.txt", "b.TXT"}},
    {"storage order is restored",
     SortKey::Natural,
     {{.name = "c", .offset = 300},
      {.name = "a", .offset = 0},
      {.name = "d", .offset = 450},
      {.name = "b", .offset = 120},
      {.name = "e", .offset = 451}},
     {"a", "b", "c", "d", "e"}},
    {"sizes",
     SortKey::Size,
     {{.name = "big", .size = 3000000000u}, {.name = "none", .size = 0}, {.name = "mid", .size = 70000}},
     {"none", "mid", "big"}},
    {"ratios",
     SortKey::Ratio,
     {{.name = "half", .size = 1000, .compressed = 500},
      {.name = "stored", .size = 10, .compressed = 10},
      {.name = "tiny", .size = 1000, .compressed = 1}},
     {"stored", "half", "tiny"}},
    {"comments",
     SortKey::Comment,
     {{.name = "z", .comment = "second"}, {.name = "n"}, {.name = "y", .comment = "First"}},
     {"n", "y", "z"}},
};

TEST(EntrySort, SortsWholeArrays) {
    for (const WholeSort& s : SORTS) {
        SCOPED_TRACE(s.what);
        Entries store;
        for (const Fields& f : s.entries) store.add(f);
        std::vector<CentralEntry*> p = store.pointers();
        // Sorts the pointer array in place; the entries stay put, so names are read back through
        // the pointers.
        sortEntries(p.data(), static_cast<uint32_t>(p.size()), s.key, false);
        std::vector<std::string> names;
        for (CentralEntry* e : p) names.emplace_back(e->name, e->nameLength);
        EXPECT_EQ(names, s.order);
    }
}

TEST(EntrySort, LargeArraysEndOrderedAndComplete) {
    // Many equal keys and already ordered runs: the result is a permutation in key order.
    for (uint32_t count : {0u, 1u, 2u, 3u, 1000u, 4097u}) {
        SCOPED_TRACE(count);
        Entries store;
        for (uint32_t i = 0; i < count; ++i)
            store.add({.name = std::to_string(i), .size = (i * 2654435761u) % 97, .offset = i});
        std::vector<CentralEntry*> p = store.pointers();
        // The copy lets the sorted pointer sets be compared below, which shows no entry was lost
        // or doubled.
        std::vector<CentralEntry*> before = p;
        sortEntries(p.data(), count, SortKey::Size, false);
        for (uint32_t i = 1; i < count; ++i) ASSERT_LE(p[i - 1]->uncompressedSize(), p[i]->uncompressedSize());
        std::sort(before.begin(), before.end());
        std::vector<CentralEntry*> after = p;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
        // Sorting by Natural from the size order must restore offsets 0 to count-1 exactly, since
        // every offset is distinct.
        sortEntries(p.data(), count, SortKey::Natural, false);
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(p[i]->localHeaderOffset(), i);
    }
}

// One compressed and uncompressed pair with its expected saving per mille.
struct Ratio {
    uint32_t compressed, uncompressed, perMille;
};

// perMille is 1000 minus the floor of 1000*compressed/uncompressed. It is 0 when uncompressed is 0
// or compressed is larger. 1 of 3 gives 1000-333=667, and 2 of 3 gives 1000-666=334. In the last
// row, both sizes shifted right by ten are 2929687 and 3906250; 2929687000/3906250 floors to 749,
// giving 251.
constexpr Ratio RATIOS[] = {
    {250, 1000, 750},
    {0, 1000, 1000},
    {1000, 0, 0},
    {1200, 1000, 0},
    {1000, 1000, 0},
    {1, 3, 667},
    {2, 3, 334},
    {0, 0, 0},
    {999, 1000, 1},
    // Above 4294967 both are halved until the product fits: the answers of the halved sizes.
    {4294968, 8589936, 500},
    {0xFFFFFFFF, 0xFFFFFFFF, 0},
    {100000000, 400000000, 750},
    {3000000000u, 4000000000u, 251},
};

TEST(EntrySort, RatioPerMilleIsTheSaving) {
    for (const Ratio& r : RATIOS)
        EXPECT_EQ(ratioPerMille(r.compressed, r.uncompressed), r.perMille) << r.compressed << "/" << r.uncompressed;
}

}  // namespace
