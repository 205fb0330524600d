#include "sfx_writer.h"

#include "config_block.h"
#include "input_file.h"
#include "mksfx_error.h"
#include "offset_shift.h"
#include "output_file.h"
#include "zip_layout.h"

namespace mksfx {

void writeSelfExtractor(const SfxRequest& request) {
    InputFile stub(request.stubPath);
    InputFile archive(request.archivePath);
    ZipLayout layout = readZipLayout(archive);
    if (!request.authenticity.text.empty()) markForAuthenticity(layout, request.authenticity, archive.path());

    // Checked before anything is written, so that even a huge stub costs nothing to refuse.
    const std::string configBytes = configSection(request.config, stub.size());
    std::uint64_t prefixSize = stub.size() + configBytes.size();
    if (prefixSize + layout.archiveSize >= OUTPUT_SIZE_LIMIT)
        throw MksfxError(request.outputPath + ": the self-extracting file would be 4 GiB or larger");
    std::uint64_t unchangedSize = layout.directoryOffset;
    shiftOffsets(layout, static_cast<std::uint32_t>(prefixSize));

    OutputFile output(request.outputPath);
    output.copyFrom(stub, 0, stub.size());
    output.write(configBytes);
    // Entries are copied as they are; only the directory and the end record hold offsets.
    output.copyFrom(archive, 0, unchangedSize);
    output.write(layout.tail);
    output.commit();
}

} // namespace mksfx
