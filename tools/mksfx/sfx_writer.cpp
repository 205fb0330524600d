#include "sfx_writer.h"

#include "archive_prefix.h"
#include "config_block.h"
#include "input_file.h"
#include "mksfx_error.h"
#include "offset_shift.h"
#include "output_file.h"
#include "scratch_directory.h"
#include "split_set.h"
#include "zip_layout.h"
#include "zip_splitter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace mksfx {

namespace {

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) throw MksfxError(path + ": " + std::strerror(errno));
    return resolved;
}

// The output (and with it its temporary file and, for a split set, its parts) must not land in the folder
// being packed: a second run would pack the first one's output.
void refuseOutputInside(const std::string& folder, const std::string& output) {
    std::size_t slash = output.rfind('/');
    std::string outputDirectory = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    std::string inside = realPath(outputDirectory) + "/";
    std::string root = realPath(folder);
    if (root != "/") root += "/";
    if (inside.starts_with(root)) throw MksfxError(output + ": the output would be inside the folder being packed");
}

// zip -s cannot cut a part of a split set: it asks for the other parts on its empty input, again and again.
// The set itself, given by its last part without --split, is made into a self-extracting set as it is.
void refuseSplitOfASplitSet(const InputFile& archive) {
    const std::optional<LocatedEnd> end = locateEndRecords(archive);
    if (!end) throw MksfxError(archive.path() + ": not a ZIP archive (no end record found)");
    const EndRecordFacts facts = readEndRecords(archive, *end);
    if (facts.disk != 0 || facts.directoryDisk != 0)
        throw MksfxError(archive.path() +
                         ": --split takes a whole archive, and this one is part of a split set "
                         "(give its last part without --split)");
}

}  // namespace

void writeSelfExtractor(const SfxRequest& request) {
    if (request.packFolder) {
        refuseOutputInside(request.archivePath, request.outputPath);
        ScratchDirectory scratch;
        SfxRequest packed = request;
        packed.packFolder = false;
        packed.archivePath = scratch.file("folder.zip");
        // The target and the room for the block are checked first, so that a refusal costs no packing.
        std::string target;
        if (request.installer.wanted) {
            target = installerTarget(request.archivePath, request.installer.target);
            if (const std::uint64_t size = InputFile(request.stubPath).size(); !stubHasRoomForBlock(size))
                throw MksfxError(request.stubPath + ": the stub is " + std::to_string(size) +
                                 " bytes, too long for the configuration block that holds a folder's default "
                                 "options (--no-default-options stores none)");
        }
        const FolderSummary summary = packFolder(request.archivePath, request.folderOptions, packed.archivePath);
        if (request.installer.wanted) setConfigDefaultOptions(packed.config, installerWords(target, summary));
        writeSelfExtractor(packed);
        return;
    }
    InputFile stub(request.stubPath);
    // Checked before anything is written, so that even a huge stub costs nothing to refuse.
    ArchivePrefix prefix(stub, configSection(request.config, stub.size()));
    // --split: zip -s cuts the archive into a set in a scratch directory, which is read from there.
    std::optional<InputFile> source;
    std::optional<ZipSplitter> splitter;
    if (!request.splitSize.empty()) {
        source.emplace(request.archivePath);
        refuseSplitOfASplitSet(*source);
        splitter.emplace(request.archivePath, request.splitSize);
    }
    InputFile archive(splitter ? splitter->lastPartPath() : request.archivePath);
    const std::optional<LocatedEnd> end = locateEndRecords(archive);
    if (!end) throw MksfxError(archive.path() + ": not a ZIP archive (no end record found)");
    if (isSplitSet(*end)) {
        if (!request.authenticity.text.empty())
            throw MksfxError(archive.path() + ": authenticity marks are not made for split sets");
        writeSplitSelfExtractor(archive, *end, prefix, request.outputPath, source ? &*source : nullptr);
        return;
    }
    ZipLayout layout = readZipLayout(archive, *end);
    if (!request.authenticity.text.empty()) markForAuthenticity(layout, request.authenticity, archive.path());

    // Entries are copied as they are; only the directory and the end records hold offsets.
    std::uint64_t unchangedSize = layout.directoryOffset;
    shiftOffsets(layout, prefix.size(), archive.path());

    OutputFile output(request.outputPath);
    prefix.writeTo(output);
    output.copyFrom(archive, 0, unchangedSize);
    output.write(layout.directory);
    output.write(layout.endRecords.bytes);
    output.commit();
}

}  // namespace mksfx
