#include "settings/run_settings.h"

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

bool needsArchive(int32_t command) {
    return command != CMD_HELP && command != CMD_LICENSE && command != CMD_VERSION;
}

bool readsExistingArchive(int32_t command) {
    return command == CMD_EXTRACT || command == CMD_TEST || command == CMD_PRINT || command == CMD_CONSOLE;
}
