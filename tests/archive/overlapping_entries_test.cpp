// Entries that share bytes: central headers pointing into another entry's data, or an entry reaching into
// the central directory, end the run before anything is extracted or tested; the forms that sound writers
// make (empty entries sharing a header, data descriptors, a directory in another order than the data) run.
#include "support/stub_under_test.h"
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

std::size_t headerLength(const std::string& b, std::size_t at) {
    return CEN_NAME + le(b, at + CEN_NAME_LENGTH, 2) + le(b, at + CEN_EXTRA_LENGTH, 2) +
           le(b, at + CEN_COMMENT_LENGTH, 2);
}

// The archive with its directory replaced by `headers` (the end record follows them).
std::string withDirectory(const std::string& b, const Layout& at, const std::vector<std::string>& headers) {
    std::string directory;
    for (const std::string& h : headers) directory += h;
    const std::size_t start = le(b, at.endRecord + END_DIR_OFFSET, 4);
    std::string end = b.substr(at.endRecord);
    putLe(end, END_DISK_ENTRIES, 2, headers.size());
    putLe(end, END_ENTRIES, 2, headers.size());
    putLe(end, END_DIR_SIZE, 4, directory.size());
    return b.substr(0, start) + directory + end;
}

std::vector<std::string> headersOf(const std::string& b, const Layout& at) {
    std::vector<std::string> headers;
    for (std::size_t c : at.central) headers.push_back(b.substr(c, headerLength(b, c)));
    return headers;
}

// Bytes of entry data that its local header takes up, from the central header's name (as zip writes both).
std::size_t dataStart(const std::string& b, const Layout& at, std::size_t i) { return at.dataOffset(b, i); }

ProcessResult runLimited(const Sfx& sfx, const std::vector<std::string>& args) {
    // Within 64 MiB of address space (the program needs under 8): nothing is decoded or allocated for the
    // shared bytes.
    std::string wrapper = "ulimit -v 65536 && exec \"$0\" \"$@\"";
#if defined(__SANITIZE_ADDRESS__)
    wrapper = "exec \"$0\" \"$@\"";  // the address sanitizer reserves far more address space than the limit
#endif
    std::vector<std::string> argv = {"bash", "-c", wrapper, sfx.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {.cwd = sfx.workDir(), .timeoutSeconds = 120});
}

void expectRefusedUntouched(const Sfx& sfx, const std::string& expectedErr, int status) {
    for (const char* command : {"-test", "-extract"}) {
        SCOPED_TRACE(command);
        ProcessResult r = runLimited(sfx, {command});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, status);
        EXPECT_EQ(r.err, expectedErr);
        EXPECT_NE(r.out.find("archive: " + sfx.path()), std::string::npos) << r.out;
        // Not one entry was tested or written before the refusal.
        EXPECT_EQ(r.out.find(".txt"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(".bin"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(sfx.workDir()));
        for (const auto& e : fs::directory_iterator(sfx.workDir())) fs::remove_all(e.path());
    }
}

// One entry of 4 MiB of zeros (4 KB deflated) named in 201 central headers: 800 MB to decode from a file of
// 30 KB. The refusal comes from the directory alone.
TEST(OverlappingEntries, ManyHeadersForOneEntryAreRefusedBeforeAnyDecoding) {
    Sfx sfx({{"z0000.bin", std::string(4 << 20, '\0')}}, {"-9"});
    const std::string good = sfx.bytes();
    const Layout at = parse(good);
    std::vector<std::string> headers = headersOf(good, at);
    for (int i = 1; i <= 200; ++i) {
        std::string h = headers[0];
        char name[16];
        std::snprintf(name, sizeof name, "z%04d.bin", i);
        h.replace(CEN_NAME, 9, name);
        headers.push_back(h);
    }
    sfx.setBytes(withDirectory(good, at, headers));
    expectRefusedUntouched(sfx, Z154, 47);
}

struct Overlap {
    const char* name;
    void (*patch)(std::string& b, const Layout& at);
    const std::string& expectedErr;
    int status;
};

const Overlap OVERLAPS[] = {
    {"a header inside the first entry's data",
     [](std::string& b, const Layout& at) { putLe(b, at.central[1] + CEN_LOCAL_OFFSET, 4, dataStart(b, at, 0) + 3); },
     Z154, 47},
    {"two entries naming one local header",
     [](std::string& b, const Layout& at) { putLe(b, at.central[2] + CEN_LOCAL_OFFSET, 4, at.local[1]); }, Z154, 47},
    {"the first entry one byte longer than its room",
     [](std::string& b, const Layout& at) {
         const std::size_t room = at.local[1] - dataStart(b, at, 0) + 1;
         putLe(b, at.central[0] + CEN_COMPRESSED, 4, room);
         putLe(b, at.central[0] + CEN_UNCOMPRESSED, 4, room);
     },
     Z154, 47},
    {"the last entry running into the directory",
     [](std::string& b, const Layout& at) {
         const std::size_t room = at.central[0] - dataStart(b, at, 2) + 1;
         putLe(b, at.central[2] + CEN_COMPRESSED, 4, room);
         putLe(b, at.central[2] + CEN_UNCOMPRESSED, 4, room);
     },
     Z153, 46},
};

class OverlappingEntryTable : public SharedSfx<OverlappingEntryTable> {
public:
    static Sfx* make() {
        return new Sfx({{"a.txt", "alpha alpha alpha\n"}, {"b.txt", "bravo bravo bravo\n"}, {"c.txt", "charlie\n"}},
                       {"-0"});
    }
};

TEST_F(OverlappingEntryTable, EndsWithItsFormatErrorBeforeAnyEntry) {
    const std::string good = sfx->bytes();
    const Layout at = parse(good);
    for (const Overlap& o : OVERLAPS) {
        SCOPED_TRACE(o.name);
        std::string bytes = good;
        o.patch(bytes, at);
        sfx->setBytes(bytes);
        expectRefusedUntouched(*sfx, o.expectedErr, o.status);
    }
    sfx->setBytes(good);
}

// The Zip64 form: the place compared is the one its Zip64 block gives.
TEST_F(OverlappingEntryTable, Zip64BlocksNamingOneLocalHeaderAreRefused) {
    const std::string good = sfx->bytes();
    Zip64Layout at;
    std::string bytes = zip64Form(good, false, &at);
    const Layout plain = parse(good);
    putLe(bytes, at.block[1] + 16, 8, plain.local[0]);
    sfx->setBytes(bytes);
    expectRefusedUntouched(*sfx, Z154, 47);
    sfx->setBytes(good);
}

struct Benign {
    const char* name;
    std::vector<Member> members;
    std::vector<std::string> zipArgs;
    void (*patch)(std::string& b, const Layout& at);
};

const Benign BENIGN[] = {
    {"empty files sharing one local header",
     {{"a.txt", "alpha\n"}, {"e1.txt", ""}, {"e2.txt", ""}, {"sub/"}},
     {"-0"},
     [](std::string& b, const Layout& at) {
         putLe(b, at.central[at.entry("e2.txt")] + CEN_LOCAL_OFFSET, 4, at.local[at.entry("e1.txt")]);
         putLe(b, at.central[at.entry("sub/")] + CEN_LOCAL_OFFSET, 4, at.local[at.entry("e1.txt")]);
     }},
    {"data descriptors after the data (zip -fd)",
     {{"a.txt", "alpha alpha\n"}, {"b.txt", ""}, {"c.txt", std::string(5000, 'c')}},
     {"-fd"},
     nullptr},
    {"a directory in the reverse order of the data",
     {{"a.txt", "alpha alpha\n"}, {"b.txt", "bravo\n"}, {"c.txt", std::string(5000, 'c')}},
     {},
     [](std::string& b, const Layout& at) {
         std::vector<std::string> headers = headersOf(b, at);
         b = withDirectory(b, at, std::vector<std::string>(headers.rbegin(), headers.rend()));
     }},
    {"encrypted entries, their 12-byte headers inside the data",
     {{"a.txt", "alpha alpha\n"}, {"b.txt", ""}, {"c.txt", std::string(5000, 'c')}},
     {"-P", "secret"},
     nullptr},
};

TEST(OverlappingEntries, SoundFormsOfSharedOrUncountedBytesExtract) {
    for (const Benign& c : BENIGN) {
        SCOPED_TRACE(c.name);
        Sfx sfx(c.members, c.zipArgs);
        if (c.patch) {
            std::string bytes = sfx.bytes();
            c.patch(bytes, parse(bytes));
            sfx.setBytes(bytes);
        }
        ProcessResult r = sfx.run({"-directories", "-password=secret"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const Member& m : c.members) {
            if (m.name.back() == '/')
                EXPECT_TRUE(fs::is_directory(sfx.workDir() + "/" + m.name)) << m.name;
            else
                EXPECT_EQ(readFile(sfx.workDir() + "/" + m.name), m.content) << m.name;
        }
    }
}

}  // namespace
