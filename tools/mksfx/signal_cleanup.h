// What a signal that ends the builder must not leave behind: its temporary files beside the output (a split
// set's parts among them) and its scratch directories (trees). The signals are blocked in every thread and
// one thread waits for them; it removes the files and trees, and exits with 128 + the signal's number, as
// shells report it. Removing a tree is no work for a signal handler.
#pragma once

#include <functional>
#include <string>

namespace mksfx {

// Blocks INT, TERM, HUP, QUIT and PIPE and starts the thread that waits for them. Called first in main,
// before any other thread starts, so that every thread inherits the mask. A write to a closed pipe then
// fails with EPIPE and ends the build through its error path. A file grown past the size limit (XFSZ)
// fails the same way rather than killing the builder with its files left.
void startSignalCleanup();

enum class Leftover { File, Tree };

// Runs `make`, which creates a file or a tree and returns its path, and lists that path for removal, with
// no moment between the two when a signal would leave it unlisted.
std::string makeListed(Leftover kind, const std::function<std::string()>& make);
// Runs `settle`, which removes the listed path or makes it the output, and takes the path off the list.
void settleListed(const std::string& path, const std::function<void()>& settle);

}  // namespace mksfx
