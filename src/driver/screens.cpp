#include "driver/screens.h"

#include "console/console_output.h"
#include "console/scrambled_text.h"
#include "driver/help_text.h"

namespace {

constexpr char PROGRAM_NAME[] = "TAVRO";
constexpr int VERSION_MAJOR = 2;
constexpr int VERSION_MINOR = 52;
constexpr char LICENCE_NAME[] = "MIT";

}  // namespace

void showBanner() { printScrambled(TEXT_BANNER, PROGRAM_NAME, VERSION_MAJOR, VERSION_MINOR, LICENCE_NAME); }

void showHelp() {
    // The help is wanted even after SILENT, and it is long: it always stops at every screenful.
    liftSilence(true);
    setPaging(true);
    writeText(HELP_TEXT.data(), HELP_TEXT.size());
}

void showLicense() {
    putScrambledLine(TEXT_LICENSE_1);
    putScrambledLine(TEXT_LICENSE_2);
    putScrambledLine(TEXT_LICENSE_3);
}
