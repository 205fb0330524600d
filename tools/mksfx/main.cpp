// tavro-mksfx: makes a self-extracting file from the stub and a ZIP archive.
#include "mksfx_error.h"
#include "sfx_writer.h"
#include "stub_path.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: tavro-mksfx [--stub FILE] [--split SIZE] ARCHIVE.zip OUTPUT";
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

struct UsageError {
    std::string message;
};

mksfx::SfxRequest parseArguments(int argc, char** argv) {
    mksfx::SfxRequest request;
    std::vector<std::string> operands;
    bool optionsEnd = false;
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
        } else if (arg == "--split") {
            if (++i == argc || argv[i][0] == '\0') throw UsageError{"--split needs a part size"};
            request.splitSize = argv[i];
        } else if (arg.starts_with("--split=") && arg.size() > 8) {
            request.splitSize = arg.substr(8);
        } else {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    if (operands.size() != 2) throw UsageError{"expected an archive and an output file"};
    request.archivePath = operands[0];
    request.outputPath = operands[1];
    if (request.stubPath.empty()) request.stubPath = mksfx::defaultStubPath();
    return request;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::printf("%s\n", USAGE);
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
