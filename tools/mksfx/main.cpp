// tavro-mksfx: makes a self-extracting file from the stub and a ZIP archive or a folder.
#include "command_line.h"
#include "help_text.h"
#include "mksfx_error.h"
#include "sfx_listing.h"
#include "sfx_writer.h"
#include "signal_cleanup.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        mksfx::printHelp(stdout);
        return 0;
    }
    try {
        mksfx::startSignalCleanup();
        if (argc == 3 && std::string_view(argv[1]) == "--list") {
            mksfx::listSelfExtractor(argv[2], stdout);
            return 0;
        }
        if (argc >= 2 && std::string_view(argv[1]).starts_with("--list"))
            throw mksfx::UsageError{"--list takes one file and no other option"};
        mksfx::writeSelfExtractor(mksfx::parseCommandLine(argc, argv));
        return 0;
    } catch (const mksfx::UsageError& e) {
        std::fprintf(stderr, "tavro-mksfx: %s (%s)\n", e.message.c_str(), mksfx::USAGE);
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-mksfx: %s\n", e.what());
        return EXIT_REFUSED;
    }
}
