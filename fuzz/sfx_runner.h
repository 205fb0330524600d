#pragma once
// Runs the whole self-extracting program, in this process, on an archive that a fuzz target builds:
// the archive is written behind a stand-in for the stub into a sandbox directory of this process's own,
// the program is started with the given options and works inside the sandbox, and its end (any error
// included) returns here. Every run starts from fresh process state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes in front of the archive where the stub's program image would be. Seed archives are made with
// their offsets moved by this much, as the builder moves them for a real stub.
constexpr size_t STUB_STAND_IN_SIZE = 4096;

using SandboxFiles = std::vector<std::pair<std::string, std::string>>;

// The parts of a split set after the first, which goes behind the stand-in for the stub: the middle parts
// and the last one, in order.
using LaterParts = std::vector<std::vector<uint8_t>>;

// The exit status the program ended with. Files (name, content), list files for instance, are written into
// the working directory first; later parts of a split set are written beside the program file under the
// names the program looks for ("program.z02" ..., "program.zip") and removed after the run. Aborts (a
// finding) when the program wrote anything outside its working directory, changed the program file or a
// part, or ended with a status that no message of the catalogue gives. prepare, when given, is called with
// the working directory's path once the files are in, to lay out more there (folders, links).
using PrepareWork = void (*)(const std::string& work);
int runSfx(const uint8_t* archive, size_t size, const std::vector<std::string>& options, const SandboxFiles& files = {},
           const LaterParts& laterParts = {}, PrepareWork prepare = nullptr);

// A split set cut out of a fuzz input that begins with the split marker "PK\x07\x08": then comes a byte
// giving the number of parts (2 to 8: 2 + byte % 7), the lengths of all but the last part (32 bits each,
// cut to what is left), and the bytes of the set, which the parts take in turn (the first part begins with
// the marker again, as a first part does). False when the input is no split set.
bool cutSplitSet(const uint8_t* data, size_t size, std::vector<uint8_t>& firstPart, LaterParts& laterParts);

// The fields of one entry, as both of its headers state them.
struct ZipEntryFields {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDateTime = 0;  // time in the low half, date in the high
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    std::string name;
};

// A writer for the targets that wrap fuzz bytes into a well-formed archive; the records are laid out
// by the program's own record layout.
struct ZipWriter {
    std::vector<uint8_t> bytes;
    void raw(const uint8_t* data, size_t size);
    void raw(const std::string& text) { raw(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    // A local header and its name; the entry's data is for the caller to add.
    void localHeader(const ZipEntryFields& entry);
    // A central header and its name, for the entry whose local header starts at localOffset.
    void centralHeader(const ZipEntryFields& entry, uint32_t localOffset);
    // The end record of a one-disk archive whose directory of `entries` headers starts at directoryOffset
    // and ends here.
    void endRecord(uint16_t entries, uint32_t directoryOffset);
    // Offsets the archive stores are positions in the program file, behind the stub.
    uint32_t fileOffset() const { return static_cast<uint32_t>(STUB_STAND_IN_SIZE + bytes.size()); }
};

// Takes bytes from the front of a fuzz input.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return size_ ? (--size_, *data_++) : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
    const uint8_t* rest() const { return data_; }
    size_t restSize() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};
