#include "zip_splitter.h"

#include "outside_program.h"

namespace mksfx {

ZipSplitter::ZipSplitter(const std::string& archive, const std::string& size) {
    // A name that zip could take for an option is given as a path.
    std::string input = archive.starts_with("-") ? "./" + archive : archive;
    runOutsideProgram({{"zip", "-q", "-s", size, input, "--out", lastPartPath()},
                       archive + ": zip -s " + size,
                       "--split needs Info-ZIP zip on PATH"});
}

}  // namespace mksfx
