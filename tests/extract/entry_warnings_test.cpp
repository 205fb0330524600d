// Entries that cannot be handled as stored: each gives its warning on standard error, the run goes on
// with the next entry and ends with status 1 (or E9 when no entry was done).
#include "support/zip_fixture.h"
#include "support/zip_sfx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace zipfx;
namespace fs = std::filesystem;

// Every fault patches entry 0. At 30 bytes, a compressed size of 20 cuts its data short, and a
// stated size of 40 claims more than it holds.
const std::string ALPHA = "alpha alpha alpha alpha alpha\n";  // 30 bytes, entry 0
const std::string BRAVO = "bravo\n";                          // entry 1

// One kind of damage to entry 0. patch rewrites a copy of the archive at offsets taken from its
// parsed Layout, and the other fields give what the run must show.
struct Fault {
    const char* name;
    void (*patch)(std::string& bytes, const Layout& at);
    std::string statusLines;  // what standard output shows for the two entries
    std::string err;
    std::string alphaOnDisk;  // content of a.txt afterwards, "-" when it must not exist
};

// Each patch either writes a fixed-width field or flips one bit, so offsets found in the undamaged
// archive stay valid in every patched copy.
const Fault FAULTS[] = {
    {"version 2.6 needed",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_VERSION_NEEDED, 2, 26); },
     "   Extracting: b.txt  \r\n", "TAVRO: (W3) Warning! requires TAVRO version 2.6 to extract: a.txt\r\n", "-"},
    {"damaged stored data", [](std::string& b, const Layout& at) { b[at.dataOffset(b, 0) + 3] ^= 0x20; },
     "   Extracting: a.txt  \r\n   Extracting: b.txt  \r\n", "TAVRO: (W4) Warning! file fails CRC check ",
     "alpHa alpha alpha alpha alpha\n"},
    {"compressed size below the size: copied short, then the CRC fails",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_COMPRESSED, 4, 20); },
     "   Extracting: a.txt  \r\n   Extracting: b.txt  \r\n",
     "TAVRO: (W5) Warning! Unexpected size in .ZIP file \r\nTAVRO: (W4) Warning! file fails CRC check ",
     ALPHA.substr(0, 20)},
    {"size above the compressed size: the data is whole",
     [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_UNCOMPRESSED, 4, 40); },
     "   Extracting: a.txt  \r\n   Extracting: b.txt  \r\n", "TAVRO: (W5) Warning! Unexpected size in .ZIP file \r\n",
     ALPHA},
    {"method 12", [](std::string& b, const Layout& at) { putLe(b, at.central[0] + CEN_METHOD, 2, 12); },
     // A failed entry does not end its status line.
     "Unknown compression method for file: a.txt     Extracting: b.txt  \r\n",
     "TAVRO: (W18) Warning! Unknown compression method for file: a.txt\r\n", ""},
};

// The archive is built once with stored entries (-0). Each fault patches a fresh copy of its
// bytes, so two faults never combine in one run.
TEST(EntryWarnings, EachFaultWarnsAndTheRunGoesOn) {
    Sfx sfx({{"a.txt", ALPHA}, {"b.txt", BRAVO}}, {"-0"});
    const std::string good = sfx.bytes();
    const Layout layout = parse(good);
    for (const Fault& f : FAULTS) {
        SCOPED_TRACE(f.name);
        std::string bytes = good;
        f.patch(bytes, layout);
        sfx.setBytes(bytes);
        ProcessResult r = sfx.run({});
        // The status is 1 and not 9, because b.txt is extracted in every case.
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, f.err);
        // An extraction ends with an empty line.
        EXPECT_TRUE(r.out.ends_with("archive: " + sfx.path() + "\r\n\r\n" + f.statusLines + "\r\n")) << r.out;
        // b.txt follows the damaged entry and must still come out whole, which shows the run went
        // on after the warning.
        EXPECT_EQ(readFile(sfx.workDir() + "/b.txt"), BRAVO);
        if (f.alphaOnDisk == "-")
            EXPECT_FALSE(fileExists(sfx.workDir() + "/a.txt"));
        else
            EXPECT_EQ(readFile(sfx.workDir() + "/a.txt"), f.alphaOnDisk);
        // The work directory is emptied so that an a.txt left by one fault cannot pass or spoil
        // the file checks of the next.
        for (const auto& e : fs::directory_iterator(sfx.workDir())) fs::remove_all(e.path());
    }
}

// A needed version of 2.5 extracts with status 0 and no warning, unlike the 2.6 that gives W3
// above.
TEST(EntryWarnings, Version25IsExtracted) {
    Sfx sfx({{"a.txt", ALPHA}}, {"-0"});
    std::string bytes = sfx.bytes();
    putLe(bytes, parse(bytes).central[0] + CEN_VERSION_NEEDED, 2, 25);
    sfx.setBytes(bytes);
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(sfx.workDir() + "/a.txt"), ALPHA);
}

// The archive is made with the password secret, but the run is given none. Each entry is skipped
// with W13, and since no entry was done, the warnings are followed by E9 and status 9.
TEST(EntryWarnings, EncryptedEntriesWithoutPasswordAreSkipped) {
    Sfx sfx({{"a.txt", ALPHA}, {"b.txt", BRAVO}}, {"-0", "-P", "secret"});
    ProcessResult r = sfx.run({});
    EXPECT_EQ(r.exitStatus, 9);
    EXPECT_EQ(r.err,
              "TAVRO: (W13) Warning! Skipping encrypted file: a.txt\r\n"
              "TAVRO: (W13) Warning! Skipping encrypted file: b.txt\r\n"
              "\r\n\r\nTAVRO: (E9) No file(s) found\r\n");
    EXPECT_FALSE(fileExists(sfx.workDir() + "/a.txt"));
}

}  // namespace
