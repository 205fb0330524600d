#pragma once
// The option table, the command-line walk and the list-file reader.
#include <cstddef>
#include <cstdint>

#include "driver/run_settings.h"

class OptionParser {
public:
    OptionParser();
    virtual ~OptionParser();
    // The names of the attributes whose bit is clear in mask ("None" when none is); out holds 40 bytes.
    virtual char* describeAttributeMask(uint32_t mask, char* out);
    virtual void resetToDefaults();
    RunSettings& settings() { return runSettings(); }
};

OptionParser& optionParser();
// Walks every argument, argument zero first; reports every failure itself and then does not return.
void parseCommandLine(int argc, char** argv);
