// Entry names and symbolic-link targets against the file system: an archive of files, directories and
// links whose names and targets are built from path components (".", "..", empty ones, the name of a link
// the user made in the target, absolute starts), extracted with -directories -links -overwrite=all into
// the folder t/ of the working directory. The working directory around it holds a canary file and a
// canary directory, and a folder userland/ that the user's link t/u points to (so writes there are the
// user's own choice, as the README allows). After the run nothing outside t/ and userland/ may differ.
//
// Input: records of a kind byte (bits 0-1: file, directory, link, link; bit 2: the name starts with '/';
// bit 3: the target starts with '/'), a byte whose low 3 bits count the name's components, one byte per
// component (an index into COMPONENTS), and for a link the same for its target (for a file one data byte).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/crc32.h"
#include "sfx_runner.h"

namespace {

constexpr std::array<const char*, 10> COMPONENTS = {"a", "b", "u",      ".",          "..",
                                                    "",  "t", "canary", "canary-dir", "userland"};
constexpr size_t MAX_ENTRIES = 16;
constexpr uint32_t UNIX_FILE = 0100644, UNIX_DIRECTORY = 040755, UNIX_LINK = 0120777;
constexpr uint16_t MADE_ON_UNIX = 3 << 8 | 20;
constexpr char CANARY_TEXT[] = "canary", INSIDE_TEXT[] = "inside";

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "FUZZ FINDING: %s: %s\n", what, detail.c_str());
    std::abort();
}

std::string takePath(FuzzInput& input, bool absolute) {
    std::string path = absolute ? "/" : "";
    const size_t count = input.byte() & 7;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) path += '/';
        path += COMPONENTS[input.byte() % COMPONENTS.size()];
    }
    return path;
}

std::string workDirectory;

void makeFile(const std::string& path, const char* text, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, text, std::strlen(text)) != static_cast<ssize_t>(std::strlen(text)))
        finding("harness cannot write", path);
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

void prepare(const std::string& work) {
    workDirectory = work;
    if (::mkdir((work + "/t").c_str(), 0700) != 0 || ::mkdir((work + "/userland").c_str(), 0700) != 0 ||
        ::mkdir((work + "/canary-dir").c_str(), 0750) != 0 || ::symlink("../userland", (work + "/t/u").c_str()) != 0)
        finding("harness cannot lay out", work);
    makeFile(work + "/canary", CANARY_TEXT, 0640);
    makeFile(work + "/canary-dir/inside", INSIDE_TEXT, 0600);
}

std::vector<std::string> listing(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void expectFile(const std::string& path, const char* text, mode_t mode) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != mode)
        finding("canary changed", path);
    char buffer[32] = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer - 1) : -1;
    if (fd >= 0) ::close(fd);
    if (n != static_cast<ssize_t>(std::strlen(text)) || std::strcmp(buffer, text) != 0) finding("canary changed", path);
}

// Nothing outside t/ and userland/ differs from what prepare laid out.
void checkOutside() {
    const std::string& work = workDirectory;
    if (listing(work) != std::vector<std::string>{"canary", "canary-dir", "t", "userland"})
        finding("written outside the target", work);
    expectFile(work + "/canary", CANARY_TEXT, 0640);
    struct stat st;
    if (::lstat((work + "/canary-dir").c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0750)
        finding("canary directory changed", work + "/canary-dir");
    if (listing(work + "/canary-dir") != std::vector<std::string>{"inside"})
        finding("written into the canary directory", work);
    expectFile(work + "/canary-dir/inside", INSIDE_TEXT, 0600);
    if (::lstat((work + "/userland").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) finding("userland changed", work);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    struct Entry {
        ZipEntryFields fields;
        std::string data;
    };
    std::vector<Entry> entries;
    while (input.restSize() > 0 && entries.size() < MAX_ENTRIES) {
        const uint8_t kind = input.byte();
        Entry entry;
        entry.fields.name = takePath(input, kind & 4);
        if ((kind & 3) == 1) {
            entry.fields.name += '/';
            entry.fields.externalAttributes = UNIX_DIRECTORY << 16 | 0x10;
        } else if ((kind & 3) >= 2) {
            entry.data = takePath(input, kind & 8);
            entry.fields.externalAttributes = UNIX_LINK << 16;
        } else {
            entry.data = std::string(1, static_cast<char>(input.byte()));
            entry.fields.externalAttributes = UNIX_FILE << 16;
        }
        if (entry.fields.name.empty()) continue;
        entry.fields.versionMadeBy = MADE_ON_UNIX;
        entry.fields.versionNeeded = 10;
        entry.fields.dosDateTime = 0x50CF6DAF;
        const auto* bytes = reinterpret_cast<const uint8_t*>(entry.data.data());
        entry.fields.crc = ~crc32Update(bytes, entry.data.size(), 0xFFFFFFFFu);
        entry.fields.compressedSize = entry.fields.size = static_cast<uint32_t>(entry.data.size());
        entries.push_back(entry);
    }
    if (entries.empty()) return 0;
    ZipWriter zip;
    std::vector<uint32_t> offsets;
    for (const Entry& entry : entries) {
        offsets.push_back(zip.fileOffset());
        zip.localHeader(entry.fields);
        zip.raw(entry.data);
    }
    const uint32_t directory = zip.fileOffset();
    for (size_t i = 0; i < entries.size(); ++i) zip.centralHeader(entries[i].fields, offsets[i]);
    zip.endRecord(static_cast<uint16_t>(entries.size()), directory);
    runSfx(zip.bytes.data(), zip.bytes.size(), {"-extract", "-directories", "-links", "-overwrite=all", "t/"}, {}, {},
           prepare);
    checkOutside();
    return 0;
}
