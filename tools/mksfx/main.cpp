// tavro-mksfx: makes a self-extracting file from the stub and a ZIP archive or a folder.
#include "config_block.h"
#include "mksfx_error.h"
#include "option_value.h"
#include "signal_cleanup.h"
#include "sfx_listing.h"
#include "sfx_writer.h"
#include "stub_path.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: tavro-mksfx [--small | --stub FILE] [--split SIZE] [folder options] "
                              "[configuration options] [authenticity options] ARCHIVE.zip|FOLDER OUTPUT";
constexpr const char* STUB_HELP =
    "the stub that goes in front of the archive:\n"
    "  (default)         tavro-sfx-static, the portable stub: linked statically, it runs on any x86-64 Linux\n"
    "  --small           tavro-sfx, the small stub: needs glibc 2.34 or newer on the machine that runs the file\n"
    "  --stub FILE       any other stub (example: --stub build/tavro-sfx)\n";
constexpr const char* OPTIONS_HELP =
    "  --list FILE       show what a self-extracting file holds: the stub's version, the configuration block,\n"
    "                    the split parts, the authenticity texts, the entries and totals (example: --list app-setup)\n"
    "  --split SIZE      cut the archive into a split set of parts of SIZE (as zip -s takes it, e.g. 64k, 50m)\n"
    "                    with zip -s: OUTPUT, then OUTPUT.z02 ... and OUTPUT.zip beside it. An ARCHIVE that is\n"
    "                    the last part of a zip -s set (NAME.zip beside NAME.z01 ...) makes such a set too.\n";
constexpr const char* FOLDER_OPTIONS_HELP =
    "a FOLDER is packed itself: its files and directories, sorted by name, with their permissions and times\n"
    "(example: tavro-mksfx --run '%0install.sh' app/ app-setup)\n"
    "  --level N         deflate level 0 to 9 (default 6; 0 stores; example: --level 9)\n"
    "  --follow          pack what symbolic links point to (without it, a link is refused; example: --follow)\n"
    "  --links           pack symbolic links as links, made again by a run with -links (example: --links)\n"
    "  --mtime SECONDS   every entry's time, in seconds since 1970 UTC (default: $SOURCE_DATE_EPOCH when set,\n"
    "                    else each file's own; example: --mtime 1700000000)\n"
    "  --threads N       compress on N threads (default: every core for folders of 4 MiB or more); the output\n"
    "                    is the same whatever N (example: --threads 1)\n"
    "  --quiet           no progress line (it is shown only when standard error is a terminal; example: --quiet)\n";
constexpr const char* AUTHENTICITY_OPTIONS_HELP =
    "authenticity marks (every entry is marked and one record is added to the central directory):\n"
    "  --authenticity TEXT         the text shown when the archive verifies (example: 'ACME Tools 4.2')\n"
    "  --authenticity-note TEXT    a second text shown after it\n"
    "  --serial N                  the serial number, 0 to 4294967295 (default: derived from the directory)\n";
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

using mksfx::UsageError;

template <typename Number>
Number parseNumber(const std::string& text, Number least, Number most, const char* refusal) {
    Number value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw UsageError{refusal};
    return value;
}

std::uint32_t parseSerial(const std::string& text) {
    return parseNumber<std::uint32_t>(text, 0, UINT32_MAX, "--serial needs a number from 0 to 4294967295");
}

constexpr std::int64_t MAX_MTIME = 0xFFFFFFFFll; // the Unix time block holds 32 bits
constexpr unsigned MAX_THREADS = 256;

bool isDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mksfx::SfxRequest parseArguments(int argc, char** argv) {
    mksfx::SfxRequest request;
    std::vector<std::string> operands;
    bool optionsEnd = false;
    bool noteGiven = false;
    bool small = false;
    bool folderOptionGiven = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--stub") {
            if (++i == argc) throw UsageError{"--stub needs a file name"};
            request.stubPath = argv[i];
        } else if (arg.starts_with("--stub=") && arg.size() > 7) {
            request.stubPath = arg.substr(7);
        } else if (arg == "--small") {
            small = true;
        } else if (std::string value; mksfx::optionValue(argc, argv, i, "--split", value)) {
            if (value.empty()) throw UsageError{"--split needs a part size"};
            request.splitSize = value;
        } else if (mksfx::optionValue(argc, argv, i, "--authenticity", value)) {
            if (value.empty()) throw UsageError{"--authenticity needs a text that is not empty"};
            request.authenticity.text = value;
        } else if (mksfx::optionValue(argc, argv, i, "--authenticity-note", value)) {
            request.authenticity.note = value;
            noteGiven = true;
        } else if (mksfx::optionValue(argc, argv, i, "--serial", value)) {
            request.authenticity.serial = parseSerial(value);
        } else if (mksfx::optionValue(argc, argv, i, "--level", value)) {
            request.folderOptions.level = parseNumber(value, 0, mksfx::MAX_LEVEL, "--level needs a number from 0 to 9");
            folderOptionGiven = true;
        } else if (mksfx::optionValue(argc, argv, i, "--mtime", value)) {
            request.folderOptions.scan.mtime =
                parseNumber<std::int64_t>(value, 0, MAX_MTIME, "--mtime needs seconds from 0 to 4294967295");
            folderOptionGiven = true;
        } else if (mksfx::optionValue(argc, argv, i, "--threads", value)) {
            request.folderOptions.threads = parseNumber(value, 1u, MAX_THREADS, "--threads needs a number from 1 to 256");
            folderOptionGiven = true;
        } else if (arg == "--follow") {
            request.folderOptions.scan.follow = true;
            folderOptionGiven = true;
        } else if (arg == "--links") {
            request.folderOptions.scan.links = true;
            folderOptionGiven = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (!mksfx::takeConfigOption(argc, argv, i, request.config)) {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    if (request.authenticity.text.empty() && (noteGiven || request.authenticity.serial))
        throw UsageError{"--authenticity-note and --serial belong to --authenticity"};
    if (operands.size() != 2) throw UsageError{"expected an archive or a folder, and an output file"};
    request.archivePath = operands[0];
    request.outputPath = operands[1];
    request.packFolder = isDirectory(request.archivePath);
    if (folderOptionGiven && !request.packFolder)
        throw UsageError{"--level, --mtime, --threads, --follow and --links belong to packing a folder"};
    if (request.folderOptions.scan.follow && request.folderOptions.scan.links)
        throw UsageError{"--follow and --links ask for links twice"};
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
        request.packFolder && epoch && *epoch && !request.folderOptions.scan.mtime)
        request.folderOptions.scan.mtime = parseNumber<std::int64_t>(
            epoch, 0, MAX_MTIME, "SOURCE_DATE_EPOCH needs seconds from 0 to 4294967295");
    request.folderOptions.progress = !quiet && ::isatty(STDERR_FILENO);
    if (small && !request.stubPath.empty()) throw UsageError{"--small and --stub choose the stub twice"};
    if (request.stubPath.empty())
        request.stubPath = mksfx::defaultStubPath(small ? mksfx::StubChoice::Small : mksfx::StubChoice::Portable);
    return request;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::printf("%s\n%s%s%s%s%s", USAGE, STUB_HELP, OPTIONS_HELP, FOLDER_OPTIONS_HELP, mksfx::CONFIG_OPTIONS_HELP,
                    AUTHENTICITY_OPTIONS_HELP);
        return 0;
    }
    try {
        mksfx::startSignalCleanup();
        if (argc == 3 && std::string_view(argv[1]) == "--list") {
            mksfx::listSelfExtractor(argv[2], stdout);
            return 0;
        }
        if (argc >= 2 && std::string_view(argv[1]).starts_with("--list"))
            throw UsageError{"--list takes one file and no other option"};
        mksfx::writeSelfExtractor(parseArguments(argc, argv));
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tavro-mksfx: %s (%s)\n", e.message.c_str(), USAGE);
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-mksfx: %s\n", e.what());
        return EXIT_REFUSED;
    }
}
