// tavro-mksfx --list: what a self-extracting file holds, read without running it.
#pragma once

#include <cstdio>
#include <string>

namespace mksfx {

// Prints the stub's version, the configuration block, the split set's parts, the authenticity record's
// texts, then every entry and the totals. Throws MksfxError when the file holds no archive it can read.
void listSelfExtractor(const std::string& path, std::FILE* out);

}  // namespace mksfx
