// Placeholder: the option table and parser replace this.
#include "driver/option_parser.h"

#include "archive/archive_context.h"
#include "driver/screens.h"

OptionParser::OptionParser() { resetToDefaults(); }
OptionParser::~OptionParser() = default;
char* OptionParser::describeAttributeMask(uint32_t, char* out) {
    out[0] = '\0';
    return out;
}
void OptionParser::resetToDefaults() { runSettings() = RunSettings{}; }
OptionParser& optionParser() {
    static OptionParser parser;
    return parser;
}
void parseCommandLine(int, char** argv) {
    archiveContext()->setModuleAsArchive(argv[0]);
    showBanner();
}
