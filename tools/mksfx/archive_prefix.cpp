/*
 * Writes the stub file and then its padding and configuration section, so size() is the sum of
 * both lengths.
 */
#include "archive_prefix.h"

#include "input_file.h"
#include "output_file.h"

namespace mksfx {

std::uint64_t ArchivePrefix::size() const { return stub_.size() + section_.bytes.size(); }

void ArchivePrefix::writeTo(OutputFile& output) const {
    // The stub goes first and whole, so the section starts exactly at stub_.size().
    output.copyFrom(stub_, 0, stub_.size());
    output.write(section_.bytes);
}

}  // namespace mksfx
