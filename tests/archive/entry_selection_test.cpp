// Which entries a run visits, and in which order: name patterns, AFTER and BEFORE, every SORT order,
// observed through the status lines of TEST.
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zipfx;

// The names of the "Testing: " status lines, in order.
std::vector<std::string> testedNames(const std::string& out) {
    std::vector<std::string> names;
    const std::string label = "Testing: ";
    // Each search restarts one past the last label found. The name ends at the first two spaces
    // after the label; if none follow, end is npos and substr takes the rest of the output.
    for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
        std::size_t end = out.find("  ", at + label.size());
        names.push_back(out.substr(at + label.size(), end - at - label.size()));
    }
    return names;
}

// Sets LC_ALL to C in the environment of each run it is passed to; only PatternsAndDates passes
// it.
const ProcessOptions C_LOCALE{.env = {{"LC_ALL", "C"}}};

// Stored entries with distinct keys for every order; listed here in storage order.
class SortOrders : public SharedSfx<SortOrders> {
public:
    // Keys per entry, in storage order: sizes 30, 5, 12 and 1; years 2005, 2003, 2009 and 2001;
    // extensions txt, c, none and h. The last argument's lines match the =comment row of ORDERS as
    // Zulu, empty, alpha and Mike, so no two entries tie under any key.
    static Sfx* make() {
        return new Sfx({{"b.txt", std::string(30, 'b'), "2005-01-01 12:00"},
                        {"A.c", "aaaaa", "2003-01-01 12:00"},
                        {"c", std::string(12, 'c'), "2009-01-01 12:00"},
                        {"d/e.h", "e", "2001-01-01 12:00"}},
                       {"-0", "-c"}, "Zulu\n\nalpha\nMike\n");
    }

protected:
    // Takes its argument by value, so reversing never touches the lists in ORDERS.
    static std::vector<std::string> reversed(std::vector<std::string> v) {
        std::reverse(v.begin(), v.end());
        return v;
    }
};

// One SORT value with the names its ascending run must test. The descending run must give exactly
// the reverse, which holds only because no keys tie.
struct Order {
    const char* sort;  // the SORT value
    std::vector<std::string> names;
};

const Order ORDERS[] = {
    {"", {"A.c", "b.txt", "c", "d/e.h"}},  // SORT alone sorts by name
    {"=natural", {"b.txt", "A.c", "c", "d/e.h"}}, {"=none", {"b.txt", "A.c", "c", "d/e.h"}},
    {"=name", {"A.c", "b.txt", "c", "d/e.h"}},    {"=extension", {"c", "A.c", "d/e.h", "b.txt"}},
    {"=date", {"d/e.h", "A.c", "b.txt", "c"}},    {"=size", {"d/e.h", "A.c", "c", "b.txt"}},
    {"=comment", {"A.c", "c", "d/e.h", "b.txt"}},
};

TEST_F(SortOrders, AscendingAndDescending) {
    for (const Order& o : ORDERS) {
        for (bool descending : {false, true}) {
            std::string value = o.sort;
            // A bare -sort has no "=" to put the minus after, so it gets no descending run.
            // Otherwise "-" goes after the "=", so "=size" becomes "=-size".
            if (descending && value.empty()) continue;
            if (descending) value = "=-" + value.substr(1);
            SCOPED_TRACE("-sort" + value);
            ProcessResult r = sfx->run({"-test", "-sort" + value});
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(testedNames(r.out), descending ? reversed(o.names) : o.names);
        }
    }
}

// Without SORT the order equals the =natural and =none rows of ORDERS.
TEST_F(SortOrders, NoSortIsStorageOrder) {
    ProcessResult r = sfx->run({"-test"});
    EXPECT_EQ(testedNames(r.out), (std::vector<std::string>{"b.txt", "A.c", "c", "d/e.h"}));
}

TEST_F(SortOrders, ByCrc) {
    const std::string bytes = sfx->bytes();
    const Layout at = parse(bytes);
    std::vector<std::pair<uint32_t, std::string>> byCrc;
    for (std::size_t i = 0; i < at.central.size(); ++i)
        byCrc.emplace_back(le(bytes, at.central[i] + CEN_CRC, 4), at.names[i]);
    std::sort(byCrc.begin(), byCrc.end());
    std::vector<std::string> expected;
    for (const auto& [crc, name] : byCrc) expected.push_back(name);
    EXPECT_EQ(testedNames(sfx->run({"-test", "-sort=crc"}).out), expected);
    EXPECT_EQ(testedNames(sfx->run({"-test", "-sort=-crc"}).out), reversed(expected));
}

TEST_F(SortOrders, ByRatio) {
    // Stored entries save nothing; sizes raised in the directory give savings of 500, 900 and 750
    // (each such entry warns that its sizes disagree, and its whole data is still checked).
    const std::string good = sfx->bytes();
    std::string bytes = good;
    const Layout at = parse(bytes);
    // Each entry is stored, so its compressed size is its data length. b.txt is 30 of 60 and saves
    // 500 per mille, c is 12 of 120 and saves 900, d/e.h is 1 of 4 and saves 750, and the
    // untouched A.c is 5 of 5 and saves 0. That gives A.c, b.txt, d/e.h, c.
    putLe(bytes, at.central[at.entry("b.txt")] + CEN_UNCOMPRESSED, 4, 60);
    putLe(bytes, at.central[at.entry("c")] + CEN_UNCOMPRESSED, 4, 120);
    putLe(bytes, at.central[at.entry("d/e.h")] + CEN_UNCOMPRESSED, 4, 4);
    sfx->setBytes(bytes);
    ProcessResult up = sfx->run({"-test", "-sort=ratio"});
    ProcessResult down = sfx->run({"-test", "-sort=-ratio"});
    // Puts the original bytes back before any check, so later runs on sfx see the unaltered
    // archive.
    sfx->setBytes(good);
    std::vector<std::string> expected = {"A.c", "b.txt", "d/e.h", "c"};
    EXPECT_EQ(testedNames(up.out), expected);
    EXPECT_EQ(testedNames(down.out), reversed(expected));
    // Status 1 comes with the size warnings, yet the expected names show every entry is still
    // tested.
    EXPECT_EQ(up.exitStatus, 1);
}

TEST_F(SortOrders, SortBeforeTheCommandIsKept) {
    // The order is taken when SORT is met while the command is EXTRACT or TEST.
    EXPECT_EQ(testedNames(sfx->run({"-sort=size", "-test"}).out),
              (std::vector<std::string>{"d/e.h", "A.c", "c", "b.txt"}));
}

// args follow -test on the command line. dateLines must appear directly before the blank line and
// the "Testing archive:" header.
struct Selection {
    std::vector<std::string> args;
    std::vector<std::string> names;  // tested, in storage order
    std::string dateLines;           // shown before the archive header
};

// 1999-12-31 23:59:58 is the last DOS time of that day; 2001-02-03 00:00:00 the first of its day.
const std::vector<Member> DATED = {
    {"old.txt", "old\n", "1999-12-31 23:59:58"},
    {"mid.txt", "mid\n", "2001-02-03 00:00:00"},
    {"new.dat", "new\n", "2001-02-03 12:00:00"},
    {"sub/late.txt", "late\n", "2010-06-01 08:00:00"},
};

// Dates are MMDDYYYY, and both bounds mean the first moment of that day, inclusive. AFTER
// 12/31/1999 keeps old.txt from the last second of that day, while BEFORE the same day keeps
// nothing. BEFORE 02/03/2001 keeps mid.txt at 00:00:00 but not new.dat at noon. Names always come
// out in storage order, whatever the order of the patterns.
const Selection SELECTIONS[] = {
    {{"*.txt"}, {"old.txt", "mid.txt", "sub/late.txt"}, ""},
    {{"mid.txt", "n*"}, {"mid.txt", "new.dat"}, ""},
    {{"-exclude=*.dat"}, {"old.txt", "mid.txt", "sub/late.txt"}, ""},
    {{"*.txt", "-exclude=sub/*"}, {"old.txt", "mid.txt"}, ""},
    {{"-after=02032001"}, {"mid.txt", "new.dat", "sub/late.txt"}, "\x04 Files after date: 02/03/2001\r\n"},
    {{"-before=02032001"}, {"old.txt", "mid.txt"}, "\x04 Files before date: 02/03/2001\r\n"},
    {{"-after=12311999"}, {"old.txt", "mid.txt", "new.dat", "sub/late.txt"}, "\x04 Files after date: 12/31/1999\r\n"},
    {{"-before=12311999"}, {}, "\x04 Files before date: 12/31/1999\r\n"},
    {{"-before=01011980"}, {}, "\x04 Files before date: 01/01/1980\r\n"},
    {{"-before=12311999", "-after=12311999"},
     {},
     "\x04 Files after date: 12/31/1999\r\n\x04 Files before date: 12/31/1999\r\n"},
    {{"-after=01012000", "-before=12312009", "*.dat"},
     {"new.dat"},
     "\x04 Files after date: 01/01/2000\r\n\x04 Files before date: 12/31/2009\r\n"},
    {{"nothing*"}, {}, ""},
};

TEST(EntrySelection, PatternsAndDates) {
    Sfx sfx(DATED, {"-0"});
    for (const Selection& s : SELECTIONS) {
        std::vector<std::string> args = {"-test"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        std::string trace;
        for (const std::string& a : args) trace += a + " ";
        SCOPED_TRACE(trace);
        ProcessResult r = sfx.run(args, C_LOCALE);
        EXPECT_EQ(testedNames(r.out), s.names);
        // With an empty dateLines this checks only the header; otherwise the date lines must sit
        // directly before it.
        EXPECT_NE(r.out.find(s.dateLines + "\r\nTesting archive: " + sfx.path() + "\r\n"), std::string::npos) << r.out;
        // A selection that matches nothing, by pattern or by date, ends with status 9 and the E9
        // message on stderr.
        if (s.names.empty()) {
            EXPECT_EQ(r.exitStatus, 9);
            EXPECT_EQ(r.err, "\r\n\r\nTAVRO: (E9) No file(s) found\r\n");
        } else {
            EXPECT_EQ(r.exitStatus, 0);
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
