/*
 * Keeps the single settings record, made on first use, and sorts commands by whether they need an
 * archive and whether it must already exist.
 */
#include "settings/run_settings.h"

RunSettings& writableRunSettings() {
    static RunSettings settings;
    return settings;
}

const RunSettings& runSettings() { return writableRunSettings(); }

bool needsArchive(Command command) {
    return command != Command::Help && command != Command::License && command != Command::Version;
}

bool readsExistingArchive(Command command) {
    return command == Command::Extract || command == Command::Test || command == Command::Print ||
           command == Command::Console;
}
