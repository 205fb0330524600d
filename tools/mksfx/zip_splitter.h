// Cuts a whole archive into a split set with Info-ZIP zip -s, in a scratch directory that goes with it.
#pragma once

#include "scratch_directory.h"

#include <string>

namespace mksfx {

class ZipSplitter {
public:
    // Runs zip -s SIZE on the archive, writing the set into a new scratch directory; throws MksfxError
    // when zip cannot be run or refuses.
    ZipSplitter(const std::string& archive, const std::string& size);
    ZipSplitter(const ZipSplitter&) = delete;
    ZipSplitter& operator=(const ZipSplitter&) = delete;

    // The set's last part; when the archive fits one part, the whole archive.
    std::string lastPartPath() const { return scratch_.file("set.zip"); }

private:
    ScratchDirectory scratch_;  // removed with the set in it
};

}  // namespace mksfx
