// The file the builder makes. It is written under a temporary name beside the target and
// renamed onto it only when complete, so a refusal, a failure or a signal never leaves a partial output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mksfx {

class InputFile;

class OutputFile {
public:
    explicit OutputFile(std::string target);  // throws MksfxError
    ~OutputFile();                            // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    // Copies length bytes of the input from offset. Holes of the input, and blocks of zeros, become holes
    // of the output: a sparse archive makes a sparse output, and no gigabytes of zeros are read or written.
    // `seen`, when given, is shown every byte copied: the data read, or the length of a run of zeros.
    using CopyObserver = std::function<void(std::string_view data, std::uint64_t zeros)>;
    void copyFrom(const InputFile& input, std::uint64_t offset, std::uint64_t length, const CopyObserver& seen = {});
    // Writes over bytes already written, at offset from the file's start (a field filled in afterwards).
    void writeAt(std::uint64_t offset, std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // The name the bytes are written under until commit, for reading them back.
    const std::string& temporaryPath() const { return temporary_; }
    // Gives the file its length when it ends in a hole, so that its last bytes can be read back.
    void settleLength();

    static constexpr unsigned PROGRAM_PERMISSIONS = 0755;

    // Gives the file these permissions less the umask (by default executable) and closes it, still under its
    // temporary name: a split set's parts are all written before any is renamed, without a descriptor each.
    void finish(unsigned permissions = PROGRAM_PERMISSIONS);
    // Finishes the file, unless that was done, and renames it onto the target.
    void commit(unsigned permissions = PROGRAM_PERMISSIONS);

private:
    void skip(std::uint64_t length);  // leaves a hole
    void writeKeepingHoles(std::string_view bytes);

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool committed_ = false;
    bool endsInHole_ = false;  // the file's length must still be set
};

}  // namespace mksfx
