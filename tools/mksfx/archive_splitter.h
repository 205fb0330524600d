// Cuts a whole archive into a self-extracting split set: part 1 is OUTPUT (the stub, the configuration
// block, the split marker and the archive's first bytes), the later parts go beside it under the names the
// stub looks for, and no part is larger than the size asked for.
#pragma once

#include "part_size.h"

#include <string>

namespace mksfx {

class ArchivePrefix;
class InputFile;
class Sealing;
struct ZipLayout;

// Whether the archive fits one part behind the prefix, so that no set is needed.
bool fitsOnePart(const ZipLayout& layout, const ArchivePrefix& prefix, const Sealing& sealing, const PartSize& size);

// Writes the set from the archive read into `layout`. A local header is never cut by a part's end (it goes
// whole to the next part); entry data runs on from part to part. The central directory and the end records
// go whole into the last part, which the stub reads them from. Throws MksfxError, leaving no part behind,
// when part 1 cannot hold the prefix and the first local header, when a local header or the directory with
// the end records is larger than a part, when the set would have more than 65,535 parts, or when a part
// would replace the archive.
void writeSplitArchive(const InputFile& archive, ZipLayout& layout, const ArchivePrefix& prefix, const Sealing& sealing,
                       const PartSize& size, const std::string& output);

}  // namespace mksfx
