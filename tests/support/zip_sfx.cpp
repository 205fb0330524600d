/*
 * Builds and runs the self-extracting files the tests use. The constructor writes each member
 * under src, zips them there with Info-ZIP zip into src/test.zip, then has the builder join that
 * archive to the stub under test as test.sfx. run executes that file, by default in the empty out
 * directory. makeThreeEncryptedEntries returns a heap Sfx that its caller owns and deletes, as
 * SharedSfx does. stubHasRoomForABlock compares the stub's size with the place of the last record
 * the block scan reads.
 */
#include "support/zip_sfx.h"

#include "format/config_block.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace zipfx {

Sfx::Sfx(const std::vector<Member>& members, const std::vector<std::string>& zipArgs, const std::string& zipInput,
         const std::vector<std::string>& builderOptions) {
    fs::create_directories(dir_.file("src"));
    fs::create_directories(workDir());
    // -q keeps zip quiet, and -X keeps it from storing the Unix owner and time extra fields.
    std::vector<std::string> argv = {"zip", "-q", "-X"};
    argv.insert(argv.end(), zipArgs.begin(), zipArgs.end());
    argv.push_back("test.zip");
    for (const Member& m : members) {
        std::string path = dir_.file("src/" + m.name);
        if (m.name.ends_with('/')) {
            fs::create_directories(path);
        } else {
            fs::create_directories(fs::path(path).parent_path());
            writeFile(path, m.content);
        }
        // The mode is set after the content is written, so a read-only mode such as 0444 does not
        // stop the write.
        if (m.mode != 0) fs::permissions(path, static_cast<fs::perms>(m.mode));
        // touch comes after writing and chmod, since writing the content would set the time again.
        if (!m.touchDate.empty()) mustRun({"touch", "-d", m.touchDate, path});
        argv.push_back(m.name);
    }
    // zip runs inside src, so the stored names are the member names exactly as given.
    ProcessOptions opt{.cwd = dir_.file("src")};
    opt.stdinData = zipInput;
    mustRun(argv, opt);
    std::vector<std::string> builder = {TAVRO_MKSFX_PATH, "--stub", stubUnderTest()};
    // Most users of this fixture change the file's bytes to make a damaged archive, which the integrity record
    // would refuse before the archive is read: the record's own tests make their files with the builder.
    if (std::find(builderOptions.begin(), builderOptions.end(), "--sign") == builderOptions.end())
        builder.push_back("--no-integrity");
    builder.insert(builder.end(), builderOptions.begin(), builderOptions.end());
    builder.insert(builder.end(), {zipPath(), path()});
    mustRun(builder);
}

void Sfx::setBytes(const std::string& bytes) const { writeFile(path(), bytes); }

ProcessResult Sfx::run(const std::vector<std::string>& args, const ProcessOptions& extra) const {
    std::vector<std::string> argv = {path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opt = extra;
    // An empty cwd in extra means workDir(); any other cwd is kept.
    if (opt.cwd.empty()) opt.cwd = workDir();
    return runProcess(argv, opt);
}

Sfx* makeThreeEncryptedEntries() {
    return new Sfx({{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}, {"c.txt", "charlie\n"}}, {"-0", "-P", "secret"});
}

// The last record place the scan reads.
bool stubHasRoomForABlock() { return fs::file_size(stubUnderTest()) < (CONFIG_SCAN_RECORDS - 1) * CONFIG_RECORD_SIZE; }

}  // namespace zipfx
