// The builder's --list over any file: the end-record search, the central directory, the configuration
// block scan and descrambling, the integrity record's check (item, seal, signature trailer), the authenticity
// record's decoding, the entry lines. Input: one byte of
// choices, then the file; with choice bit 0 set, the two bytes after it say where the file is cut into the
// program file and the last part of a split set beside it (program.zip). A refusal (MksfxError) is a
// normal end; any other exception, a crash or a sanitizer report is a finding.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mksfx_error.h"
#include "sfx_listing.h"

namespace {

std::string sandboxPath;

void removeSandbox() {
    ::unlink((sandboxPath + "/program").c_str());
    ::unlink((sandboxPath + "/program.zip").c_str());
    ::rmdir(sandboxPath.c_str());
}

const std::string& sandbox() {
    if (sandboxPath.empty()) {
        std::string pattern =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tavro-fuzz-list-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        sandboxPath = pattern;
        std::atexit(removeSandbox);
    }
    return sandboxPath;
}

void writeAll(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    ++data, --size;
    const std::string program = sandbox() + "/program", last = sandbox() + "/program.zip";
    ::unlink(last.c_str());
    if ((choice & 1) && size >= 2) {
        size_t cut = (data[0] | data[1] << 8) % (size - 1);
        data += 2, size -= 2;
        writeAll(program, data, cut);
        writeAll(last, data + cut, size - cut);
    } else {
        writeAll(program, data, size);
    }
    static std::FILE* out = std::fopen("/dev/null", "w");
    try {
        mksfx::listSelfExtractor(program, out);
    } catch (const mksfx::MksfxError&) {
    }
    return 0;
}
