// The option words stored by default for a packed folder, so that the made file run with no option
// installs the folder: its tree recreated with the files' modification times (and its links, when packed)
// in a folder named after it.
#pragma once

#include "folder_archive.h"

#include <string>

namespace mksfx {

struct InstallerDefaults {
    bool wanted = false;  // the folder form without --default-options or --no-default-options
    std::string target;   // --target: the folder to extract into ("." the current one); empty: the folder's name
};

// The target-directory word for the run: the target given, or the folder's own name; empty for the
// current directory. Throws MksfxError for a name the program would not take safely as it is: absolute,
// stepping above the current directory, read as an option or a list file, or holding a character that a
// name of the folder could not hold.
std::string installerTarget(const std::string& folder, const std::string& target);

// The words stored for the run: "-directories -times=modify", then "-links" when a link was packed, then
// the target word. Throws MksfxError when the target and the folder's longest name do not fit a path.
std::string installerWords(const std::string& targetWord, const FolderSummary& summary);

}  // namespace mksfx
