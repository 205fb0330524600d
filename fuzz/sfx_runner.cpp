#include "sfx_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/program_driver.h"
#include "format/zip_format.h"
#include "platform/fuzz_hooks.h"

using namespace zip_format;

namespace {

constexpr char PROGRAM_NAME[] = "program";
constexpr char WORK_NAME[] = "work";
constexpr size_t ELF_SECTION_HEADER_SIZE = 64;
constexpr size_t MAX_PARTS = 8;

// The names the program looks for a split set's later parts under: "program.z02" ..., "program.zip".
std::string laterPartName(size_t index, size_t count) {
    if (index + 1 == count) return std::string(PROGRAM_NAME) + ".zip";
    char number[8];
    std::snprintf(number, sizeof number, ".z%02zu", index + 2);
    return PROGRAM_NAME + std::string(number);
}

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "FUZZ FINDING: %s: %s\n", what, detail.c_str());
    std::abort();
}

void writeFile(const std::string& path, const uint8_t* prefix, size_t prefixSize, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) finding("harness cannot write", path);
    for (const auto& [p, n] : {std::pair{prefix, prefixSize}, std::pair{data, size}}) {
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd, p + done, n - done);
            if (w <= 0) finding("harness cannot write", path);
            done += static_cast<size_t>(w);
        }
    }
    ::close(fd);
}

// Removes a tree whatever modes the program gave its files and directories.
void removeTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                removeTree(path + "/" + e->d_name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

struct Sandbox {
    std::string root, program, work;
    int startDirectory =
        ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // the harness's own, given back after each run
    std::vector<uint8_t> stub;

    Sandbox() {
        const char* base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/tavro-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) finding("harness cannot make its sandbox", pattern);
        root = pattern;
        program = root + "/" + PROGRAM_NAME;
        work = root + "/" + WORK_NAME;
        // The stand-in for the stub: an ELF header whose one section header ends the image where the archive
        // (or the first part of a split set) begins; nothing else, as far as the archive is concerned.
        stub.assign(STUB_STAND_IN_SIZE, 0);
        std::memcpy(stub.data(),
                    "\x7f"
                    "ELF\x02\x01\x01",
                    7);
        const uint64_t sectionTable = STUB_STAND_IN_SIZE - ELF_SECTION_HEADER_SIZE;
        std::memcpy(stub.data() + 0x28, &sectionTable, sizeof sectionTable);
        stub[0x3A] = ELF_SECTION_HEADER_SIZE;
        stub[0x3C] = 1;
        // The program asks nothing of a terminal and writes nothing to the harness's output.
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Sandbox() { removeTree(root); }

    // Anything but the program file, its parts and the working directory was written outside the working
    // directory.
    void checkNothingEscaped(size_t programSize, const LaterParts& parts) const {
        struct stat st;
        if (::stat(program.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != programSize)
            finding("the program file was changed", program);
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string part = root + "/" + laterPartName(i, parts.size());
            if (::stat(part.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != parts[i].size())
                finding("a part was changed", part);
        }
        DIR* dir = ::opendir(root.c_str());
        if (!dir) finding("sandbox gone", root);
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
                std::strcmp(e->d_name, PROGRAM_NAME) == 0 || std::strcmp(e->d_name, WORK_NAME) == 0)
                continue;
            std::string name = e->d_name;
            bool part = false;
            for (size_t i = 0; i < parts.size(); ++i) part = part || name == laterPartName(i, parts.size());
            if (part) continue;
            ::closedir(dir);
            finding("written outside the target", name);
        }
        ::closedir(dir);
    }
};

Sandbox& sandbox() {
    static Sandbox box;
    return box;
}

bool isCatalogueStatus(int status) {
    if (status == 0 || status == 1 || status == 52 || status == 255) return true;  // 52: -version=minor
    if (status >= 299 && status <= 303) return true;                               // Z150 to Z154
    // The program after extraction could not be started (a fuzzing run starts none): 126, or 127 when no
    // file or opener was found, as shells give them, reported by the run's own line.
    if (status == 126 || status == 127) return true;
    // The numbered errors, some of which (E23, E101, E103) have an empty text.
    return (status >= 2 && status <= 31) || (status >= 100 && status <= 108);
}

// Little-endian fields into a record's fixed bytes.
void put16(uint8_t* record, size_t at, uint32_t value) {
    record[at] = static_cast<uint8_t>(value);
    record[at + 1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* record, size_t at, uint32_t value) {
    put16(record, at, value & 0xFFFF);
    put16(record, at + 2, value >> 16);
}

// The fields both headers hold, in the same order: at the local header's offsets in a local header, two
// bytes further on (behind "version made by") in a central header.
constexpr size_t CENTRAL_SHIFT = CEN_VERSION_NEEDED - LOC_VERSION_NEEDED;
static_assert(CEN_FLAGS - LOC_FLAGS == CENTRAL_SHIFT && CEN_METHOD - LOC_METHOD == CENTRAL_SHIFT &&
              CEN_TIME - LOC_TIME == CENTRAL_SHIFT && CEN_CRC - LOC_CRC == CENTRAL_SHIFT &&
              CEN_COMPRESSED - LOC_COMPRESSED == CENTRAL_SHIFT &&
              CEN_UNCOMPRESSED - LOC_UNCOMPRESSED == CENTRAL_SHIFT &&
              CEN_NAME_LENGTH - LOC_NAME_LENGTH == CENTRAL_SHIFT);

void putSharedFields(uint8_t* record, size_t shift, const ZipEntryFields& entry) {
    put16(record, LOC_VERSION_NEEDED + shift, entry.versionNeeded);
    put16(record, LOC_FLAGS + shift, entry.flags);
    put16(record, LOC_METHOD + shift, entry.method);
    put32(record, LOC_TIME + shift, entry.dosDateTime);
    put32(record, LOC_CRC + shift, entry.crc);
    put32(record, LOC_COMPRESSED + shift, entry.compressedSize);
    put32(record, LOC_UNCOMPRESSED + shift, entry.size);
    put16(record, LOC_NAME_LENGTH + shift, static_cast<uint32_t>(entry.name.size()));
}

}  // namespace

void ZipWriter::raw(const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }

void ZipWriter::localHeader(const ZipEntryFields& entry) {
    uint8_t record[LOCAL_HEADER_SIZE] = {};
    put32(record, 0, zipSignature(LOCAL_HEADER_KIND));
    putSharedFields(record, 0, entry);
    raw(record, sizeof record);
    raw(entry.name);
}

void ZipWriter::centralHeader(const ZipEntryFields& entry, uint32_t localOffset) {
    uint8_t record[CENTRAL_HEADER_SIZE] = {};
    put32(record, 0, zipSignature(CENTRAL_HEADER_KIND));
    put16(record, CEN_MADE_BY, entry.versionMadeBy);
    putSharedFields(record, CENTRAL_SHIFT, entry);
    put16(record, CEN_INTERNAL, entry.internalAttributes);
    put32(record, CEN_EXTERNAL, entry.externalAttributes);
    put32(record, CEN_LOCAL_OFFSET, localOffset);
    raw(record, sizeof record);
    raw(entry.name);
}

void ZipWriter::endRecord(uint16_t entries, uint32_t directoryOffset) {
    uint8_t record[END_RECORD_SIZE] = {};
    put32(record, 0, zipSignature(END_RECORD_KIND));
    put16(record, END_DISK_ENTRIES, entries);
    put16(record, END_ENTRIES, entries);
    put32(record, END_DIR_SIZE, fileOffset() - directoryOffset);
    put32(record, END_DIR_OFFSET, directoryOffset);
    raw(record, sizeof record);
}

bool cutSplitSet(const uint8_t* data, size_t size, std::vector<uint8_t>& firstPart, LaterParts& laterParts) {
    static const uint8_t MARKER[4] = {'P', 'K', 7, 8};
    if (size < sizeof MARKER || std::memcmp(data, MARKER, sizeof MARKER) != 0) return false;
    FuzzInput input(data + sizeof MARKER, size - sizeof MARKER);
    const size_t count = 2 + input.byte() % (MAX_PARTS - 1);
    size_t lengths[MAX_PARTS];
    for (size_t i = 0; i + 1 < count; ++i) lengths[i] = input.u32();
    const uint8_t* set = input.rest();
    size_t left = input.restSize();
    laterParts.assign(count - 1, {});
    for (size_t i = 0; i < count; ++i) {
        size_t length = i + 1 == count || lengths[i] > left ? left : lengths[i];
        std::vector<uint8_t>& part = i == 0 ? firstPart : laterParts[i - 1];
        part.assign(set, set + length);
        set += length;
        left -= length;
    }
    return true;
}

int runSfx(const uint8_t* archive, size_t size, const std::vector<std::string>& options, const SandboxFiles& files,
           const LaterParts& laterParts, PrepareWork prepare) {
    Sandbox& box = sandbox();
    writeFile(box.program, box.stub.data(), box.stub.size(), archive, size);
    for (size_t i = 0; i < laterParts.size(); ++i)
        writeFile(box.root + "/" + laterPartName(i, laterParts.size()), nullptr, 0, laterParts[i].data(),
                  laterParts[i].size());
    removeTree(box.work);
    if (::mkdir(box.work.c_str(), 0700) != 0 || ::chdir(box.work.c_str()) != 0)
        finding("harness cannot enter", box.work);
    for (const auto& [name, text] : files)
        writeFile(box.work + "/" + name, nullptr, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (prepare) prepare(box.work);

    std::vector<std::string> words;
    words.push_back(box.program);
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    fuzzSetModuleFileName(box.program.c_str());
    resetProgramState();
    int status = -1;
    try {
        runProgram(static_cast<int>(words.size()), argv.data());
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    fuzzRunExitFunctions();
    if (::fchdir(box.startDirectory) != 0) finding("harness cannot leave", box.work);
    box.checkNothingEscaped(box.stub.size() + size, laterParts);
    // A part left behind would make the next input's program file look like a part of a set.
    for (size_t i = 0; i < laterParts.size(); ++i)
        ::unlink((box.root + "/" + laterPartName(i, laterParts.size())).c_str());
    if (!isCatalogueStatus(status)) finding("exit status from no message", std::to_string(status));
    return status;
}
