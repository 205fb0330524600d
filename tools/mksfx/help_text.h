// What the builder says of its use: the usage line of every refusal of a command line, and --help.
#pragma once

#include <cstdio>

namespace mksfx {

extern const char* const USAGE;

// The usage line and what each option does.
void printHelp(std::FILE* out);

}  // namespace mksfx
