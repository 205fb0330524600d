// The builder's command line read into what it asks for: the options by their table, wherever they stand
// before the operands, then the checks between them.
#pragma once

#include "sfx_writer.h"

#include <string>

namespace mksfx {

enum class BuilderAction {
    Build,  // make a self-extracting file from request
    List,   // --list: show what listPath holds
    Help,   // --help
};

struct BuilderCommand {
    BuilderAction action = BuilderAction::Build;
    std::string listPath;
    SfxRequest request;  // for Build only
};

// Throws UsageError for a command line the builder cannot follow, and MksfxError when no stub is named and the
// default one cannot be found.
BuilderCommand parseCommandLine(int argc, char** argv);

}  // namespace mksfx
