#include "settings/run_settings.h"

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

bool needsArchive(Command command) {
    return command != Command::Help && command != Command::License && command != Command::Version;
}

bool readsExistingArchive(Command command) {
    return command == Command::Extract || command == Command::Test || command == Command::Print ||
           command == Command::Console;
}
