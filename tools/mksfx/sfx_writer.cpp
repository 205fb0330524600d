#include "sfx_writer.h"

#include "archive_prefix.h"
#include "archive_splitter.h"
#include "config_block.h"
#include "input_file.h"
#include "integrity_seal.h"
#include "mksfx_error.h"
#include "offset_shift.h"
#include "output_file.h"
#include "scratch_directory.h"
#include "split_set.h"
#include "zip_layout.h"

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

// Cutting a part of a split set again would take the other parts too; the set goes in by its last part,
// without --split, as it is.
void refuseSplitOfASplitSet(const InputFile& archive, const LocatedEnd& end) {
    const EndRecordFacts facts = readEndRecords(archive, end);
    if (facts.disk != 0 || facts.directoryDisk != 0)
        throw MksfxError(archive.path() +
                         ": --split takes a whole archive, and this one is part of a split set "
                         "(give its last part without --split)");
}

// The archive form; the folder form comes here with the archive it packed.
void writeArchiveSelfExtractor(const SfxRequest& request, const Sealing& sealing) {
    InputFile stub(request.stubPath);
    // Checked before anything is written, so that even a huge stub costs nothing to refuse.
    ArchivePrefix prefix(stub, configSection(request.config, stub.size(), sealing.itemSize()));
    sealing.checkRoom(prefix, request.outputPath);
    InputFile archive(request.archivePath);
    const std::optional<LocatedEnd> end = locateEndRecords(archive);
    if (!end) throw MksfxError(archive.path() + ": not a ZIP archive (no end record found)");
    const bool split = request.split.bytes != 0;
    if (split) refuseSplitOfASplitSet(archive, *end);
    if (isSplitSet(*end)) {
        if (!request.authenticity.text.empty())
            throw MksfxError(archive.path() + ": authenticity marks are not made for split sets made by zip -s");
        writeSplitSelfExtractor(archive, *end, prefix, sealing, request.outputPath);
        return;
    }
    ZipLayout layout = readZipLayout(archive, *end);
    // The marks touch the directory alone, and nothing in them depends on where the entries stand.
    if (!request.authenticity.text.empty()) markForAuthenticity(layout, request.authenticity, archive.path());
    if (split && !fitsOnePart(layout, prefix, sealing, request.split)) {
        writeSplitArchive(archive, layout, prefix, sealing, request.split, request.outputPath);
        return;
    }

    // Entries are copied as they are; only the directory and the end records hold offsets.
    std::uint64_t unchangedSize = layout.directoryOffset;
    shiftOffsets(layout, prefix.size(), archive.path());
    sealing.reserveTail(layout.endRecords, prefix, request.outputPath);

    OutputFile output(request.outputPath);
    prefix.writeTo(output);
    output.copyFrom(archive, 0, unchangedSize);
    output.write(layout.directory);
    output.write(layout.endRecords.bytes);
    sealing.seal(prefix, {&output});
    output.commit();
}

}  // namespace

void writeSelfExtractor(const SfxRequest& request) {
    // The key first: its password is asked for before any packing.
    const Sealing sealing = request.integrity ? Sealing(request.signing, request.outputPath) : Sealing();
    if (!request.packFolder) {
        writeArchiveSelfExtractor(request, sealing);
        return;
    }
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
    writeArchiveSelfExtractor(packed, sealing);
}

}  // namespace mksfx
