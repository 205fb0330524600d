// tavro-mksfx: makes a self-extracting file from the stub and a ZIP archive.
#include "config_block.h"
#include "mksfx_error.h"
#include "option_value.h"
#include "sfx_writer.h"
#include "stub_path.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: tavro-mksfx [--small | --stub FILE] [--split SIZE] [configuration options] "
                              "[authenticity options] ARCHIVE.zip OUTPUT";
constexpr const char* STUB_HELP =
    "the stub that goes in front of the archive:\n"
    "  (default)         tavro-sfx-static, the portable stub: linked statically, it runs on any x86-64 Linux\n"
    "  --small           tavro-sfx, the small stub: needs glibc 2.34 or newer on the machine that runs the file\n"
    "  --stub FILE       any other stub\n";
constexpr const char* OPTIONS_HELP =
    "  --split SIZE      cut the archive into a split set of parts of SIZE (as zip -s takes it, e.g. 64k, 50m)\n"
    "                    with zip -s: OUTPUT, then OUTPUT.z02 ... and OUTPUT.zip beside it. An ARCHIVE that is\n"
    "                    the last part of a zip -s set (NAME.zip beside NAME.z01 ...) makes such a set too.\n";
constexpr const char* AUTHENTICITY_OPTIONS_HELP =
    "authenticity marks (every entry is marked and one record is added to the central directory):\n"
    "  --authenticity TEXT         the text shown when the archive verifies (example: 'ACME Tools 4.2')\n"
    "  --authenticity-note TEXT    a second text shown after it\n"
    "  --serial N                  the serial number, 0 to 4294967295 (default: derived from the directory)\n";
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

using mksfx::UsageError;

std::uint32_t parseSerial(const std::string& text) {
    std::uint32_t serial = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError{"--serial needs a number from 0 to 4294967295"};
    return serial;
}

mksfx::SfxRequest parseArguments(int argc, char** argv) {
    mksfx::SfxRequest request;
    std::vector<std::string> operands;
    bool optionsEnd = false;
    bool noteGiven = false;
    bool small = false;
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
        } else if (!mksfx::takeConfigOption(argc, argv, i, request.config)) {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    if (request.authenticity.text.empty() && (noteGiven || request.authenticity.serial))
        throw UsageError{"--authenticity-note and --serial belong to --authenticity"};
    if (operands.size() != 2) throw UsageError{"expected an archive and an output file"};
    request.archivePath = operands[0];
    request.outputPath = operands[1];
    if (small && !request.stubPath.empty()) throw UsageError{"--small and --stub choose the stub twice"};
    if (request.stubPath.empty())
        request.stubPath = mksfx::defaultStubPath(small ? mksfx::StubChoice::Small : mksfx::StubChoice::Portable);
    return request;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::printf("%s\n%s%s%s%s", USAGE, STUB_HELP, OPTIONS_HELP, mksfx::CONFIG_OPTIONS_HELP,
                    AUTHENTICITY_OPTIONS_HELP);
        return 0;
    }
    try {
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
