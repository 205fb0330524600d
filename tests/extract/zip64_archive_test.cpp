// Archives in the Zip64 form as the usual tools write them, made into self-extracting files by the builder:
// each tests and extracts as its 32-bit twin does. And an archive of more than 65,535 entries, whose count
// only its Zip64 end record holds.
#include "extract/sfx_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/stub_under_test.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Python's zipfile, deflating: every entry with force_zip64 (Zip64 blocks in the local headers) into
// argv[1], or as usual when argv[2] is "plain".
constexpr char PYTHON_WRITER[] = R"(import os, sys, zipfile
wide = sys.argv[2] != 'plain'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in sorted(os.walk('.')):
        for name in sorted(files):
            path = os.path.join(root, name)[2:]
            with open(path, 'rb') as source, z.open(path, 'w', force_zip64=wide) as target:
                target.write(source.read())
)";

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// How each tool is asked for the Zip64 form and for the usual one, in a tree holding a.txt and sub/b.txt;
// the commands run in the tree and write ../wide.zip and ../twin.zip.
struct Form {
    const char* name;
    const char* wide;
    const char* twin;
};

const Form FORMS[] = {
    {"zip -fz", "zip -q -X -r -fz ../wide.zip .", "zip -q -X -r ../twin.zip ."},
    // zip reading its one entry, named "-", from standard input: Zip64 records with no field marked.
    {"zip from a pipe", "zip -q -X ../wide.zip - < sub/b.txt",
     "mkdir ../dash && cp sub/b.txt ../dash/- && cd ../dash && zip -q -X ../twin.zip ./-"},
    {"Python force_zip64", "\"$0\" ../writer.py ../wide.zip wide", "\"$0\" ../writer.py ../twin.zip plain"},
};

std::string withoutPath(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.erase(at, path.size());
    return text;
}

TEST(Zip64Forms, TestAndExtractLikeTheir32BitTwins) {
    for (const Form& form : FORMS) {
        SCOPED_TRACE(form.name);
        TempDir dir;
        const std::string tree = dir.file("tree");
        fs::create_directories(tree + "/sub");
        writeFile(tree + "/a.txt", "alpha\n");
        std::string lines;
        for (int i = 0; i < 400; ++i) lines += "line " + std::to_string(i) + " of bravo\n";
        writeFile(tree + "/sub/b.txt", lines);
        writeFile(dir.file("writer.py"), PYTHON_WRITER);
        for (const char* command : {form.wide, form.twin}) {
            ProcessResult made = runProcess({"bash", "-c", command, python()}, {.cwd = tree});
            ASSERT_EQ(made.exitStatus, 0) << command << "\n" << made.err;
        }
        std::string outputs[2];             // wide, twin: test output
        std::vector<std::string> trees[2];  // and the extracted tree
        const char* kinds[] = {"wide", "twin"};
        for (int k = 0; k < 2; ++k) {
            const std::string sfx = dir.file(std::string(kinds[k]) + ".sfx");
            ProcessResult built = runMksfx({dir.file(std::string(kinds[k]) + ".zip"), sfx});
            ASSERT_EQ(built.exitStatus, 0) << built.err;
            ProcessResult tested = runSfx(sfx, {"-test"}, dir.path());
            EXPECT_EQ(tested.exitStatus, 0) << tested.err;
            EXPECT_EQ(tested.err, "");
            outputs[k] = withoutPath(tested.out, sfx);
            const std::string out = dir.file(std::string("out-") + kinds[k]);
            fs::create_directories(out);
            ProcessResult extracted = runSfx(sfx, {"-directories"}, out);
            EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
            trees[k] = describeTree(out);
        }
        EXPECT_NE(outputs[0].find("OK"), std::string::npos) << outputs[0];
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_EQ(trees[0], trees[1]);
    }
}

// 70,000 entries: the end record's count holds the mark, the Zip64 end record the count. Entry i holds
// i mod 97 bytes, so the order by size can be checked line by line.
TEST(Zip64Forms, SeventyThousandEntriesTestAndSortBySize) {
    constexpr int COUNT = 70000;
    TempDir dir;
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(" +
        std::to_string(COUNT) +
        "):\n"
        "        z.writestr('d/%05d' % i, b'x' * (i % 97))\n";
    writeFile(dir.file("many.py"), script);
    ProcessResult made = runProcess({python(), dir.file("many.py"), dir.file("many.zip")});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string sfx = dir.file("many.sfx");
    ProcessResult built = runMksfx({dir.file("many.zip"), sfx});
    ASSERT_EQ(built.exitStatus, 0) << built.err;

    struct Order {
        const char* option;
        int direction;  // 0: directory order; 1: sizes never fall; -1: never rise
    };
    for (const Order& order : {Order{"-sort=natural", 0}, Order{"-sort=size", 1}, Order{"-sort=-size", -1}}) {
        SCOPED_TRACE(order.option);
        ProcessResult r = runSfx(sfx, {"-test", order.option}, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::istringstream lines(r.out);
        std::string line;
        int seen = 0, previous = -1, previousSize = order.direction < 0 ? 97 : -1;
        std::vector<bool> found(COUNT);
        while (std::getline(lines, line)) {
            if (!line.starts_with("Testing: d/")) continue;
            ASSERT_NE(line.find(" OK"), std::string::npos) << line;
            const int index = std::stoi(line.substr(11, 5));
            const int size = index % 97;
            ASSERT_FALSE(found[index]) << line;
            found[index] = true;
            const bool inOrder = order.direction == 0  ? index == previous + 1
                                 : order.direction > 0 ? size >= previousSize
                                                       : size <= previousSize;
            ASSERT_TRUE(inOrder) << line << " after entry " << previous;
            previous = index;
            previousSize = size;
            ++seen;
        }
        EXPECT_EQ(seen, COUNT);
    }
}

}  // namespace
