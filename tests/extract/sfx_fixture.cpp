/*
 * Builds self-extracting files for tests in one of two ways. Either zip runs over a real tree, or
 * entry specs are written as a text list that an embedded Python script turns into a stored
 * archive. Both paths leave sfxPath + ".zip" beside the result and hand it to joinWithStub. The
 * builder helpers fail through ASSERT_, which returns only from the helper, so callers wrap them
 * in ASSERT_NO_FATAL_FAILURE. runSfx runs the result, and listTree and describeTree read back the
 * tree it made.
 */
#include "extract/sfx_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/stub_under_test.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Two lowercase digits per byte, high nibble first. Going through unsigned char keeps bytes above
// 0x7f from indexing negatively, so "\xff\n" gives "ff0a". Empty input gives empty output, which
// callers replace with "-".
std::string hex(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// Names and data travel as hex, so any byte reaches the archive unchanged; "-" stands for no bytes, since an
// empty field would vanish when the line is split.
constexpr char WRITER[] = R"(import sys, zipfile
def raw(field):
    return b'' if field == '-' else bytes.fromhex(field)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for line in open(sys.argv[2]):
        name, data, system, attributes, internal, extra, *when = line.split()
        info = zipfile.ZipInfo(raw(name).decode('utf-8', 'surrogateescape'), tuple(int(v) for v in when))
        info.create_system = int(system)
        info.external_attr = int(attributes)
        info.internal_attr = int(internal)
        info.extra = raw(extra)
        z.writestr(info, raw(data))
)";

}  // namespace

// Builder options come first, then the archive and the output path.
void joinWithStub(const std::string& zipPath, const std::string& sfxPath,
                  const std::vector<std::string>& builderOptions) {
    std::vector<std::string> arguments = builderOptions;
    arguments.insert(arguments.end(), {zipPath, sfxPath});
    ProcessResult made = runMksfx(arguments);
    ASSERT_EQ(made.exitStatus, 0) << made.err;
}

// zip runs with tree as its working directory, so zipArguments are relative to the tree. -q
// silences it, and -X leaves out extra file attributes.
void sfxFromTree(const std::string& tree, const std::vector<std::string>& zipArguments, const std::string& sfxPath,
                 const std::vector<std::string>& builderOptions) {
    std::string zipPath = sfxPath + ".zip";
    std::vector<std::string> argv = {"zip", "-q", "-X", zipPath};
    argv.insert(argv.end(), zipArguments.begin(), zipArguments.end());
    ProcessOptions options;
    options.cwd = tree;
    ProcessResult zipped = runProcess(argv, options);
    // When zip fails, the join is never attempted.
    ASSERT_EQ(zipped.exitStatus, 0) << zipped.err;
    joinWithStub(zipPath, sfxPath, builderOptions);
}

// Each entry becomes one line: name, data, host system, external and internal attributes, extra,
// then the six date-time numbers. For example, unixEntry("d/", "", 040777) gives "642f - 3
// 1107230720 0 - 2020 6 15 13 45 30".
void sfxFromEntries(const std::vector<ZipEntrySpec>& entries, const std::string& sfxPath,
                    const std::vector<std::string>& builderOptions) {
    std::string list;
    for (const ZipEntrySpec& e : entries) {
        // An empty field becomes "-", which the script's raw() turns back into no bytes.
        auto field = [](const std::string& bytes) { return bytes.empty() ? std::string("-") : hex(bytes); };
        list += field(e.name) + " " + field(e.data) + " " + std::to_string(e.hostSystem) + " " +
                std::to_string(e.externalAttributes) + " " + std::to_string(e.internalAttributes) + " " +
                field(e.extra);
        for (int v : {e.year, e.month, e.day, e.hour, e.minute, e.second}) list += " " + std::to_string(v);
        list += "\n";
    }
    // Both side files are rewritten on every call, so reusing an sfxPath replaces them.
    writeFile(sfxPath + ".py", WRITER);
    writeFile(sfxPath + ".list", list);
    std::string zipPath = sfxPath + ".zip";
    // The system's interpreter starts faster than a version manager's wrapper found first in PATH.
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // The script writes the entries into zipPath uncompressed, in list order.
    ProcessResult made = runProcess({python, sfxPath + ".py", zipPath, sfxPath + ".list"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    joinWithStub(zipPath, sfxPath, builderOptions);
}

ProcessResult runSfx(const std::string& sfxPath, const std::vector<std::string>& arguments, const std::string& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> argv = {sfxPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.cwd = cwd;
    options.env = env;
    return runProcess(argv, options);
}

// hostSystem stays 0, and the attributes go into the low bits unchanged.
ZipEntrySpec dosEntry(const std::string& name, const std::string& data, uint32_t attributes) {
    ZipEntrySpec entry;
    entry.name = name;
    entry.data = data;
    entry.externalAttributes = attributes;
    return entry;
}

ZipEntrySpec unixEntry(const std::string& name, const std::string& data, uint32_t mode) {
    ZipEntrySpec entry;
    entry.name = name;
    entry.data = data;
    entry.hostSystem = 3;
    // The mode fills the high 16 bits, so 0120777 becomes 2717843456, which still fits in
    // uint32_t.
    entry.externalAttributes = mode << 16;
    return entry;
}

// The iterator does not descend through directory links. Because is_directory follows links, the
// !is_symlink test keeps a link to a directory from getting a '/'. A missing root throws
// filesystem_error.
std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        if (it->is_directory() && !it->is_symlink()) relative += "/";
        paths.push_back(relative);
    }
    // Sorted so that two trees compare equal whatever order the iteration took.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> describeTree(const std::string& root) {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string line = it->path().lexically_relative(root).string();  // links not resolved
        // Links are tested first because is_directory and reading the file follow them; a dangling
        // link would otherwise be read as a file.
        if (it->is_symlink())
            line += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            line += "/";
        else
            line += " = " + readFile(it->path().string());
        lines.push_back(line);
    }
    // Sorting gives one order, so whole trees can be compared with ==.
    std::sort(lines.begin(), lines.end());
    return lines;
}
