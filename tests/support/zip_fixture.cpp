#include "support/zip_fixture.h"

#include "support/stub_under_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zipfx {

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
    return value;
}

void putLe(std::string& bytes, std::size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::size_t Layout::entry(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    throw std::runtime_error("no entry " + name);
}

std::size_t Layout::dataOffset(const std::string& bytes, std::size_t index) const {
    std::size_t at = local.at(index);
    return at + LOC_NAME + le(bytes, at + LOC_NAME_LENGTH, 2) + le(bytes, at + LOC_EXTRA_LENGTH, 2);
}

Layout parse(const std::string& bytes) {
    Layout layout;
    std::string endSignature(SIGNATURE_SIZE, '\0');
    putLe(endSignature, 0, SIGNATURE_SIZE, zipSignature(END_RECORD_KIND));
    std::size_t at = bytes.rfind(endSignature);
    if (at == std::string::npos) throw std::runtime_error("no end record");
    layout.endRecord = at;
    std::size_t pos = le(bytes, at + END_DIR_OFFSET, 4);
    for (std::uint32_t i = 0; i < le(bytes, at + END_ENTRIES, 2); ++i) {
        if (le(bytes, pos, SIGNATURE_SIZE) != zipSignature(CENTRAL_HEADER_KIND)) throw std::runtime_error("no central header");
        layout.central.push_back(pos);
        layout.local.push_back(le(bytes, pos + CEN_LOCAL_OFFSET, 4));
        layout.names.push_back(bytes.substr(pos + CEN_NAME, le(bytes, pos + CEN_NAME_LENGTH, 2)));
        pos += CEN_NAME + le(bytes, pos + CEN_NAME_LENGTH, 2) + le(bytes, pos + CEN_EXTRA_LENGTH, 2) +
               le(bytes, pos + CEN_COMMENT_LENGTH, 2);
    }
    return layout;
}

void mustRun(const std::vector<std::string>& argv, const ProcessOptions& opt) {
    ProcessResult r = runProcess(argv, opt);
    if (r.exitStatus != 0) throw std::runtime_error(argv.at(0) + " failed: " + r.out + r.err);
}

Sfx::Sfx(const std::vector<Member>& members, const std::vector<std::string>& zipArgs, const std::string& zipInput) {
    fs::create_directories(dir_.file("src"));
    fs::create_directories(workDir());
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
        if (!m.touchDate.empty()) mustRun({"touch", "-d", m.touchDate, path});
        argv.push_back(m.name);
    }
    ProcessOptions opt{.cwd = dir_.file("src")};
    opt.stdinData = zipInput;
    mustRun(argv, opt);
    mustRun({TAVRO_MKSFX_PATH, "--stub", stubUnderTest(), zipPath(), path()});
}

void Sfx::setBytes(const std::string& bytes) const { writeFile(path(), bytes); }

ProcessResult Sfx::run(const std::vector<std::string>& args, const ProcessOptions& extra) const {
    std::vector<std::string> argv = {path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opt = extra;
    if (opt.cwd.empty()) opt.cwd = workDir();
    return runProcess(argv, opt);
}

Sfx* makeThreeEncryptedEntries() {
    return new Sfx({{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}, {"c.txt", "charlie\n"}}, {"-0", "-P", "secret"});
}

bool stubHasRoomForABlock() { return fs::file_size(stubUnderTest()) < 1199988; }

}  // namespace zipfx
