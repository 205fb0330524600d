// tavro-mksfx: makes a self-extracting file from the stub and a ZIP archive or a folder.
#include "command_line.h"
#include "help_text.h"
#include "minisign_secret_key.h"
#include "mksfx_error.h"
#include "sfx_listing.h"
#include "sfx_writer.h"
#include "signal_cleanup.h"
#include "trust_verify.h"

#include <cstdio>
#include <exception>

namespace {

// A refused or failed run exits 1 and a bad command line exits 2; Verify answers its own code.
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

}  // namespace

int main(int argc, char** argv) {
    try {
        // Started before the command line is read or any action runs.
        mksfx::startSignalCleanup();
        mksfx::BuilderCommand command = mksfx::parseCommandLine(argc, argv);
        switch (command.action) {
        case mksfx::BuilderAction::Help:
            mksfx::printHelp(stdout);
            break;
        case mksfx::BuilderAction::List:
            mksfx::listSelfExtractor(command.listPath, stdout);
            break;
        case mksfx::BuilderAction::Build:
            mksfx::writeSelfExtractor(command.request);
            break;
        case mksfx::BuilderAction::Verify:
            // Returns the verifier's code directly rather than falling through to 0.
            return mksfx::verifyMadeFile(command.verifyPath, command.keyText, stdout);
        case mksfx::BuilderAction::NewKey: {
            // Two characters for each key id byte, plus the terminating null.
            char keyId[2 * MINISIGN_KEY_ID_SIZE + 1];
            mksfx::writeNewKeyPair(command.newKeyName, keyId);
            std::printf("%s.pub and %s.key: a new minisign key pair, key id %s (the secret key unencrypted)\n",
                        command.newKeyName.c_str(), command.newKeyName.c_str(), keyId);
            break;
        }
        }
        return 0;
    } catch (const mksfx::UsageError& e) {
        std::fprintf(stderr, "tavro-mksfx: %s (%s)\n", e.message.c_str(), mksfx::USAGE);
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-mksfx: %s\n", e.what());
        return EXIT_REFUSED;
    }
}
