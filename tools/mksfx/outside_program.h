// Runs an outside program for the builder and never waits on it for ever: its standard input is /dev/null,
// its output and messages go into a pipe of which only the last few KiB are kept, and one that writes on
// without end (a question asked again and again on the empty input, say) is stopped.
#pragma once

#include <string>
#include <vector>

namespace mksfx {

struct OutsideProgram {
    std::vector<std::string> argv;  // argv[0] is looked for on PATH
    std::string shownAs;            // how refusals name the run, e.g. "stuff.zip: zip -s 64k"
    std::string whenMissing;        // the refusal when it cannot be started, before the reason
};

// Runs it to its end in a process group of its own. Throws MksfxError, as one line that names it, its
// status (or why it was stopped) and its last line of messages, when it cannot start, fails or is stopped.
void runOutsideProgram(const OutsideProgram& program);

}  // namespace mksfx
