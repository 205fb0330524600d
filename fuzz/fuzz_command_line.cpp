// The command-line walk: option words and their prefixes, sub-options, dates, patterns, the target
// directory and '@' list files, followed by the command on a small well-formed archive. Input: the words,
// one per line; after a NUL byte, the text of the list file "list" (named as "@list").
//
// The words are the user's, who may name any target directory or print device: words and list lines that
// could name a place outside the working directory ("..", or a path from the root after '=' or ',') are
// left out, so that a campaign, which runs as whoever starts it, writes nowhere else.
#include <cstring>

#include "sfx_runner.h"

namespace {

// Three entries, stored, dated 1 January 2000 and 2010: a file, a directory and a file inside it.
std::vector<uint8_t> smallArchive() {
    struct Entry {
        const char* name;
        const char* data;
        uint32_t dosDateTime;
        uint32_t crc;
    };
    const Entry entries[] = {
        {"a.txt", "hello\n", 0x28210000, 0x363a3020}, {"dir/", "", 0x3C210000, 0}, {"dir/b.dat", "", 0x3C210000, 0}};
    ZipWriter zip;
    ZipEntryFields fields[3];
    uint32_t offsets[3];
    for (int i = 0; i < 3; ++i) {
        const Entry& e = entries[i];
        ZipEntryFields& f = fields[i];
        f.versionMadeBy = 0x0314;  // made on Unix
        f.versionNeeded = 10;
        f.dosDateTime = e.dosDateTime;
        f.crc = e.crc;
        f.compressedSize = f.size = static_cast<uint32_t>(std::strlen(e.data));
        f.externalAttributes = e.name[std::strlen(e.name) - 1] == '/' ? 0x41ED0010u : 0x81A40020u;
        f.name = e.name;
        offsets[i] = zip.fileOffset();
        zip.localHeader(f);
        zip.raw(e.data);
    }
    const uint32_t directoryOffset = zip.fileOffset();
    for (int i = 0; i < 3; ++i) zip.centralHeader(fields[i], offsets[i]);
    zip.endRecord(3, directoryOffset);
    return zip.bytes;
}

bool staysInside(const std::string& word) {
    if (word.find("..") != std::string::npos) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if ((word[i] == '/' || word[i] == '\\') && (i == 0 || word[i - 1] == '=' || word[i - 1] == ',')) return false;
    return true;
}

std::string linesInside(const std::string& text) {
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (staysInside(line)) kept += line;
        start += line.size();
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> archive = smallArchive();
    const char* text = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(text, '\0', size));
    const size_t wordsSize = nul ? static_cast<size_t>(nul - text) : size;
    std::vector<std::string> words;
    for (size_t start = 0; start <= wordsSize && words.size() < 64;) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', wordsSize - start));
        size_t length = end ? static_cast<size_t>(end - (text + start)) : wordsSize - start;
        std::string word(text + start, length);
        if ((length != 0 || end) && staysInside(word)) words.push_back(word);
        start += length + 1;
    }
    SandboxFiles files;
    if (nul) files.emplace_back("list", linesInside(std::string(nul + 1, size - wordsSize - 1)));
    runSfx(archive.data(), archive.size(), words, files);
    return 0;
}
