// The parts of a split set read as one run of bytes, as the integrity check reads them: in order, across the
// parts' ends, and with a missing part adding nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/part_set_source.h"
#include "support/temp_dir.h"

namespace {

std::string readAll(PartSetSource& set) {
    std::string bytes(set.length(), '\0');
    EXPECT_TRUE(set.readAt(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

TEST(PartSetSource, ReadsThePartsInOrderAcrossTheirEnds) {
    TempDir dir;
    const std::string program = dir.write("setup.run", "first-");
    dir.write("setup.run.z02", "second-");
    dir.write("setup.run.z03", "third-");
    dir.write("setup.run.zip", "last");

    PartSetSource set;
    ASSERT_TRUE(set.open(program.c_str(), 4));
    EXPECT_EQ(set.length(), 23u);
    EXPECT_EQ(readAll(set), "first-second-third-last");
    // A read that spans three parts, and reads past the end.
    uint8_t middle[10] = {};
    ASSERT_TRUE(set.readAt(4, middle, sizeof middle));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(middle), sizeof middle), "t-second-t");
    uint8_t past[2];
    EXPECT_FALSE(set.readAt(22, past, sizeof past));

    // One part: the program file alone, whatever lies beside it.
    PartSetSource alone;
    ASSERT_TRUE(alone.open(program.c_str(), 1));
    EXPECT_EQ(readAll(alone), "first-");

    // A missing middle part or last part adds no bytes.
    std::filesystem::remove(dir.file("setup.run.z03"));
    PartSetSource gap;
    ASSERT_TRUE(gap.open(program.c_str(), 4));
    EXPECT_EQ(readAll(gap), "first-second-last");
    std::filesystem::remove(dir.file("setup.run.zip"));
    PartSetSource noLast;
    ASSERT_TRUE(noLast.open(program.c_str(), 4));
    EXPECT_EQ(readAll(noLast), "first-second-");
}

// The last part is the ".zip" beside the program. A part count past any the names can reach is held to
// what they can: the parts between are missing, and the set comes out short of its record.
TEST(PartSetSource, TheLastPartIsTheZipCompanionAndTheCountIsBounded) {
    TempDir dir;
    const std::string program = dir.write("setup.run", "first-");
    dir.write("setup.zip", "last");  // the companion by the name without the extension
    PartSetSource set;
    ASSERT_TRUE(set.open(program.c_str(), 2));
    EXPECT_EQ(readAll(set), "first-last");
    PartSetSource many;
    ASSERT_TRUE(many.open(program.c_str(), 0xFFFFFFFFu));
    EXPECT_EQ(readAll(many), "first-last");
}

}  // namespace
