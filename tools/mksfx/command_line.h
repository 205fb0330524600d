// The builder's command line read into a request: the options by their table, then the checks between them.
#pragma once

#include "sfx_writer.h"

namespace mksfx {

// Throws UsageError for a command line the builder cannot follow, and MksfxError when no stub is named and the
// default one cannot be found.
SfxRequest parseCommandLine(int argc, char** argv);

}  // namespace mksfx
