// The builder's command line read into what it asks for: the options by their table, wherever they stand
// before the operands, then the checks between them.
#pragma once

#include "sfx_writer.h"

#include <string>

namespace mksfx {

enum class BuilderAction {
    Build,   // make a self-extracting file from request
    List,    // --list: show what listPath holds
    Help,    // --help
    Verify,  // --verify: check verifyPath's integrity record and signature (with keyText when given)
    NewKey,  // --new-key: write a minisign key pair newKeyName.pub and newKeyName.key
};

struct BuilderCommand {
    BuilderAction action = BuilderAction::Build;
    std::string listPath;
    std::string verifyPath, keyText, newKeyName;
    SfxRequest request;  // for Build only
};

// Throws UsageError for a command line the builder cannot follow, and MksfxError when no stub is named and the
// default one cannot be found.
BuilderCommand parseCommandLine(int argc, char** argv);

}  // namespace mksfx
